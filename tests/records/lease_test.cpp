// Serial leases on both back ends, a real SQLite file and a real PostgreSQL server started
// for this program: stations leasing at once, returns leased again lowest first, the single
// run's claim outside other stations' leases, the ledger and the oldest reader's version.
// The PostgreSQL cases skip where no server can run.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "postgres_server.h"
#include "records/lease_ledger.h"
#include "records/records.h"
#include "support/simulator.h"

namespace tavrin::records {
namespace {

using State = SerialClaim::State;
using tavrin::testing::PostgresServer;
using tavrin::testing::TempDir;

constexpr char Prefix[] = "E82305";
constexpr char Printer[] = "USB\\VID_1209&PID_0001\\PRN-";

std::string SerialOf(int counter) { return Prefix + std::to_string(10000 + counter).substr(1); }

RunRecord Given(const std::string& station, const std::string& serial) {
  RunRecord run;
  run.Station = station;
  run.Time = "2023-05-30 09:00:00";
  run.Outcome = "success";
  run.Serial = serial;
  run.InstanceId = Printer + serial;
  run.NamesDevice = true;
  return run;
}

enum class Backend { Sqlite, Postgres };

class Leases : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Sqlite) {
      location_ = (folder_.path() / "records.db").string();
      return;
    }
    if (const auto reason = PostgresServer::Unavailable()) GTEST_SKIP() << *reason;
    if (!server_) server_ = std::make_unique<PostgresServer>();
    database_ = server_->NewDatabase();
    location_ = server_->Location(database_);
  }
  static void TearDownTestSuite() { server_.reset(); }

  std::unique_ptr<Records> Open() {
    std::string error;
    std::unique_ptr<Records> records = OpenRecords(location_, error);
    EXPECT_EQ(error, "");
    return records;
  }
  // Runs `sql` on the store with a connection of its own.
  void Execute(const std::string& sql) {
    if (GetParam() == Backend::Postgres) {
      server_->Query(database_, sql);
      return;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(location_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  static LeaseRequest Request(const std::string& station, int count, int from = 1) {
    LeaseRequest request;
    request.Station = station;
    request.Prefix = Prefix;
    request.From = from;
    request.Count = count;
    request.Time = "2023-05-30 08:00:00";
    return request;
  }

  // Claims and records every serial of `lease` up to `upTo` (all when 0) at its station:
  // how many claims were not Claimed.
  static int GiveFrom(Records& records, const SerialLease& lease, int upTo = 0) {
    int refused = 0;
    for (int c = lease.First; c <= (upTo == 0 ? lease.Last : upTo); ++c) {
      const std::string serial = SerialOf(c);
      const SerialClaim claim =
          records.ClaimSerial(serial, Printer + serial, true, lease.Station, "t");
      if (claim.Status != State::Claimed) {
        ++refused;
        continue;
      }
      if (!records.RecordRun(Given(lease.Station, serial), claim.Token)) ++refused;
    }
    return refused;
  }

  TempDir folder_;
  std::string database_;
  std::string location_;
  static inline std::unique_ptr<PostgresServer> server_;
};

// Six stations lease blocks of seven at once and give every serial of them: no claim is
// ever refused (nobody asks which is free) and no serial goes to two printers.
TEST_P(Leases, StationsLeasingAtOnceNeverGiveASerialTwice) {
  Open()->HighestCounter(Prefix);  // the tables, before the stations race for them
  constexpr int Stations = 6;
  constexpr int Blocks = 5;
  std::vector<std::vector<int>> given(Stations);
  std::vector<int> refused(Stations, 0);
  std::vector<std::thread> threads;
  for (int s = 0; s < Stations; ++s) {
    threads.emplace_back([&, s] {
      const std::unique_ptr<Records> records = Open();
      for (int b = 0; b < Blocks; ++b) {
        const std::optional<SerialLease> lease =
            records->LeaseSerials(Request("line-" + std::to_string(s), 7));
        if (!lease || lease->Count() != 7) {
          ++refused[s];
          continue;
        }
        refused[s] += GiveFrom(*records, *lease);
        for (int c = lease->First; c <= lease->Last; ++c) given[s].push_back(c);
        if (!records->ReturnLease(lease->Id, "t", LeaseReturnedAtStop).value_or(false)) {
          ++refused[s];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<int> all;
  for (int s = 0; s < Stations; ++s) {
    EXPECT_EQ(refused[s], 0) << "station " << s;
    for (int c : given[s]) EXPECT_TRUE(all.insert(c).second) << SerialOf(c) << " given twice";
  }
  EXPECT_EQ(all.size(), std::size_t{Stations * Blocks * 7});
  // Blocks of whole leases, one after the other: 1 to 210 with no gap.
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), Stations * Blocks * 7);
}

// What a station did not give goes back and is leased again first, lowest first; the
// ledger keeps both leases and accounts for every serial of each.
TEST_P(Leases, AReturnedBlockIsLeasedAgainFirstAndTheLedgerAccountsForEverySerial) {
  const std::unique_ptr<Records> records = Open();
  const std::optional<SerialLease> a = records->LeaseSerials(Request("line-a", 20));
  ASSERT_TRUE(a) << records->LastError();
  EXPECT_EQ(a->First, 1);
  EXPECT_EQ(a->Last, 20);
  const std::optional<SerialLease> b = records->LeaseSerials(Request("line-b", 20));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->First, 21);
  EXPECT_EQ(GiveFrom(*records, *a, 5), 0);
  // The sixth's frame went out without a verdict: held for its printer.
  ASSERT_EQ(
      records->ClaimSerial(SerialOf(6), "USB\\VID_1209&PID_0001\\X", true, "line-a", "t").Status,
      State::Claimed);
  ASSERT_EQ(records->ReturnLease(a->Id, "2023-05-30 10:00:00", LeaseReturnedAtStop), true);
  // Returned twice (an outbox delivered again) is no fault.
  EXPECT_EQ(records->ReturnLease(a->Id, "2023-05-30 10:00:01", LeaseReturnedAtStop), true);

  const std::optional<SerialLease> c = records->LeaseSerials(Request("line-c", 10));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->First, 7);
  EXPECT_EQ(c->Last, 16);
  // What is left of the return is next, then the block is as long as the free run allows.
  const std::optional<SerialLease> d = records->LeaseSerials(Request("line-d", 10));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->First, 17);
  EXPECT_EQ(d->Last, 20);
  EXPECT_EQ(GiveFrom(*records, *c, 8), 0);

  const std::optional<std::vector<LedgerLease>> ledger = ReadLedger(*records, {}, Prefix);
  ASSERT_TRUE(ledger) << records->LastError();
  ASSERT_EQ(ledger->size(), 4u);
  struct Expected {
    int Given, Unconfirmed, Returned, Void, Open;
  };
  const Expected expected[] = {
      {5, 1, 14, 0, 0}, {0, 0, 0, 0, 20}, {2, 0, 0, 0, 8}, {0, 0, 0, 0, 4}};
  for (std::size_t i = 0; i < ledger->size(); ++i) {
    const LedgerLease& l = (*ledger)[i];
    EXPECT_EQ(l.Given, expected[i].Given) << "lease " << i;
    EXPECT_EQ(l.Unconfirmed, expected[i].Unconfirmed) << "lease " << i;
    EXPECT_EQ(l.Returned, expected[i].Returned) << "lease " << i;
    EXPECT_EQ(l.Void, expected[i].Void) << "lease " << i;
    EXPECT_EQ(l.Open, expected[i].Open) << "lease " << i;
    EXPECT_EQ(l.Given + l.Unconfirmed + l.Returned + l.Void + l.Open, l.Lease.Count());
  }
  // The serials line-c gave from line-a's return are line-c's in the ledger, returned in a's.
  EXPECT_EQ((*ledger)[0].Serials[6].State, LeasedState::Returned);
  EXPECT_EQ((*ledger)[2].Serials[0].State, LeasedState::Given);
}

// The single run (any station outside the lease) is answered as for a serial given at the
// lease's station, and its next free serial is past the open lease.
TEST_P(Leases, TheSingleRunClaimsNoSerialInAnotherStationsOpenLease) {
  const std::unique_ptr<Records> records = Open();
  EXPECT_EQ(records->HighestCounter(Prefix), 0);
  const std::optional<SerialLease> lease = records->LeaseSerials(Request("line-a", 20, 5));
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->First, 5);
  const SerialClaim desk = records->ClaimSerial(SerialOf(9), Printer, true, "desk", "t");
  EXPECT_EQ(desk.Status, State::GivenBefore);
  EXPECT_EQ(desk.Station, "line-a");
  EXPECT_EQ(desk.Time, "2023-05-30 08:00:00");
  EXPECT_EQ(records->HighestCounter(Prefix), 24);
  // Outside the lease, as before.
  EXPECT_EQ(records->ClaimSerial(SerialOf(4), Printer, true, "desk", "t").Status, State::Claimed);
  // The lease's own station claims in it.
  EXPECT_EQ(records->ClaimSerial(SerialOf(9), Printer, true, "line-a", "t").Status, State::Claimed);
  ASSERT_EQ(records->ReturnLease(lease->Id, "t", LeaseReturnedAtStop), true);
  EXPECT_EQ(records->ClaimSerial(SerialOf(10), Printer, true, "desk", "t").Status, State::Claimed);
  EXPECT_EQ(records->HighestCounter(Prefix), 10);
}

// A station that never came back: a supervisor abandons its lease, whose unclaimed serials
// are void with who and why, never leased again.
TEST_P(Leases, AnAbandonedLeaseVoidsWhatItsStationNeverClaimed) {
  const std::unique_ptr<Records> records = Open();
  const std::optional<SerialLease> lease = records->LeaseSerials(Request("line-a", 10));
  ASSERT_TRUE(lease);
  EXPECT_EQ(GiveFrom(*records, *lease, 2), 0);
  ASSERT_EQ(records->AbandonLease(lease->Id, "anna", "line-a burnt out", "2023-05-31 07:00:00"),
            true);
  EXPECT_EQ(records->AbandonLease(lease->Id, "anna", "again", "t"), false);
  EXPECT_EQ(records->AbandonLease(lease->Id + 100, "anna", "none", "t"), false);
  const std::optional<SerialLease> next = records->LeaseSerials(Request("line-b", 10));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->First, 11);
  const auto ledger = ReadLedger(*records, std::string("line-a"), std::nullopt);
  ASSERT_TRUE(ledger);
  ASSERT_EQ(ledger->size(), 1u);
  EXPECT_EQ((*ledger)[0].Given, 2);
  EXPECT_EQ((*ledger)[0].Void, 8);
  EXPECT_EQ((*ledger)[0].Lease.State, LeaseAbandoned);
  EXPECT_EQ((*ledger)[0].Serials[2].Why,
            "lease abandoned by anna at 2023-05-31 07:00:00: line-a burnt out");
}

// A station started again returns what its earlier start left open and leases it anew, so
// each start has leases of its own in the ledger; a serial the killed start claimed stays
// out of the new lease.
TEST_P(Leases, AStartAgainReturnsItsOpenLeaseAndLeasesItsRestAnew) {
  const std::unique_ptr<Records> records = Open();
  const std::optional<SerialLease> killed = records->LeaseSerials(Request("line-a", 10));
  ASSERT_TRUE(killed);
  ASSERT_EQ(records->ClaimSerial(SerialOf(1), Printer, true, "line-a", "t").Status, State::Claimed);
  LeaseRequest again = Request("line-a", 10);
  again.ReturnOwnOpen = true;
  const std::optional<SerialLease> lease = records->LeaseSerials(again);
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->First, 2);
  EXPECT_EQ(lease->Last, 11);
  const auto leases = records->Leases(std::string("line-a"), std::nullopt);
  ASSERT_TRUE(leases);
  ASSERT_EQ(leases->size(), 2u);
  EXPECT_EQ((*leases)[0].State, LeaseReturned);
  EXPECT_EQ((*leases)[0].Reason, LeaseReturnedAtStart);
  EXPECT_EQ((*leases)[1].State, LeaseOpen);
}

// The last serial of the prefix leased, the next lease is empty.
TEST_P(Leases, APrefixWithNoSerialLeftLeasesNothing) {
  const std::unique_ptr<Records> records = Open();
  const std::optional<SerialLease> last = records->LeaseSerials(Request("line-a", 20, 9990));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Last, 9999);
  const std::optional<SerialLease> none = records->LeaseSerials(Request("line-b", 20, 9990));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Count(), 0);
  EXPECT_EQ(records->Leases({}, Prefix)->size(), 1u);
}

// This release reads records a later one wrote while it names a reader this release meets,
// without writing its version down, and refuses those whose oldest reader is later.
TEST_P(Leases, ALaterVersionIsReadWhenItsOldestReaderIsThisRelease) {
  Open()->HighestCounter(Prefix);
  struct Case {
    int Version, MinReader;
    bool Read;
  } cases[] = {{SchemaVersion + 1, SchemaVersion, true},
               {SchemaVersion + 1, MinimumReaderVersion, true},
               {SchemaVersion + 1, SchemaVersion + 1, false},
               {SchemaVersion + 2, 0, false}};
  int counter = 1;
  for (const Case& c : cases) {
    Execute("UPDATE tavrin_schema SET version = " + std::to_string(c.Version) +
            ", min_reader = " + std::to_string(c.MinReader));
    const std::unique_ptr<Records> records = Open();
    const SerialClaim claim =
        records->ClaimSerial(SerialOf(counter++), Printer, true, "line-a", "t");
    EXPECT_EQ(claim.Status == State::Claimed, c.Read)
        << c.Version << "/" << c.MinReader << ": " << records->LastError();
    if (!c.Read) {
      EXPECT_NE(records->LastError().find("written by a later release of Tavrin (records version " +
                                          std::to_string(c.Version)),
                std::string::npos)
          << records->LastError();
    }
  }
  // Never written down to this release's version.
  const std::unique_ptr<Records> records = Open();
  Execute("UPDATE tavrin_schema SET version = " + std::to_string(SchemaVersion + 1) +
          ", min_reader = " + std::to_string(SchemaVersion));
  EXPECT_EQ(Open()->ClaimSerial(SerialOf(9), Printer, true, "line-a", "t").Status, State::Claimed);
  EXPECT_TRUE(Open()->LeaseSerials(Request("line-a", 5)).has_value());
}

INSTANTIATE_TEST_SUITE_P(Backends, Leases, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& backend) {
                           return backend.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace tavrin::records
