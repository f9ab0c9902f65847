#pragma once
// A line profile: one batch's settings in a small TOML file, under the names of
// tavrin-cli produce's options, and the station's slots (slot number → USB port).
//
//   model = "K20"
//   serial = "E823050001"
//   languages = "Chinese,English"
//   default-language = "Chinese"
//   keep-print-count = false
//   keep-charge-count = false
//   splice = true
//   splice-row = ["0=0,18,18,18,0,282,568,854,854,568,282,0"]
//
//   [slots]
//   1 = "1-1.1"
//   2 = "1-1.2"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "production/line_station.h"

namespace tavrin {

// The form's values as text, the way the command line and a profile give them.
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
};

struct LineProfile {
  FormValues Form;
  std::vector<LineSlot> Slots;  // empty: numbered as ports first show a printer
};

// The profile in `text`; null with `error` naming the line and the key that are wrong
// ("<name>:<line>: ...").
std::optional<LineProfile> ParseLineProfile(std::string_view text, const std::string& name,
                                            std::string& error);

// The profile in the file at `path` (a regular file of at most 1 MiB).
std::optional<LineProfile> ReadLineProfile(const std::filesystem::path& path, std::string& error);

// The profile as a file ParseLineProfile reads back to the same values.
std::string LineProfileText(const LineProfile& profile);

}  // namespace tavrin
