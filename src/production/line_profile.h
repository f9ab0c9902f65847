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
//   batch = "WO-2305-17"
//   folder = "line-3"        # the station folder, relative to the profile's own
//
//   [slots]
//   1 = "1-1.1"
//   2 = "1-1.2"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "production/form_values.h"
#include "production/line_station.h"

namespace tavrin {

inline constexpr int DefaultLease = 20;
inline constexpr int MaxLease = 1000;

struct LineProfile {
  FormValues Form;
  std::string Batch;            // the "batch" key; empty when the file has none
  std::vector<LineSlot> Slots;  // empty: numbered as ports first show a printer
  // The station folder as the file writes it (UTF-8); none: the working folder.
  std::optional<std::string> Folder;
  // The "lease" key: how many consecutive serials the station leases from its records at a
  // time; 1 claims each on its own.
  int Lease = DefaultLease;
  std::string Name;                     // the file's name, for messages
  std::map<std::string, int> KeyLines;  // the line each key of the form is on
};

// The profile in `text`; null with `error` naming the line and the key that are wrong and
// what the key takes ("<name>:<line>: key \"<key>\": ..."), a syntax error too; a profile
// without "serial" is refused ("<name>: key \"serial\" is missing: ...").
std::optional<LineProfile> ParseLineProfile(std::string_view text, const std::string& name,
                                            std::string& error);

// The profile in the file at `path` (a regular file of at most 1 MiB).
std::optional<LineProfile> ReadLineProfile(const std::filesystem::path& path, std::string& error);

// The batch the station's runs are recorded under: the "batch" key, else the file's name and
// the first serial ("line.toml E823050001"), so that the same profile resumes its batch.
std::string LineProfileBatch(const LineProfile& profile);

// Where a message about `key` points: "<name>:<line>: key "<key>": ", the line left out when
// the key is not in the file.
std::string ProfilePlace(const LineProfile& profile, const std::string& key);

// The station folder of the profile read from `profileFile`, in full: its "folder" taken
// relative to the profile's own folder, or the working folder without one; null with
// `error` ("<name>:<line>: key \"folder\": ...") when that folder is not there, is not a
// folder or cannot be written.
std::optional<std::filesystem::path> LineStationFolder(const LineProfile& profile,
                                                       const std::filesystem::path& profileFile,
                                                       std::string& error);

// The batch's form (Time is never taken: a station reads its clock); null with `error`
// naming the file, the line and the key whose value describes no form or that the station
// refuses (RefuseProfileSettings).
std::optional<ConfigurationForm> LineProfileForm(const LineProfile& profile, std::string& error);

// RefuseLineSettings in the words of a file or a command line: what the serial takes rather
// than the window's request to type it again.
std::optional<FormError> RefuseProfileSettings(const ConfigurationForm& form,
                                               const std::vector<LineSlot>& slots);

// The profile as a file ParseLineProfile reads back to the same values.
std::string LineProfileText(const LineProfile& profile);

}  // namespace tavrin
