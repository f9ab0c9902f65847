// The SQLite back end on real files: the claim that decides between printers and between
// processes, durable records shared by several programs, and files it cannot write.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "records/record_report.h"
#include "records/records.h"
#include "records/sqlite_records_fixture.h"
#include "support/file_flags.h"
#include "support/simulator.h"

namespace tavrin::records {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using State = SerialClaim::State;
using tavrin::testing::TempDir;
using testing::PrinterA;
using testing::PrinterB;
using testing::SuccessfulRun;

constexpr char Port[] = "USB\\VID_1209&PID_0001\\1-1";

class SqliteRecords : public testing::SqliteRecordsTest {
 protected:
  SqliteRecords() { path_ = folder_.path() / "TavrinRecords.db"; }

  TempDir folder_;
};

struct ClaimCase {
  const char* Name;
  const char* First;  // instance identifier of the printer that has the serial
  bool FirstNamesDevice;
  const char* Second;  // and of the one that asks for it
  bool SecondNamesDevice;
  const char* SecondStation;  // where it asks; the serial went out at line-1
  State Expected;
};

void PrintTo(const ClaimCase& c, std::ostream* out) { *out << c.Name; }

class SqliteClaims : public SqliteRecords, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(SqliteClaims, DecideWhetherTheSerialMayGoToThisPrinter) {
  const ClaimCase& c = GetParam();
  auto records = Open();
  const SerialClaim first = records->ClaimSerial("E823050001", c.First, c.FirstNamesDevice,
                                                 "line-1", "2023-05-30 09:15:02");
  ASSERT_EQ(first.Status, State::Claimed);
  ASSERT_TRUE(records->RecordRun(SuccessfulRun("E823050001", c.First), first.Token));

  const SerialClaim second = records->ClaimSerial("E823050001", c.Second, c.SecondNamesDevice,
                                                  c.SecondStation, "2023-05-30 10:00:00");
  EXPECT_EQ(second.Status, c.Expected);
  if (c.Expected == State::GivenBefore) {
    EXPECT_EQ(second.Station, "line-1");
    EXPECT_EQ(second.Time, "2023-05-30 09:15:02");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SqliteClaims,
    ::testing::Values(
        ClaimCase{"SamePrinter", PrinterA, true, PrinterA, true, "line-1", State::SamePrinter},
        // Printers of one batch may share a USB serial: at another station it is another one.
        ClaimCase{"SameIdentifierAtAnotherStation", PrinterA, true, PrinterA, true, "line-2",
                  State::GivenBefore},
        ClaimCase{"OtherPrinter", PrinterA, true, PrinterB, true, "line-2", State::GivenBefore},
        ClaimCase{"PortOnlyTwice", Port, false, Port, false, "line-1", State::GivenBefore},
        ClaimCase{"UnknownPrinter", "", false, PrinterA, true, "line-2", State::GivenBefore}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(SqliteRecords, AReleasedClaimIsFreeAgainAndTheNextSerialSkipsEveryGivenOne) {
  auto records = Open();
  EXPECT_EQ(records->HighestCounter("E82305"), 0);
  // Of these only 0004 and 0009 have the prefix and a four-digit counter, though the others
  // but 0050 sort among them.
  for (const char* serial :
       {"E823050004", "E823050009", "E823060050", "E823051X00", "E82305999", "E82305000A"}) {
    const SerialClaim claim = records->ClaimSerial(serial, PrinterA, true, "s", "t");
    ASSERT_EQ(claim.Status, State::Claimed) << serial;
    ASSERT_TRUE(records->RecordRun(SuccessfulRun(serial, PrinterA), claim.Token));
  }
  const SerialClaim pending = records->ClaimSerial("E823050012", PrinterA, true, "s", "t");
  ASSERT_EQ(pending.Status, State::Claimed);
  // A claim in progress counts: another station may be sending it right now.
  EXPECT_EQ(records->HighestCounter("E82305"), 12);
  EXPECT_TRUE(records->ReleaseClaim(pending.Token));
  EXPECT_EQ(records->HighestCounter("E82305"), 9);
  EXPECT_EQ(records->ClaimSerial("E823050012", PrinterB, true, "s", "t").Status, State::Claimed);
}

// A run whose reply was lost keeps its claim: the same printer gets it back as its own,
// another is asked, and a success of the first makes it the serial given.
TEST_F(SqliteRecords, AClaimHeldForAPrinterGoesToThatPrinterAlone) {
  auto records = Open();
  const SerialClaim held = records->ClaimSerial("E823050030", PrinterA, true, "s", "t");
  ASSERT_EQ(held.Status, State::Claimed);
  RunRecord lost = SuccessfulRun("E823050030", PrinterA);
  lost.Outcome = "unconfirmed";
  ASSERT_TRUE(records->RecordRun(lost, 0));

  EXPECT_EQ(records->ClaimSerial("E823050030", PrinterB, true, "s", "t").Status,
            State::GivenBefore);
  const SerialClaim again = records->ClaimSerial("E823050030", PrinterA, true, "s", "t");
  EXPECT_EQ(again.Status, State::SamePrinter);
  EXPECT_EQ(again.Token, held.Token);
  ASSERT_TRUE(records->RecordRun(SuccessfulRun("E823050030", PrinterA), again.Token));
  const SerialClaim given = records->ClaimSerial("E823050030", PrinterA, true, "s", "t");
  EXPECT_EQ(given.Status, State::SamePrinter);
  EXPECT_EQ(given.Token, 0) << "given already: nothing left to make given";
}

// Two stations on one file, their printers sharing a USB serial: a claim still in flight at
// one is never handed to the other, and stays its own station's.
TEST_F(SqliteRecords, AClaimInFlightAtAnotherStationIsNeverShared) {
  auto first = Open();
  auto second = Open();
  const SerialClaim held = first->ClaimSerial("E823050040", PrinterA, true, "line-1", "t1");
  ASSERT_EQ(held.Status, State::Claimed);
  const SerialClaim there = second->ClaimSerial("E823050040", PrinterA, true, "line-2", "t2");
  EXPECT_EQ(there.Status, State::GivenBefore);
  EXPECT_EQ(there.Token, 0);
  EXPECT_EQ(there.Station, "line-1");
  const SerialClaim again = first->ClaimSerial("E823050040", PrinterA, true, "line-1", "t3");
  EXPECT_EQ(again.Status, State::SamePrinter);
  EXPECT_EQ(again.Token, held.Token);
}

// A station killed mid-run leaves only its claim: recorded once as an unconfirmed run that
// the report lists to check, the claim still held for its printer; another station's claims,
// a claim already recorded as unconfirmed and a serial given are left as they are.
TEST_F(SqliteRecords, AClaimHeldWithoutARunIsRecordedOnceAsUnconfirmed) {
  auto records = Open();
  const SerialClaim killed = records->ClaimSerial("E823050001", PrinterA, true, "line-1", "t1");
  ASSERT_EQ(killed.Status, State::Claimed);
  ASSERT_EQ(records->ClaimSerial("E823050002", PrinterB, true, "line-2", "t1").Status,
            State::Claimed);
  const SerialClaim lost = records->ClaimSerial("E823050003", PrinterB, true, "line-1", "t1");
  RunRecord unconfirmed = SuccessfulRun("E823050003", PrinterB);
  unconfirmed.Outcome = UnconfirmedOutcome;
  ASSERT_TRUE(records->RecordRun(unconfirmed, 0));
  const SerialClaim given = records->ClaimSerial("E823050004", PrinterB, true, "line-1", "t1");
  ASSERT_TRUE(records->RecordRun(SuccessfulRun("E823050004", PrinterB), given.Token));
  ASSERT_NE(lost.Token, 0);

  EXPECT_EQ(records->RecordHeldWithoutRun("line-1", "", "2023-05-30 10:00:00", "killed"), 1);
  EXPECT_EQ(records->RecordHeldWithoutRun("line-1", "", "2023-05-30 10:00:01", "killed"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs WHERE station = 'line-2'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs WHERE serial = 'E823050003'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM serial_claims WHERE given = 0"), 3);

  ShiftReport report;
  RecordFilter killedSerial;
  killedSerial.Serial = "E823050001";
  ASSERT_TRUE(records->ForEachRecord(killedSerial, [&](const RecordRow& row) {
    EXPECT_EQ(row.Run.Outcome, UnconfirmedOutcome);
    EXPECT_EQ(row.Run.Station, "line-1");
    EXPECT_EQ(row.Run.Time, "2023-05-30 10:00:00");
    EXPECT_EQ(row.Run.Message, "killed");
    EXPECT_EQ(row.Run.InstanceId, PrinterA);
    EXPECT_TRUE(row.Run.NamesDevice);
    report.Add(row);
    return true;
  }));
  ASSERT_EQ(report.Counts().Unconfirmed.size(), 1u);
  EXPECT_EQ(report.Counts().Unconfirmed.front().SettledAt, "") << "to check";
  const SerialClaim again = records->ClaimSerial("E823050001", PrinterA, true, "line-1", "t2");
  EXPECT_EQ(again.Status, State::SamePrinter);
  EXPECT_EQ(again.Token, killed.Token);
}

TEST_F(SqliteRecords, TheFileCarriesItsSchemaVersionAndIsDurable) {
  {
    auto records = Open();
    ASSERT_TRUE(records->RecordRun(SuccessfulRun("E823050001", PrinterA), 0));
    ImportRecord entry;
    entry.Station = "line-1";
    entry.Folder = "/home/operator/作业";
    entry.FileType = "jobs";
    entry.FilesSent = 3;
    entry.BytesSent = 12345;
    entry.Outcome = "success";
    ASSERT_TRUE(records->RecordImport(entry));
  }
  EXPECT_EQ(Count("SELECT version FROM tavrin_schema"), SchemaVersion);
  // The file's header says write-ahead logging (versions 2 at offsets 18 and 19).
  std::ifstream header(path_, std::ios::binary);
  char bytes[20] = {};
  header.read(bytes, sizeof bytes);
  EXPECT_EQ(bytes[18], 2);
  EXPECT_EQ(bytes[19], 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs WHERE serial = 'E823050001'"), 1);
  EXPECT_EQ(Count("SELECT bytes_sent FROM imports WHERE folder = '/home/operator/作业'"), 12345);
}

// A slot asked for: the runs of that slot, and no import (which has none).
TEST_F(SqliteRecords, ASlotFilterKeepsThatSlotsRunsOnly) {
  auto records = Open();
  for (int slot = 1; slot <= 2; ++slot) {
    RunRecord run = SuccessfulRun("E82305000" + std::to_string(slot), PrinterA);
    run.Slot = slot;
    ASSERT_TRUE(records->RecordRun(run, 0));
  }
  ImportRecord entry;
  entry.Station = "line-1";
  entry.Outcome = "success";
  ASSERT_TRUE(records->RecordImport(entry));
  const auto serialsOf = [&](std::optional<int> slot) {
    RecordFilter filter;
    filter.Slot = slot;
    std::vector<std::string> serials;
    EXPECT_TRUE(records->ForEachRecord(filter, [&](const RecordRow& row) {
      serials.push_back(row.Kind == RecordRow::Type::Run ? row.Run.Serial : "import");
      return true;
    }));
    return serials;
  };
  EXPECT_EQ(serialsOf(2), std::vector<std::string>({"E823050002"}));
  EXPECT_TRUE(serialsOf(3).empty());
  EXPECT_EQ(serialsOf(std::nullopt).size(), 3u);
}

// A run written again under its own identifier (its first commit's answer was lost, say) is
// one run, and its claim still becomes the serial given; runs without one are never merged.
TEST_F(SqliteRecords, ARunWrittenTwiceUnderItsIdentifierIsOneRun) {
  auto records = Open();
  const SerialClaim claim = records->ClaimSerial("E823050001", PrinterA, true, "line-1", "t");
  RunRecord run = SuccessfulRun("E823050001", PrinterA);
  run.RunId = "0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(records->RecordRun(run, 0));
  EXPECT_EQ(Count("SELECT given FROM serial_claims"), 0);
  EXPECT_TRUE(records->RecordRun(run, claim.Token)) << records->LastError();
  EXPECT_TRUE(records->RecordRun(run, claim.Token)) << records->LastError();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs"), 1);
  EXPECT_EQ(Count("SELECT given FROM serial_claims"), 1);
  std::vector<std::string> ids;
  ASSERT_TRUE(records->ForEachRecord({}, [&](const RecordRow& row) {
    ids.push_back(row.Run.RunId);
    return true;
  }));
  EXPECT_THAT(ids, ::testing::ElementsAre(run.RunId));

  run.RunId.clear();
  ASSERT_TRUE(records->RecordRun(run, 0));
  ASSERT_TRUE(records->RecordRun(run, 0));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs"), 3);
}

TEST_F(SqliteRecords, OperatorTextIsStoredAsTextNeverRunAsSql) {
  auto records = Open();
  const std::string hostile = "E8'); DROP TABLE production_runs; --";
  const SerialClaim claim = records->ClaimSerial(hostile, PrinterA, true, "line'1", "t");
  ASSERT_EQ(claim.Status, State::Claimed);
  ASSERT_TRUE(records->RecordRun(SuccessfulRun(hostile, PrinterA), claim.Token));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs"), 1);
}

TEST_F(SqliteRecords, AFileOfANewerReleaseIsNotWrittenTo) {
  Open()->HighestCounter("E82305");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  // A later release that names itself as its oldest reader.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE tavrin_schema SET version = 99, min_reader = 99", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(Open()->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status, State::Unavailable);
}

TEST_F(SqliteRecords, ALockedOrBrokenFileIsUnavailableNotAnError) {
  Open()->HighestCounter("E82305");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // Another program holds the write lock longer than the busy timeout.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(Open()->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status,
              State::Unavailable);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  EXPECT_EQ(Open()->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status, State::Claimed);

  // A records file that is no database at all.
  const fs::path junk = folder_.path() / "junk.db";
  { std::ofstream(junk) << std::string(4096, 'x'); }
  std::string error;
  EXPECT_EQ(OpenRecords(junk.string(), error)->ClaimSerial("E8", PrinterA, true, "s", "t").Status,
            State::Unavailable);
}

// Another program holds the write lock: reads go on beside it (write-ahead logging), a
// write cannot, and the probe says so within the busy timeout.
TEST_F(SqliteRecords, AWriteLockHeldElsewhereIsNoWriteThoughReadsGoOn) {
  auto records = Open();
  ASSERT_TRUE(records->CanWrite()) << records->LastError();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  for (const char* begin : {"BEGIN EXCLUSIVE", "BEGIN IMMEDIATE"}) {
    ASSERT_EQ(sqlite3_exec(db, begin, nullptr, nullptr, nullptr), SQLITE_OK) << begin;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(records->CanWrite()) << begin;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << begin;
    EXPECT_EQ(records->LastError(), path_.string() + ": database is locked");
    EXPECT_EQ(records->HighestCounter("E82305"), 0) << begin;
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    EXPECT_TRUE(records->CanWrite()) << begin << ": " << records->LastError();
  }
  sqlite3_close(db);
}

// Read-only by its mode, or for root, who ignores the mode, by the immutable attribute.
bool SetReadOnly(const fs::path& path, bool on) {
  if (::geteuid() == 0) return tavrin::testing::SetImmutable(path, on);
  fs::permissions(path,
                  on ? fs::perms::owner_read : fs::perms::owner_read | fs::perms::owner_write);
  return true;
}

TEST_F(SqliteRecords, AReadOnlyFileIsUnavailable) {
  ASSERT_EQ(Open()->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status, State::Claimed);
  if (!SetReadOnly(path_, true)) {
    GTEST_SKIP() << "this file system cannot make the file immutable for root";
  }
  const SerialClaim claim = Open()->ClaimSerial("E823050002", PrinterA, true, "s", "t");
  SetReadOnly(path_, false);
  EXPECT_EQ(claim.Status, State::Unavailable);
}

// Several programs of one station at once: each of them records all its runs, and of the
// claims on one serial exactly one wins.
TEST_F(SqliteRecords, ProcessesAtOnceLoseNothingAndClaimEachSerialOnce) {
  Open()->HighestCounter("E82305");
  std::vector<pid_t> children;
  for (int p = 0; p < testing::ClaimingPrograms; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) std::_Exit(testing::ClaimEverySerial(path_.string(), p));
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "calls that failed in one process";
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs"),
            testing::ClaimingPrograms * testing::ClaimedSerials);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM serial_claims WHERE given = 1"), testing::ClaimedSerials);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT serial) FROM serial_claims"), testing::ClaimedSerials);
}

// A log line of these tests: "SERIAL TIME".
std::optional<RunRecord> TestLogLine(std::string_view line) {
  if (line.size() < 12 || line.substr(0, 2) != "E8" || line[10] != ' ') return std::nullopt;
  RunRecord run;
  run.Serial = std::string(line.substr(0, 10));
  run.Time = std::string(line.substr(11));
  run.RunNumber = 1;
  run.Outcome = "success";
  return run;
}

OpenOptions Learning(const fs::path& log) {
  OpenOptions options;
  options.LogPath = log;
  options.ReadLogLine = TestLogLine;
  options.Station = "old-line";
  return options;
}

TEST_F(SqliteRecords, ADeletedFileIsARecordsFailureAndNoEmptyFileTakesItsPlace) {
  auto records = Open();
  const SerialClaim first = records->ClaimSerial("E823050001", PrinterA, true, "s", "t");
  ASSERT_EQ(first.Status, State::Claimed);
  ASSERT_TRUE(records->RecordRun(SuccessfulRun("E823050001", PrinterA), first.Token));
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path_.string() + suffix);

  // Another printer asks for the same serial: an empty file would hand it out.
  EXPECT_EQ(records->ClaimSerial("E823050001", PrinterB, true, "s", "t").Status,
            State::Unavailable);
  EXPECT_THAT(records->LastError(), HasSubstr("deleted or replaced"));
  EXPECT_FALSE(records->RecordRun(SuccessfulRun("E823050002", PrinterB), 0));
  EXPECT_FALSE(records->HighestCounter("E82305"));
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SqliteRecords, AReplacedFileIsARecordsFailure) {
  auto records = Open();
  ASSERT_EQ(records->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status, State::Claimed);
  const fs::path other = folder_.path() / "other.db";
  {
    std::string error;
    ASSERT_TRUE(OpenRecords(other.string(), error)->HighestCounter("E82305"));
  }
  fs::rename(other, path_);
  EXPECT_EQ(records->ClaimSerial("E823050001", PrinterB, true, "s", "t").Status,
            State::Unavailable);
  EXPECT_THAT(records->LastError(), HasSubstr("deleted or replaced"));
}

// A line station opens its records for every run, and keeps a pin for its whole life: once
// a file is noted, a deleted one is not made anew and another one at its path is refused,
// both when records are opened and by records opened before.
TEST_F(SqliteRecords, APinKeepsTheFileFirstOpenedForTheProgramsLife) {
  OpenOptions options;
  options.Pin = std::make_shared<RecordsPin>();
  std::string error;
  const auto open = [&] { return OpenRecords(path_.string(), error, options); };
  ASSERT_EQ(open()->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status, State::Claimed);
  auto same = open();
  ASSERT_NE(same, nullptr) << error;
  EXPECT_EQ(same->ClaimSerial("E823050002", PrinterA, true, "s", "t").Status, State::Claimed);

  auto openedBefore = open();
  ASSERT_NE(openedBefore, nullptr);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path_.string() + suffix);
  EXPECT_EQ(open(), nullptr);
  EXPECT_EQ(error, path_.string() +
                       ": the records file was deleted or replaced after this program opened it");
  EXPECT_EQ(openedBefore->ClaimSerial("E823050001", PrinterB, true, "s", "t").Status,
            State::Unavailable);
  EXPECT_THAT(openedBefore->LastError(), HasSubstr("deleted or replaced"));
  EXPECT_FALSE(fs::exists(path_)) << "a pinned file is never made anew";

  {
    std::string made;
    ASSERT_TRUE(OpenRecords((folder_.path() / "other.db").string(), made)->HighestCounter("E8"));
  }
  fs::rename(folder_.path() / "other.db", path_);
  EXPECT_EQ(open(), nullptr);
  EXPECT_THAT(error, HasSubstr("deleted or replaced"));
  EXPECT_FALSE(openedBefore->HighestCounter("E82305"));
}

// Workers of one station open their records with one pin at the same moment, on a file that
// is not there yet: all of them use the one file made.
TEST_F(SqliteRecords, WorkersOpeningWithOnePinAtOnceShareTheFile) {
  OpenOptions options;
  options.Pin = std::make_shared<RecordsPin>();
  constexpr int Workers = 8;
  std::vector<State> claims(Workers, State::Unavailable);
  std::vector<std::thread> workers;
  for (int w = 0; w < Workers; ++w) {
    workers.emplace_back([&, w] {
      std::string error;
      auto records = OpenRecords(path_.string(), error, options);
      if (records == nullptr) return;
      claims[static_cast<std::size_t>(w)] =
          records->ClaimSerial(SerialWithCounter("E82305", w + 1), PrinterA, true, "s", "t").Status;
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_THAT(claims, ::testing::Each(State::Claimed));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM serial_claims"), Workers);
  EXPECT_TRUE(options.Pin->Noted());
}

TEST_F(SqliteRecords, ANewFileLearnsTheLogBeforeItsFirstClaim) {
  const fs::path log = folder_.path() / "TavrinLog.txt";
  std::ofstream(log, std::ios::binary) << "E823050001 2023-05-30 09:15:02\r\n"
                                       << "not a line of the log\r\n"
                                       << "E823050002 2023-05-30 09:16:02\n"
                                       << "E823050003 2023-05-30 09:17";  // cut short
  std::string error;
  auto records = OpenRecords(path_.string(), error, Learning(log));
  const SerialClaim claim = records->ClaimSerial("E823050002", PrinterA, true, "line-1", "t");
  EXPECT_EQ(claim.Status, State::GivenBefore);
  EXPECT_EQ(claim.Station, "old-line");
  EXPECT_EQ(claim.Time, "2023-05-30 09:16:02");
  EXPECT_EQ(records->HighestCounter("E82305"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs WHERE station = 'old-line'"), 2);

  // Only a new file learns: the same log is not learned again.
  records.reset();
  records = OpenRecords(path_.string(), error, Learning(log));
  EXPECT_EQ(records->HighestCounter("E82305"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs"), 2);
}

// A named pipe where the log would be has no lines: it is not waited on.
TEST_F(SqliteRecords, WhatIsNoLogIsNotLearned) {
  const fs::path log = folder_.path() / "TavrinLog.txt";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  std::string error;
  auto records = OpenRecords(path_.string(), error, Learning(log));
  EXPECT_EQ(records->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status, State::Claimed);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs"), 0);
}

TEST_F(SqliteRecords, AnotherProgramsDatabaseIsRefusedAndLeftAsItWas) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE customers (name TEXT)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  auto records = Open();
  EXPECT_EQ(records->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status,
            State::Unavailable);
  EXPECT_THAT(records->LastError(), HasSubstr("not a Tavrin records file"));
  EXPECT_THAT(records->LastError(), HasSubstr("customers"));
  records.reset();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sqlite_master"), 1);
  EXPECT_EQ(Count("PRAGMA application_id"), 0);
  std::ifstream header(path_, std::ios::binary);
  char bytes[20] = {};
  header.read(bytes, sizeof bytes);
  EXPECT_EQ(bytes[18], 1) << "switched to write-ahead logging";
}

TEST_F(SqliteRecords, ANewFileIsMarkedAsOurs) {
  ASSERT_TRUE(Open()->HighestCounter("E82305"));
  EXPECT_EQ(Count("PRAGMA application_id"), 0x5476726E);
}

// A file of version 3, before runs had identifiers of their own: the column and its unique
// index are added, the runs there have none.
TEST_F(SqliteRecords, AFileOfVersion3GetsTheRunIdentifier) {
  ASSERT_TRUE(Open()->RecordRun(SuccessfulRun("E823050001", PrinterA), 0));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "DROP INDEX production_runs_run_id;"
                         " ALTER TABLE production_runs DROP COLUMN run_id;"
                         " UPDATE tavrin_schema SET version = 3",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  auto records = Open();
  RunRecord run = SuccessfulRun("E823050002", PrinterA);
  run.RunId = "fedcba9876543210fedcba9876543210";
  ASSERT_TRUE(records->RecordRun(run, 0)) << records->LastError();
  ASSERT_TRUE(records->RecordRun(run, 0));
  EXPECT_EQ(Count("SELECT version FROM tavrin_schema"), SchemaVersion);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs WHERE run_id = ''"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs"), 2);
}

// The tables as the first release made them, with one run on a printer named by its serial
// and one on a printer known only by its port.
TEST_F(SqliteRecords, AFileOfTheFirstVersionIsBroughtUpToDate) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  const char* first =
      "CREATE TABLE tavrin_schema (version INTEGER NOT NULL);"
      "INSERT INTO tavrin_schema VALUES (1);"
      "CREATE TABLE production_runs (id INTEGER PRIMARY KEY, station TEXT NOT NULL,"
      " run_number INTEGER NOT NULL, time TEXT NOT NULL, outcome TEXT NOT NULL,"
      " message TEXT NOT NULL, model INTEGER NOT NULL, product_name TEXT NOT NULL,"
      " serial TEXT NOT NULL, language_mask INTEGER NOT NULL, default_language TEXT NOT NULL,"
      " clear_print_count INTEGER NOT NULL, clear_charge_count INTEGER NOT NULL,"
      " splice_allowed INTEGER NOT NULL, splice TEXT NOT NULL, block BLOB NOT NULL,"
      " instance_id TEXT NOT NULL);"
      "CREATE TABLE imports (id INTEGER PRIMARY KEY, station TEXT NOT NULL, time TEXT NOT NULL,"
      " folder TEXT NOT NULL, file_type TEXT NOT NULL, files_sent INTEGER NOT NULL,"
      " bytes_sent INTEGER NOT NULL, outcome TEXT NOT NULL, message TEXT NOT NULL);"
      "CREATE TABLE serial_claims (id INTEGER PRIMARY KEY, serial TEXT NOT NULL UNIQUE,"
      " instance_id TEXT NOT NULL, names_device INTEGER NOT NULL, station TEXT NOT NULL,"
      " time TEXT NOT NULL, given INTEGER NOT NULL DEFAULT 0);"
      "INSERT INTO production_runs VALUES (1, 's', 1, 't', 'success', '', 0, 'K20',"
      " 'E823050001', 1, 'Chinese', 1, 1, 0, '', x'61', 'USB\\VID_1209&PID_0001\\PRN-A');"
      "INSERT INTO production_runs VALUES (2, 's', 2, 't', 'success', '', 0, 'K20',"
      " 'E823050002', 1, 'Chinese', 1, 1, 0, '', x'61', 'USB\\VID_1209&PID_0001\\1-1');"
      "INSERT INTO serial_claims VALUES (1, 'E823050001', 'USB\\VID_1209&PID_0001\\PRN-A', 1,"
      " 's', 't', 1);"
      "INSERT INTO serial_claims VALUES (2, 'E823050002', 'USB\\VID_1209&PID_0001\\1-1', 0,"
      " 's', 't', 1);";
  ASSERT_EQ(sqlite3_exec(db, first, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  auto records = Open();
  EXPECT_EQ(records->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status,
            State::SamePrinter);
  std::vector<bool> namesDevice;
  ASSERT_TRUE(records->ForEachRecord({}, [&](const RecordRow& row) {
    namesDevice.push_back(row.Run.NamesDevice);
    return true;
  }));
  EXPECT_THAT(namesDevice, ::testing::ElementsAre(true, false));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs WHERE run_id = ''"), 2);
  EXPECT_EQ(Count("SELECT version FROM tavrin_schema"), SchemaVersion);
  EXPECT_EQ(Count("PRAGMA application_id"), 0x5476726E);
}

TEST_F(SqliteRecords, FailuresSayWhy) {
  Open()->HighestCounter("E82305");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto records = Open();
    EXPECT_EQ(records->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status,
              State::Unavailable);
    EXPECT_EQ(records->LastError(), path_.string() + ": database is locked");
    sqlite3_close(db);
  }
  const fs::path junk = folder_.path() / "junk.db";
  { std::ofstream(junk) << std::string(4096, 'x'); }
  std::string error;
  auto records = OpenRecords(junk.string(), error);
  EXPECT_FALSE(records->HighestCounter("E82305"));
  EXPECT_EQ(records->LastError(), junk.string() + ": file is not a database");

  records = OpenRecords((folder_.path() / "no-such-folder" / "r.db").string(), error);
  EXPECT_FALSE(records->HighestCounter("E82305"));
  EXPECT_THAT(records->LastError(), HasSubstr("unable to open database file"));
}

TEST_F(SqliteRecords, AnotherStationsNameIsShownWithItsControlCharactersEscaped) {
  auto records = Open();
  const SerialClaim first =
      records->ClaimSerial("E823050001", PrinterA, true, "line\x1b[2J", "09:15\r");
  ASSERT_TRUE(records->RecordRun(SuccessfulRun("E823050001", PrinterA), first.Token));
  const SerialClaim second = records->ClaimSerial("E823050001", PrinterB, true, "s", "t");
  ASSERT_EQ(second.Status, State::GivenBefore);
  EXPECT_EQ(second.Station, "line\\x1B[2J");
  EXPECT_EQ(second.Time, "09:15\\x0D");
}

TEST_F(SqliteRecords, ProgramsOpeningANewFileAtOnceAreNeverRefused) {
  constexpr int Rounds = 10;
  constexpr int Programs = 8;
  for (int round = 0; round < Rounds; ++round) {
    const std::string path = (folder_.path() / ("new-" + std::to_string(round) + ".db")).string();
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < Programs; ++p) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(start[1]);
        char go = 0;
        (void)!::read(start[0], &go, 1);  // all of them at once, when the pipe closes
        std::string error;
        auto records = OpenRecords(path, error);
        const SerialClaim claim =
            records->ClaimSerial(SerialWithCounter("E82305", p + 1), PrinterA, true, "s", "t");
        if (claim.Status != State::Claimed)
          std::fprintf(stderr, "%s\n", records->LastError().c_str());
        std::_Exit(claim.Status == State::Claimed ? 0 : 1);
      }
      children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
  }
}

// How passwords are kept out of what is shown: records_location_test.
TEST(RecordsLocation, NoneTurnsRecordsOff) {
  std::string error;
  EXPECT_EQ(OpenRecords("none", error), nullptr);
  EXPECT_EQ(error, "");
  EXPECT_EQ(SerialWithCounter("E823050042", 43), "E823050043");
}

// What the records warning names: a file by its full path, as SQLite opens it against the
// working folder; a server by its connection string, without its password.
TEST(RecordsLocation, AFileIsShownByItsFullPathAServerWithoutItsPassword) {
  EXPECT_EQ(ShownLocation("TavrinRecords.db"), (fs::current_path() / "TavrinRecords.db").string());
  EXPECT_EQ(ShownLocation("/var/lib/tavrin/TavrinRecords.db"), "/var/lib/tavrin/TavrinRecords.db");
  // As libpq reads the string, written again as key=value pairs (records_location_test).
  EXPECT_EQ(ShownLocation("postgresql://tavrin:s3cret@db.line/records"),
            "user=tavrin password=*** dbname=records host=db.line");
  EXPECT_EQ(ShownLocation("host=db user=tavrin password=s3cret dbname=records"),
            "user=tavrin password=*** dbname=records host=db");
  EXPECT_EQ(ShownLocation("postgresql:///records?host=/tmp&user=x"),
            "user=x dbname=records host=/tmp");
}

// A file as version 4 made it, with a run whose reply was lost and its claim held: brought up
// to version 5, its runs have no batch, the held claim still goes to its printer alone, and
// the new batch column and table take a line station's batch.
TEST_F(SqliteRecords, AFileOfVersion4GetsTheBatchAndKeepsWhatItHeld) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  const char* fourth =
      "PRAGMA application_id = 1417048686;"
      "CREATE TABLE tavrin_schema (version INTEGER NOT NULL);"
      "INSERT INTO tavrin_schema VALUES (4);"
      "CREATE TABLE production_runs (id INTEGER PRIMARY KEY, station TEXT NOT NULL,"
      " run_number INTEGER NOT NULL, time TEXT NOT NULL, outcome TEXT NOT NULL,"
      " message TEXT NOT NULL, model INTEGER NOT NULL, product_name TEXT NOT NULL,"
      " serial TEXT NOT NULL, language_mask INTEGER NOT NULL, default_language TEXT NOT NULL,"
      " clear_print_count INTEGER NOT NULL, clear_charge_count INTEGER NOT NULL,"
      " splice_allowed INTEGER NOT NULL, splice TEXT NOT NULL, block BLOB NOT NULL,"
      " instance_id TEXT NOT NULL, names_device INTEGER NOT NULL DEFAULT 0,"
      " slot INTEGER NOT NULL DEFAULT 0, usb_port TEXT NOT NULL DEFAULT '',"
      " run_id TEXT NOT NULL DEFAULT '');"
      "CREATE INDEX production_runs_serial ON production_runs (serial);"
      "CREATE INDEX production_runs_time ON production_runs (time);"
      "CREATE UNIQUE INDEX production_runs_run_id ON production_runs (run_id) WHERE run_id <> '';"
      "CREATE TABLE imports (id INTEGER PRIMARY KEY, station TEXT NOT NULL, time TEXT NOT NULL,"
      " folder TEXT NOT NULL, file_type TEXT NOT NULL, files_sent INTEGER NOT NULL,"
      " bytes_sent INTEGER NOT NULL, outcome TEXT NOT NULL, message TEXT NOT NULL);"
      "CREATE TABLE serial_claims (id INTEGER PRIMARY KEY, serial TEXT NOT NULL UNIQUE,"
      " instance_id TEXT NOT NULL, names_device INTEGER NOT NULL, station TEXT NOT NULL,"
      " time TEXT NOT NULL, given INTEGER NOT NULL DEFAULT 0);"
      "INSERT INTO production_runs VALUES (1, 'line-1', 0, '2023-05-30 09:00:00', 'unconfirmed',"
      " '', 0, 'K20', 'E823050001', 1, 'Chinese', 1, 1, 0, '', x'61',"
      " 'USB\\VID_1209&PID_0001\\PRN-A', 1, 2, '1-2', 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa');"
      "INSERT INTO serial_claims VALUES (1, 'E823050001', 'USB\\VID_1209&PID_0001\\PRN-A', 1,"
      " 'line-1', '2023-05-30 09:00:00', 0);";
  ASSERT_EQ(sqlite3_exec(db, fourth, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);

  auto records = Open();
  const SerialClaim held = records->ClaimSerial("E823050001", PrinterA, true, "line-1", "t");
  EXPECT_EQ(held.Status, State::SamePrinter) << records->LastError();
  EXPECT_EQ(held.Token, 1);
  EXPECT_EQ(records->ClaimSerial("E823050001", PrinterB, true, "line-1", "t").Status,
            State::GivenBefore);
  EXPECT_EQ(Count("SELECT version FROM tavrin_schema"), SchemaVersion);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs WHERE batch = ''"), 1);

  RunRecord run = SuccessfulRun("E823050002", PrinterB);
  run.Station = "line-1";
  run.Batch = "WO-2305-17";
  ASSERT_TRUE(records->RecordRun(run, 0)) << records->LastError();
  RecordFilter filter;
  filter.Batch = "WO-2305-17";
  std::vector<std::string> serials;
  ASSERT_TRUE(records->ForEachRecord(filter, [&](const RecordRow& row) {
    serials.push_back(row.Run.Serial + " " + row.Run.Batch);
    return true;
  }));
  EXPECT_EQ(serials, std::vector<std::string>({"E823050002 WO-2305-17"}));

  EXPECT_EQ(records->BatchSettings("line-1", "WO-2305-17"), "");
  ASSERT_TRUE(records->RecordBatchSettings("line-1", "WO-2305-17", "model = K20\n", "t1"));
  ASSERT_TRUE(records->RecordBatchSettings("line-1", "WO-2305-17", "model = K30\n", "t2"));
  ASSERT_TRUE(records->RecordBatchSettings("line-2", "WO-2305-17", "model = K40\n", "t3"));
  EXPECT_EQ(records->BatchSettings("line-1", "WO-2305-17"), "model = K30\n");
  EXPECT_EQ(records->BatchSettings("line-1", "WO-2305-18"), "");
}

struct SettleCase {
  const char* Name;
  const char* Outcome;
  State SamePrinterGets;  // what the claim answers its own printer afterwards
};

void PrintTo(const SettleCase& c, std::ostream* out) { *out << c.Name; }

class SettleHeld : public SqliteRecords, public ::testing::WithParamInterface<SettleCase> {};

// A supervisor's word on a held serial: recorded once, with the claim's station and printer;
// a void one goes to no printer ever again, a given one stays its printer's. A serial that is
// not held (never claimed, in flight, given) is refused and nothing is written.
TEST_P(SettleHeld, EndsTheHoldOnceAndOnlyOnAHeldSerial) {
  const SettleCase& c = GetParam();
  auto records = Open();
  const SerialClaim held = records->ClaimSerial("E823050030", PrinterA, true, "line-1", "t");
  ASSERT_EQ(held.Status, State::Claimed);
  RunRecord lost = SuccessfulRun("E823050030", PrinterA);
  lost.Station = "line-1";
  lost.Outcome = UnconfirmedOutcome;
  lost.Batch = "WO-1";
  lost.Slot = 3;
  ASSERT_TRUE(records->RecordRun(lost, 0));
  // In flight: claimed, no run yet.
  ASSERT_EQ(records->ClaimSerial("E823050031", PrinterB, true, "line-1", "t").Status,
            State::Claimed);
  // Given.
  const SerialClaim given = records->ClaimSerial("E823050032", PrinterB, true, "line-1", "t");
  ASSERT_TRUE(records->RecordRun(SuccessfulRun("E823050032", PrinterB), given.Token));

  RunRecord word = lost;
  word.Station = "somewhere else";  // taken from the claim
  word.InstanceId.clear();
  word.Outcome = c.Outcome;
  word.Message = "voided by supervisor-1: no serial on its label";
  word.Time = "2023-05-30 11:00:00";
  for (const char* serial : {"E823050031", "E823050032", "E823050099"}) {
    word.Serial = serial;
    EXPECT_EQ(records->SettleHeld(word), false) << serial;
  }
  word.Serial = "E823050030";
  EXPECT_EQ(records->SettleHeld(word), true) << records->LastError();
  EXPECT_EQ(records->SettleHeld(word), false) << "settled already";
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs"), 3);

  RecordFilter filter;
  filter.Serial = "E823050030";
  std::vector<RunRecord> runs;
  ASSERT_TRUE(records->ForEachRecord(filter, [&](const RecordRow& row) {
    runs.push_back(row.Run);
    return true;
  }));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].Outcome, c.Outcome);
  EXPECT_EQ(runs[1].Station, "line-1");
  EXPECT_EQ(runs[1].InstanceId, PrinterA);
  EXPECT_EQ(runs[1].Batch, "WO-1");
  EXPECT_EQ(runs[1].Slot, 3);
  EXPECT_EQ(runs[1].Message, word.Message);

  const SerialClaim again = records->ClaimSerial("E823050030", PrinterA, true, "line-1", "t");
  EXPECT_EQ(again.Status, c.SamePrinterGets);
  EXPECT_EQ(again.Token, 0) << "nothing held any more";
  EXPECT_EQ(records->ClaimSerial("E823050030", PrinterB, true, "line-1", "t").Status,
            State::GivenBefore);
  // Never given back: the next serial still goes on after it.
  EXPECT_EQ(records->HighestCounter("E82305"), 32);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SettleHeld, ::testing::Values(
    SettleCase{"Void", VoidOutcome, State::GivenBefore},
    SettleCase{"GivenChecked", GivenCheckedOutcome, State::SamePrinter}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

}  // namespace
}  // namespace tavrin::records
