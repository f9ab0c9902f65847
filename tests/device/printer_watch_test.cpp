// The printer watch under a device root: entries that appear or go under the folders the
// locator reads wake a waiting station, and Wake ends a wait at once.

#include "device/printer_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/simulator.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough that a wait which ends by its bound is told apart from one a hint ended.
constexpr auto Bound = 20s;

class PrinterWatchTest : public ::testing::Test {
 public:
  std::unique_ptr<PrinterWatch> Watch() {
    DeviceLinkSettings settings = DefaultDeviceLinkSettings();
    settings.DeviceRoot = root_.string();
    return MakePrinterWatch(settings);
  }

  // Waits on `watch` while `change` runs on another thread shortly after the wait began.
  // True when the wait ended with a hint before its bound.
  static bool HintedBy(PrinterWatch& watch, const std::function<void()>& change) {
    std::thread changer([&] {
      std::this_thread::sleep_for(50ms);
      change();
    });
    const auto started = Clock::now();
    const bool hinted = watch.WaitForChange(Bound);
    const bool early = Clock::now() - started < Bound / 2;
    changer.join();
    return hinted && early;
  }

  testing::TempDir folder_;
  const fs::path root_ = folder_.path();
};

TEST_F(PrinterWatchTest, UnderADeviceRootTheFoldersAreWatched) {
  EXPECT_EQ(Watch()->Source(), "inotify");
}

TEST_F(PrinterWatchTest, ANodeThatAppearsOrGoesWakesTheWait) {
  fs::create_directories(root_ / "dev/usb");
  auto watch = Watch();
  EXPECT_TRUE(HintedBy(*watch, [&] { fs::create_symlink("/dev/null", root_ / "dev/usb/lp3"); }));
  EXPECT_TRUE(HintedBy(*watch, [&] { fs::remove(root_ / "dev/usb/lp3"); }));
}

TEST_F(PrinterWatchTest, FoldersMadeAfterTheWatchBeganAreWatchedToo) {
  // The simulator makes sys/ and dev/ only when its first printer is plugged.
  auto watch = Watch();
  EXPECT_TRUE(HintedBy(*watch, [&] { fs::create_directories(root_ / "sys/class/usbmisc"); }));
  // Drain what the folders' own making left, then a printer's entry in the new folder.
  while (watch->WaitForChange(200ms)) {
  }
  EXPECT_TRUE(HintedBy(*watch, [&] {
    fs::create_symlink("../../bus/usb/devices/1-1/1-1:1.0/usbmisc/lp0",
                       root_ / "sys/class/usbmisc/lp0");
  }));
}

TEST_F(PrinterWatchTest, AChangeWhileNobodyWaitedIsKeptForTheNextWait) {
  fs::create_directories(root_ / "dev/usb");
  auto watch = Watch();
  fs::create_symlink("/dev/null", root_ / "dev/usb/lp1");
  const auto started = Clock::now();
  EXPECT_TRUE(watch->WaitForChange(Bound));
  EXPECT_LT(Clock::now() - started, Bound / 2);
}

TEST_F(PrinterWatchTest, WithoutChangesTheWaitEndsAtItsBound) {
  auto watch = Watch();
  EXPECT_FALSE(watch->WaitForChange(100ms));
}

TEST_F(PrinterWatchTest, WakeEndsAWaitInProgressWithoutAHint) {
  auto watch = Watch();
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    watch->Wake();
  });
  const auto started = Clock::now();
  EXPECT_FALSE(watch->WaitForChange(Bound));
  EXPECT_LT(Clock::now() - started, Bound / 2);
  waker.join();
}

TEST(PrinterWatch, APrinterThatTheSimulatorPlugsOrUnplugsWakesTheWait) {
  auto simulator = testing::SimulatorProcess::WithControl();
  DeviceLinkSettings settings = simulator->LinkSettings();
  auto watch = MakePrinterWatch(settings);
  while (watch->WaitForChange(200ms)) {
  }
  EXPECT_TRUE(PrinterWatchTest::HintedBy(*watch, [&] { simulator->Plug("a"); }));
  while (watch->WaitForChange(200ms)) {
  }
  EXPECT_TRUE(PrinterWatchTest::HintedBy(*watch, [&] { simulator->Unplug("a"); }));
}

}  // namespace
}  // namespace tavrin
