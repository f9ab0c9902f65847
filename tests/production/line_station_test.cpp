// The line station end to end: printers played by the simulator on real pseudo-terminals,
// found by the real Linux locator, configured by the same production run as the window's;
// which printers are "plugged" is what the test's lister shows the station.

#include "production/line_station.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/configuration_form.h"
#include "core/text.h"
#include "production/production_log.h"
#include "production/station_lock.h"
#include "records/records.h"
#include "support/read_file.h"
#include "support/simulator.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::SimulatorProcess;
using testing::TempDir;

constexpr LocalTime BatchTime{2023, 5, 30, 9, 15, 2};
constexpr auto EventWait = 30s;  // a sanitizer build is slow; a hang still ends the test

// Collects the station's events; the test waits for the ones it expects.
class EventLog final : public LineView {
 public:
  void Show(const LineEvent& event) override {
    std::lock_guard guard(lock_);
    events_.push_back(event);
    changed_.notify_all();
  }

  // Waits until `count` events of `kind` have come; false when they did not in time.
  bool WaitFor(LineEventKind kind, std::size_t count = 1) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, EventWait, [&] { return Count(kind) >= count; });
  }

  void Clear() {
    std::lock_guard guard(lock_);
    events_.clear();
  }

  std::vector<LineEvent> All() const {
    std::lock_guard guard(lock_);
    return events_;
  }

  std::vector<LineEvent> Of(LineEventKind kind) const {
    std::lock_guard guard(lock_);
    std::vector<LineEvent> found;
    for (const LineEvent& e : events_) {
      if (e.Kind == kind) found.push_back(e);
    }
    return found;
  }

 private:
  std::size_t Count(LineEventKind kind) const {
    return static_cast<std::size_t>(std::count_if(
        events_.begin(), events_.end(), [&](const LineEvent& e) { return e.Kind == kind; }));
  }

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<LineEvent> events_;
};

class LineStationTest : public ::testing::Test {
 protected:
  // A printer with USB serial `serial` in USB port `port`, plugged on the simulator now.
  testing::SimPrinter Plug(const std::string& name, const std::string& serial,
                           const std::string& port, std::vector<std::string> faults = {}) {
    std::vector<std::string> options = {"--serial", serial, "--usb-port", port};
    options.insert(options.end(), faults.begin(), faults.end());
    return simulator_->Plug(name, options);
  }
  void Unplug(const std::string& name) { simulator_->Unplug(name); }

  LineSettings Settings() {
    LineSettings settings;
    settings.Form = StartupForm(BatchTime, u"/");
    settings.Form.SerialText = u"E823050001";
    settings.Link = simulator_->LinkSettings();
    settings.LogPath = folder_.path() / LogFileName;
    settings.Station = "line-1";
    settings.Settle = 50ms;
    settings.Rescan = 200ms;
    return settings;
  }

  // The station on the simulator's printers, found by the system's listing and watch.
  void Start(LineSettings settings) {
    station_ = std::make_unique<LineStation>(std::move(settings), events_, clock_);
    ASSERT_EQ(station_->SettingsError(), u"");
    runner_ = std::jthread([this](std::stop_token stop) {
      configured_ = station_->Run(stop, SystemPrinterLister(simulator_->LinkSettings()));
    });
  }

  int Stop() {
    runner_.request_stop();
    runner_.join();
    return configured_;
  }

  void TearDown() override {
    if (runner_.joinable()) Stop();
  }

  // The serial each text frame the printer `name` received carried.
  std::vector<std::string> SerialsSentTo(const std::string& name) const {
    std::vector<std::string> serials;
    for (const auto& frame : testing::PrinterState(simulator_->stateDir() / name).TextFrames()) {
      const std::string text(frame.begin(), frame.end());
      const std::size_t at = text.find("serial number=");
      serials.push_back(at == std::string::npos ? "" : text.substr(at + 14, 10));
    }
    return serials;
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string log = ReadFile(folder_.path() / LogFileName);
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t end = log.find("\r\n", at);
      if (end == std::string::npos) break;
      lines.push_back(log.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }

  std::unique_ptr<SimulatorProcess> simulator_ = SimulatorProcess::WithControl();
  TempDir folder_;
  FixedClock clock_{BatchTime};
  EventLog events_;
  std::unique_ptr<LineStation> station_;
  std::jthread runner_;
  int configured_ = 0;
};

TEST_F(LineStationTest, PrintersPluggedTogetherGetConsecutiveSerialsEachInItsOwnFrame) {
  Plug("a", "PRN-A", "1-1");
  Plug("b", "PRN-B", "1-2");
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured, 2));
  EXPECT_EQ(Stop(), 2);

  const std::vector<std::string> sentA = SerialsSentTo("a");
  const std::vector<std::string> sentB = SerialsSentTo("b");
  ASSERT_EQ(sentA.size(), 1u);
  ASSERT_EQ(sentB.size(), 1u);
  EXPECT_EQ(std::set<std::string>({sentA[0], sentB[0]}),
            std::set<std::string>({"E823050001", "E823050002"}));
  // One whole line a success, each with its own run number.
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  std::set<std::string> numbers;
  for (const std::string& line : lines) {
    ASSERT_TRUE(ParseLogLine(line)) << line;
    numbers.insert(std::to_string(ParseLogLine(line)->RunNumber));
  }
  EXPECT_EQ(numbers, std::set<std::string>({"1", "2"}));
  for (const LineEvent& e : events_.Of(LineEventKind::Configured)) {
    EXPECT_EQ(e.Slot, e.Port == "1-1" ? 1 : 2) << "slots are numbered as ports first appear";
  }
}

TEST_F(LineStationTest, ARefusingPrinterFailsOnItsSlotAndItsSerialGoesToTheNext) {
  Plug("refusing", "PRN-R", "1-1", {"--refuse-frame", "1"});
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Failed));
  const LineEvent failed = events_.Of(LineEventKind::Failed).front();
  EXPECT_EQ(failed.Slot, 1);
  EXPECT_EQ(failed.Serial, "E823050001");
  EXPECT_EQ(failed.Message, "设备命令执行失败");
  EXPECT_EQ(failed.Outcome, "refused");

  Plug("good", "PRN-G", "1-2");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  EXPECT_EQ(events_.Of(LineEventKind::Configured).front().Serial, "E823050001");
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(LineStationTest, AReplugIsNotConfiguredAgainButANewPrinterOnThatPortIs) {
  Plug("first", "PRN-1", "1-1");
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  Unplug("first");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Left));
  Plug("first", "PRN-1", "1-1");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Skipped));
  EXPECT_EQ(events_.Of(LineEventKind::Skipped).front().Serial, "E823050001");

  // Replaced on the same port by a printer of its own.
  Unplug("first");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Left, 2));
  Plug("second", "PRN-2", "1-1");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured, 2));
  EXPECT_EQ(SerialsSentTo("first"), std::vector<std::string>({"E823050001"}));
  EXPECT_EQ(SerialsSentTo("second"), std::vector<std::string>({"E823050002"}));
  EXPECT_EQ(Stop(), 2);
}

TEST_F(LineStationTest, APortTheSlotTableDoesNotListIsLeftAlone) {
  LineSettings settings = Settings();
  settings.Slots = {{3, "1-4"}};
  Plug("listed", "PRN-L", "1-4");
  Plug("other", "PRN-O", "1-5");
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Excluded));
  EXPECT_EQ(events_.Of(LineEventKind::Configured).front().Slot, 3);
  EXPECT_EQ(events_.Of(LineEventKind::Excluded).front().Port, "1-5");
  EXPECT_TRUE(SerialsSentTo("other").empty());
}

// A USB serial longer than the system reads whole would make the printer one known by its
// port alone: it is refused on its slot instead, and the printer beside it goes on.
TEST_F(LineStationTest, APrinterWhoseUsbSerialIsTooLongToReadIsRefusedOnItsSlot) {
  Plug("long", std::string(5000, 'S'), "1-1");
  Plug("good", "PRN-G", "1-2");
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Failed));
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  const LineEvent refused = events_.Of(LineEventKind::Failed).front();
  EXPECT_EQ(refused.Port, "1-1");
  EXPECT_EQ(refused.Serial, "");
  EXPECT_THAT(refused.Message, HasSubstr("longer than 4096 bytes"));
  EXPECT_TRUE(SerialsSentTo("long").empty());
  EXPECT_EQ(SerialsSentTo("good"), std::vector<std::string>({"E823050001"}));
}

TEST_F(LineStationTest, TwoPrintersWithOneIdentityAreNeitherConfigured) {
  Plug("a", "TWIN", "1-1");
  Plug("b", "TWIN", "1-2");
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Duplicate, 2));
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(SerialsSentTo("a").empty());
  EXPECT_TRUE(SerialsSentTo("b").empty());
}

TEST_F(LineStationTest, ALostReplyKeepsTheSerialForThatPrinterAlone) {
  Plug("lost", "PRN-S", "1-1", {"--short-reply-frame", "1"});
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Failed));
  EXPECT_EQ(events_.Of(LineEventKind::Failed).front().Message, "设备命令返回失败");
  EXPECT_EQ(events_.Of(LineEventKind::Failed).front().Outcome, "unconfirmed");
  Plug("other", "PRN-O", "1-2");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  EXPECT_EQ(SerialsSentTo("other"), std::vector<std::string>({"E823050002"}));

  // Back on the station, the first printer takes the serial it may hold already, once the
  // reply it never gave can no longer come (the reply's bound and the grace).
  Unplug("lost");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Left));
  Plug("lost", "PRN-S", "1-1");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured, 2));
  // Its state starts afresh with the plug: the one frame now is the second run's.
  EXPECT_EQ(SerialsSentTo("lost"), std::vector<std::string>({"E823050001"}));
  const std::vector<LineEvent> configured = events_.Of(LineEventKind::Configured);
  EXPECT_EQ(configured.back().Port, "1-1");
  EXPECT_EQ(configured.back().Serial, "E823050001");
}

// A stop reaches a run that waits at its open for a late reply the printer may still send:
// the run ends at once with nothing sent, and the serial that printer may hold stays its own.
TEST_F(LineStationTest, AStopDuringTheOpensWaitForALateReplySendsNothing) {
  Plug("lost", "PRN-S", "1-1", {"--short-reply-frame", "1"});
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Failed));
  Unplug("lost");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Left));
  Plug("lost", "PRN-S", "1-1");
  // The second run opens and waits out the first frame's reply bound and grace (33 s); it
  // tells nothing until its frame is about to go.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(events_.Of(LineEventKind::Configuring).size(), 1u);

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Stopped));
  EXPECT_EQ(events_.Of(LineEventKind::Stopped).front().Serial, "E823050001");
  const std::vector<LineEvent> stopping = events_.Of(LineEventKind::Stopping);
  ASSERT_EQ(stopping.size(), 1u);
  EXPECT_EQ(stopping.front().Message, "waiting for slot 1 (serial E823050001)");
  // The first run's frame alone, at most: the second sent none.
  EXPECT_LE(SerialsSentTo("lost").size(), 1u);
  // Still that printer's alone: the next fresh serial is the one after it.
  EXPECT_EQ(station_->NextSerial(), u"E823050002");
  EXPECT_TRUE(LogLines().empty());
}

// A frame that went out is waited for within the time the one who stops still has; a reply
// later than that ends the run as a lost reply does: unconfirmed, recorded, its serial held.
TEST_F(LineStationTest, AStopWithLittleTimeEndsAFrameAwaitingItsReplyAsUnconfirmed) {
  const std::string location = (folder_.path() / records::DefaultLocation).string();
  LineSettings settings = Settings();
  settings.OpenRecords = LineRecords(location, settings.LogPath, settings.Station);
  Plug("late", "PRN-L", "1-1", {"--late-frame", "1", "--late-ms", "4000"});
  Start(std::move(settings));
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configuring));
  const auto sent = std::chrono::steady_clock::now() + EventWait;
  while (SerialsSentTo("late").empty() && std::chrono::steady_clock::now() < sent) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(SerialsSentTo("late"), std::vector<std::string>({"E823050001"}));

  const auto asked = std::chrono::steady_clock::now();
  station_->StopWithin(200ms);
  EXPECT_EQ(Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  const std::vector<LineEvent> failed = events_.Of(LineEventKind::Failed);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed.front().Serial, "E823050001");
  EXPECT_EQ(failed.front().Message, "设备命令返回失败");
  EXPECT_EQ(station_->NextSerial(), u"E823050002");
  EXPECT_TRUE(LogLines().empty());

  std::string error;
  auto records = records::OpenRecords(location, error);
  ASSERT_NE(records, nullptr) << error;
  std::vector<std::string> rows;
  ASSERT_TRUE(records->ForEachRecord({}, [&](const records::RecordRow& row) {
    rows.push_back(row.Run.Outcome + " " + row.Run.Serial);
    return true;
  }));
  EXPECT_EQ(rows, std::vector<std::string>({"unconfirmed E823050001"}));
  // The claim stays held for that printer: another one is told it was given.
  EXPECT_EQ(records
                ->ClaimSerial("E823050001", "USB\\VID_1209&PID_0001\\OTHER", true, "line-1",
                              "2023-05-30 10:00:00")
                .Status,
            records::SerialClaim::State::GivenBefore);
}

// Known by its port alone, the printer after it on that port may be another one: the serial
// the first may hold is not sent again (no records here to ask).
TEST_F(LineStationTest, ALostReplyOfAPrinterWithoutAUsbSerialGivesItsSerialToNoOne) {
  simulator_->Plug("first", {"--no-serial", "--usb-port", "1-1", "--short-reply-frame", "1"});
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Failed));
  Unplug("first");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Left));
  simulator_->Plug("second", {"--no-serial", "--usb-port", "1-1"});
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  EXPECT_EQ(SerialsSentTo("second"), std::vector<std::string>({"E823050002"}));
}

// The last serial of the prefix given, later printers would all fail alike: the line says
// so once and waits, sending nothing.
TEST_F(LineStationTest, TheLastSerialGivenTheLineSaysSoOnceAndWaits) {
  LineSettings settings = Settings();
  settings.Form.SerialText = u"E823059999";
  Plug("a", "PRN-A", "1-1");
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  Plug("b", "PRN-B", "1-2");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Exhausted));
  Plug("c", "PRN-C", "1-3");
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(events_.Of(LineEventKind::Exhausted).size(), 1u);
  EXPECT_EQ(events_.Of(LineEventKind::Exhausted).front().Message,
            "序列号编码已达上限9999，请重新设置");
  EXPECT_TRUE(events_.Of(LineEventKind::Failed).empty());
  EXPECT_TRUE(SerialsSentTo("b").empty());
  EXPECT_TRUE(SerialsSentTo("c").empty());
}

// With records, the batch's end is one record of the station: the outcome "exhausted", no
// serial, the reason; once however many printers then wait.
TEST_F(LineStationTest, TheLastSerialGivenIsRecordedOnceInTheRecords) {
  LineSettings settings = Settings();
  settings.Form.SerialText = u"E823059999";
  const std::string location = (folder_.path() / records::DefaultLocation).string();
  settings.OpenRecords = LineRecords(location, settings.LogPath, settings.Station);
  Plug("a", "PRN-A", "1-1");
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  Plug("b", "PRN-B", "1-2");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Exhausted));
  Plug("c", "PRN-C", "1-3");
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(Stop(), 1);
  std::string error;
  auto records = records::OpenRecords(location, error);
  ASSERT_TRUE(records) << error;
  std::vector<records::RunRecord> ended;
  ASSERT_TRUE(records->ForEachRecord({}, [&](const records::RecordRow& row) {
    if (row.Run.Outcome == "exhausted") ended.push_back(row.Run);
    return true;
  }));
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended.front().Serial, "");
  EXPECT_EQ(ended.front().Station, "line-1");
  EXPECT_EQ(ended.front().Message, "序列号编码已达上限9999，请重新设置");
  EXPECT_TRUE(SerialsSentTo("b").empty());
  EXPECT_TRUE(SerialsSentTo("c").empty());
}

// Two printers due at once: no run starts past the count, so one is configured.
TEST_F(LineStationTest, NoRunStartsPastTheCountItWasGiven) {
  LineSettings settings = Settings();
  settings.ExitAfter = 1;
  Plug("a", "PRN-A", "1-1");
  Plug("b", "PRN-B", "1-2");
  Start(settings);
  runner_.join();
  EXPECT_EQ(configured_, 1);
  EXPECT_EQ(SerialsSentTo("a").size() + SerialsSentTo("b").size(), 1u);
  EXPECT_EQ(events_.Of(LineEventKind::Configured).front().Outcome, "success");
}

TEST_F(LineStationTest, TheStationStopsAfterTheCountItWasGiven) {
  LineSettings settings = Settings();
  settings.ExitAfter = 1;
  Plug("a", "PRN-A", "1-1");
  Start(settings);
  runner_.join();
  EXPECT_EQ(configured_, 1);
}

// The records keep one row per run, with its slot and port; a serial they say was given is
// passed over without a question.
TEST_F(LineStationTest, TheRecordsHoldEachRunWithItsSlotAndPortAndNoSerialTwice) {
  const std::string location = (folder_.path() / records::DefaultLocation).string();
  {
    std::string error;
    auto records = records::OpenRecords(location, error);
    ASSERT_EQ(records
                  ->ClaimSerial("E823050002", "USB\\VID_1209&PID_0001\\ELSEWHERE", true, "line-2",
                                "2023-05-30 08:00:00")
                  .Status,
              records::SerialClaim::State::Claimed);
  }
  LineSettings settings = Settings();
  settings.Slots = {{1, "1-1"}, {2, "1-2"}};
  settings.OpenRecords = [location](std::string& error) {
    return records::OpenRecords(location, error);
  };
  Plug("a", "PRN-A", "1-1");
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  Plug("b", "PRN-B", "1-2", {"--refuse-frame", "1"});
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Failed));
  Unplug("b");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Left));
  Plug("b", "PRN-B", "1-2");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured, 2));
  EXPECT_EQ(Stop(), 2);

  // 0002 was another station's: b took 0003 twice, refused the first time.
  EXPECT_EQ(SerialsSentTo("a"), std::vector<std::string>({"E823050001"}));
  EXPECT_EQ(SerialsSentTo("b"), std::vector<std::string>({"E823050003"}));
  std::string error;
  auto records = records::OpenRecords(location, error);
  std::vector<std::string> rows;
  ASSERT_TRUE(records->ForEachRecord({}, [&](const records::RecordRow& row) {
    rows.push_back(row.Run.Outcome + " " + row.Run.Serial + " slot " +
                   std::to_string(row.Run.Slot) + " " + row.Run.UsbPort);
    return true;
  }));
  // The serial passed over is no run of a printer: no row, and no event names it.
  EXPECT_THAT(rows, ::testing::UnorderedElementsAre("success E823050001 slot 1 1-1",
                                                    "refused E823050003 slot 2 1-2",
                                                    "success E823050003 slot 2 1-2"));
  for (const LineEvent& e : events_.Of(LineEventKind::Configuring)) {
    EXPECT_NE(e.Serial, "E823050002");
  }
  EXPECT_EQ(LogLines().size(), 2u);
}

// Another program holds the records file's write lock, as `BEGIN EXCLUSIVE` does.
class WriteLock {
 public:
  explicit WriteLock(const std::string& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~WriteLock() { Release(); }
  void Release() {
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

// What the records answer another printer of this station that claims `serial`.
records::SerialClaim::State ClaimForAnother(const std::string& location,
                                            const std::string& serial) {
  std::string error;
  auto records = records::OpenRecords(location, error);
  EXPECT_NE(records, nullptr) << error;
  if (!records) return records::SerialClaim::State::Unavailable;
  return records
      ->ClaimSerial(serial, "USB\\VID_1209&PID_0001\\OTHER", true, "line-1", "2023-05-30 10:00:00")
      .Status;
}

std::vector<std::string> RecordedRuns(const std::string& location) {
  std::string error;
  auto records = records::OpenRecords(location, error);
  EXPECT_NE(records, nullptr) << error;
  std::vector<std::string> rows;
  if (!records) return rows;
  EXPECT_TRUE(records->ForEachRecord({}, [&](const records::RecordRow& row) {
    rows.push_back(row.Run.Outcome + " " + row.Run.Serial);
    return true;
  }));
  return rows;
}

// The printer took its serial while another program held the records: the run is not
// "configured" but "not recorded", kept in the station's outbox, and the line pauses; the
// outbox writes it once the records take it, and a station started again writes what its
// outbox still holds before anything else.
TEST_F(LineStationTest, ARunTheRecordsCannotTakeIsKeptAndWrittenLater) {
  const std::string location = (folder_.path() / records::DefaultLocation).string();
  LineSettings settings = Settings();
  settings.OpenRecords = LineRecords(location, settings.LogPath, settings.Station);
  Plug("a", "PRN-A", "1-1", {"--late-frame", "1", "--late-ms", "1500"});
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configuring));
  auto lock = std::make_unique<WriteLock>(location);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::NotRecorded));
  EXPECT_TRUE(events_.Of(LineEventKind::Configured).empty());
  EXPECT_EQ(events_.Of(LineEventKind::NotRecorded).front().Serial, "E823050001");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Paused));
  EXPECT_EQ(LogLines().size(), 1u);
  EXPECT_EQ(Stop(), 1);
  lock->Release();
  EXPECT_TRUE(RecordedRuns(location).empty());

  // Started again, the station writes what its outbox holds first.
  events_.Clear();
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Recorded));
  const LineEvent recorded = events_.Of(LineEventKind::Recorded).front();
  EXPECT_EQ(recorded.Serial, "E823050001");
  EXPECT_EQ(recorded.Slot, 1);
  EXPECT_EQ(RecordedRuns(location), std::vector<std::string>({"success E823050001"}));
  // Given for good: another printer is told so.
  EXPECT_EQ(ClaimForAnother(location, "E823050001"), records::SerialClaim::State::GivenBefore);
}

// A refusal while the records are held: its claim goes back once they take its record, so
// the serial is not held for good.
TEST_F(LineStationTest, ARefusalTheRecordsCannotTakeGivesItsSerialBackLater) {
  const std::string location = (folder_.path() / records::DefaultLocation).string();
  LineSettings settings = Settings();
  settings.OpenRecords = LineRecords(location, settings.LogPath, settings.Station);
  Plug("a", "PRN-A", "1-1", {"--late-frame", "1", "--late-ms", "1500", "--refuse-frame", "1"});
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configuring));
  WriteLock lock(location);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Failed));
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Paused));
  lock.Release();
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Resumed));
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Recorded));
  EXPECT_EQ(RecordedRuns(location), std::vector<std::string>({"refused E823050001"}));
  EXPECT_EQ(ClaimForAnother(location, "E823050001"), records::SerialClaim::State::Claimed);
}

// The records file a station opened stays its records: deleted under it, the line pauses
// instead of making a new file that knows none of the serials given (or held) before.
TEST_F(LineStationTest, ARecordsFileDeletedUnderTheLinePausesIt) {
  const fs::path file = folder_.path() / records::DefaultLocation;
  LineSettings settings = Settings();
  settings.OpenRecords = LineRecords(file.string(), settings.LogPath, settings.Station);
  Plug("a", "PRN-A", "1-1");
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  for (const char* end : {"", "-wal", "-shm"}) fs::remove(file.string() + end);
  Plug("b", "PRN-B", "1-2");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Paused));
  EXPECT_THAT(events_.Of(LineEventKind::Paused).front().Reason, HasSubstr("deleted or replaced"));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(SerialsSentTo("b").empty());
  EXPECT_FALSE(fs::exists(file));
}

// While another program holds the records file for writing, reading still works; the line
// stays paused until a write goes through, not for the moment a read does.
TEST_F(LineStationTest, AHeldWriteLockKeepsTheLinePausedUntilItIsReleased) {
  const std::string location = (folder_.path() / records::DefaultLocation).string();
  LineSettings settings = Settings();
  settings.OpenRecords = LineRecords(location, settings.LogPath, settings.Station);
  RecordedRuns(location);  // the file, made before the lock
  WriteLock lock(location);
  Plug("a", "PRN-A", "1-1");
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Paused));
  std::this_thread::sleep_for(6s);
  EXPECT_TRUE(events_.Of(LineEventKind::Resumed).empty());
  EXPECT_TRUE(SerialsSentTo("a").empty());
  lock.Release();
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Resumed));
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  EXPECT_EQ(SerialsSentTo("a"), std::vector<std::string>({"E823050001"}));
}

// A station killed while a frame was out leaves a claim and nothing else: started again, it
// records it as unconfirmed for checking, unless another program holds its name here, and
// gives the serial back to its printer when that comes again.
TEST_F(LineStationTest, AClaimAKilledStationLeftIsRecordedAsUnconfirmedAtItsStart) {
  const std::string location = (folder_.path() / records::DefaultLocation).string();
  {
    std::string error;
    auto records = records::OpenRecords(location, error);
    ASSERT_NE(records, nullptr) << error;
    ASSERT_EQ(records
                  ->ClaimSerial("E823050001", "USB\\VID_1209&PID_0001\\PRN-K", true, "line-1",
                                "2023-05-30 08:00:00")
                  .Status,
              records::SerialClaim::State::Claimed);
  }
  LineSettings settings = Settings();
  settings.OpenRecords = LineRecords(location, settings.LogPath, settings.Station);
  settings.Batch = "WO-2305-17";
  {
    const std::unique_ptr<StationLock> other = TakeStationLock(folder_.path(), "line-1");
    ASSERT_NE(other, nullptr);
    Start(settings);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(Stop(), 0);
    EXPECT_TRUE(events_.Of(LineEventKind::Unfinished).empty());
    EXPECT_TRUE(RecordedRuns(location).empty());
  }
  station_.reset();
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Unfinished));
  EXPECT_THAT(events_.Of(LineEventKind::Unfinished).front().Message, HasSubstr("1 serial"));
  EXPECT_EQ(RecordedRuns(location), std::vector<std::string>({"unconfirmed E823050001"}));
  // Still held: the next printer gets the next serial, and its own printer the held one.
  Plug("a", "PRN-A", "1-1");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  EXPECT_EQ(SerialsSentTo("a"), std::vector<std::string>({"E823050002"}));
  Plug("k", "PRN-K", "1-2");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured, 2));
  EXPECT_EQ(SerialsSentTo("k"), std::vector<std::string>({"E823050001"}));
}

// The second start of a batch: before any printer it says how many the batch configured and
// what changed in its settings; the printer configured is skipped, the one whose reply was
// lost is given its held serial though another printer came first, and fresh serials go on
// after the batch's highest. A start without a batch knows none of it.
TEST_F(LineStationTest, ASecondStartOfTheBatchResumesIt) {
  const std::string location = (folder_.path() / records::DefaultLocation).string();
  LineSettings settings = Settings();
  settings.OpenRecords = LineRecords(location, settings.LogPath, settings.Station);
  settings.Batch = "WO-2305-17";
  Plug("a", "PRN-A", "1-1");
  Plug("lost", "PRN-S", "1-2", {"--short-reply-frame", "1"});
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Failed));
  EXPECT_EQ(Stop(), 1);
  EXPECT_TRUE(events_.Of(LineEventKind::BatchResumed).empty());
  const std::string held = events_.Of(LineEventKind::Failed).front().Serial;
  Unplug("lost");
  station_.reset();
  events_.Clear();

  settings.Form.ClearPrintCount = !settings.Form.ClearPrintCount;
  Start(settings);
  Plug("c", "PRN-C", "1-3");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  Plug("lost", "PRN-S", "1-2");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured, 2));
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Skipped));
  Stop();
  const std::vector<LineEvent> all = events_.All();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].Kind, LineEventKind::BatchResumed);
  EXPECT_EQ(all[0].Count, 1);
  EXPECT_EQ(all[0].Message, "batch resumed: 1 configured earlier");
  EXPECT_EQ(all[1].Kind, LineEventKind::BatchChanged);
  const std::string change = settings.Form.ClearPrintCount ? "keep-print-count true -> false"
                                                           : "keep-print-count false -> true";
  EXPECT_EQ(all[1].Reason, change);
  EXPECT_EQ(all[1].Message, "batch settings changed: " + change);
  EXPECT_EQ(events_.Of(LineEventKind::Skipped).front().Port, "1-1");
  const std::vector<LineEvent> configured = events_.Of(LineEventKind::Configured);
  EXPECT_EQ(configured[0].Port, "1-3");
  EXPECT_EQ(configured[0].Serial, "E823050003");
  EXPECT_EQ(configured[1].Port, "1-2");
  EXPECT_EQ(configured[1].Serial, held);
  EXPECT_EQ(SerialsSentTo("lost"), std::vector<std::string>({held}));

  // The batch's name is what it resumes by: without one, each start is a batch of its own.
  station_.reset();
  events_.Clear();
  settings.Batch.clear();
  Start(settings);
  Plug("d", "PRN-D", "1-4");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  Stop();
  EXPECT_TRUE(events_.Of(LineEventKind::BatchResumed).empty());
  EXPECT_TRUE(events_.Of(LineEventKind::Skipped).empty()) << "PRN-A is configured again";
}

// Cheap batches share a USB serial: two stations on one records file, each with such a
// printer, plugged at once, give them two serials. "The same printer" holds only at the
// station that holds the claim.
TEST_F(LineStationTest, OneUsbSerialAtTwoStationsGetsTwoSerials) {
  const std::string location = (folder_.path() / records::DefaultLocation).string();
  std::unique_ptr<SimulatorProcess> otherSimulator = SimulatorProcess::WithControl();
  TempDir otherFolder;
  LineSettings settings = Settings();
  settings.OpenRecords = LineRecords(location, settings.LogPath, settings.Station);
  LineSettings other = Settings();
  other.Station = "line-2";
  other.Link = otherSimulator->LinkSettings();
  other.LogPath = otherFolder.path() / LogFileName;
  other.OpenRecords = LineRecords(location, other.LogPath, other.Station);
  EventLog otherEvents;
  LineStation otherStation(std::move(other), otherEvents, clock_);
  Plug("a", "CHEAP-1", "1-1");
  otherSimulator->Plug("a", {"--serial", "CHEAP-1", "--usb-port", "1-1"});
  Start(settings);
  std::jthread otherRunner([&](std::stop_token stop) {
    otherStation.Run(stop, SystemPrinterLister(otherSimulator->LinkSettings()));
  });
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  ASSERT_TRUE(otherEvents.WaitFor(LineEventKind::Configured));
  otherRunner.request_stop();
  otherRunner.join();
  const std::string here = events_.Of(LineEventKind::Configured).front().Serial;
  const std::string there = otherEvents.Of(LineEventKind::Configured).front().Serial;
  EXPECT_NE(here, there);
  EXPECT_EQ(std::set<std::string>({here, there}),
            std::set<std::string>({"E823050001", "E823050002"}));
}

// A station whose log has runs but whose records file is new: the file learns the log before
// its first claim, so the log's serial is never sent again.
TEST_F(LineStationTest, ANewRecordsFileLearnsTheStationsLogFirst) {
  LineSettings settings = Settings();
  std::ofstream(settings.LogPath, std::ios::binary)
      << "[2023-05-30 08:00:00](0001) pt=K20,sn=E823050001,sl=0x1,dl=Chinese,cpt=1,cct=1\r\n";
  const std::string location = (folder_.path() / records::DefaultLocation).string();
  settings.OpenRecords = LineRecords(location, settings.LogPath, settings.Station);
  Plug("a", "PRN-A", "1-1");
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(SerialsSentTo("a"), std::vector<std::string>({"E823050002"}));
  // Made by the station's first open: said once, with the file's full path.
  const std::vector<LineEvent> made = events_.Of(LineEventKind::RecordsCreated);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made.front().Path, records::ShownLocation(location));
  EXPECT_EQ(made.front().Slot, 0);
}

// A records file that another station made holds no run of this one: it learns this
// station's log before the first claim, as a new file does, and is not said to be made.
TEST_F(LineStationTest, AnExistingRecordsFileWithoutRunsOfTheStationLearnsItsLogFirst) {
  LineSettings settings = Settings();
  const std::string logged =
      "[2023-05-30 08:00:00](0001) pt=K20,sn=E823050001,sl=0x1,dl=Chinese,cpt=1,cct=1\r\n";
  std::ofstream(settings.LogPath, std::ios::binary) << logged;
  const std::string location = (folder_.path() / records::DefaultLocation).string();
  {
    std::string error;
    auto records = records::OpenRecords(location, error);
    ASSERT_TRUE(records) << error;
    records::RunRecord other;
    other.Station = "line-2";
    other.Time = "2023-05-30 07:00:00";
    other.Outcome = "success";
    other.Serial = "F823050105";  // another batch: its counter is not this one's
    ASSERT_EQ(records->AddLoggedRuns({other}), std::optional<int>(1)) << records->LastError();
  }
  settings.OpenRecords = LineRecords(location, settings.LogPath, settings.Station);
  Plug("a", "PRN-A", "1-1");
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(SerialsSentTo("a"), std::vector<std::string>({"E823050002"}));
  EXPECT_TRUE(events_.Of(LineEventKind::RecordsCreated).empty());

  // A second start finds the station's runs there: the log's run is not learned twice.
  Unplug("a");
  LineSettings again = Settings();
  again.OpenRecords = LineRecords(location, again.LogPath, again.Station);
  Start(again);
  std::this_thread::sleep_for(300ms);
  Stop();
  std::string error;
  auto records = records::OpenRecords(location, error);
  ASSERT_TRUE(records) << error;
  int learned = 0;
  records::RecordFilter serial;
  serial.Serial = "E823050001";
  ASSERT_TRUE(records->ForEachRecord(serial, [&](const records::RecordRow& row) {
    learned += row.Run.Station == "line-1" ? 1 : 0;
    return true;
  }));
  EXPECT_EQ(learned, 1);
}

// Records that cannot be reached: the line says so and configures nothing until they are
// back, then goes on with the printer that waited.
TEST_F(LineStationTest, UnreachableRecordsPauseTheLineUntilTheyAreBack) {
  const fs::path folder = folder_.path() / "records-folder";
  const std::string location = (folder / records::DefaultLocation).string();
  LineSettings settings = Settings();
  settings.OpenRecords = [location](std::string& error) {
    return records::OpenRecords(location, error);
  };
  Plug("a", "PRN-A", "1-1");
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Paused));
  EXPECT_THAT(events_.Of(LineEventKind::Paused).front().Message, HasSubstr(location));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(SerialsSentTo("a").empty());
  EXPECT_TRUE(events_.Of(LineEventKind::Configured).empty());

  fs::create_directory(folder);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Resumed));
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  EXPECT_EQ(SerialsSentTo("a"), std::vector<std::string>({"E823050001"}));
}

// Unplugged while its run waits for the reply: that run fails as any run does, alone.
TEST_F(LineStationTest, APrinterThatLeavesDuringItsRunFailsThatRun) {
  Plug("slow", "PRN-S", "1-1", {"--late-frame", "1", "--late-ms", "1500"});
  Plug("quick", "PRN-Q", "1-2");
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configuring, 2));
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  Unplug("slow");
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Failed));
  const LineEvent failed = events_.Of(LineEventKind::Failed).front();
  EXPECT_EQ(failed.Port, "1-1");
  EXPECT_EQ(failed.Message, "设备命令返回失败");
  EXPECT_EQ(events_.Of(LineEventKind::Configured).front().Port, "1-2");
}

TEST_F(LineStationTest, SettingsThatCannotConfigureAnythingAreRefused) {
  LineSettings settings = Settings();
  settings.Form.SerialText = u"E82305";
  EXPECT_EQ(LineStation(settings, events_, clock_).SettingsError(), u"序列号长度错误，请重新输入");
  settings = Settings();
  settings.Slots = {{1, "1-1"}, {2, "1-1"}};
  EXPECT_THAT(ToUtf8(LineStation(settings, events_, clock_).SettingsError()), HasSubstr("1-1"));
}

}  // namespace
}  // namespace tavrin
