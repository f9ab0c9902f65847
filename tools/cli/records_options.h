#pragma once
// --records and --station, shared by the verbs that record what they did (produce, import)
// and by the records verbs, with the checks of what the operator types.

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "records/records.h"

namespace tavrin::cli {

struct RecordsOptions {
  std::optional<std::string> Location;  // else TAVRIN_RECORDS, else TavrinRecords.db
  std::optional<std::string> Station;   // else the host name
};

void AddRecordsOptions(CLI::App& command, RecordsOptions& options);

// --records, else TAVRIN_RECORDS, else the default (records::ChooseLocation).
std::string ChosenLocation(const RecordsOptions& options);

// The check of a --station value: UTF-8 text without control characters, so that every
// back end stores it and every terminal shows it as it is.
CLI::Validator StationName();

// The transform of a --since (or with `until`, an --until) value: the log's time format
// "YYYY-MM-DD HH:MM:SS", a date, or a date and a time without seconds, as the bound that
// compares with the records' times as text (a date as its first or last second).
CLI::Validator TimeBound(bool until);
std::optional<std::string> BoundOfTime(std::string_view text, bool until);

// The records the options name; null for "none". False with `error` when the back end is
// not part of this build. A new records file learns TavrinLog.txt of the working folder,
// the log this program writes.
bool OpenChosenRecords(const RecordsOptions& options, std::unique_ptr<records::Records>& records,
                       std::string& error);
// The same, opened as `how` says.
bool OpenChosenRecords(const RecordsOptions& options, const records::OpenOptions& how,
                       std::unique_ptr<records::Records>& records, std::string& error);

std::string ChosenStation(const RecordsOptions& options);

}  // namespace tavrin::cli
