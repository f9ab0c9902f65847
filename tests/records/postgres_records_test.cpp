// The PostgreSQL back end against a real server started for this program: claims, eight
// stations drawing from one serial range at once, and a server killed in the middle of a
// run. Exits 77 (skipped) where no server can run. Built a second time with
// TAVRIN_THROUGH_PGBOUNCER, the same tests go through pgbouncer in transaction pooling with a
// pool smaller than its clients, so that no session state can carry between transactions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/configuration_form.h"
#include "core/text.h"
#include "pgbouncer.h"
#include "postgres_server.h"
#include "production/line_station.h"
#include "production/logged_run.h"
#include "production/production_run.h"
#include "production/recording_view.h"
#include "records/records.h"
#include "support/run_program.h"
#include "support/simulator.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using records::SerialClaim;
using testing::PostgresServer;
using testing::SimulatorProcess;
using testing::TempDir;
using State = SerialClaim::State;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

PostgresServer* server = nullptr;
testing::Pgbouncer* pooler = nullptr;  // in front of the server when built for it

#ifdef TAVRIN_THROUGH_PGBOUNCER
constexpr bool Pooled = true;
#else
constexpr bool Pooled = false;
#endif

class ServerEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const auto reason = PostgresServer::Unavailable()) {
      std::printf("skipped: %s\n", reason->c_str());
      std::fflush(stdout);
      std::_Exit(77);
    }
    if (const auto reason = Pooled ? testing::Pgbouncer::Unavailable() : std::nullopt) {
      std::printf("skipped: %s\n", reason->c_str());
      std::fflush(stdout);
      std::_Exit(77);
    }
    server_ = std::make_unique<PostgresServer>();
    server = server_.get();
    if (Pooled) {
      pooler_ = std::make_unique<testing::Pgbouncer>(*server);
      pooler = pooler_.get();
    }
  }
  void TearDown() override {
    pooler = nullptr;
    pooler_.reset();
    server = nullptr;
    server_.reset();
  }

 private:
  std::unique_ptr<PostgresServer> server_;
  std::unique_ptr<testing::Pgbouncer> pooler_;
};

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

std::string SerialLine(const std::vector<std::uint8_t>& frame) {
  const std::string text(frame.begin(), frame.end());
  const std::size_t at = text.find("serial number=");
  return at == std::string::npos ? "" : text.substr(at + 14, 10);
}

class PostgresRecords : public ::testing::Test {
 protected:
  std::unique_ptr<records::Records> Open() {
    std::string error;
    auto records = records::OpenRecords(location_, error);
    EXPECT_EQ(error, "");
    return records;
  }
  std::string Query(const std::string& sql) const {
    return server->Query(database_, sql).value_or("?");
  }
  // Whether the records' way to the server answers within 15 s. A pooler whose log-in to a
  // server failed refuses its clients for its server_login_retry (1 s here) after a restart.
  bool Reachable() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      PGconn* db = PQconnectdb(location_.c_str());
      PGresult* result = PQexec(db, "SELECT 1");
      const bool answered = PQresultStatus(result) == PGRES_TUPLES_OK;
      PQclear(result);
      PQfinish(db);
      if (answered) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::string database_ = server->NewDatabase();
  // The records' way to the server: through the pooler when there is one.
  std::string location_ =
      pooler != nullptr ? pooler->Location(database_) : server->Location(database_);
};

TEST_F(PostgresRecords, ClaimsDecideBetweenPrintersAndRecordsKeepEveryField) {
  auto records = Open();
  const SerialClaim first =
      records->ClaimSerial("E823050001", "USB\\VID_1209&PID_0001\\PRN-A", true, "line-1", "t1");
  ASSERT_EQ(first.Status, State::Claimed);
  records::RunRecord run;
  run.Station = "line-1";
  run.Serial = "E823050001";
  run.ProductName = "ODM_K7";
  run.Outcome = "success";
  run.Block = {'a', 0, 0xFF};
  run.InstanceId = "USB\\VID_1209&PID_0001\\PRN-A";
  ASSERT_TRUE(records->RecordRun(run, first.Token));

  EXPECT_EQ(records->ClaimSerial("E823050001", "USB\\VID_1209&PID_0001\\PRN-A", true, "line-1", "t")
                .Status,
            State::SamePrinter);
  const SerialClaim other =
      records->ClaimSerial("E823050001", "USB\\VID_1209&PID_0001\\PRN-B", true, "line-2", "t2");
  EXPECT_EQ(other.Status, State::GivenBefore);
  EXPECT_EQ(other.Station, "line-1");
  EXPECT_EQ(other.Time, "t1");
  EXPECT_EQ(records->HighestCounter("E82305"), 1);

  EXPECT_EQ(Query("SELECT version FROM tavrin_schema"), std::to_string(records::SchemaVersion));
  EXPECT_EQ(Query("SELECT encode(block, 'hex') FROM production_runs"), "6100ff");
  EXPECT_EQ(Query("SELECT given FROM serial_claims"), "1");
}

// Eight stations, each with its own printer, each pressing for the serials 1 to 5 of one
// month at the same time: every serial reaches exactly one printer.
// Two stations on one server, their printers sharing a USB serial: a claim given or still in
// flight at one is never the other's, and stays its own station's.
TEST_F(PostgresRecords, AClaimOfAnotherStationIsNeverShared) {
  auto first = Open();
  auto second = Open();
  const std::string printer = "USB\\VID_1209&PID_0001\\SHARED";
  const SerialClaim held = first->ClaimSerial("E823050040", printer, true, "line-1", "t1");
  ASSERT_EQ(held.Status, State::Claimed);
  const SerialClaim inFlight = second->ClaimSerial("E823050040", printer, true, "line-2", "t2");
  EXPECT_EQ(inFlight.Status, State::GivenBefore);
  EXPECT_EQ(inFlight.Station, "line-1");
  const SerialClaim again = first->ClaimSerial("E823050040", printer, true, "line-1", "t3");
  EXPECT_EQ(again.Status, State::SamePrinter);
  EXPECT_EQ(again.Token, held.Token);

  records::RunRecord run;
  run.Station = "line-1";
  run.Serial = "E823050040";
  run.Outcome = "success";
  run.InstanceId = printer;
  run.NamesDevice = true;
  ASSERT_TRUE(first->RecordRun(run, held.Token));
  EXPECT_EQ(second->ClaimSerial("E823050040", printer, true, "line-2", "t4").Status,
            State::GivenBefore);
}

// A station killed mid-run leaves only its claim: recorded once as an unconfirmed run, the
// claim still held; another station's claim and one recorded already are left alone.
TEST_F(PostgresRecords, AClaimHeldWithoutARunIsRecordedOnceAsUnconfirmed) {
  auto records = Open();
  const std::string printer = "USB\\VID_1209&PID_0001\\PRN-A";
  ASSERT_EQ(records->ClaimSerial("E823050001", printer, true, "line-1", "t1").Status,
            State::Claimed);
  ASSERT_EQ(records->ClaimSerial("E823050002", printer, true, "line-2", "t1").Status,
            State::Claimed);
  ASSERT_EQ(records->ClaimSerial("E823050003", printer, true, "line-1", "t1").Status,
            State::Claimed);
  records::RunRecord unconfirmed;
  unconfirmed.Station = "line-1";
  unconfirmed.Serial = "E823050003";
  unconfirmed.Outcome = records::UnconfirmedOutcome;
  unconfirmed.Time = "t1";
  unconfirmed.Message = "lost";
  ASSERT_TRUE(records->RecordRun(unconfirmed, 0));

  EXPECT_EQ(records->RecordHeldWithoutRun("line-1", "", "t2", "killed"), 1) << records->LastError();
  EXPECT_EQ(records->RecordHeldWithoutRun("line-1", "", "t3", "killed"), 0);
  EXPECT_EQ(Query("SELECT string_agg(serial || ' ' || outcome || ' ' || time || ' ' || message ||"
                  " ' ' || names_device, ',' ORDER BY id) FROM production_runs"),
            "E823050003 unconfirmed t1 lost 0,E823050001 unconfirmed t2 killed 1");
  EXPECT_EQ(Query("SELECT instance_id FROM production_runs WHERE serial = 'E823050001'"), printer);
  EXPECT_EQ(Query("SELECT count(*) FROM serial_claims WHERE given = 0"), "3");
}

TEST_F(PostgresRecords, EightStationsAtOnceNeverSendASerialTwice) {
  constexpr int Stations = 8;
  constexpr int Serials = 5;
  std::vector<std::unique_ptr<SimulatorProcess>> printers;
  std::vector<std::unique_ptr<TempDir>> folders;
  for (int s = 0; s < Stations; ++s) {
    printers.push_back(std::make_unique<SimulatorProcess>(
        std::vector<std::string>{"--serial", "PRN-" + std::to_string(s)}));
    folders.push_back(std::make_unique<TempDir>());
  }
  std::vector<std::vector<int>> exits(Stations);
  std::vector<std::thread> stations;
  for (int s = 0; s < Stations; ++s) {
    stations.emplace_back([&, s] {
      for (int i = 1; i <= Serials; ++i) {
        const testing::Finished run = testing::RunProgram(
            TAVRIN_CLI_PATH,
            {"produce", "--serial", records::SerialWithCounter("E82305", i), "--records", location_,
             "--station", "line-" + std::to_string(s), "--device-root",
             printers[static_cast<std::size_t>(s)]->deviceRoot().string()},
            folders[static_cast<std::size_t>(s)]->path());
        exits[static_cast<std::size_t>(s)].push_back(run.ExitCode);
      }
    });
  }
  for (std::thread& station : stations) station.join();

  std::multiset<std::string> sent;
  int successes = 0;
  for (int s = 0; s < Stations; ++s) {
    for (const auto& frame : printers[static_cast<std::size_t>(s)]->TextFrames()) {
      sent.insert(SerialLine(frame));
    }
    for (const int code : exits[static_cast<std::size_t>(s)]) {
      EXPECT_TRUE(code == 0 || code == 1) << "station " << s << " exit " << code;
      if (code == 0) ++successes;
    }
  }
  EXPECT_EQ(successes, Serials);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(Serials));
  for (int i = 1; i <= Serials; ++i) {
    EXPECT_EQ(sent.count(records::SerialWithCounter("E82305", i)), 1u) << i;
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM production_runs WHERE outcome = 'success'"),
            std::to_string(Serials));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM production_runs"), std::to_string(Stations * Serials));
}

// The server dies while the printer takes its time to answer: the run is still a success,
// shown with the records warning; while the server is down the run asks; after the restart
// every success that was reported as recorded is there, and recording goes on.
TEST_F(PostgresRecords, AServerKilledDuringARunCostsNoReportedSuccess) {
  TempDir folder;
  ConfigurationForm form = StartupForm({2023, 5, 30, 9, 15, 2}, u"/");
  form.AutoIncrement = false;
  RunCounter counter;
  FixedClock clock({2023, 5, 30, 9, 15, 2});
  testing::RecordingView view;
  SimulatorProcess printer({"--late-frame", "2", "--late-ms", "1500"});
  const DeviceLinkSettings link = printer.LinkSettings();
  auto platform = MakeLocatorPlatform(link);
  auto records = Open();
  ProductionContext context{form,
                            counter,
                            clock,
                            FirstPrinter(*platform, link),
                            folder.path() / "TavrinLog.txt",
                            records.get(),
                            "line-1",
                            location_};
  const auto press = [&](const char* serial) {
    form.SerialText = FromUtf8(serial);
    form.SerialEdited = true;
    view.Events.clear();
    return RunProduction(context, view).Outcome;
  };

  ASSERT_EQ(press("E823050001"), ProductionOutcome::Success);
  std::thread killer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    server->Stop("immediate");
  });
  const ProductionOutcome during = press("E823050002");
  killer.join();
  EXPECT_EQ(during, ProductionOutcome::SuccessNotRecorded);
  ASSERT_GE(view.Events.size(), 2u);
  EXPECT_EQ(view.Events[view.Events.size() - 2], "summary");
  // The server named by its connection string, not taken for a file of the working folder,
  // as libpq reads it.
  const std::string where = pooler != nullptr ? "127.0.0.1 port=" + std::to_string(pooler->Port())
                                              : server->SocketFolder().string() +
                                                    " port=" + std::to_string(server->SocketPort());
  // Then the client library's reason.
  EXPECT_THAT(view.Events.back(), StartsWith("message " + ToUtf8(production_messages::NotRecorded) +
                                             "\n生产记录数据库：user=postgres dbname=" + database_ +
                                             " host=" + where + ": "));

  EXPECT_EQ(press("E823050003"), ProductionOutcome::RecordsUnavailableDeclined);
  EXPECT_THAT(view.Events.back(),
              StartsWith("question " + ToUtf8(production_messages::RecordsUnavailable) +
                         "\n生产记录数据库：user=postgres dbname=" + database_));

  ASSERT_TRUE(server->Start());
  ASSERT_TRUE(Reachable());
  EXPECT_EQ(press("E823050004"), ProductionOutcome::Success) << view.Events.back();
  EXPECT_EQ(Query("SELECT string_agg(serial, ',' ORDER BY id) FROM production_runs"
                  " WHERE outcome = 'success'"),
            "E823050001,E823050004");
  EXPECT_EQ(printer.TextFrames().size(), 3u);
}

// Tables of version 3, before runs had identifiers of their own, are brought up to date; a
// run written again under its identifier is one run, and its claim still becomes given.
TEST_F(PostgresRecords, ARunWrittenTwiceUnderItsIdentifierIsOneRun) {
  ASSERT_TRUE(Open()->HighestCounter("E82305"));
  ASSERT_TRUE(server->Query(database_,
                            "DROP INDEX production_runs_run_id;"
                            " ALTER TABLE production_runs DROP COLUMN run_id;"
                            " UPDATE tavrin_schema SET version = 3; SELECT 1"));
  auto records = Open();
  const SerialClaim claim =
      records->ClaimSerial("E823050001", "USB\\VID_1209&PID_0001\\PRN-A", true, "line-1", "t");
  ASSERT_EQ(claim.Status, State::Claimed) << records->LastError();
  records::RunRecord run;
  run.Station = "line-1";
  run.Serial = "E823050001";
  run.Outcome = "success";
  run.RunId = "0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(records->RecordRun(run, 0));
  EXPECT_TRUE(records->RecordRun(run, claim.Token)) << records->LastError();
  EXPECT_EQ(Query("SELECT version FROM tavrin_schema"), std::to_string(records::SchemaVersion));
  EXPECT_EQ(Query("SELECT string_agg(run_id, ',') FROM production_runs"), run.RunId);
  EXPECT_EQ(Query("SELECT given FROM serial_claims"), "1");
  run.RunId.clear();
  ASSERT_TRUE(records->RecordRun(run, 0));
  ASSERT_TRUE(records->RecordRun(run, 0));
  EXPECT_EQ(Query("SELECT count(*) FROM production_runs"), "3");
}

// Tables of version 4, with a run whose reply was lost and its claim held: brought up to
// version 5, the runs have no batch and a batch's runs and settings are kept; the held serial
// is voided by the supervisor's command once, and no printer is given it again.
TEST_F(PostgresRecords, TablesOfVersion4GetTheBatchAndAHeldSerialIsVoidedOnce) {
  constexpr char Printer[] = "USB\\VID_1209&PID_0001\\PRN-A";
  {
    auto records = Open();
    ASSERT_EQ(records->ClaimSerial("E823050001", Printer, true, "line-1", "t").Status,
              State::Claimed);
    records::RunRecord lost;
    lost.Station = "line-1";
    lost.Serial = "E823050001";
    lost.Outcome = records::UnconfirmedOutcome;
    lost.InstanceId = Printer;
    lost.NamesDevice = true;
    ASSERT_TRUE(records->RecordRun(lost, 0)) << records->LastError();
  }
  ASSERT_TRUE(server->Query(database_,
                            "DROP TABLE line_batches; ALTER TABLE production_runs DROP COLUMN"
                            " batch; UPDATE tavrin_schema SET version = 4; SELECT 1"));
  auto records = Open();
  EXPECT_EQ(records->BatchSettings("line-1", "WO-1"), "") << records->LastError();
  EXPECT_EQ(Query("SELECT version FROM tavrin_schema"), std::to_string(records::SchemaVersion));
  EXPECT_EQ(Query("SELECT count(*) FROM production_runs WHERE batch = ''"), "1");
  ASSERT_TRUE(records->RecordBatchSettings("line-1", "WO-1", "model = K20\n", "t1"));
  ASSERT_TRUE(records->RecordBatchSettings("line-1", "WO-1", "model = K30\n", "t2"));
  EXPECT_EQ(records->BatchSettings("line-1", "WO-1"), "model = K30\n");
  records::RunRecord run;
  run.Station = "line-1";
  run.Serial = "E823050002";
  run.Outcome = "success";
  run.Batch = "WO-1";
  ASSERT_TRUE(records->RecordRun(run, 0));
  records::RecordFilter filter;
  filter.Batch = "WO-1";
  std::vector<std::string> serials;
  ASSERT_TRUE(records->ForEachRecord(filter, [&](const records::RecordRow& row) {
    serials.push_back(row.Run.Serial);
    return true;
  })) << records->LastError();
  EXPECT_EQ(serials, std::vector<std::string>({"E823050002"}));

  TempDir folder;
  const auto settle = [&] {
    return testing::RunProgram(
        TAVRIN_CLI_PATH,
        {"records", "void", "E823050001", "--reason", "not on its label", "--records", location_},
        folder.path());
  };
  const testing::Finished voided = settle();
  EXPECT_EQ(voided.ExitCode, 0) << voided.Err;
  const testing::Finished again = settle();
  EXPECT_EQ(again.ExitCode, 1);
  EXPECT_THAT(again.Err, HasSubstr("E823050001 is not held"));
  EXPECT_EQ(Query("SELECT string_agg(outcome || ' ' || station || ' ' || instance_id, ','"
                  " ORDER BY id) FROM production_runs WHERE serial = 'E823050001'"),
            std::string("unconfirmed line-1 ") + Printer + ",void line-1 " + Printer);
  EXPECT_THAT(Query("SELECT message FROM production_runs WHERE outcome = 'void'"),
              HasSubstr(": not on its label"));
  EXPECT_EQ(records->ClaimSerial("E823050001", Printer, true, "line-1", "t").Status,
            State::GivenBefore);
}

// A slot asked for: that slot's runs only, the number sent as the server's text.
TEST_F(PostgresRecords, ASlotFilterKeepsThatSlotsRunsOnly) {
  auto records = Open();
  for (int slot = 1; slot <= 2; ++slot) {
    records::RunRecord run;
    run.Station = "line-1";
    run.Serial = "E82305000" + std::to_string(slot);
    run.Outcome = "success";
    run.Slot = slot;
    ASSERT_TRUE(records->RecordRun(run, 0)) << records->LastError();
  }
  records::RecordFilter filter;
  filter.Slot = 2;
  std::vector<std::string> serials;
  ASSERT_TRUE(records->ForEachRecord(filter, [&](const records::RecordRow& row) {
    serials.push_back(row.Run.Serial);
    return true;
  })) << records->LastError();
  EXPECT_EQ(serials, std::vector<std::string>({"E823050002"}));
}

// The tables as the first release made them: one run on a printer named by its serial, one
// on a printer known only by its port.
TEST_F(PostgresRecords, TablesOfTheFirstVersionAreBroughtUpToDate) {
  ASSERT_TRUE(server->Query(
      database_,
      "CREATE TABLE tavrin_schema (version INTEGER NOT NULL);"
      "INSERT INTO tavrin_schema VALUES (1);"
      "CREATE TABLE production_runs (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
      " station TEXT NOT NULL, run_number INTEGER NOT NULL, time TEXT NOT NULL,"
      " outcome TEXT NOT NULL, message TEXT NOT NULL, model INTEGER NOT NULL,"
      " product_name TEXT NOT NULL, serial TEXT NOT NULL, language_mask BIGINT NOT NULL,"
      " default_language TEXT NOT NULL, clear_print_count INTEGER NOT NULL,"
      " clear_charge_count INTEGER NOT NULL, splice_allowed INTEGER NOT NULL,"
      " splice TEXT NOT NULL, block BYTEA NOT NULL, instance_id TEXT NOT NULL);"
      "CREATE TABLE serial_claims (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
      " serial TEXT NOT NULL UNIQUE, instance_id TEXT NOT NULL, names_device INTEGER NOT NULL,"
      " station TEXT NOT NULL, time TEXT NOT NULL, given INTEGER NOT NULL DEFAULT 0);"
      "INSERT INTO production_runs (station, run_number, time, outcome, message, model,"
      " product_name, serial, language_mask, default_language, clear_print_count,"
      " clear_charge_count, splice_allowed, splice, block, instance_id) VALUES"
      " ('s', 1, 't', 'success', '', 0, 'K20', 'E823050001', 1, 'Chinese', 1, 1, 0, '', 'a',"
      " 'PRN-A'), ('s', 2, 't', 'success', '', 0, 'K20', 'E823050002', 1, 'Chinese', 1, 1, 0,"
      " '', 'a', 'PORT');"
      "INSERT INTO serial_claims (serial, instance_id, names_device, station, time, given)"
      " VALUES ('E823050001', 'PRN-A', 1, 's', 't', 1), ('E823050002', 'PORT', 0, 's', 't', 1);"
      "SELECT 1"));
  auto records = Open();
  EXPECT_EQ(records->ClaimSerial("E823050001", "PRN-A", true, "s", "t").Status, State::SamePrinter)
      << records->LastError();
  EXPECT_EQ(Query("SELECT version FROM tavrin_schema"), std::to_string(records::SchemaVersion));
  EXPECT_EQ(Query("SELECT string_agg(names_device::text, ',' ORDER BY id) FROM production_runs"),
            "1,0");
}

// Lets the server go on whatever the test found.
struct Resumed {
  ~Resumed() { server->Resume(); }
};

using std::chrono::steady_clock;
// The longest a call may take on a server that does not answer: the answer bound of 7 s
// (connecting: 5 s) and room for a slow machine.
constexpr auto Bound = std::chrono::seconds(10);

TEST_F(PostgresRecords, ALockHeldByAnotherSessionEndsTheCallWithinItsBound) {
  auto records = Open();
  ASSERT_TRUE(records->HighestCounter("E82305"));
  PGconn* other = PQconnectdb(location_.c_str());
  ASSERT_EQ(PQstatus(other), CONNECTION_OK);
  PQclear(PQexec(other, "BEGIN"));
  PQclear(PQexec(other, "LOCK TABLE serial_claims, production_runs IN ACCESS EXCLUSIVE MODE"));

  auto start = steady_clock::now();
  EXPECT_EQ(records->ClaimSerial("E823050001", "USB\\VID_1209&PID_0001\\A", true, "s", "t").Status,
            State::Unavailable);
  EXPECT_LT(steady_clock::now() - start, Bound);
  EXPECT_THAT(records->LastError(), HasSubstr("lock timeout"));
  records::RunRecord run;
  run.Serial = "E823050001";
  start = steady_clock::now();
  EXPECT_FALSE(records->RecordRun(run, 0));
  EXPECT_LT(steady_clock::now() - start, Bound);
  start = steady_clock::now();
  EXPECT_FALSE(records->CanWrite());
  EXPECT_LT(steady_clock::now() - start, Bound);
  EXPECT_THAT(records->LastError(), HasSubstr("lock timeout"));

  PQclear(PQexec(other, "ROLLBACK"));
  PQfinish(other);
  EXPECT_TRUE(records->CanWrite()) << records->LastError();
  EXPECT_EQ(records->ClaimSerial("E823050001", "USB\\VID_1209&PID_0001\\A", true, "s", "t").Status,
            State::Claimed);
}

// The server stops (SIGSTOP, every process of it) once the records are connected: the
// claim ends with the records failure, and so does the record after it, which has to
// connect anew; once the server goes on, so do the records.
TEST_F(PostgresRecords, AServerThatStopsAnsweringEndsTheCallWithinItsBound) {
  auto records = Open();
  ASSERT_TRUE(records->HighestCounter("E82305"));
  {
    const Resumed resumed;
    ASSERT_TRUE(server->Pause());
    auto start = steady_clock::now();
    EXPECT_EQ(
        records->ClaimSerial("E823050001", "USB\\VID_1209&PID_0001\\A", true, "s", "t").Status,
        State::Unavailable);
    EXPECT_LT(steady_clock::now() - start, Bound);
    EXPECT_THAT(records->LastError(), EndsWith(": the server did not answer within 7 s"));

    records::RunRecord run;
    run.Serial = "E823050001";
    start = steady_clock::now();
    EXPECT_FALSE(records->RecordRun(run, 0));
    EXPECT_LT(steady_clock::now() - start, Bound);
    // The pooler answers the log-in itself; the server's silence is then the first statement's.
    EXPECT_THAT(records->LastError(),
                EndsWith(Pooled ? ": the server did not answer within 7 s"
                                : ": no connection to the server within 5 s"));
  }
  EXPECT_EQ(records->ClaimSerial("E823050001", "USB\\VID_1209&PID_0001\\A", true, "s", "t").Status,
            State::Claimed);
}

TEST_F(PostgresRecords, AServerThatIsDownIsTheReasonAndThePasswordStaysOut) {
  TempDir folder;
  std::string error;
  const auto records = records::OpenRecords(
      "postgresql://tavrin:s3cret-word@/nowhere?host=" + (folder.path() / "no-server").string(),
      error);
  ASSERT_NE(records, nullptr) << error;
  EXPECT_FALSE(records->HighestCounter("E82305"));
  EXPECT_THAT(records->LastError(), StartsWith("user=tavrin password=*** dbname=nowhere host="));
  EXPECT_THAT(records->LastError(), HasSubstr("No such file or directory"));
  EXPECT_EQ(records->LastError().find("s3cret"), std::string::npos);
}

TEST_F(PostgresRecords, AWrongPasswordIsTheReasonAndNeitherPasswordIsShown) {
  if (Pooled) GTEST_SKIP() << "the pooler's own log-in stands before the server's password check";
  ASSERT_TRUE(server->AddPasswordUser("line_station", "right-secret"));
  std::string location = location_;
  location.replace(location.find("user=postgres"), 13, "user=line_station");
  std::string error;
  auto records = records::OpenRecords(location + "&password=wrong-secret", error);
  EXPECT_FALSE(records->HighestCounter("E82305"));
  EXPECT_THAT(records->LastError(), HasSubstr("password authentication failed"));
  EXPECT_EQ(records->LastError().find("secret"), std::string::npos) << records->LastError();

  ASSERT_TRUE(server->Query(database_, "GRANT ALL ON SCHEMA public TO line_station; SELECT 1"));
  records = records::OpenRecords(location + "&password=right-secret", error);
  EXPECT_TRUE(records->HighestCounter("E82305")) << records->LastError();
}

TEST_F(PostgresRecords, APasswordInTheConnectionStringIsNeverShown) {
  TempDir folder;
  const std::string secret =
      "postgresql://tavrin:s3cret-word@/nowhere?host=" + (folder.path() / "no-server").string() +
      "&connect_timeout=2";
  SimulatorProcess printer;
  const testing::Finished run =
      testing::RunProgram(TAVRIN_CLI_PATH,
                          {"produce", "--serial", "E823050001", "--records", secret,
                           "--device-root", printer.deviceRoot().string()},
                          folder.path());
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_THAT(
      run.Err,
      StartsWith("tavrin-cli: 生产记录不可用，无法检查序列号是否重复; nothing sent: "
                 "--records none configures without records\ntavrin-cli: 生产记录数据库："));
  EXPECT_THAT(run.Err, HasSubstr("password=***"));
  EXPECT_EQ(run.Err.find("s3cret"), std::string::npos);
  EXPECT_EQ(run.Out.find("s3cret"), std::string::npos);
  for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(content.find("s3cret"), std::string::npos) << entry.path();
  }
}

// Two line stations, each a tavrin-cli line process with `printersEach` printers of its own
// (printer i of station s with USB serial `usbSerial(s, i)`), start from the same first
// serial on one server and run until each configured its printers: the serials each
// printer received, station by station.
// `lease`: the profile's lease key, none when 0.
std::vector<std::vector<std::vector<std::string>>> RunTwoStations(
    const std::string& location, int printersEach,
    const std::function<std::string(int, int)>& usbSerial, int lease = 0) {
  TempDir folder;
  const testing::Finished written = testing::RunProgram(
      TAVRIN_CLI_PATH, {"line", "--write-profile", "batch.toml", "--serial", "E823050001"},
      folder.path());
  EXPECT_EQ(written.ExitCode, 0) << written.Err;
  if (lease > 0) {
    std::ofstream(folder.path() / "batch.toml", std::ios::app) << "lease = " << lease << "\n";
  }
  std::vector<std::unique_ptr<SimulatorProcess>> lines;
  for (int s = 0; s < 2; ++s) {
    lines.push_back(SimulatorProcess::WithControl());
    for (int i = 0; i < printersEach; ++i) {
      lines.back()->Plug("p" + std::to_string(i),
                         {"--serial", usbSerial(s, i), "--usb-port", "1-" + std::to_string(i + 1)});
    }
  }
  std::vector<testing::Finished> runs(2);
  std::vector<std::thread> stations;
  for (int s = 0; s < 2; ++s) {
    const fs::path own = folder.path() / std::to_string(s);
    fs::create_directory(own);
    fs::copy_file(folder.path() / "batch.toml", own / "batch.toml");
    stations.emplace_back([&, s, own] {
      runs[static_cast<std::size_t>(s)] =
          testing::RunProgram(TAVRIN_CLI_PATH,
                              {"line", "--profile", "batch.toml", "--device-root",
                               lines[static_cast<std::size_t>(s)]->deviceRoot().string(),
                               "--records", location, "--station", "line-" + std::to_string(s + 1),
                               "--exit-after", std::to_string(printersEach)},
                              own);
    });
  }
  for (std::thread& station : stations) station.join();
  std::vector<std::vector<std::vector<std::string>>> received(2);
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(runs[static_cast<std::size_t>(s)].ExitCode, 0)
        << runs[static_cast<std::size_t>(s)].Err;
    for (int i = 0; i < printersEach; ++i) {
      std::vector<std::string>& serials = received[static_cast<std::size_t>(s)].emplace_back();
      for (const auto& frame :
           testing::PrinterState(lines[static_cast<std::size_t>(s)]->stateDir() /
                                 ("p" + std::to_string(i)))
               .TextFrames()) {
        serials.push_back(SerialLine(frame));
      }
    }
  }
  return received;
}

// Two line stations with printers of their own: every printer gets a serial no other
// printer got.
TEST_F(PostgresRecords, TwoLineStationsNeverSendTheSameSerial) {
  constexpr int PrintersEach = 4;
  const auto received = RunTwoStations(location_, PrintersEach, [](int s, int i) {
    return std::string("PRN-") + (s == 0 ? "a" : "b") + std::to_string(i);
  });
  std::multiset<std::string> sent;
  for (std::size_t s = 0; s < received.size(); ++s) {
    for (std::size_t i = 0; i < received[s].size(); ++i) {
      ASSERT_EQ(received[s][i].size(), 1u) << "station " << s << " printer " << i;
      sent.insert(received[s][i].front());
    }
  }
  EXPECT_EQ(sent.size(), 2u * PrintersEach);
  EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), sent.size())
      << "a serial went to two printers";
  EXPECT_EQ(Query("SELECT count(*) FROM serial_claims WHERE given = 1"),
            std::to_string(2 * PrintersEach));
}

// Two line stations leasing blocks of four: each gives consecutive serials of its own
// blocks, no claim is ever passed over (every claim row is a serial given), and the ledger
// accounts for every leased serial once both stopped. With a lease of one, no lease at all.
TEST_F(PostgresRecords, TwoLineStationsLeaseBlocksAndPassOverNoSerial) {
  constexpr int PrintersEach = 3;
  for (const int lease : {4, 1}) {
    SCOPED_TRACE("lease " + std::to_string(lease));
    const std::string database = server->NewDatabase();
    const auto received = RunTwoStations(
        server->Location(database), PrintersEach,
        [](int s, int i) { return std::string("PRN-") + (s == 0 ? "a" : "b") + std::to_string(i); },
        lease);
    std::set<std::string> all;
    for (const auto& station : received) {
      std::set<std::string> own;
      for (const auto& printer : station) {
        ASSERT_EQ(printer.size(), 1u);
        own.insert(printer.front());
        EXPECT_TRUE(all.insert(printer.front()).second) << printer.front() << " given twice";
      }
      if (lease > 1) {
        // One block: its serials one after the other.
        EXPECT_EQ(std::stoi(own.rbegin()->substr(6)) - std::stoi(own.begin()->substr(6)),
                  PrintersEach - 1);
      }
    }
    const auto count = [&](const std::string& sql) {
      return server->Query(database, sql).value_or("?");
    };
    EXPECT_EQ(count("SELECT count(*) FROM serial_claims"), std::to_string(2 * PrintersEach));
    if (lease == 1) {
      EXPECT_EQ(count("SELECT count(*) FROM serial_leases"), "0");
      continue;
    }
    EXPECT_EQ(count("SELECT count(*) FROM serial_leases WHERE state = 'open'"), "0");
    // With a quarter of the block left (one serial of four), each station leased its next
    // block beside its runs, and returned it unused at its stop.
    EXPECT_EQ(count("SELECT count(*) FROM serial_leases"), "4");
    // Given plus returned is every leased serial.
    EXPECT_EQ(count("SELECT sum(last_counter - first_counter + 1) FROM serial_leases"),
              count("SELECT (SELECT count(*) FROM serial_claims) + (SELECT count(*) FROM"
                    " serial_leases l, generate_series(l.first_counter, l.last_counter) c"
                    " WHERE NOT EXISTS (SELECT 1 FROM serial_claims s WHERE"
                    " s.serial = 'E82305' || lpad(c::text, 4, '0')))"));
  }
}

// The same on one SQLite records file shared by two stations.
TEST_F(PostgresRecords, TwoLineStationsOnOneRecordsFileGiveConsecutiveBlocks) {
  TempDir shared;
  const std::string file = (shared.path() / "records.db").string();
  const auto received = RunTwoStations(
      file, 3,
      [](int s, int i) { return std::string("PRN-") + (s == 0 ? "a" : "b") + std::to_string(i); },
      5);
  std::set<std::string> all;
  for (const auto& station : received) {
    std::set<std::string> own;
    for (const auto& printer : station) {
      ASSERT_EQ(printer.size(), 1u);
      own.insert(printer.front());
      EXPECT_TRUE(all.insert(printer.front()).second);
    }
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(std::stoi(own.rbegin()->substr(6)) - std::stoi(own.begin()->substr(6)), 2);
  }
  const testing::Finished ledger =
      testing::RunProgram(TAVRIN_CLI_PATH, {"records", "ledger", "--records", file}, shared.path());
  EXPECT_EQ(ledger.ExitCode, 0) << ledger.Err;
  EXPECT_THAT(ledger.Out, HasSubstr("\treturned\t3\t0\t2\t0\t0\n")) << ledger.Out;
  EXPECT_EQ(ledger.Out.find("\topen\t"), std::string::npos) << ledger.Out;
}

// A station whose log gave E823050001 and a new database: the station's first open makes
// the tables and says so, the database learns the log before any claim, and the first
// printer gets the next serial. A second start learns nothing twice.
TEST_F(PostgresRecords, ANewDatabaseLearnsTheStationsLogBeforeItsFirstPrinter) {
  TempDir folder;
  ASSERT_EQ(testing::RunProgram(TAVRIN_CLI_PATH,
                                {"line", "--write-profile", "batch.toml", "--serial", "E823050001"},
                                folder.path())
                .ExitCode,
            0);
  std::ofstream(folder.path() / "TavrinLog.txt", std::ios::binary)
      << "[2023-05-30 08:00:00](0001) pt=K20,sn=E823050001,sl=0x1,dl=Chinese,cpt=1,cct=1\r\n";
  std::unique_ptr<SimulatorProcess> line = SimulatorProcess::WithControl();
  const std::vector<std::string> station = {
      "line",      "--profile", "batch.toml", "--device-root", line->deviceRoot().string(),
      "--records", location_,   "--station",  "line-1",        "--exit-after",
      "1",         "--json"};
  line->Plug("a", {"--serial", "PRN-A", "--usb-port", "1-1"});
  const testing::Finished first = testing::RunProgram(TAVRIN_CLI_PATH, station, folder.path());
  ASSERT_EQ(first.ExitCode, 0) << first.Err;
  std::vector<std::string> sent;
  for (const auto& frame : testing::PrinterState(line->stateDir() / "a").TextFrames()) {
    sent.push_back(SerialLine(frame));
  }
  EXPECT_EQ(sent, std::vector<std::string>({"E823050002"}));
  EXPECT_THAT(first.Out, HasSubstr("\"event\":\"records-created\""));
  EXPECT_THAT(first.Out, HasSubstr("\"path\":\"" + records::ShownLocation(location_) + "\""));
  EXPECT_THAT(first.Err, HasSubstr("tavrin-cli: records " + records::ShownLocation(location_)));
  EXPECT_EQ(Query("SELECT count(*) FROM production_runs WHERE serial = 'E823050001'"), "1");

  line->Unplug("a");
  line->Plug("b", {"--serial", "PRN-B", "--usb-port", "1-1"});
  const testing::Finished second = testing::RunProgram(TAVRIN_CLI_PATH, station, folder.path());
  ASSERT_EQ(second.ExitCode, 0) << second.Err;
  EXPECT_THAT(second.Out, ::testing::Not(HasSubstr("records-created")));
  EXPECT_EQ(Query("SELECT count(*) FROM production_runs WHERE serial = 'E823050001'"), "1");
  EXPECT_EQ(Query("SELECT count(*) FROM production_runs WHERE serial = 'E823050003'"), "1");
}

// Tables that another station made hold no run of this one: many programs of the station
// opening them at once learn its log once, in one transaction each, before any claim.
TEST_F(PostgresRecords, ManyOpeningAtOnceLearnTheLogOnce) {
  {
    auto other = Open();
    records::RunRecord run;
    run.Station = "line-2";
    run.Time = "2023-05-30 07:00:00";
    run.Outcome = "success";
    run.Serial = "F823050105";
    ASSERT_EQ(other->AddLoggedRuns({run}), std::optional<int>(1)) << other->LastError();
    EXPECT_THAT(other->Made(), ::testing::Not(::testing::IsEmpty()));
  }
  TempDir folder;
  const fs::path log = folder.path() / "TavrinLog.txt";
  {
    std::ofstream out(log, std::ios::binary);
    for (int i = 1; i <= 40; ++i) {
      char line[128];
      std::snprintf(line, sizeof line,
                    "[2023-05-30 08:00:%02d](%04d) pt=K20,sn=E82305%04d,sl=0x1,dl=Chinese,cpt=1,"
                    "cct=1\r\n",
                    i % 60, i, i);
      out << line;
    }
  }
  constexpr int Programs = 8;
  std::vector<std::thread> opening;
  std::vector<SerialClaim::State> claims(Programs);
  for (int p = 0; p < Programs; ++p) {
    opening.emplace_back([&, p] {
      records::OpenOptions how = LearningLog(log, "line-1");
      how.LearnWithoutRuns = std::make_shared<records::LogLearning>();  // a program each
      std::string error;
      auto records = records::OpenRecords(location_, error, how);
      ASSERT_TRUE(records) << error;
      claims[static_cast<std::size_t>(p)] =
          records
              ->ClaimSerial("E823050040", "USB\\PRN-" + std::to_string(p), true, "line-1",
                            "2023-05-30 09:00:00")
              .Status;
      EXPECT_EQ(records->Made(), "");
    });
  }
  for (std::thread& t : opening) t.join();
  for (const SerialClaim::State state : claims) EXPECT_EQ(state, State::GivenBefore);
  EXPECT_EQ(Query("SELECT count(*) FROM production_runs WHERE station = 'line-1'"), "40");
  EXPECT_EQ(Query("SELECT count(*) FROM serial_claims WHERE serial LIKE 'E823%'"), "40");
}

// Printers of one cheap batch share their USB serials across two stations on one server:
// each printer still gets a serial no other printer got.
TEST_F(PostgresRecords, OneUsbSerialAtTwoStationsIsTwoPrinters) {
  constexpr int PrintersEach = 2;
  const auto received = RunTwoStations(
      location_, PrintersEach, [](int /*s*/, int i) { return "CHEAP-" + std::to_string(i); });
  std::set<std::string> sent;
  for (const auto& station : received) {
    for (const auto& printer : station) {
      for (const std::string& serial : printer) {
        EXPECT_TRUE(sent.insert(serial).second) << "a serial went to two printers";
      }
    }
  }
  EXPECT_EQ(sent.size(), 2u * PrintersEach);
}

// The server goes away while a printer's frame is out: the printer is configured but its
// run is not recorded, and the station's outbox writes it once the server is back (here at
// the station's next start), as one run.
TEST_F(PostgresRecords, ARunTheServerCouldNotTakeIsWrittenFromTheOutboxLater) {
  TempDir folder;
  ASSERT_EQ(testing::RunProgram(TAVRIN_CLI_PATH,
                                {"line", "--write-profile", "batch.toml", "--serial", "E823050001"},
                                folder.path())
                .ExitCode,
            0);
  std::unique_ptr<SimulatorProcess> line = SimulatorProcess::WithControl();
  line->Plug("late",
             {"--serial", "PRN-L", "--usb-port", "1-1", "--late-frame", "1", "--late-ms", "2500"});
  const std::vector<std::string> station = {
      "line",      "--profile", "batch.toml", "--device-root", line->deviceRoot().string(),
      "--records", location_,   "--station",  "line-1",        "--exit-after",
      "1"};
  testing::Finished first;
  std::thread running(
      [&] { first = testing::RunProgram(TAVRIN_CLI_PATH, station, folder.path()); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (testing::PrinterState(line->stateDir() / "late").TextFrames().empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  server->Stop("immediate");
  running.join();
  ASSERT_TRUE(server->Start());
  ASSERT_TRUE(Reachable());
  EXPECT_EQ(first.ExitCode, 0) << first.Err;
  EXPECT_THAT(first.Out, HasSubstr("not_recorded slot 1 (1-1) E823050001"));
  EXPECT_THAT(first.Out, ::testing::Not(HasSubstr(" configured slot")));
  EXPECT_EQ(Query("SELECT count(*) FROM production_runs"), "0");

  line->Unplug("late");
  line->Plug("next", {"--serial", "PRN-N", "--usb-port", "1-2"});
  const testing::Finished second = testing::RunProgram(TAVRIN_CLI_PATH, station, folder.path());
  EXPECT_EQ(second.ExitCode, 0) << second.Err;
  EXPECT_THAT(second.Out, HasSubstr("recorded slot 1 (1-1) E823050001"));
  EXPECT_EQ(Query("SELECT count(*) FROM production_runs WHERE serial = 'E823050001' AND outcome = "
                  "'success'"),
            "1");
  EXPECT_EQ(Query("SELECT given FROM serial_claims WHERE serial = 'E823050001'"), "1");
  EXPECT_THAT(second.Out, HasSubstr("configured slot 1 (1-2) E823050002"));
}

// A station's workers, each opening the records as a line station does and claiming the same
// serials for printers of their own at once: each serial goes to one printer, and the station
// holds one connection (to the server, or to the pooler) however many workers it has.
TEST_F(PostgresRecords, AStationsWorkersShareOneConnection) {
  TempDir folder;
  const auto open = LineRecords(location_, folder.path() / "TavrinLog.txt", "line-1");
  constexpr int Workers = 4;
  constexpr int Serials = 6;
  std::vector<std::unique_ptr<records::Records>> opened(Workers);
  std::vector<std::vector<State>> claims(Workers);
  std::vector<std::thread> workers;
  workers.reserve(Workers);
  for (int w = 0; w < Workers; ++w) {
    workers.emplace_back([&, w] {
      std::string error;
      auto& records = opened[static_cast<std::size_t>(w)];
      records = open(error);
      ASSERT_TRUE(records) << error;
      for (int i = 1; i <= Serials; ++i) {
        const SerialClaim claim =
            records->ClaimSerial(records::SerialWithCounter("E82305", i),
                                 "USB\\PRN-" + std::to_string(w), true, "line-1", "t");
        claims[static_cast<std::size_t>(w)].push_back(claim.Status);
        if (claim.Status == State::Unavailable) ADD_FAILURE() << records->LastError();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::vector<int> claimed(Serials);
  for (const auto& states : claims) {
    ASSERT_EQ(states.size(), static_cast<std::size_t>(Serials));
    for (int i = 0; i < Serials; ++i) {
      if (states[static_cast<std::size_t>(i)] == State::Claimed)
        ++claimed[static_cast<std::size_t>(i)];
    }
  }
  EXPECT_EQ(claimed, std::vector<int>(Serials, 1));
  EXPECT_EQ(Query("SELECT count(*) FROM serial_claims"), std::to_string(Serials));

  // Every worker's records still open: the server sees one connection of the station (the
  // query's own left out), or the pooler one client and the server no more than its pool.
  const std::string others = "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + database_ +
                             "' AND pid <> pg_backend_pid()";
  if (pooler != nullptr) {
    EXPECT_EQ(pooler->Clients(database_), std::optional<int>(1));
    EXPECT_LE(std::stoi(Query(others)), testing::Pgbouncer::PoolSize);
  } else {
    EXPECT_EQ(Query(others), "1");
  }
  // A lost connection is made again by the next call, for every worker.
  ASSERT_TRUE(server->Query(database_,
                            "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                            " WHERE datname = '" +
                                database_ + "' AND pid <> pg_backend_pid()"));
  // Through the pooler, the pooler makes its server connections again itself.
  if (!Pooled) {
    EXPECT_FALSE(opened[0]->HighestCounter("E82305")) << "a terminated connection answered";
  }
  for (auto& records : opened) {
    EXPECT_EQ(records->HighestCounter("E82305"), std::optional<int>(Serials))
        << records->LastError();
  }
}

// A log of more runs than one statement takes, added twice: the batches' statement, prepared
// unnamed in its transaction, adds each run once (also through a pooler that hands each
// transaction to another server connection), and the second time adds none.
TEST_F(PostgresRecords, ALongLogIsAddedOnceInBatches) {
  std::vector<records::RunRecord> runs;
  for (int i = 1; i <= 600; ++i) {
    records::RunRecord& run = runs.emplace_back();
    run.Station = "line-1";
    run.Time = "2023-05-30 08:00:00";
    run.RunNumber = i;
    run.Outcome = "success";
    run.Serial = records::SerialWithCounter("E82305", i % 300 + 1);
  }
  // Runs 1 to 300 and 301 to 600 give the same 300 serials: two runs each, one claim each.
  for (int pass = 0; pass < 2; ++pass) {
    auto records = Open();
    EXPECT_EQ(records->AddLoggedRuns(runs), std::optional<int>(pass == 0 ? 600 : 0))
        << records->LastError();
  }
  EXPECT_EQ(Query("SELECT count(*) FROM production_runs"), "600");
  EXPECT_EQ(Query("SELECT count(DISTINCT serial) FROM serial_claims WHERE given = 1"), "300");
}

// An export read slower than the server's bound on a statement (a slow disk, a full pipe):
// each row is waited for within its own bound, the statement as a whole is not cut off.
TEST_F(PostgresRecords, AReadSlowerThanTheStatementBoundReadsEveryRow) {
  ASSERT_TRUE(Open()->HighestCounter("E82305")) << "the tables";
  ASSERT_EQ(Query("INSERT INTO production_runs (station, run_number, time, outcome, message,"
                  " model, product_name, serial, language_mask, default_language,"
                  " clear_print_count, clear_charge_count, splice_allowed, splice, block,"
                  " instance_id) SELECT 'line-1', i, '2023-05-30 09:15:02', 'success', '', 0,"
                  " 'K20', 'E8' || lpad(i::text, 8, '0'), 1, 'English', 0, 0, 0, '',"
                  " decode(repeat('ab', 500), 'hex'), '' FROM generate_series(1, 20000) AS i;"
                  " SELECT 'done'"),
            "done");
  auto records = Open();
  int rows = 0;
  EXPECT_TRUE(records->ForEachRecord({}, [&](const records::RecordRow& row) {
    // Longer than the session's statement_timeout, with the rest of the rows not yet read.
    if (rows++ == 0) std::this_thread::sleep_for(std::chrono::seconds(6));
    return row.Run.Block.size() == 500;
  })) << records->LastError();
  EXPECT_EQ(rows, 20000);
}

}  // namespace
}  // namespace tavrin
