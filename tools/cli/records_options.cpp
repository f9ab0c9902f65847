/*
 * Turns the typed values of --records, --station and the time bounds into checked ones, and opens
 * the records they name. The validators run while the command line is parsed. The Chosen functions
 * run later, when a verb acts, and fill in defaults for options left out. Both forms of
 * OpenChosenRecords end in the one taking OpenOptions.
 */
#include "records_options.h"

#include "production/form_values.h"
#include "production/logged_run.h"
#include "production/production_log.h"

namespace tavrin::cli {

void AddRecordsOptions(CLI::App& command, RecordsOptions& options) {
  command.add_option("--records", options.Location,
                     "Production records: a SQLite file (default TavrinRecords.db, or "
                     "TAVRIN_RECORDS), a postgresql:// connection string, or none");
  command
      .add_option("--station", options.Station,
                  "Station name in the records (default: the host name)")
      ->check(StationName());
}

CLI::Validator StationName() {
  return CLI::Validator(
      [](const std::string& value) -> std::string {
        // CLI11 takes an empty result as accepted and other text as the error to show.
        return records::IsPrintableText(value)
                   ? std::string()
                   : "a station name is UTF-8 text without control characters";
      },
      "NAME");
}

std::optional<std::string> BoundOfTime(std::string_view text, bool until) {
  // "YYYY-MM-DD", then " HH:MM" (or "THH:MM"), then ":SS": completed to the log's form, the
  // first or the last second of what it names.
  std::string full(text);
  if (full.size() == 10) {
    full += until ? " 23:59:59" : " 00:00:00";
  } else if (full.size() == 16) {
    full += until ? ":59" : ":00";
  }
  // Done after the completion: with `until`, "2024-05-01T08:30" is by now "2024-05-01T08:30:59"
  // and becomes "2024-05-01 08:30:59". As text, 'T' sorts after a space, so a bound keeping it
  // would compare wrongly with the records' times.
  if (full.size() == 19 && full[10] == 'T') full[10] = ' ';
  if (!ParseTimeText(full)) return std::nullopt;
  return full;
}

CLI::Validator TimeBound(bool until) {
  return CLI::Validator(
      [until](std::string& value) -> std::string {
        const std::optional<std::string> bound = BoundOfTime(value, until);
        if (!bound) {
          return "'" + records::Printable(value) +
                 "' is no time: give YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS";
        }
        // Written back through the reference, so that the option stores the completed bound, not
        // the typed text.
        value = *bound;
        return {};
      },
      "TIME");
}

std::string ChosenLocation(const RecordsOptions& options) {
  return records::ChooseLocation(options.Location);
}

bool OpenChosenRecords(const RecordsOptions& options, std::unique_ptr<records::Records>& records,
                       std::string& error) {
  return OpenChosenRecords(options, LearningLog(LogFileName, ChosenStation(options)), records,
                           error);
}

bool OpenChosenRecords(const RecordsOptions& options, const records::OpenOptions& how,
                       std::unique_ptr<records::Records>& records, std::string& error) {
  const std::string location = ChosenLocation(options);
  records = records::OpenRecords(location, error, how);
  // The error text tells failure, not a null pointer, which also stands for "none"; callers pass
  // the string in empty.
  if (!error.empty()) {
    error = "records " + records::RedactedLocation(location) + ": " + error;
    return false;
  }
  return true;
}

std::string ChosenStation(const RecordsOptions& options) {
  // An empty name counts as none given.
  return options.Station && !options.Station->empty() ? *options.Station
                                                      : records::DefaultStation();
}

}  // namespace tavrin::cli
