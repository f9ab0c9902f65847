#pragma once
// The fields of a production run as command-line options, shared by the verbs that fill a
// ConfigurationForm (frame, produce). The defaults are the window's start-up values.

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/configuration_form.h"

namespace tavrin::cli {

struct FormOptions {
  std::string Model = "K20";
  int PrivateLabel = 1;  // K1..K498, for ODM_CUSTOM only
  std::optional<std::string> Serial;
  std::string Languages = "Chinese";
  std::string DefaultLanguage = "Chinese";
  bool KeepPrintCount = false;
  bool KeepChargeCount = false;
  bool Splice = false;
  std::vector<std::string> SpliceRows;  // "M=V1,...,V12"
  std::optional<std::string> Time;      // "YYYY-MM-DD HH:MM:SS"
  bool PrivateLabelGiven = false;
};

// Whether the verb takes --time: a real run reads the clock itself.
enum class FormOptionSet { WithTime, WithoutTime };

void AddFormOptions(CLI::App& command, FormOptions& options, FormOptionSet set);

// A verb that fills a form: its subcommand of `app`, with the form's options already on it.
struct FormCommand {
  CLI::App* Command;
  std::shared_ptr<FormOptions> Options;
};
FormCommand AddFormCommand(CLI::App& app, const std::string& name, const std::string& description,
                           FormOptionSet set);

// A flag of `command`, false until given; the verb's action reads it after parsing.
std::shared_ptr<bool> AddSwitch(CLI::App& command, const std::string& name,
                                const std::string& description);

// The form the options describe, with SerialText as given (or the start serial of the
// --time date, today without it) and DeviceTimeText the time the block carries. Null with
// a clear `error` on a usage error (unknown model or language, no language, a default
// language that is not among the languages, bad time or splice row).
std::optional<ConfigurationForm> BuildForm(const FormOptions& options, std::string& error);

// Strictly "YYYY-MM-DD HH:MM:SS" with a real calendar date; null otherwise.
std::optional<LocalTime> ParseTimeText(const std::string& text);

}  // namespace tavrin::cli
