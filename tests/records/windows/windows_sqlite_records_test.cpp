// The SQLite back end as a Windows program uses it: the records file in the working folder
// by default, Windows paths with Chinese in them, write-ahead logging and the file locks
// between connections (Wine's under test).

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "records/records.h"
#include "records/sqlite_records_fixture.h"
#include "support/windows/child_process.h"

namespace tavrin::records {
namespace {

namespace fs = std::filesystem;
using State = SerialClaim::State;
using testing::ClaimEverySerial;
using testing::PrinterA;
using testing::PrinterB;
using testing::SuccessfulRun;

constexpr wchar_t ChildVariable[] = L"TAVRIN_TEST_CLAIMING_CHILD";

// Started as a child ("<n> <location>" in the variable), the program is only that, before
// the tests' main: Windows has no fork.
const bool IsChild = [] {
  // Wide: the folder's Chinese name has no place in the ANSI code page.
  const wchar_t* child = _wgetenv(ChildVariable);
  if (child == nullptr || *child == L'\0') return false;
  const std::wstring text(child);
  std::_Exit(ClaimEverySerial(Utf8OfPath(fs::path(text.substr(2))), text[0] - L'0'));
}();

class WindowsSqliteRecords : public testing::SqliteRecordsTest {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Chinese in the folder: the location reaches SQLite as UTF-8, never the ANSI code page.
    folder_ = fs::temp_directory_path() /
              ("tavrin-" + std::to_string(GetCurrentProcessId()) + "-" + test->name()) /
              u8"生产记录";
    fs::remove_all(folder_.parent_path());
    ASSERT_TRUE(fs::create_directories(folder_));
    path_ = folder_ / DefaultLocation;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(folder_.parent_path(), ignored);
  }

  fs::path folder_;
};

TEST_F(WindowsSqliteRecords, TheDefaultIsTheFileInTheWorkingFolderAndNoneTurnsThemOff) {
  ASSERT_EQ(_putenv("TAVRIN_RECORDS="), 0);
  ASSERT_EQ(ChooseLocation(std::nullopt), DefaultLocation);
  std::string error;
  EXPECT_EQ(OpenRecords(ChooseLocation(std::string(NoRecords)), error), nullptr);
  EXPECT_EQ(error, "");

  fs::current_path(folder_);
  std::unique_ptr<Records> records = OpenRecords(ChooseLocation(std::nullopt), error);
  ASSERT_NE(records, nullptr) << error;
  const SerialClaim claim = records->ClaimSerial("E823050001", PrinterA, true, "line-1", "t");
  ASSERT_EQ(claim.Status, State::Claimed);
  ASSERT_TRUE(records->RecordRun(SuccessfulRun("E823050001", PrinterA), claim.Token));
  records.reset();
  EXPECT_TRUE(fs::is_regular_file(path_));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs WHERE serial = 'E823050001'"), 1);
}

TEST_F(WindowsSqliteRecords, ClaimsDecideBetweenPrintersAndSurviveTheProgram) {
  {
    auto records = Open();
    const SerialClaim claim = records->ClaimSerial("E823050007", PrinterA, true, "line-1", "t");
    ASSERT_EQ(claim.Status, State::Claimed);
    ASSERT_TRUE(records->RecordRun(SuccessfulRun("E823050007", PrinterA), claim.Token));
    const SerialClaim failed = records->ClaimSerial("E823050008", PrinterA, true, "line-1", "t");
    ASSERT_EQ(failed.Status, State::Claimed);
    ASSERT_TRUE(records->ReleaseClaim(failed.Token));
  }
  auto records = Open();
  // The same printer is the same only at the station that holds the claim.
  EXPECT_EQ(records->ClaimSerial("E823050007", PrinterA, true, "line-1", "t").Status,
            State::SamePrinter);
  EXPECT_EQ(records->ClaimSerial("E823050007", PrinterA, true, "line-2", "t").Status,
            State::GivenBefore);
  const SerialClaim other = records->ClaimSerial("E823050007", PrinterB, true, "line-2", "t");
  EXPECT_EQ(other.Status, State::GivenBefore);
  EXPECT_EQ(other.Station, "line-1");
  EXPECT_EQ(records->ClaimSerial("E823050008", PrinterB, true, "line-2", "t").Status,
            State::Claimed);
  EXPECT_EQ(records->HighestCounter("E82305"), 8);
}

TEST_F(WindowsSqliteRecords, TheFileIsWrittenAheadAndSeenByAnotherConnectionAtOnce) {
  auto records = Open();
  ASSERT_TRUE(records->RecordRun(SuccessfulRun("E823050001", PrinterA), 0));
  // Write-ahead logging: versions 2 at offsets 18 and 19 of the header, and the log beside
  // the file while a connection is open.
  {
    std::ifstream header(path_, std::ios::binary);
    char bytes[20] = {};
    header.read(bytes, sizeof bytes);
    EXPECT_EQ(bytes[18], 2);
    EXPECT_EQ(bytes[19], 2);
  }
  EXPECT_TRUE(fs::exists(folder_ / "TavrinRecords.db-wal"));
  // Committed means visible to every other connection, through the shared memory index.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs"), 1);
  ASSERT_TRUE(records->RecordRun(SuccessfulRun("E823050002", PrinterA), 0));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs"), 2);
}

TEST_F(WindowsSqliteRecords, AFileLockedByAnotherProgramIsUnavailableThenFreeAgain) {
  Open()->HighestCounter("E82305");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Utf8OfPath(path_).c_str(), &db), SQLITE_OK);
  // Another program holds the write lock longer than the busy timeout.
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(Open()->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status, State::Unavailable);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(Open()->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status, State::Claimed);
}

// Several programs of one station at once, through Wine's (Windows') file locks: each of them
// records all its runs, and of the claims on one serial exactly one wins.
TEST_F(WindowsSqliteRecords, ProgramsAtOnceLoseNothingAndClaimEachSerialOnce) {
  Open()->HighestCounter("E82305");
  std::vector<wchar_t> own(MAX_PATH);
  own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
  std::vector<tavrin::testing::ChildProcess> children;
  for (int n = 0; n < testing::ClaimingPrograms; ++n) {
    const std::wstring value = std::to_wstring(n) + L" " + path_.wstring();
    ASSERT_TRUE(SetEnvironmentVariableW(ChildVariable, value.c_str()));
    children.emplace_back(L"\"" + std::wstring(own.begin(), own.end()) + L"\"");
    ASSERT_TRUE(children.back().Started()) << children.back().StartError();
  }
  SetEnvironmentVariableW(ChildVariable, nullptr);
  for (tavrin::testing::ChildProcess& child : children) {
    EXPECT_EQ(child.Wait(120000), DWORD{0}) << "calls that failed in one program";
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM production_runs"),
            testing::ClaimingPrograms * testing::ClaimedSerials);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM serial_claims WHERE given = 1"), testing::ClaimedSerials);
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT serial) FROM serial_claims"), testing::ClaimedSerials);
}

}  // namespace
}  // namespace tavrin::records
