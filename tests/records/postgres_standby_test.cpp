// A primary and its synchronous streaming standby, each on a loopback port of its own, named
// together in one multi-host connection string as a line's records: the primary stopped and
// the standby promoted in the middle of a batch, and a first host that never answers. Exits
// 77 (skipped) where no server can run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "pgbouncer.h"
#include "postgres_server.h"
#include "production/line_station.h"
#include "records/outbox.h"
#include "records/records.h"
#include "support/simulator.h"

namespace tavrin {
namespace {

using records::SerialClaim;
using ::testing::HasSubstr;
using testing::PostgresServer;
using testing::TempDir;
using State = SerialClaim::State;

class PostgresStandby : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (const auto reason = PostgresServer::Unavailable()) {
      std::printf("skipped: %s\n", reason->c_str());
      std::fflush(stdout);
      std::_Exit(77);
    }
  }

  // Commits answered once the standby has them too.
  static void MakeSynchronous(PostgresServer& primary) {
    // (ALTER SYSTEM gives no row; the standby's state says whether it took.)
    primary.Query("postgres", "ALTER SYSTEM SET synchronous_standby_names = '*'");
    ASSERT_TRUE(primary.Query("postgres", "SELECT pg_reload_conf()"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (primary.Query("postgres", "SELECT sync_state FROM pg_stat_replication") !=
           std::optional<std::string>("sync")) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "the standby never became synchronous";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  static std::string Host(int port) { return "127.0.0.1:" + std::to_string(port); }
  // The line's records on `first` then `second`, each with its own bound on connecting.
  static std::string Location(const std::string& first, const std::string& second,
                              const std::string& database) {
    return "postgresql://" + first + "," + second + "/" + database +
           "?user=postgres&target_session_attrs=read-write&connect_timeout=2";
  }
};

// A socket that listens on a loopback port and never accepts: the kernel completes the
// handshake, and then nothing answers, as a host that drops the server's packets.
class SilentHost {
 public:
  SilentHost() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 ||
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 16) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no silent socket");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentHost() { ::close(socket_); }
  SilentHost(const SilentHost&) = delete;
  SilentHost& operator=(const SilentHost&) = delete;
  int Port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// The primary is a host that never answers: the records reach the second host within its own
// bound, not after the first used the only one.
TEST_F(PostgresStandby, AFirstHostThatNeverAnswersLeavesTheNextItsOwnDeadline) {
  PostgresServer primary(true);
  const std::string database = primary.NewDatabase();
  SilentHost silent;
  std::string error;
  auto records =
      records::OpenRecords(Location(Host(silent.Port()), Host(primary.TcpPort()), database), error);
  ASSERT_TRUE(records) << error;
  EXPECT_EQ(records->HighestCounter("E82305"), std::optional<int>(0)) << records->LastError();

  // Both silent: each host's reason, within the two bounds.
  SilentHost other;
  records =
      records::OpenRecords(Location(Host(silent.Port()), Host(other.Port()), database), error);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(records->HighestCounter("E82305"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_THAT(records->LastError(),
              HasSubstr(Host(silent.Port()) + ": no connection to the server within 2 s; " +
                        Host(other.Port()) + ": no connection to the server within 2 s"));
}

// A station's batch on a primary with a synchronous standby. The primary dies after a claim,
// before its run is recorded: the run waits in the station's outbox; while the standby only
// reads, the records say why; once it is promoted, the station's next call reaches it, the
// outbox delivers the run, the batch goes on, and every serial is one printer's run, once.
TEST_F(PostgresStandby, AStationGoesOnOnThePromotedStandbyAndLosesNothing) {
  PostgresServer primary(true);
  const std::string database = primary.NewDatabase();
  const std::unique_ptr<PostgresServer> standby = PostgresServer::StandbyOf(primary);
  ASSERT_NO_FATAL_FAILURE(MakeSynchronous(primary));

  TempDir folder;
  const auto open =
      LineRecords(Location(Host(primary.TcpPort()), Host(standby->TcpPort()), database),
                  folder.path() / "TavrinLog.txt", "line-1");
  std::string error;
  const std::unique_ptr<records::Outbox> outbox =
      records::Outbox::Open(folder.path() / records::OutboxFileName, error);
  ASSERT_TRUE(outbox) << error;
  // A printer's run as the station makes it: claimed, then recorded through the outbox.
  const auto configure = [&](int counter, bool primaryDiesFirst) {
    std::string unopened;
    const std::unique_ptr<records::Records> records = open(unopened);
    if (!records) return std::string("unopened: ") + unopened;
    const std::string serial = records::SerialWithCounter("E82305", counter);
    const std::string printer = "USB\\PRN-" + std::to_string(counter);
    const SerialClaim claim = records->ClaimSerial(serial, printer, true, "line-1", "t");
    if (claim.Status != State::Claimed) return "claim: " + records->LastError();
    records::OutboxEntry entry;
    entry.Run.RunId = records::NewRunId();
    entry.Run.Station = "line-1";
    entry.Run.Serial = serial;
    entry.Run.InstanceId = printer;
    entry.Run.NamesDevice = true;
    entry.Run.Outcome = "success";
    entry.Run.Time = "2023-05-30 09:00:00";
    entry.ClaimToken = claim.Token;
    entry.Claim = records::OutboxEntry::ClaimStep::MakeGiven;
    if (!outbox->Put(entry)) return "outbox: " + outbox->LastError();
    if (primaryDiesFirst && !primary.Stop("immediate")) return std::string("primary not stopped");
    if (!records::DeliverToRecords(*records, entry)) return "waiting: " + records->LastError();
    outbox->Delivered(entry.Id, records::RecordsSink, "t");
    return std::string("recorded");
  };

  for (int i = 1; i <= 3; ++i) ASSERT_EQ(configure(i, false), "recorded") << i;
  EXPECT_THAT(configure(4, true), HasSubstr("waiting: "));
  ASSERT_EQ(outbox->CountWaiting(records::RecordsSink), std::optional<std::int64_t>(1));

  // Only the standby, still read-only: no records, and the reason names both hosts.
  {
    const std::unique_ptr<records::Records> records = open(error);
    ASSERT_TRUE(records) << error;
    EXPECT_FALSE(records->CanWrite());
    EXPECT_THAT(records->LastError(), HasSubstr(Host(primary.TcpPort()) + ": "));
    EXPECT_THAT(records->LastError(), HasSubstr(Host(standby->TcpPort()) + ": "));
  }

  ASSERT_TRUE(standby->Promote());
  {
    const std::unique_ptr<records::Records> records = open(error);
    ASSERT_TRUE(records) << error;
    const auto waiting = outbox->Waiting(records::RecordsSink, 10);
    ASSERT_TRUE(waiting);
    for (const records::OutboxEntry& entry : *waiting) {
      ASSERT_TRUE(records::DeliverToRecords(*records, entry)) << records->LastError();
      outbox->Delivered(entry.Id, records::RecordsSink, "t");
    }
  }
  for (int i = 5; i <= 6; ++i) ASSERT_EQ(configure(i, false), "recorded") << i;

  const auto query = [&](const std::string& sql) {
    return standby->Query(database, sql).value_or("?");
  };
  EXPECT_EQ(query("SELECT string_agg(serial, ',' ORDER BY serial) FROM production_runs"
                  " WHERE outcome = 'success'"),
            "E823050001,E823050002,E823050003,E823050004,E823050005,E823050006");
  EXPECT_EQ(query("SELECT count(*) FROM serial_claims WHERE given = 1"), "6");
  EXPECT_EQ(query("SELECT count(*) FROM serial_claims"), "6");
}

// A pgbouncer in transaction pooling before each server, both named in the station's string:
// libpq asks each pooler whether its server writes, so the station follows the promotion.
TEST_F(PostgresStandby, PoolersBeforeBothServersFollowThePromotion) {
  if (const auto reason = testing::Pgbouncer::Unavailable()) GTEST_SKIP() << *reason;
  PostgresServer primary;
  const std::string database = primary.NewDatabase();
  const std::unique_ptr<PostgresServer> standby = PostgresServer::StandbyOf(primary);
  ASSERT_NO_FATAL_FAILURE(MakeSynchronous(primary));
  const testing::Pgbouncer first(primary);
  const testing::Pgbouncer second(*standby);
  TempDir folder;
  const auto open = LineRecords(Location(Host(first.Port()), Host(second.Port()), database),
                                folder.path() / "TavrinLog.txt", "line-1");
  std::string error;
  const std::unique_ptr<records::Records> records = open(error);
  ASSERT_TRUE(records) << error;
  ASSERT_EQ(records->ClaimSerial("E823050001", "USB\\PRN-1", true, "line-1", "t").Status,
            State::Claimed)
      << records->LastError();
  EXPECT_EQ(primary.Query(database, "SELECT count(*) FROM serial_claims"),
            std::optional<std::string>("1"));

  ASSERT_TRUE(primary.Stop("immediate"));
  ASSERT_TRUE(standby->Promote());
  // The call on the lost server fails; the station asks again, as its paused line does.
  State claimed = State::Unavailable;
  for (int attempt = 0; attempt < 3 && claimed == State::Unavailable; ++attempt) {
    claimed = records->ClaimSerial("E823050002", "USB\\PRN-2", true, "line-1", "t").Status;
  }
  EXPECT_EQ(claimed, State::Claimed) << records->LastError();
  EXPECT_EQ(records->ClaimSerial("E823050001", "USB\\PRN-3", true, "line-1", "t").Status,
            State::GivenBefore);
  EXPECT_EQ(standby->Query(database,
                           "SELECT string_agg(serial, ',' ORDER BY serial)"
                           " FROM serial_claims"),
            std::optional<std::string>("E823050001,E823050002"));
}

}  // namespace
}  // namespace tavrin
