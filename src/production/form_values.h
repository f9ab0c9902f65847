#pragma once
// The form's values as text, the way the command-line twin's options and a line profile
// give them, and the form they describe. The defaults are the window's start-up values.

#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/configuration_form.h"

namespace tavrin {

struct FormValues {
  std::string Model = "K20";
  int PrivateLabel = 1;  // K1..K498, for ODM_CUSTOM only
  bool PrivateLabelGiven = false;
  std::optional<std::string> Serial;
  std::string Languages = "Chinese";
  std::string DefaultLanguage = "Chinese";
  bool KeepPrintCount = false;
  bool KeepChargeCount = false;
  bool Splice = false;
  std::vector<std::string> SpliceRows;  // "M=V1,...,V12"
  std::optional<std::string> Time;      // "YYYY-MM-DD HH:MM:SS"; a run reads its clock
};

// Why values describe no form: the key (the option without its dashes) and the message.
struct FormError {
  std::string Key;
  std::string Message;
};

// The form the values describe, with SerialText as given (or the start serial of the
// time's date, today without it) and DeviceTimeText the time the block carries. Null with
// `failure` on a mistake in the values (unknown model or language, no language, a default
// language not among the languages, a bad time or splice row).
std::optional<ConfigurationForm> BuildForm(const FormValues& options, FormError& failure);

// Strictly "YYYY-MM-DD HH:MM:SS" with a real calendar date; null otherwise.
std::optional<LocalTime> ParseTimeText(const std::string& text);

// The catalogue's names as the values take them, separated by ", ".
std::string KnownModels();
std::string LanguagesWithLabels();  // "Chinese (简体中文), English (英语), ..."

}  // namespace tavrin
