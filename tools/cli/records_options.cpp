#include "records_options.h"

namespace tavrin::cli {

void AddRecordsOptions(CLI::App& command, RecordsOptions& options) {
  command.add_option("--records", options.Location,
                     "Production records: a SQLite file (default TavrinRecords.db, or "
                     "TAVRIN_RECORDS), a postgresql:// connection string, or none");
  command.add_option("--station", options.Station,
                     "Station name in the records (default: the host name)");
}

std::string ChosenLocation(const RecordsOptions& options) {
  return records::ChooseLocation(options.Location);
}

bool OpenChosenRecords(const RecordsOptions& options, std::unique_ptr<records::Records>& records,
                       std::string& error) {
  const std::string location = ChosenLocation(options);
  records = records::OpenRecords(location, error);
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
