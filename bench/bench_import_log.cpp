// `tavrin-cli records import-log` of a generated production log against the same rows
// inserted through the SQLite library in one transaction, the second import that adds
// nothing, and the same import into a local PostgreSQL server (started here, as the tests
// do; left out where none can run). Wall times and peak memory of the program.
//
// Usage: bench_import_log [lines]   (default 1000000; TAVRIN_CLI=path measures another build)

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "production/logged_run.h"
#include "records/postgres_server.h"
#include "records/record_columns.h"
#include "records/records.h"
#include "support/simulator.h"
#include "timed_program.h"

namespace {

std::string Cli() { return tavrin::bench::MeasuredCli(TAVRIN_CLI_PATH); }

using tavrin::bench::RunTimed;
using tavrin::bench::Timed;
namespace records = tavrin::records;

// The time, run number and serial of run `number`, as the program writes them.
struct Place {
  char Time[32];
  int RunNumber;
  char Serial[24];
};

// Runs lie one second apart, and days stop at 28 so that each month of the year has them. Number
// 90061 gives 2023-01-02 01:01:01, run number 61 and serial E800090061. Run numbers start over
// after 10000 runs, while the serial carries the whole number and so differs from line to line.
Place PlaceOf(int number) {
  Place place{};
  std::snprintf(place.Time, sizeof place.Time, "2023-%02d-%02d %02d:%02d:%02d",
                1 + number / (28 * 86400) % 12, 1 + number / 86400 % 28, number / 3600 % 24,
                number / 60 % 60, number % 60);
  place.RunNumber = number % 10000;
  std::snprintf(place.Serial, sizeof place.Serial, "E8%08d", number);
  return place;
}

std::string LogLine(int number) {
  const Place place = PlaceOf(number);
  char line[320];
  // With an eight-digit serial the line comes to 197 characters, its CRLF included, well inside
  // the buffer.
  std::snprintf(line, sizeof line,
                "[%s](%04d) pt=K20,sn=%s,sl=0x3,dl=English,cpt=0,cct=1 s0=12 12 12 12 12 12 12 12"
                " 12 12 12 12 s1=14 14 14 14 14 14 14 14 14 14 14 14 s2=16 16 16 16 16 16 16 16"
                " 16 16 16 16\r\n",
                place.Time, place.RunNumber, place.Serial);
  return line;
}

// The rows import-log adds, runs and given serials, straight into a fresh records file.
std::optional<double> InsertDirectly(const std::string& path, int lines) {
  std::string error;
  // The tables have to exist before the statements below can be prepared on a connection of this
  // function's own. This happens before the clock starts, so creating them is not counted.
  if (!records::OpenRecords(path, error)->HighestCounter("E82305")) return std::nullopt;
  std::string first = LogLine(0);
  // Drops the CRLF, so that the parser gets the bare line.
  first.resize(first.size() - 2);
  // One parsed line serves as the template for all rows: the loop replaces only time, run number
  // and serial, so the measured time holds no parsing of the log.
  std::optional<records::RunRecord> run = tavrin::LoggedRun(first);
  if (!run) return std::nullopt;
  // The same station that Import passes with --station, so that both sides store the same value.
  run->Station = "old-line";
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  sqlite3_exec(db, "PRAGMA synchronous = FULL; BEGIN", nullptr, nullptr, nullptr);
  // Parameter 3 becomes "?3", the index under which the loop binds the third value.
  static const records::SqlDialect Numbered = {
      [](int number) { return "?" + std::to_string(number); }, nullptr};
  const std::string sql = records::InsertStatement(records::RecordRow::Type::Run, Numbered);
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* claim = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO serial_claims (serial, instance_id, names_device, station, time,"
                     " given) VALUES (?, '', 0, ?, ?, 1)",
                     -1, &claim, nullptr);
  // After the first failure the && keeps further steps and the COMMIT from running. Closing the
  // connection then rolls the open transaction back, and the caller gets no time.
  bool done = true;
  for (int number = 0; number < lines; ++number) {
    const Place place = PlaceOf(number);
    run->Time = place.Time;
    run->RunNumber = place.RunNumber;
    run->Serial = place.Serial;
    int at = 0;
    // The values have to come in the order of the statement's parameters, since only the count in
    // `at` ties them together. SQLite numbers parameters from 1, hence the increment before the
    // bind.
    records::BindValues(*run, [&](const auto& value) {
      using Value = std::decay_t<decltype(value)>;
      ++at;
      if constexpr (std::is_same_v<Value, std::string>) {
        // With SQLITE_STATIC SQLite keeps the pointer and copies nothing, so the bytes must stay
        // unchanged until the step below has run.
        sqlite3_bind_text(insert, at, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
      } else if constexpr (std::is_same_v<Value, std::vector<std::uint8_t>>) {
        // An empty block is an empty blob, as the records bind it, not NULL.
        if (value.empty()) {
          // data() of an empty vector may be a null pointer, which sqlite3_bind_blob would store
          // as NULL.
          sqlite3_bind_zeroblob(insert, at, 0);
        } else {
          sqlite3_bind_blob(insert, at, value.data(), static_cast<int>(value.size()),
                            SQLITE_STATIC);
        }
      } else {
        sqlite3_bind_int64(insert, at, value);
      }
    });
    done = done && sqlite3_step(insert) == SQLITE_DONE;
    // A statement that has been stepped takes new bindings only after a reset. The reset keeps the
    // old bindings, but the next pass overwrites them before it steps again.
    sqlite3_reset(insert);
    sqlite3_bind_text(claim, 1, place.Serial, -1, SQLITE_STATIC);
    sqlite3_bind_text(claim, 2, run->Station.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(claim, 3, place.Time, -1, SQLITE_STATIC);
    done = done && sqlite3_step(claim) == SQLITE_DONE;
    sqlite3_reset(claim);
  }
  sqlite3_finalize(insert);
  sqlite3_finalize(claim);
  // The commit falls inside the measured time, because that is where the rows are synced to disk.
  done = done && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  sqlite3_close(db);
  if (!done) return std::nullopt;
  return took.count();
}

std::optional<Timed> Import(const std::string& log, const std::string& location,
                            const std::string& report) {
  return RunTimed(
      {Cli(), "records", "import-log", log, "--station", "old-line", "--records", location},
      report);
}

// Gives an empty string when the file is empty or cannot be opened.
std::string FirstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi returns 0 for text that is not a number, which becomes one line here.
  const int lines = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  tavrin::testing::TempDir folder;
  const std::string log = (folder.path() / "TavrinLog.txt").string();
  {
    // The inner block closes the stream, so the whole log is written out before another process
    // reads it.
    std::ofstream out(log, std::ios::binary);
    for (int number = 0; number < lines; ++number) out << LogLine(number);
  }
  const std::string report = (folder.path() / "report.txt").string();

  // A file apart from the program's, so that both sides begin without rows.
  const std::optional<double> direct =
      InsertDirectly((folder.path() / "direct.db").string(), lines);
  const std::string file = (folder.path() / "TavrinRecords.db").string();
  const std::optional<Timed> first = Import(log, file, report);
  // Read now, because the next import writes its report to the same path.
  const std::string firstReport = FirstLineOf(report);
  const std::optional<Timed> second = Import(log, file, report);
  const std::string secondReport = FirstLineOf(report);
  if (!direct || !first || !second) {
    std::fprintf(stderr, "an import failed\n");
    return 1;
  }
  std::printf("records import-log of %d lines (SQLite)\n", lines);
  std::printf("  the rows through the library, one transaction  %7.2f s\n", *direct);
  std::printf("  tavrin-cli records import-log                  %7.2f s   %.2f x   peak %ld KiB\n",
              first->Seconds, first->Seconds / *direct, first->PeakKiB);
  std::printf("    %s\n", firstReport.c_str());
  std::printf("  the same log again                             %7.2f s   peak %ld KiB\n",
              second->Seconds, second->PeakKiB);
  std::printf("    %s\n", secondReport.c_str());

  // The SQLite figures are already printed, so a machine without a server still ends with status
  // 0.
  if (const auto reason = tavrin::testing::PostgresServer::Unavailable()) {
    std::printf("PostgreSQL left out: %s\n", reason->c_str());
    return 0;
  }
  tavrin::testing::PostgresServer server;
  // A new database, so this import has to add each row, as the first SQLite import did.
  const std::string location = server.Location(server.NewDatabase());
  const std::optional<Timed> onServer = Import(log, location, report);
  if (!onServer) {
    std::fprintf(stderr, "the import into PostgreSQL failed\n");
    return 1;
  }
  std::printf("  tavrin-cli records import-log, PostgreSQL      %7.2f s   peak %ld KiB\n",
              onServer->Seconds, onServer->PeakKiB);
  std::printf("    %s\n", FirstLineOf(report).c_str());
  return 0;
}
