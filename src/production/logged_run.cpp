/*
 * Turns a line of the production log back into a run for the records. The line is parsed, its
 * fields pass through RunRecordOf, and the number, outcome and model are added here. LearningLog
 * hands LoggedRun to the records as their reader of log lines.
 */
#include "production/logged_run.h"

#include "core/catalogue.h"
#include "core/text.h"
#include "production/press_record.h"
#include "production/production_log.h"
#include "production/production_outcome.h"

namespace tavrin {

namespace {

// The model row of a product name as the log writes it; -1 for one no model has.
int ModelOf(const std::string& productName) {
  // Only the start is compared, so "ODM_K30" gives PrivateLabelModelRow; other names must equal a
  // row's name in full.
  if (productName.rfind("ODM_K", 0) == 0) return PrivateLabelModelRow;
  for (int row = 0; row < ModelCount; ++row) {
    if (ModelName(row) == productName) return row;
  }
  return -1;
}

}  // namespace

std::optional<records::RunRecord> LoggedRun(std::string_view line) {
  const std::optional<ProductionRecord> record = ParseLogLine(line);
  if (!record) return std::nullopt;
  records::RunRecord run = RunRecordOf(*record);
  run.RunNumber = record->RunNumber;
  run.Outcome = OutcomeName(ProductionOutcome::Success);
  run.Message = LogFileName;
  run.Model = ModelOf(run.ProductName);
  return run;
}

records::OpenOptions LearningLog(const std::filesystem::path& logPath, const std::string& station) {
  records::OpenOptions options;
  options.LogPath = logPath;
  options.ReadLogLine = LoggedRun;
  options.Station = station;
  return options;
}

}  // namespace tavrin
