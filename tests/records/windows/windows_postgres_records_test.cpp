// The PostgreSQL back end as a Windows program uses it: Windows' libpq (built from Debian's
// PostgreSQL source) and Windows' sockets, against a real server on 127.0.0.1 that the test
// run started from Linux (scripts/windows/postgres-server.sh: a program under Wine cannot
// start one). Claims between printers and stations, a run recorded, several programs
// claiming the same serials at once, and the bounds of a call when the server holds a lock
// or a listener never answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <winsock2.h>
// After winsock2.h, which it would otherwise meet with the old winsock.h.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/records.h"
#include "records/sqlite_records_fixture.h"
#include "support/read_file.h"
#include "support/windows/child_process.h"

namespace tavrin::records {
namespace {

namespace fs = std::filesystem;
using State = SerialClaim::State;
using std::chrono::steady_clock;
using testing::ClaimEverySerial;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using testing::PrinterA;
using testing::PrinterB;
using testing::SuccessfulRun;

constexpr wchar_t ChildVariable[] = L"TAVRIN_TEST_CLAIMING_CHILD";
constexpr auto Bound = std::chrono::seconds(10);

// Started as a child ("<n> <location>" in the variable), the program is only that, before
// the tests' main: Windows has no fork.
const bool IsChild = [] {
  const char* child = std::getenv("TAVRIN_TEST_CLAIMING_CHILD");
  if (child == nullptr || *child == '\0') return false;
  const std::string text(child);
  std::_Exit(ClaimEverySerial(text.substr(2), text[0] - '0'));
}();

int Port = 0;

// The server's port, from the folder the test run's fixture gave it, before the first test
// (not while the tests are listed); exits 77 with the reason when it started none.
class ServerEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    const fs::path folder(TAVRIN_POSTGRES_SERVER_FOLDER);
    std::string why = tavrin::testing::ReadFile(folder / "unavailable");
    if (why.empty()) {
      const std::string port = tavrin::testing::ReadFile(folder / "port");
      Port = std::atoi(port.c_str());
      if (Port > 0) return;
      why = "no server was started for this run: " + folder.string() +
            " holds no port (ctest starts one as the fixture windows-postgres)\n";
    }
    std::printf("skipped: %s", why.c_str());
    std::fflush(stdout);
    std::_Exit(77);
  }
};

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

std::string Location(const std::string& database) {
  return "postgresql://postgres@127.0.0.1:" + std::to_string(Port) + "/" + database;
}

// The first column of the first row of `sql` in `database`, or nullopt.
std::optional<std::string> Query(const std::string& database, const std::string& sql) {
  PGconn* db = PQconnectdb(Location(database).c_str());
  std::optional<std::string> value;
  if (PQstatus(db) == CONNECTION_OK) {
    PGresult* result = PQexec(db, sql.c_str());
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) {
      value = PQgetvalue(result, 0, 0);
    }
    PQclear(result);
  }
  PQfinish(db);
  return value;
}

// A fresh database of the test's own, on the shared server.
std::string NewDatabase() {
  static int made = 0;
  const std::string name =
      "tavrin_win" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++made);
  PGconn* db = PQconnectdb(Location("postgres").c_str());
  if (PQstatus(db) == CONNECTION_OK) {
    PQclear(PQexec(db, ("DROP DATABASE IF EXISTS " + name).c_str()));
    PQclear(PQexec(db, ("CREATE DATABASE " + name).c_str()));
  }
  PQfinish(db);
  return name;
}

class WindowsPostgresRecords : public ::testing::Test {
 protected:
  std::unique_ptr<Records> Open() {
    std::string error;
    auto records = OpenRecords(location_, error);
    EXPECT_EQ(error, "");
    return records;
  }
  std::string Count(const std::string& sql) const { return Query(database_, sql).value_or("?"); }

  std::string database_ = NewDatabase();
  std::string location_ = Location(database_);
};

TEST_F(WindowsPostgresRecords, ClaimsDecideBetweenPrintersAndStationsAndSurviveTheProgram) {
  ASSERT_TRUE(IsPostgresLocation(location_));
  {
    auto records = Open();
    ASSERT_NE(records, nullptr);
    const SerialClaim claim = records->ClaimSerial("E823050007", PrinterA, true, "win-1", "t1");
    ASSERT_EQ(claim.Status, State::Claimed) << records->LastError();
    ASSERT_TRUE(records->RecordRun(SuccessfulRun("E823050007", PrinterA), claim.Token))
        << records->LastError();
    const SerialClaim failed = records->ClaimSerial("E823050008", PrinterA, true, "win-1", "t");
    ASSERT_EQ(failed.Status, State::Claimed);
    ASSERT_TRUE(records->ReleaseClaim(failed.Token));
  }
  auto records = Open();
  EXPECT_EQ(records->ClaimSerial("E823050007", PrinterA, true, "win-1", "t").Status,
            State::SamePrinter);
  EXPECT_EQ(records->ClaimSerial("E823050007", PrinterA, true, "win-2", "t").Status,
            State::GivenBefore);
  const SerialClaim other = records->ClaimSerial("E823050007", PrinterB, true, "win-2", "t2");
  EXPECT_EQ(other.Status, State::GivenBefore);
  EXPECT_EQ(other.Station, "win-1");
  EXPECT_EQ(other.Time, "t1");
  EXPECT_EQ(records->ClaimSerial("E823050008", PrinterB, true, "win-2", "t").Status,
            State::Claimed);
  EXPECT_EQ(records->HighestCounter("E82305"), 8);

  // The run, as the server keeps it.
  EXPECT_EQ(Count("SELECT count(*) FROM production_runs WHERE serial = 'E823050007'"), "1");
  EXPECT_EQ(Count("SELECT outcome FROM production_runs WHERE serial = 'E823050007'"), "success");
  EXPECT_EQ(Count("SELECT instance_id FROM production_runs WHERE serial = 'E823050007'"), PrinterA);
  EXPECT_EQ(Count("SELECT count(*) FROM serial_claims WHERE given = 1"), "1");
}

// Several Windows programs at once on one server: each records all its runs, and of the
// claims on one serial exactly one wins.
TEST_F(WindowsPostgresRecords, ProgramsAtOnceLoseNothingAndClaimEachSerialOnce) {
  ASSERT_TRUE(Open()->HighestCounter("E82305"));
  std::vector<wchar_t> own(MAX_PATH);
  own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
  std::vector<tavrin::testing::ChildProcess> children;
  for (int n = 0; n < testing::ClaimingPrograms; ++n) {
    const std::string value = std::to_string(n) + " " + location_;
    ASSERT_TRUE(SetEnvironmentVariableA("TAVRIN_TEST_CLAIMING_CHILD", value.c_str()));
    children.emplace_back(L"\"" + std::wstring(own.begin(), own.end()) + L"\"");
    ASSERT_TRUE(children.back().Started()) << children.back().StartError();
  }
  SetEnvironmentVariableW(ChildVariable, nullptr);
  for (tavrin::testing::ChildProcess& child : children) {
    EXPECT_EQ(child.Wait(120000), DWORD{0}) << "calls that failed in one program";
  }
  EXPECT_EQ(Count("SELECT count(*) FROM production_runs"),
            std::to_string(testing::ClaimingPrograms * testing::ClaimedSerials));
  EXPECT_EQ(Count("SELECT count(*) FROM serial_claims WHERE given = 1"),
            std::to_string(testing::ClaimedSerials));
  EXPECT_EQ(Count("SELECT count(DISTINCT serial) FROM serial_claims"),
            std::to_string(testing::ClaimedSerials));
}

// Another session holds the tables: the wait on the socket for the server's answer ends with
// the server's lock timeout, within the bound; once the lock goes, so does the refusal.
TEST_F(WindowsPostgresRecords, ALockHeldByAnotherSessionEndsTheCallWithinItsBound) {
  auto records = Open();
  ASSERT_TRUE(records->HighestCounter("E82305")) << records->LastError();
  PGconn* other = PQconnectdb(location_.c_str());
  ASSERT_EQ(PQstatus(other), CONNECTION_OK);
  PQclear(PQexec(other, "BEGIN"));
  PQclear(PQexec(other, "LOCK TABLE serial_claims, production_runs IN ACCESS EXCLUSIVE MODE"));

  auto start = steady_clock::now();
  EXPECT_EQ(records->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status,
            State::Unavailable);
  EXPECT_LT(steady_clock::now() - start, Bound);
  EXPECT_THAT(records->LastError(), HasSubstr("lock timeout"));

  PQclear(PQexec(other, "ROLLBACK"));
  PQfinish(other);
  EXPECT_EQ(records->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status, State::Claimed)
      << records->LastError();
}

// A listener that takes the connection and never answers (a server hung, a port forwarded to
// nothing): the connection's wait ends at its own bound, with that reason.
TEST_F(WindowsPostgresRecords, AListenerThatNeverAnswersEndsTheCallWithinItsBound) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(listener, INVALID_SOCKET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string silent =
      "postgresql://postgres@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/silent";

  std::string error;
  const auto records = OpenRecords(silent, error);
  ASSERT_NE(records, nullptr) << error;
  const auto start = steady_clock::now();
  EXPECT_EQ(records->ClaimSerial("E823050001", PrinterA, true, "s", "t").Status,
            State::Unavailable);
  EXPECT_LT(steady_clock::now() - start, Bound);
  EXPECT_THAT(records->LastError(), EndsWith(": no connection to the server within 5 s"));
  closesocket(listener);
  WSACleanup();
}

// The Windows libpq is built without TLS: a location that asks for it is refused with
// libpq's reason, never quietly spoken in the clear.
TEST_F(WindowsPostgresRecords, ALocationThatAsksForTlsIsRefusedWithTheReason) {
  std::string error;
  const auto records = OpenRecords(location_ + "?sslmode=require", error);
  ASSERT_NE(records, nullptr) << error;
  EXPECT_FALSE(records->HighestCounter("E82305"));
  EXPECT_THAT(records->LastError(), HasSubstr("SSL support is not compiled in"));
}

}  // namespace
}  // namespace tavrin::records
