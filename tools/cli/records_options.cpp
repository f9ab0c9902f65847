#include "records_options.h"

#include <cstdio>

#include "production/logged_run.h"
#include "production/production_log.h"

namespace tavrin::cli {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int year, int month) {
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

// Digits only, the number they make; -1 otherwise.
int Digits(std::string_view text) {
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return text.empty() ? -1 : value;
}

}  // namespace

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
        return records::IsPrintableText(value)
                   ? std::string()
                   : "a station name is UTF-8 text without control characters";
      },
      "NAME");
}

std::optional<std::string> BoundOfTime(std::string_view text, bool until) {
  // "YYYY-MM-DD", then " HH:MM" (or "THH:MM"), then ":SS".
  if (text.size() != 10 && text.size() != 16 && text.size() != 19) return std::nullopt;
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  const int year = Digits(text.substr(0, 4)), month = Digits(text.substr(5, 2)),
            day = Digits(text.substr(8, 2));
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > DaysIn(year, month)) {
    return std::nullopt;
  }
  int hour = until ? 23 : 0, minute = until ? 59 : 0, second = until ? 59 : 0;
  if (text.size() >= 16) {
    if ((text[10] != ' ' && text[10] != 'T') || text[13] != ':') return std::nullopt;
    hour = Digits(text.substr(11, 2));
    minute = Digits(text.substr(14, 2));
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  }
  if (text.size() == 19) {
    if (text[16] != ':') return std::nullopt;
    second = Digits(text.substr(17, 2));
    if (second < 0 || second > 59) return std::nullopt;
  }
  char bound[64];  // room for any int, as the compiler counts
  std::snprintf(bound, sizeof bound, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                minute, second);
  return std::string(bound);
}

CLI::Validator TimeBound(bool until) {
  return CLI::Validator(
      [until](std::string& value) -> std::string {
        const std::optional<std::string> bound = BoundOfTime(value, until);
        if (!bound) {
          return "'" + records::Printable(value) +
                 "' is no time: give YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS";
        }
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
  if (!error.empty()) {
    error = "records " + records::RedactedLocation(location) + ": " + error;
    return false;
  }
  return true;
}

std::string ChosenStation(const RecordsOptions& options) {
  return options.Station && !options.Station->empty() ? *options.Station
                                                      : records::DefaultStation();
}

}  // namespace tavrin::cli
