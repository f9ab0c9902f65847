// tavrin-cli records: reading the production records back (list, export, a shift report)
// and bringing a station's older production log into them (import-log).

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "commands.h"
#include "core/catalogue.h"
#include "core/text.h"
#include "production/press_record.h"
#include "production/production_log.h"
#include "records/record_export.h"
#include "records/record_report.h"
#include "records/records.h"
#include "records_options.h"

namespace tavrin::cli {

namespace {

struct ReadOptions {
  RecordsOptions Records;
  records::RecordFilter Filter;
  std::string Format;
  std::string Output;   // export: a file instead of standard output
  std::string Html;     // report
  std::string LogFile;  // import-log
};

void AddFilterOptions(CLI::App& command, ReadOptions& options) {
  command.add_option("--since", options.Filter.Since,
                     "Records at or after this time (YYYY-MM-DD HH:MM:SS or a prefix)");
  command.add_option("--until", options.Filter.Until, "Records at or before this time");
  command.add_option("--serial", options.Filter.Serial, "Runs with this serial only");
  command.add_option("--station", options.Filter.Station, "Records of this station only");
  command.add_option("--records", options.Records.Location,
                     "Production records: a SQLite file (default TavrinRecords.db, or "
                     "TAVRIN_RECORDS) or a postgresql:// connection string");
}

// The records the options name, or null with the reason on standard error.
std::unique_ptr<records::Records> OpenForReading(const RecordsOptions& options) {
  std::unique_ptr<records::Records> records;
  std::string error;
  if (!OpenChosenRecords(options, records, error)) {
    std::cerr << error << '\n';
    return nullptr;
  }
  if (!records) std::cerr << "records are turned off (--records none): nothing to read\n";
  return records;
}

int Unreachable(const RecordsOptions& options) {
  std::cerr << "the production records cannot be read: "
            << records::RedactedLocation(records::ChooseLocation(options.Location)) << '\n';
  return ExitRefused;
}

int WriteRows(const ReadOptions& options, records::ExportFormat format) {
  const auto records = OpenForReading(options.Records);
  if (!records) return ExitUsage;
  std::ofstream file;
  if (!options.Output.empty()) {
    file.open(options.Output, std::ios::binary | std::ios::trunc);
    if (!file) {
      std::cerr << "cannot write " << options.Output << '\n';
      return ExitFailed;
    }
  }
  std::ostream& out = options.Output.empty() ? std::cout : file;
  out << records::ExportHeader(format);
  const bool read = records->ForEachRecord(options.Filter, [&](const records::RecordRow& row) {
    out << records::ExportRow(format, row);
    return static_cast<bool>(out);
  });
  out.flush();
  if (!out) {
    std::cerr << "the output was not written whole\n";
    return ExitFailed;
  }
  return read ? ExitOk : Unreachable(options.Records);
}

int ModelOf(const std::string& productName) {
  if (productName.rfind("ODM_K", 0) == 0) return PrivateLabelModelRow;
  for (int row = 0; row < ModelCount; ++row) {
    if (ModelName(row) == productName) return row;
  }
  return -1;
}

int ImportLog(const ReadOptions& options) {
  std::ifstream in(options.LogFile, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << options.LogFile << '\n';
    return ExitUsage;
  }
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto records = OpenForReading(options.Records);
  if (!records) return ExitUsage;
  int added = 0, known = 0, unreadable = 0, number = 0;
  for (std::size_t start = 0; start < content.size();) {
    ++number;
    const std::size_t end = content.find('\n', start);
    std::string line =
        content.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? content.size() : end + 1;
    // Every line ends in CR LF: one without it was cut short.
    std::optional<ProductionRecord> record;
    if (end != std::string::npos && !line.empty() && line.back() == '\r') {
      line.pop_back();
      record = ParseLogLine(line);
    }
    if (!record) {
      std::cerr << options.LogFile << ": line " << number
                << " is not a production log line; skipped\n";
      ++unreadable;
      continue;
    }
    records::RunRecord run = RunRecordOf(*record);
    run.Station = *options.Records.Station;
    run.RunNumber = record->RunNumber;
    run.Outcome = "success";
    run.Message = "TavrinLog.txt";
    run.Model = ModelOf(run.ProductName);
    const std::optional<bool> result = records->AddLoggedRun(run);
    if (!result) return Unreachable(options.Records);
    ++(*result ? added : known);
  }
  std::cout << "added " << added << ", already recorded " << known << ", unreadable " << unreadable
            << '\n';
  return ExitOk;
}

int Report(const ReadOptions& options) {
  const auto records = OpenForReading(options.Records);
  if (!records) return ExitUsage;
  records::ShiftReport report;
  if (!records->ForEachRecord(options.Filter, [&](const records::RecordRow& row) {
        report.Add(row);
        return true;
      })) {
    return Unreachable(options.Records);
  }
  std::ofstream file(options.Html, std::ios::binary | std::ios::trunc);
  file << report.Html("Tavrin production records");
  file.close();
  if (!file) {
    std::cerr << "cannot write " << options.Html << '\n';
    return ExitFailed;
  }
  return ExitOk;
}

}  // namespace

Action AddRecordsCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "records", "Read the production records, or bring an older production log into them");
  command->require_subcommand(1);
  auto options = std::make_shared<ReadOptions>();
  const std::map<std::string, std::string> formats = {{"csv", "csv"}, {"json", "json"}};

  CLI::App* list = command->add_subcommand(
      "list", "Print the records, one per line (JSON lines unless --format csv)");
  AddFilterOptions(*list, *options);
  list->add_option("--format", options->Format, "csv or json")
      ->check(CLI::IsMember({"csv", "json"}));

  CLI::App* exportCommand =
      command->add_subcommand("export", "Write the records as CSV (UTF-8 with BOM) or JSON lines");
  AddFilterOptions(*exportCommand, *options);
  exportCommand->add_option("--format", options->Format, "csv (default) or json")
      ->check(CLI::IsMember({"csv", "json"}));
  exportCommand->add_option("--output", options->Output,
                            "File to write instead of standard output");

  CLI::App* importLog =
      command->add_subcommand("import-log", "Record the runs of an existing TavrinLog.txt once");
  importLog->add_option("FILE", options->LogFile, "The production log")->required();
  importLog->add_option("--station", options->Records.Station, "The station the log comes from")
      ->required();
  importLog->add_option("--records", options->Records.Location, "Production records (as for list)");

  CLI::App* report = command->add_subcommand("report", "Write the shift report as one HTML page");
  AddFilterOptions(*report, *options);
  report->add_option("--html", options->Html, "The page to write")->required();

  return [options, list, exportCommand, importLog, report]() {
    if (list->parsed()) {
      return WriteRows(*options, options->Format == "csv" ? records::ExportFormat::Csv
                                                          : records::ExportFormat::Json);
    }
    if (exportCommand->parsed()) {
      return WriteRows(*options, options->Format == "json" ? records::ExportFormat::Json
                                                           : records::ExportFormat::Csv);
    }
    if (importLog->parsed()) return ImportLog(*options);
    if (report->parsed()) return Report(*options);
    return ExitUsage;
  };
}

}  // namespace tavrin::cli
