// `tavrin-cli records export` of a million recorded runs as CSV against the sqlite3
// program's -csv of the same rows and columns, read by the same statement (when sqlite3 is
// installed; else that statement through the library, writing its columns as they are),
// and the export from a local PostgreSQL server of the same runs (started here, as the
// tests do; left out where none can run). Wall times and peak memory of the programs.
//
// Usage: bench_export [rows]   (default 1000000; TAVRIN_CLI=path measures another build)

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// Runs as a station records them: most plain successes, every tenth a failure whose
// message a spreadsheet cell has to quote, a block of 171 bytes each.
constexpr const char* Fill =
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %d)"
    " INSERT INTO production_runs (station, run_number, time, outcome, message, model,"
    " product_name, serial, language_mask, default_language, clear_print_count,"
    " clear_charge_count, splice_allowed, splice, block, instance_id, names_device, slot,"
    " usb_port, run_id) SELECT 'line-1', i %% 10000, printf('2023-05-%%02d %%02d:%%02d:%%02d',"
    " 1 + i / 86400 %% 28, i / 3600 %% 24, i / 60 %% 60, i %% 60),"
    " CASE WHEN i %% 10 = 0 THEN 'timeout' ELSE 'success' END,"
    " CASE WHEN i %% 10 = 0 THEN '打印机没有回答, 请检查 \"USB\" 线' ELSE '' END, 0, 'K20',"
    " printf('E8%%08d', i), 3, 'English', 1, 0, 1, '12 12 12 12 12 12 12 12 12 12 12 12',"
    " randomblob(171), 'USB\\VID_1209&PID_0001\\PRN-' || i, 1, i %% 4, '1-1.' || (i %% 4),"
    " lower(hex(randomblob(16))) FROM n";

// The very statement tavrin-cli reads with, no bound given: the export's rows, and its
// columns but for the kind as a number (0 run, 1 import) and the run identifier besides.
// Wrapped to name the kind or drop a column, SQLite would sort a copy of the rows instead.
std::string ExportStatement() {
  static const records::SqlDialect Unbound = {
      [](int) { return std::string("NULL"); },
      [](std::string_view column) { return "hex(" + std::string(column) + ")"; }};
  return records::ReadRowsQuery(Unbound);
}

// The same statement through the library, its columns written as they come, comma-separated:
// what the database alone costs where the sqlite3 program is not installed.
std::optional<Timed> ThroughTheLibrary(const std::string& path, const std::string& output) {
  const auto start = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return std::nullopt;
  sqlite3_stmt* rows = nullptr;
  sqlite3_prepare_v2(db, ExportStatement().c_str(), -1, &rows, nullptr);
  std::FILE* out = std::fopen(output.c_str(), "wb");
  while (sqlite3_step(rows) == SQLITE_ROW) {
    for (int column = 0; column < sqlite3_column_count(rows); ++column) {
      if (column != 0) std::fputc(',', out);
      std::fwrite(sqlite3_column_text(rows, column), 1,
                  static_cast<std::size_t>(sqlite3_column_bytes(rows, column)), out);
    }
    std::fputs("\r\n", out);
  }
  sqlite3_finalize(rows);
  sqlite3_close(db);
  std::fclose(out);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return Timed{took.count(), 0};
}

// The quickest of three, so that another program's burst on the machine counts least.
template <class Run>
std::optional<Timed> Best(Run run) {
  std::optional<Timed> best;
  for (int round = 0; round < 3; ++round) {
    const std::optional<Timed> timed = run();
    if (!timed) return std::nullopt;
    if (!best || timed->Seconds < best->Seconds) best = timed;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  tavrin::testing::TempDir folder;
  const std::string path = (folder.path() / "TavrinRecords.db").string();
  std::string error;
  if (!records::OpenRecords(path, error)->HighestCounter("E82305")) return 1;
  {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::vector<char> sql(4096);
    std::snprintf(sql.data(), sql.size(), Fill, rows);
    if (sqlite3_exec(db, sql.data(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "cannot fill the records: %s\n", sqlite3_errmsg(db));
      return 1;
    }
    sqlite3_close(db);
  }
  const std::string csv = (folder.path() / "export.csv").string();
  const std::string theirs = (folder.path() / "sqlite3.csv").string();
  const std::string sql = ExportStatement();
  const bool program = tavrin::bench::Installed("sqlite3");
  const std::optional<Timed> database = Best([&] {
    return program ? RunTimed({"sqlite3", "-csv", path, sql}, theirs)
                   : ThroughTheLibrary(path, theirs);
  });
  const std::optional<Timed> toOutput = Best([&] {
    return RunTimed({Cli(), "records", "export", "--records", path}, csv);
  });
  const std::optional<Timed> toFile = Best([&] {
    return RunTimed({Cli(), "records", "export", "--records", path, "--output", csv});
  });
  if (!database || !toOutput || !toFile) {
    std::fprintf(stderr, "an export failed\n");
    return 1;
  }
  std::printf("records export of %d runs as CSV (SQLite)\n", rows);
  std::printf("  %-44s %7.2f s   (%ju bytes)\n",
              program ? "sqlite3 -csv, the same statement" : "the same statement, library",
              database->Seconds, static_cast<std::uintmax_t>(std::filesystem::file_size(theirs)));
  std::printf("  %-44s %7.2f s   %.2f x   peak %ld KiB\n", "tavrin-cli records export > file",
              toOutput->Seconds, toOutput->Seconds / database->Seconds, toOutput->PeakKiB);
  std::printf("  %-44s %7.2f s   %.2f x   peak %ld KiB   (%ju bytes)\n",
              "tavrin-cli records export --output (synced)", toFile->Seconds,
              toFile->Seconds / database->Seconds, toFile->PeakKiB,
              static_cast<std::uintmax_t>(std::filesystem::file_size(csv)));

  if (const auto reason = tavrin::testing::PostgresServer::Unavailable()) {
    std::printf("PostgreSQL left out: %s\n", reason->c_str());
    return 0;
  }
  tavrin::testing::PostgresServer server;
  const std::string database_ = server.NewDatabase();
  const std::string location = server.Location(database_);
  if (!records::OpenRecords(location, error)->HighestCounter("E82305")) return 1;
  const std::string copy =
      "INSERT INTO production_runs (station, run_number, time, outcome, message, model,"
      " product_name, serial, language_mask, default_language, clear_print_count,"
      " clear_charge_count, splice_allowed, splice, block, instance_id, names_device, slot,"
      " usb_port, run_id) SELECT 'line-1', i % 10000, to_char(timestamp '2023-05-01' + i *"
      " interval '1 second', 'YYYY-MM-DD HH24:MI:SS'), CASE WHEN i % 10 = 0 THEN 'timeout'"
      " ELSE 'success' END, CASE WHEN i % 10 = 0 THEN '打印机没有回答, 请检查 \"USB\" 线' ELSE ''"
      " END, 0, 'K20', 'E8' || lpad(i::text, 8, '0'), 3, 'English', 1, 0, 1,"
      " '12 12 12 12 12 12 12 12 12 12 12 12', decode(repeat(md5(i::text), 11), 'hex'),"
      " 'USB\\VID_1209&PID_0001\\PRN-' || i, 1, i % 4, '1-1.' || (i % 4), md5(i::text)"
      " FROM generate_series(0, " +
      std::to_string(rows - 1) + ") AS i; SELECT 'done'";
  if (server.Query(database_, copy) != "done") {
    std::fprintf(stderr, "cannot fill the PostgreSQL records\n");
    return 1;
  }
  const std::optional<Timed> fromServer = Best([&] {
    return RunTimed({Cli(), "records", "export", "--records", location}, csv);
  });
  if (!fromServer) {
    std::fprintf(stderr, "the export from PostgreSQL failed\n");
    return 1;
  }
  std::printf("  %-44s %7.2f s   peak %ld KiB\n", "tavrin-cli records export > file, PostgreSQL",
              fromServer->Seconds, fromServer->PeakKiB);
  return 0;
}
