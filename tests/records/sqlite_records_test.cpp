// The SQLite back end on real files: the claim that decides between printers and between
// processes, durable records shared by several programs, and files it cannot write.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "records/records.h"
#include "records/sqlite_records_fixture.h"
#include "support/file_flags.h"
#include "support/simulator.h"

namespace tavrin::records {
namespace {

namespace fs = std::filesystem;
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
                                                  "line-2", "2023-05-30 10:00:00");
  EXPECT_EQ(second.Status, c.Expected);
  if (c.Expected == State::GivenBefore) {
    EXPECT_EQ(second.Station, "line-1");
    EXPECT_EQ(second.Time, "2023-05-30 09:15:02");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SqliteClaims,
    ::testing::Values(ClaimCase{"SamePrinter", PrinterA, true, PrinterA, true, State::SamePrinter},
                      ClaimCase{"OtherPrinter", PrinterA, true, PrinterB, true, State::GivenBefore},
                      ClaimCase{"PortOnlyTwice", Port, false, Port, false, State::GivenBefore},
                      ClaimCase{"UnknownPrinter", "", false, PrinterA, true, State::GivenBefore}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(SqliteRecords, AReleasedClaimIsFreeAgainAndTheNextSerialSkipsEveryGivenOne) {
  auto records = Open();
  EXPECT_EQ(records->HighestCounter("E82305"), 0);
  for (const char* serial : {"E823050004", "E823050009", "E823060050", "E823051X00"}) {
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
  ASSERT_EQ(sqlite3_exec(db, "UPDATE tavrin_schema SET version = 99", nullptr, nullptr, nullptr),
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

TEST(RecordsLocation, NoneTurnsRecordsOffAndPasswordsAreNeverShown) {
  std::string error;
  EXPECT_EQ(OpenRecords("none", error), nullptr);
  EXPECT_EQ(error, "");
  EXPECT_EQ(RedactedLocation("postgresql://tavrin:s3cret@db.line/records"),
            "postgresql://tavrin:***@db.line/records");
  EXPECT_EQ(RedactedLocation("host=db user=tavrin password=s3cret dbname=records"),
            "host=db user=tavrin password=*** dbname=records");
  EXPECT_EQ(RedactedLocation("postgresql:///records?host=/tmp&password='a b'&user=x"),
            "postgresql:///records?host=/tmp&password=***&user=x");
  EXPECT_EQ(RedactedLocation("TavrinRecords.db"), "TavrinRecords.db");
  EXPECT_EQ(SerialWithCounter("E823050042", 43), "E823050043");
}

// What the records warning names: a file by its full path, as SQLite opens it against the
// working folder; a server by its connection string, without its password.
TEST(RecordsLocation, AFileIsShownByItsFullPathAServerWithoutItsPassword) {
  EXPECT_EQ(ShownLocation("TavrinRecords.db"), (fs::current_path() / "TavrinRecords.db").string());
  EXPECT_EQ(ShownLocation("/var/lib/tavrin/TavrinRecords.db"), "/var/lib/tavrin/TavrinRecords.db");
  EXPECT_EQ(ShownLocation("postgresql://tavrin:s3cret@db.line/records"),
            "postgresql://tavrin:***@db.line/records");
  EXPECT_EQ(ShownLocation("host=db user=tavrin password=s3cret dbname=records"),
            "host=db user=tavrin password=*** dbname=records");
  EXPECT_EQ(ShownLocation("postgresql:///records?host=/tmp&user=x"),
            "postgresql:///records?host=/tmp&user=x");
}

}  // namespace
}  // namespace tavrin::records
