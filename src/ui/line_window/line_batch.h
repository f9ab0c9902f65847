#pragma once
// The batch of `tavrin --line FILE`: the profile read and checked before the window opens,
// so that a profile that cannot configure anything is refused at start-up, with its line
// and key, as tavrin-cli line refuses it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/configuration_form.h"
#include "production/line_station.h"

namespace tavrin::ui {

struct LineBatch {
  std::string ProfileName;  // as given on the command line
  ConfigurationForm Form;   // SerialText: the batch's first serial
  std::vector<LineSlot> Slots;
  std::string Batch;  // what the runs are recorded under (LineProfileBatch)
  // The station folder, in full: the profile's "folder", else the working folder. Empty for
  // a batch not read from a file: the log and the records stay where the settings say.
  std::filesystem::path Folder;
  int Lease = 1;  // the profile's "lease"; a batch not read from a file claims one at a time
};

// The batch of the profile at `path`; null with `error` ("FILE:LINE: key ...: why").
std::optional<LineBatch> ReadLineBatch(const std::filesystem::path& path, std::string& error);

}  // namespace tavrin::ui
