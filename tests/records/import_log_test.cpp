// `tavrin-cli records import-log` as a script calls it, on SQLite and on a real PostgreSQL
// server: logs of more than one batch, its report, the second run that adds nothing, a
// write refused in the middle and an import killed in the middle.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "records/log_lines.h"
#include "records/postgres_server.h"
#include "records/records.h"
#include "support/run_program.h"
#include "support/simulator.h"

namespace tavrin::records {
namespace {

namespace fs = std::filesystem;
using testing::Finished;
using ::testing::HasSubstr;
using testing::PostgresServer;
using testing::TempDir;

constexpr int Batch = static_cast<int>(LoggedRunsPerBatch);

// The line the program writes for its run `number` (from 0), each with a serial of its own.
std::string LogLine(int number) {
  char line[160];
  std::snprintf(line, sizeof line,
                "[2023-05-%02d %02d:%02d:%02d](%04d) pt=K20,sn=E8%08d,sl=0x3,dl=English,cpt=0,"
                "cct=1\r\n",
                1 + number / 86400, number / 3600 % 24, number / 60 % 60, number % 60,
                number % 10000, number);
  return line;
}

std::string LogOf(int first, int count) {
  std::string log;
  for (int number = first; number < first + count; ++number) log += LogLine(number);
  return log;
}

std::string Report(int took, int lines, int added, int known, int unreadable) {
  return "took " + std::to_string(took) + " of " + std::to_string(lines) + " lines: added " +
         std::to_string(added) + ", already recorded " + std::to_string(known) + ", unreadable " +
         std::to_string(unreadable) + "\n";
}

PostgresServer* Server() {
  static std::unique_ptr<PostgresServer> server;
  if (!server && !PostgresServer::Unavailable()) server = std::make_unique<PostgresServer>();
  return server.get();
}

enum class Backend { Sqlite, Postgres };

void PrintTo(Backend backend, std::ostream* out) {
  *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

class ImportLog : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres) {
      if (const auto reason = PostgresServer::Unavailable()) GTEST_SKIP() << *reason;
    }
    Fresh("records");
  }

  // Empty records of their own, `name` telling them apart.
  void Fresh(const std::string& name) {
    if (GetParam() == Backend::Sqlite) {
      location_ = (folder_.path() / (name + ".db")).string();
      return;
    }
    database_ = Server()->NewDatabase();
    location_ = Server()->Location(database_);
  }

  Finished Import(const std::string& log) {
    const fs::path file = folder_.path() / "TavrinLog.txt";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << log;
    return testing::RunProgram(
        TAVRIN_CLI_PATH,
        {"records", "import-log", file.string(), "--station", "old-line", "--records", location_},
        folder_.path());
  }

  // The runs recorded and the serials given, through the records' own reading.
  std::vector<std::string> RecordedSerials() {
    std::string error;
    const auto records = OpenRecords(location_, error);
    std::vector<std::string> serials;
    EXPECT_TRUE(records->ForEachRecord({}, [&](const RecordRow& row) {
      serials.push_back(row.Run.Serial);
      return true;
    })) << records->LastError();
    return serials;
  }

  // Runs a statement that changes the tables, in SQL both back ends take.
  void Change(const std::string& sqlite, const std::string& postgres) {
    if (GetParam() == Backend::Sqlite) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(location_.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, sqlite.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
          << sqlite3_errmsg(db);
      sqlite3_close(db);
    } else {
      EXPECT_EQ(Server()->Query(database_, postgres + "; SELECT 'done'"), "done");
    }
  }

  TempDir folder_;
  std::string database_;
  std::string location_;
};

struct LogCase {
  const char* Name;
  std::string Log;
  std::string First;    // the report of the first import
  std::string Second;   // and of the second
  std::string Skipped;  // what standard error says of a line skipped, or ""
  int Runs;             // recorded
};

std::vector<LogCase> LogCases() {
  const int whole = 2 * Batch + 5;
  const std::string tooLong = std::string(MaxLineBytes + 10, 'x') + "\r\n";
  return {
      {"Clean", LogOf(0, whole), Report(whole, whole, whole, 0, 0),
       Report(whole, whole, 0, whole, 0), "", whole},
      // Across the end of the first batch.
      {"BadLineInTheMiddle",
       LogOf(0, Batch + 10) + "[2023-05-30 09:15:02](0001) pt=K20\r\n" + LogOf(Batch + 10, 20),
       Report(Batch + 30, Batch + 31, Batch + 30, 0, 1),
       Report(Batch + 30, Batch + 31, 0, Batch + 30, 1),
       "line " + std::to_string(Batch + 11) + " is not a production log line; skipped", Batch + 30},
      {"LineOverTheBound", LogOf(0, 3) + tooLong + LogOf(3, 2), Report(5, 6, 5, 0, 1),
       Report(5, 6, 0, 5, 1), "line 4 is not a production log line (too long); skipped", 5},
      {"Empty", "", Report(0, 0, 0, 0, 0), Report(0, 0, 0, 0, 0), "", 0},
      // The same run twice in one batch is one run.
      {"LineTwice", LogOf(0, 4) + LogLine(1) + LogOf(4, 2), Report(7, 7, 6, 1, 0),
       Report(7, 7, 0, 7, 0), "", 6},
      {"LastLineCutShort", LogOf(0, 3) + "[2023-05-30 09:15:02](0003) pt=K2", Report(3, 4, 3, 0, 1),
       Report(3, 4, 0, 3, 1), "line 4 is not a production log line (cut short); skipped", 3},
  };
}

TEST_P(ImportLog, ReportsEveryLineAndASecondRunAddsNothing) {
  for (const LogCase& c : LogCases()) {
    SCOPED_TRACE(c.Name);
    Fresh(c.Name);
    Finished run = Import(c.Log);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, c.First);
    if (c.Skipped.empty()) {
      EXPECT_EQ(run.Err, "");
    } else {
      EXPECT_THAT(run.Err, HasSubstr(c.Skipped));
    }
    run = Import(c.Log);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, c.Second);
    EXPECT_EQ(RecordedSerials().size(), static_cast<std::size_t>(c.Runs));
  }
}

// The run of line `Batch + 7` is refused by the database itself: the whole batch before it
// and the runs of its own batch before it are kept, the report says where it stopped, and
// once the database takes it a second run brings in the rest.
TEST_P(ImportLog, ARunTheRecordsRefuseStopsAtItsLineAndKeepsTheLinesBefore) {
  const int lines = 2 * Batch + 3;
  const int refused = Batch + 7;  // the line; its run is number refused - 1
  char serial[16];
  std::snprintf(serial, sizeof serial, "E8%08d", refused - 1);
  ASSERT_EQ(Import(LogOf(0, 1)).ExitCode, 0);  // the tables
  Change(std::string("CREATE TRIGGER refuse BEFORE INSERT ON production_runs WHEN NEW.serial = '") +
             serial + "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
         std::string("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                     " IF NEW.serial = '") +
             serial +
             "' THEN RAISE EXCEPTION 'refused by the test'; END IF; RETURN NEW; END $$;"
             " CREATE TRIGGER refuse BEFORE INSERT ON production_runs FOR EACH ROW"
             " EXECUTE FUNCTION refuse()");
  Finished run = Import(LogOf(0, lines));
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_EQ(run.Out, Report(refused - 1, refused - 1, refused - 2, 1, 0));
  EXPECT_THAT(run.Err, HasSubstr("stopped at line " + std::to_string(refused) +
                                 ": the production records cannot be written: "));
  EXPECT_THAT(run.Err, HasSubstr("refused by the test"));
  EXPECT_EQ(RecordedSerials().size(), static_cast<std::size_t>(refused - 1));

  Change("DROP TRIGGER refuse", "DROP TRIGGER refuse ON production_runs");
  run = Import(LogOf(0, lines));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, Report(lines, lines, lines - refused + 1, refused - 1, 0));
  EXPECT_EQ(RecordedSerials().size(), static_cast<std::size_t>(lines));
}

// Killed while it writes: whole batches are there, each run with its serial given (no
// batch half-written), and a second run brings in the rest.
TEST_P(ImportLog, AKilledImportLeavesWholeBatchesAndASecondRunCompletesIt) {
  const int lines = 60 * Batch;
  const fs::path file = folder_.path() / "TavrinLog.txt";
  std::ofstream(file, std::ios::binary) << LogOf(0, lines);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    execl(TAVRIN_CLI_PATH, TAVRIN_CLI_PATH, "records", "import-log", file.c_str(), "--station",
          "old-line", "--records", location_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Killed once a batch or two are in, long before the last.
  std::size_t seen = 0;
  for (int wait = 0; wait < 600 && seen < 2 * LoggedRunsPerBatch; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string error;
    OpenOptions reading;
    reading.Create = false;
    if (const auto records = OpenRecords(location_, error, reading)) {
      seen = 0;
      records->ForEachRecord({}, [&](const RecordRow&) { return ++seen < 2 * LoggedRunsPerBatch; });
    }
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it was killed";

  const std::vector<std::string> serials = RecordedSerials();
  ASSERT_LT(serials.size(), static_cast<std::size_t>(lines));
  EXPECT_EQ(serials.size() % LoggedRunsPerBatch, 0U) << serials.size();
  // Each recorded run's serial is given: a run asking for it is told where it went.
  std::string error;
  const auto records = OpenRecords(location_, error);
  for (const std::size_t at : {std::size_t{0}, serials.size() - 1}) {
    const SerialClaim claim = records->ClaimSerial(serials[at], "USB\\VID_1209&PID_0001\\X", true,
                                                   "another", "2024-01-01 00:00:00");
    EXPECT_EQ(claim.Status, SerialClaim::State::GivenBefore) << serials[at];
  }
  const int kept = static_cast<int>(serials.size());
  const Finished run = Import(LogOf(0, lines));
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, Report(lines, lines, lines - kept, kept, 0));
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportLog, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& param) {
                           return param.param == Backend::Sqlite ? std::string("Sqlite")
                                                                 : std::string("Postgres");
                         });

}  // namespace
}  // namespace tavrin::records
