// What the production records cost: the same production runs against the printer
// simulator with records off, on SQLite and on a local PostgreSQL server over a Unix socket
// (started here, as the tests do; left out where none can run), and the export of a
// million recorded runs as CSV.
//
// Usage: bench_records [runs] [exported rows]   (defaults 200 and 1000000)

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/configuration_form.h"
#include "core/text.h"
#include "production/production_run.h"
#include "records/postgres_server.h"
#include "records/record_export.h"
#include "records/records.h"
#include "silent_view.h"
#include "support/simulator.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using tavrin::testing::SimulatorProcess;
using tavrin::testing::TempDir;

using tavrin::bench::SilentView;

// Takes the samples by value, so sorting leaves the caller's order alone. For an even count it
// picks the upper of the two middle values: 200 samples give index 100, the 101st smallest. The
// vector must not be empty; main keeps the run count at 1 or more for that reason.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Millis(SteadyClock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Median milliseconds of `runs` presses, each advancing the serial, with `records`.
std::optional<double> RunTimes(const SimulatorProcess& printer, tavrin::records::Records* records,
                               int runs) {
  // Each call has its own folder, so the log lines of one measurement do not pile up in the log
  // file of the next.
  TempDir folder;
  const tavrin::DeviceLinkSettings link = printer.LinkSettings();
  const auto platform = tavrin::MakeLocatorPlatform(link);
  const tavrin::FixedClock clock({2023, 5, 30, 9, 15, 2});
  tavrin::ConfigurationForm form = tavrin::StartupForm(clock.Now(), u"/");
  tavrin::RunCounter counter;
  SilentView view;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    // Built before the clock starts, so setting up the context is not part of the sample.
    tavrin::ProductionContext context{form,
                                      counter,
                                      clock,
                                      tavrin::FirstPrinter(*platform, link),
                                      folder.path() / tavrin::LogFileName,
                                      records,
                                      "bench"};
    const auto start = SteadyClock::now();
    const tavrin::ProductionOutcome outcome = tavrin::RunProduction(context, view).Outcome;
    times.push_back(Millis(SteadyClock::now() - start));
    // One failed run throws away the whole series, so a median never mixes completed and failed
    // runs; main then exits with 1.
    if (outcome != tavrin::ProductionOutcome::Success) {
      std::fprintf(stderr, "run %d failed: %s\n", i + 1, view.Failure.c_str());
      return std::nullopt;
    }
  }
  return Median(times);
}

// A million runs written straight into a SQLite file in one transaction.
bool FillSqlite(const std::string& path, int rows) {
  std::string error;
  // The raw INSERT below needs the production_runs table, and nothing here creates it, so the file
  // goes through OpenRecords first. The test is for a lookup without a value; a highest counter of
  // 0 passes.
  if (!tavrin::records::OpenRecords(path, error)->HighestCounter("E82305")) return false;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  // Without an explicit transaction SQLite would commit every row by itself, and the filling would
  // take far longer than the export being measured.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  // Only the run number and the serial vary; the rest is constant, with zeroblob(171) standing as
  // a block of 171 zero bytes.
  sqlite3_prepare_v2(db,
                     "INSERT INTO production_runs (station, run_number, time, outcome, message,"
                     " model, product_name, serial, language_mask, default_language,"
                     " clear_print_count, clear_charge_count, splice_allowed, splice, block,"
                     " instance_id) VALUES ('line-1', ?, '2023-05-30 09:15:02', 'success', '',"
                     " 0, 'K20', ?, 1, 'Chinese', 1, 1, 0, '', zeroblob(171),"
                     " 'USB\\VID_1209&PID_0001\\PRN-A')",
                     -1, &insert, nullptr);
  for (int i = 0; i < rows; ++i) {
    char serial[16];
    // Row 0 becomes E800000000 and row 999999 becomes E800999999, so the serials differ from row
    // to row. Even a ten-digit number needs only 13 bytes with its terminator.
    std::snprintf(serial, sizeof serial, "E8%08d", i);
    sqlite3_bind_int(insert, 1, i + 1);
    // SQLITE_TRANSIENT makes SQLite copy the text: a binding outlives sqlite3_reset, while this
    // array ends with the loop pass.
    sqlite3_bind_text(insert, 2, serial, -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  // The statement has to go before the connection, since sqlite3_close refuses to close while one
  // is still open.
  sqlite3_finalize(insert);
  const bool done = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  // atoi gives 0 for text that is no number, so such an argument means one row, not the default.
  const int rows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000000;
  SimulatorProcess printer;
  TempDir folder;
  std::string error;

  // The baseline: the same runs with a null records pointer. The figures in brackets below are
  // differences from this median.
  const std::optional<double> none = RunTimes(printer, nullptr, runs);
  const auto sqlite =
      tavrin::records::OpenRecords((folder.path() / "TavrinRecords.db").string(), error);
  const std::optional<double> onSqlite = RunTimes(printer, sqlite.get(), runs);
  std::optional<double> onPostgres;
  // Declared outside the branch so that the server lasts to the end of main, after the connection
  // opened inside the branch is gone. It also tells a server that could not run (null, no failure)
  // from runs that failed on it.
  std::unique_ptr<tavrin::testing::PostgresServer> server;
  if (const auto reason = tavrin::testing::PostgresServer::Unavailable()) {
    std::printf("PostgreSQL left out: %s\n", reason->c_str());
  } else {
    server = std::make_unique<tavrin::testing::PostgresServer>();
    const auto postgres =
        tavrin::records::OpenRecords(server->Location(server->NewDatabase()), error);
    onPostgres = RunTimes(printer, postgres.get(), runs);
  }
  if (!none || !onSqlite || (server && !onPostgres)) return 1;
  std::printf("%d production runs each, median per run\n", runs);
  std::printf("  records none        %8.3f ms\n", *none);
  std::printf("  records SQLite      %8.3f ms   (+%.3f ms)\n", *onSqlite, *onSqlite - *none);
  if (onPostgres) {
    std::printf("  records PostgreSQL  %8.3f ms   (+%.3f ms)\n", *onPostgres, *onPostgres - *none);
  }

  const std::string big = (folder.path() / "big.db").string();
  if (!FillSqlite(big, rows)) return 1;
  const auto records = tavrin::records::OpenRecords(big, error);
  // The time covers the header, reading and formatting the rows, and writing the file; opening the
  // records is left out.
  const auto start = SteadyClock::now();
  std::ofstream out(folder.path() / "export.csv", std::ios::binary);
  out << tavrin::records::ExportHeader(tavrin::records::ExportFormat::Csv);
  long long written = 0;
  records->ForEachRecord({}, [&](const tavrin::records::RecordRow& row) {
    out << tavrin::records::ExportRow(tavrin::records::ExportFormat::Csv, row);
    ++written;
    return true;
  });
  // Closed before the clock is read, so that the stream's last buffered bytes are written within
  // the measured time.
  out.close();
  const double exportMs = Millis(SteadyClock::now() - start);
  std::printf("records export of %lld runs as CSV: %.2f s\n", written, exportMs / 1000.0);
  // The exported count is compared with the rows asked for, so an insert that did not take or an
  // export that stopped early ends in a non-zero exit.
  return written == rows ? 0 : 1;
}
