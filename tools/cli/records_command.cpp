// tavrin-cli records: reading the production records back (list, export, a shift report)
// and bringing a station's older production log into them (import-log).

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands.h"
#include "production/logged_run.h"
#include "production/production_log.h"
#include "records/files.h"
#include "records/lease_ledger.h"
#include "records/log_lines.h"
#include "records/record_export.h"
#include "records/record_report.h"
#include "records/records.h"
#include "records_options.h"
#include "replaced_file.h"

namespace tavrin::cli {

namespace {

namespace fs = std::filesystem;

struct ReadOptions {
  RecordsOptions Records;
  records::RecordFilter Filter;
  std::string Format;
  std::string Output;   // export: a file instead of standard output
  std::string Html;     // report
  std::string LogFile;  // import-log
};

void AddFilterOptions(CLI::App& command, ReadOptions& options) {
  command
      .add_option("--since", options.Filter.Since,
                  "Records at or after this time (YYYY-MM-DD, YYYY-MM-DD HH:MM or "
                  "YYYY-MM-DD HH:MM:SS)")
      ->transform(TimeBound(false));
  command
      .add_option("--until", options.Filter.Until,
                  "Records at or before this time (a date: to its end)")
      ->transform(TimeBound(true));
  command.add_option("--serial", options.Filter.Serial, "Runs with this serial only");
  command.add_option("--station", options.Filter.Station, "Records of this station only")
      ->check(StationName());
  command.add_option("--slot", options.Filter.Slot, "Runs of this line station slot only")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber.description(""));
  command.add_option("--batch", options.Filter.Batch, "Runs of this line station batch only")
      ->type_name("TEXT");
  command.add_option("--records", options.Records.Location,
                     "Production records: a SQLite file (default TavrinRecords.db, or "
                     "TAVRIN_RECORDS) or a postgresql:// connection string");
}

// The records the options name, or null with the reason on standard error. Reading never
// makes a records file: one that is not there has nothing to read.
std::unique_ptr<records::Records> OpenForReading(const RecordsOptions& options) {
  std::unique_ptr<records::Records> records;
  std::string error;
  records::OpenOptions how;
  how.Create = false;
  if (!OpenChosenRecords(options, how, records, error)) {
    PrintError(error);
    return nullptr;
  }
  if (!records) PrintError("records are turned off (--records none): nothing to read");
  return records;
}

int Unreachable(const records::Records& records) {
  PrintError("the production records cannot be read: " + records.LastError());
  return ExitRefused;
}

int WriteRows(const ReadOptions& options, records::ExportFormat format) {
  const auto records = OpenForReading(options.Records);
  if (!records) return ExitUsage;
  bool read = true;
  // The byte order mark is for a spreadsheet opening a file; a program reading standard
  // output would take it for part of the first column's name.
  const bool toFile = !options.Output.empty();
  const auto rows = [&](std::ostream& out) {
    // Rows go out in blocks of about this size: one write for many rows, in a bounded
    // buffer however many records there are.
    constexpr std::size_t Block = std::size_t{256} * 1024;
    std::string buffer = records::ExportHeader(format, toFile);
    buffer.reserve(2 * Block);
    const auto send = [&]() {
      out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      buffer.clear();
      return static_cast<bool>(out);
    };
    read = records->ForEachRecord(options.Filter, [&](const records::RecordRow& row) {
      records::AppendExportRow(format, row, buffer);
      return buffer.size() < Block || send();
    });
    send();
    out.flush();
    return read && static_cast<bool>(out);
  };
  if (options.Output.empty()) {
    if (!rows(std::cout)) {
      if (!read) return Unreachable(*records);
      PrintError("the output was not written whole");
      return ExitFailed;
    }
    return ExitOk;
  }
  if (!WriteReplacing(options.Output, rows)) {
    return read ? ExitFailed : Unreachable(*records);
  }
  return ExitOk;
}

// Runs of a log read since the last batch went to the records, and the lines they came
// from.
struct LoggedRunBatch {
  std::vector<records::RunRecord> Runs;
  // Each run's line, and the unreadable lines of the batch before it.
  std::vector<std::pair<int, int>> Places;
  int Lines = 0;  // every line of the batch, those skipped too
  int Unreadable = 0;
};

// Writes the batches of an import on a thread of its own, so that the next batch is read
// while one is written: the records are used by that thread alone until Finish.
class LoggedRunWriter {
 public:
  struct Outcome {
    bool Recorded = true;  // else: stopped at line Lines + 1, which the records refused
    int Lines = 0;         // the lines before it: recorded, already there or skipped
    int Added = 0;
    int Known = 0;
    int Unreadable = 0;
  };

  explicit LoggedRunWriter(records::Records& records)
      : records_(records), thread_([this] { Run(); }) {}
  ~LoggedRunWriter() { Finish(); }
  LoggedRunWriter(const LoggedRunWriter&) = delete;
  LoggedRunWriter& operator=(const LoggedRunWriter&) = delete;

  // True once a batch could not be written: nothing more is taken.
  bool Failed() const { return failed_.load(); }

  // Hands `batch` over (it is left empty) once the one before is written; false when that
  // one failed.
  bool Write(LoggedRunBatch& batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    if (!outcome_.Recorded) return false;
    std::swap(next_, batch);
    batch.Runs.clear();
    batch.Places.clear();
    batch.Lines = batch.Unreadable = 0;
    pending_ = true;
    changed_.notify_all();
    return true;
  }

  // Waits for the last batch; what was recorded.
  Outcome Finish() {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !pending_; });
      finished_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    return outcome_;
  }

 private:
  void Run() {
    LoggedRunBatch batch;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return pending_ || finished_; });
        if (!pending_) return;
        std::swap(batch, next_);
      }
      const bool written = Record(batch);
      std::unique_lock lock(mutex_);
      if (!written) failed_.store(true);
      pending_ = false;
      changed_.notify_all();
    }
  }

  // Counts into outcome_, which Write and Finish read only while no batch is pending.
  bool Record(const LoggedRunBatch& batch) {
    Outcome& done = outcome_;
    const auto count = [&done](int added, std::size_t runs) {
      done.Added += added;
      done.Known += static_cast<int>(runs) - added;
    };
    if (batch.Runs.empty()) {
      // nothing to write: an empty log never opens the records
    } else if (const std::optional<int> added = records_.AddLoggedRuns(batch.Runs)) {
      count(*added, batch.Runs.size());
    } else {
      // The batch again, one run at a time: the runs before the one that fails are kept,
      // and that one's line is where the import stopped.
      for (std::size_t at = 0; at < batch.Runs.size(); ++at) {
        const std::optional<int> one = records_.AddLoggedRuns({batch.Runs[at]});
        if (!one) {
          done.Lines = batch.Places[at].first - 1;
          done.Unreadable += batch.Places[at].second;
          return done.Recorded = false;
        }
        count(*one, 1);
      }
    }
    done.Lines += batch.Lines;
    done.Unreadable += batch.Unreadable;
    return true;
  }

  records::Records& records_;
  std::mutex mutex_;
  std::condition_variable changed_;
  LoggedRunBatch next_;
  bool pending_ = false;
  bool finished_ = false;
  std::atomic<bool> failed_{false};
  Outcome outcome_;
  std::thread thread_;  // last: started once the rest is there
};

// The station's own log, learned by a new records file, unless it is the very log being
// brought in (then it is brought in under the station the operator named).
records::OpenOptions LearningUnlessImported(const fs::path& imported) {
  const auto own = records::IdentityOf(LogFileName);
  if (own && own == records::IdentityOf(imported)) return {};
  return LearningLog(LogFileName, records::DefaultStation());
}

int ImportLog(const ReadOptions& options) {
  const fs::path log = options.LogFile;  // as the shell gave it, like every path here
  std::unique_ptr<records::Records> records;
  std::string error;
  if (!OpenChosenRecords(options.Records, LearningUnlessImported(log), records, error)) {
    PrintError(error);
    return ExitUsage;
  }
  if (!records) {
    PrintError("records are turned off (--records none): nowhere to record");
    return ExitUsage;
  }
  LoggedRunWriter writer(*records);
  LoggedRunBatch batch;
  int lines = 0;  // read
  const auto skip = [&](const char* why) {
    PrintError(options.LogFile + ": line " + std::to_string(lines) +
               " is not a production log line" + why + "; skipped");
    ++batch.Unreadable;
    return true;
  };
  // Lines end in CR LF as the program writes them, or in LF alone after a copy that
  // changed the line ends; a last line without either was cut short.
  const bool read = records::ForEachLine(
      log,
      [&](std::string_view line, records::LineState state) {
        if (writer.Failed()) return false;
        ++lines;
        ++batch.Lines;
        if (state == records::LineState::CutShort) return skip(" (cut short)");
        if (state == records::LineState::TooLong) return skip(" (too long)");
        std::optional<records::RunRecord> run = LoggedRun(line);
        if (!run) return skip("");
        run->Station = *options.Records.Station;
        batch.Runs.push_back(std::move(*run));
        batch.Places.emplace_back(lines, batch.Unreadable);
        return batch.Runs.size() < records::LoggedRunsPerBatch || writer.Write(batch);
      },
      error);
  // The lines read whole before a failed read are recorded too.
  writer.Write(batch);
  const LoggedRunWriter::Outcome done = writer.Finish();
  if (!read && lines == 0) {
    PrintError("cannot read " + options.LogFile + ": " + error);
    return ExitUsage;
  }
  std::cout << "took " << done.Added + done.Known << " of " << done.Lines << " lines: added "
            << done.Added << ", already recorded " << done.Known << ", unreadable "
            << done.Unreadable << '\n';
  if (!done.Recorded) {
    PrintError("stopped at line " + std::to_string(done.Lines + 1) +
               ": the production records cannot be written: " + records->LastError());
    return ExitRefused;
  }
  if (!read) {
    PrintError("stopped after line " + std::to_string(lines) + ": cannot read " + options.LogFile +
               ": " + error);
    return ExitFailed;
  }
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
    return Unreachable(*records);
  }
  // The leases of the shift's station, leased within its bounds, and every one still open.
  const std::optional<std::vector<records::LedgerLease>> ledger =
      records::ReadLedger(*records, options.Filter.Station, std::nullopt);
  if (!ledger) return Unreachable(*records);
  std::vector<records::LedgerLease> shown;
  for (const records::LedgerLease& lease : *ledger) {
    const std::string& time = lease.Lease.Time;
    const bool within = (!options.Filter.Since || time >= *options.Filter.Since) &&
                        (!options.Filter.Until || time <= *options.Filter.Until);
    if (within || lease.Lease.State == records::LeaseOpen) shown.push_back(lease);
  }
  report.AddLeases(std::move(shown));
  const bool written = WriteReplacing(options.Html, [&](std::ostream& out) {
    out << report.Html("Tavrin production records", options.Filter);
    return static_cast<bool>(out);
  });
  return written ? ExitOk : ExitFailed;
}

}  // namespace

Action AddRecordsCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "records",
      "Read the production records, bring an older production log into them, settle a held "
      "serial or list the station's outbox");
  command->require_subcommand(1);
  auto options = std::make_shared<ReadOptions>();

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
                            "File to write instead of standard output (replaced whole or not "
                            "at all)");

  CLI::App* importLog =
      command->add_subcommand("import-log", "Record the runs of an existing TavrinLog.txt once");
  importLog->add_option("FILE", options->LogFile, "The production log (a regular file)")
      ->required();
  importLog->add_option("--station", options->Records.Station, "The station the log comes from")
      ->required()
      ->check(StationName());
  importLog->add_option("--records", options->Records.Location, "Production records (as for list)");

  CLI::App* report = command->add_subcommand("report", "Write the shift report as one HTML page");
  AddFilterOptions(*report, *options);
  report->add_option("--html", options->Html, "The page to write")->required();

  const Action supervisor = AddSupervisorCommands(*command);

  return [options, list, exportCommand, importLog, report, supervisor]() {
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
    return supervisor();
  };
}

}  // namespace tavrin::cli
