#pragma once
// --records and --station, shared by the verbs that record what they did (produce, import).

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>

#include "records/records.h"

namespace tavrin::cli {

struct RecordsOptions {
  std::optional<std::string> Location;  // else TAVRIN_RECORDS, else TavrinRecords.db
  std::optional<std::string> Station;   // else the host name
};

void AddRecordsOptions(CLI::App& command, RecordsOptions& options);

// --records, else TAVRIN_RECORDS, else the default (records::ChooseLocation).
std::string ChosenLocation(const RecordsOptions& options);

// The records the options name; null for "none". False with `error` when the back end is
// not part of this build.
bool OpenChosenRecords(const RecordsOptions& options, std::unique_ptr<records::Records>& records,
                       std::string& error);

std::string ChosenStation(const RecordsOptions& options);

}  // namespace tavrin::cli
