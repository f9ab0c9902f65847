#pragma once
// Runs known only from their lines in a production log, as the records keep them: what
// `tavrin-cli records import-log` brings in and what a new records file learns.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/records.h"

namespace tavrin {

// One line of the log without its line end, as a successful run with the serial given and
// the printer unknown; the station is the caller's. Null when it is no log line.
std::optional<records::RunRecord> LoggedRun(std::string_view line);

// How a program that writes its production log at `logPath` as `station` opens its records:
// a new records file learns that log's runs first.
records::OpenOptions LearningLog(const std::filesystem::path& logPath, const std::string& station);

}  // namespace tavrin
