// The line station on Windows: two printers the system records on two ports, found by the
// real listing, each configured once on a worker of its own through the real channel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/configuration_form.h"
#include "device/printer_watch.h"
#include "device_records.h"
#include "pipe_printer.h"
#include "production/configuration_frame.h"
#include "production/line_station.h"
#include "production/production_log.h"
#include "recorded_printer.h"
#include "support/read_file.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

constexpr LocalTime BatchTime{2023, 5, 30, 9, 15, 2};

class Events final : public LineView {
 public:
  void Show(const LineEvent& event) override {
    std::lock_guard guard(lock_);
    if (event.Kind == LineEventKind::Configured)
      configured_.insert(event.Port + " " + event.Serial);
  }
  std::set<std::string> Configured() {
    std::lock_guard guard(lock_);
    return configured_;
  }

 private:
  std::mutex lock_;
  std::set<std::string> configured_;
};

class WindowsLineStation : public wintest::RecordedPrinterTest {
 protected:
  WindowsLineStation() : RecordedPrinterTest(u"7A06") {}

  // The frame the station's form sends with `serial`, as the printer must take it whole.
  static std::size_t FrameLength(const ConfigurationForm& form, const std::u16string& serial) {
    return BuildConfigurationFrame(form, serial, u"2023-05-30 09:15:02").Frame.Size;
  }
};

TEST_F(WindowsLineStation, TwoRecordedPrintersAreEachConfiguredOnce) {
  LineSettings settings;
  settings.Form = StartupForm(BatchTime, u"D:\\");
  settings.Form.SerialText = u"E823050001";
  settings.Link = link_;
  settings.LogPath = folder_ / LogFileName;
  settings.Station = "line-w";
  settings.Settle = 50ms;
  settings.Rescan = 200ms;
  settings.ExitAfter = 2;

  const std::size_t length = FrameLength(settings.Form, u"E823050001");
  wintest::PipePrinter first({{}, length, wintest::Reply(1, 0x01)});
  wintest::PipePrinter second({{}, length, wintest::Reply(1, 0x02)});
  ASSERT_TRUE(first.Ready() && second.Ready());
  int port = 31;
  for (const auto& [printer, serial, location] :
       {std::tuple{&first, L"LINE-W1", L"Port_#0001.Hub_#0006"},
        std::tuple{&second, L"LINE-W2", L"Port_#0002.Hub_#0006"}}) {
    const std::u16string pipe = printer->Path();
    ASSERT_TRUE(wintest::Plant({std::wstring(L"USB\\VID_1209&PID_7A06\\") + serial,
                                std::wstring(pipe.begin(), pipe.end()), true,
                                static_cast<DWORD>(port++), true, location}));
  }

  // What this system's watch is: the configuration manager's notifications where it has
  // them. Wine sends none for recorded printers, so the station finds them by its listing.
  const std::string source = MakePrinterWatch(link_)->Source();
  RecordProperty("watch", source);
  std::printf("printer watch: %s\n", source.c_str());

  Events events;
  const SystemClock clock;
  LineStation station(settings, events, clock);
  ASSERT_EQ(station.SettingsError(), u"");
  std::jthread run([&](std::stop_token stop) { station.Run(stop, SystemPrinterLister(link_)); });
  run.join();

  const std::set<std::string> configured = events.Configured();
  ASSERT_EQ(configured.size(), 2u);
  std::set<std::string> serials;
  for (const std::string& entry : configured) serials.insert(entry.substr(entry.find(' ') + 1));
  EXPECT_EQ(serials, std::set<std::string>({"E823050001", "E823050002"}));
  EXPECT_EQ(first.Received().size(), length);
  EXPECT_EQ(second.Received().size(), length);
  const std::string log = testing::ReadFile(folder_ / LogFileName);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

}  // namespace
}  // namespace tavrin
