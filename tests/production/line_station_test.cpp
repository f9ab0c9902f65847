// The line station end to end: printers played by the simulator on real pseudo-terminals,
// found by the real Linux locator, configured by the same production run as the window's;
// which printers are "plugged" is what the test's lister shows the station.

#include "production/line_station.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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

// A printer for the station: a simulator of its own, with the USB serial and port given.
struct Unit {
  std::unique_ptr<SimulatorProcess> Printer;
  LinePrinter Listed;
};

class LineStationTest : public ::testing::Test {
 protected:
  // A simulated printer with USB serial `serial` on `port`; not yet plugged.
  Unit Make(const std::string& serial, const std::string& port,
            std::vector<std::string> faults = {}) {
    std::vector<std::string> args = {"--serial", serial};
    args.insert(args.end(), faults.begin(), faults.end());
    Unit unit{std::make_unique<SimulatorProcess>(args), {}};
    const DeviceLinkSettings link = unit.Printer->LinkSettings();
    const LocatedPrinter found = LocatePrinter(*MakeLocatorPlatform(link), link);
    EXPECT_TRUE(found.Found);
    unit.Listed = {found.InstanceId, found.DevicePath, port};
    return unit;
  }

  void Plug(const Unit& unit) {
    std::lock_guard guard(lock_);
    present_.push_back(unit.Listed);
  }
  void Unplug(const Unit& unit) {
    std::lock_guard guard(lock_);
    std::erase_if(present_,
                  [&](const LinePrinter& p) { return p.DevicePath == unit.Listed.DevicePath; });
  }

  LineSettings Settings() {
    LineSettings settings;
    settings.Form = StartupForm(BatchTime, u"/");
    settings.Form.SerialText = u"E823050001";
    settings.Link = DefaultDeviceLinkSettings();
    settings.Link.Timeouts.Write = 2000ms;
    settings.Link.Timeouts.Read = 2000ms;
    settings.LogPath = folder_.path() / LogFileName;
    settings.Station = "line-1";
    settings.Settle = 50ms;
    settings.Rescan = 100ms;
    return settings;
  }

  void Start(LineSettings settings) {
    station_ = std::make_unique<LineStation>(std::move(settings), events_, clock_);
    ASSERT_EQ(station_->SettingsError(), u"");
    runner_ = std::jthread([this](std::stop_token stop) {
      configured_ = station_->Run(stop, [this] {
        std::lock_guard guard(lock_);
        return present_;
      });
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

  // The serial each text frame a printer received carried.
  static std::vector<std::string> SerialsSentTo(const Unit& unit) {
    std::vector<std::string> serials;
    for (const auto& frame : unit.Printer->TextFrames()) {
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

  TempDir folder_;
  FixedClock clock_{BatchTime};
  EventLog events_;
  std::mutex lock_;
  std::vector<LinePrinter> present_;
  std::unique_ptr<LineStation> station_;
  std::jthread runner_;
  int configured_ = 0;
};

TEST_F(LineStationTest, PrintersPluggedTogetherGetConsecutiveSerialsEachInItsOwnFrame) {
  Unit a = Make("PRN-A", "1-1");
  Unit b = Make("PRN-B", "1-2");
  Plug(a);
  Plug(b);
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured, 2));
  EXPECT_EQ(Stop(), 2);

  const std::vector<std::string> sentA = SerialsSentTo(a);
  const std::vector<std::string> sentB = SerialsSentTo(b);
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
  Unit refusing = Make("PRN-R", "1-1", {"--refuse-frame", "1"});
  Unit good = Make("PRN-G", "1-2");
  Plug(refusing);
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Failed));
  const LineEvent failed = events_.Of(LineEventKind::Failed).front();
  EXPECT_EQ(failed.Slot, 1);
  EXPECT_EQ(failed.Serial, "E823050001");
  EXPECT_EQ(failed.Message, "设备命令执行失败");

  Plug(good);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  EXPECT_EQ(events_.Of(LineEventKind::Configured).front().Serial, "E823050001");
  EXPECT_EQ(Stop(), 1);
  EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(LineStationTest, AReplugIsNotConfiguredAgainButANewPrinterOnThatPortIs) {
  Unit first = Make("PRN-1", "1-1");
  Plug(first);
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  Unplug(first);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Left));
  Plug(first);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Skipped));
  EXPECT_EQ(events_.Of(LineEventKind::Skipped).front().Serial, "E823050001");

  Unplug(first);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Left, 2));
  Unit second = Make("PRN-2", "1-1");
  Plug(second);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured, 2));
  EXPECT_EQ(SerialsSentTo(first), std::vector<std::string>({"E823050001"}));
  EXPECT_EQ(SerialsSentTo(second), std::vector<std::string>({"E823050002"}));
  EXPECT_EQ(Stop(), 2);
}

TEST_F(LineStationTest, APortTheSlotTableDoesNotListIsLeftAlone) {
  LineSettings settings = Settings();
  settings.Slots = {{3, "1-4"}};
  Unit listed = Make("PRN-L", "1-4");
  Unit other = Make("PRN-O", "1-5");
  Plug(listed);
  Plug(other);
  Start(settings);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Excluded));
  EXPECT_EQ(events_.Of(LineEventKind::Configured).front().Slot, 3);
  EXPECT_EQ(events_.Of(LineEventKind::Excluded).front().Port, "1-5");
  EXPECT_TRUE(SerialsSentTo(other).empty());
}

TEST_F(LineStationTest, TwoPrintersWithOneIdentityAreNeitherConfigured) {
  Unit a = Make("TWIN", "1-1");
  Unit b = Make("TWIN", "1-2");
  Plug(a);
  Plug(b);
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Duplicate, 2));
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(SerialsSentTo(a).empty());
  EXPECT_TRUE(SerialsSentTo(b).empty());
}

TEST_F(LineStationTest, ALostReplyKeepsTheSerialForThatPrinterAlone) {
  Unit silent = Make("PRN-S", "1-1", {"--short-reply-frame", "1"});
  Unit other = Make("PRN-O", "1-2");
  Plug(silent);
  Start(Settings());
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Failed));
  EXPECT_EQ(events_.Of(LineEventKind::Failed).front().Message, "设备命令返回失败");
  Plug(other);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured));
  EXPECT_EQ(SerialsSentTo(other), std::vector<std::string>({"E823050002"}));

  // Back on the station, the first printer takes the serial it may hold already.
  Unplug(silent);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Left));
  Plug(silent);
  ASSERT_TRUE(events_.WaitFor(LineEventKind::Configured, 2));
  EXPECT_EQ(SerialsSentTo(silent), std::vector<std::string>({"E823050001", "E823050001"}));
}

TEST_F(LineStationTest, TheStationStopsAfterTheCountItWasGiven) {
  LineSettings settings = Settings();
  settings.ExitAfter = 1;
  Unit a = Make("PRN-A", "1-1");
  Plug(a);
  Start(settings);
  runner_.join();
  EXPECT_EQ(configured_, 1);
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
