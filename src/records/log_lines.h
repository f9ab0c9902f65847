#pragma once
// A production log read one line at a time, in little memory however large the file: what
// `records import-log` reads and what a new records file learns.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::records {

// Longer than any line the log has (its line area is 4096 bytes): such a line is not kept.
inline constexpr std::size_t MaxLineBytes = 8192;

// The runs of a log that `records import-log` records in one transaction: a killed import
// leaves whole batches, and each costs one wait for the disk instead of one for each run.
inline constexpr std::size_t LoggedRunsPerBatch = 4096;

enum class LineState {
  Whole,     // ended by a line feed (with or without a carriage return before it)
  CutShort,  // the file ended before its line feed
  TooLong,   // longer than MaxLineBytes; its bytes are not given
};

// Calls `line` with each line of the regular file at `path`, without its line end, until it
// returns false. False with the reason in `error` when the file is not a regular file, cannot
// be opened, or a read fails.
bool ForEachLine(const std::filesystem::path& path,
                 const std::function<bool(std::string_view line, LineState state)>& line,
                 std::string& error);

struct RunRecord;

// Calls `run` with the run of each whole line of the log at `path` that `readLine` reads as
// one, under `station`, until it returns false; lines cut short or too long are no runs. As
// ForEachLine, false with `error` when the log cannot be read to its end.
bool ForEachLoggedRun(const std::filesystem::path& path,
                      const std::function<std::optional<RunRecord>(std::string_view)>& readLine,
                      const std::string& station, const std::function<bool(const RunRecord&)>& run,
                      std::string& error);

}  // namespace tavrin::records
