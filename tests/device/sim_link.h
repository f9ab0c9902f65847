#pragma once
// The test's way to the simulator: the same road a run takes, locator then channel.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/acl_frame.h"
#include "device/device_channel.h"
#include "device/device_link.h"
#include "support/simulator.h"

namespace tavrin::testing {

inline std::u16string LocateSimulator(const SimulatorProcess& sim) {
  const DeviceLinkSettings settings = sim.LinkSettings();
  const std::unique_ptr<LocatorPlatform> platform = MakeLocatorPlatform(settings);
  return LocatePrinter(*platform, settings).value_or(Printer{}).DevicePath;
}

inline std::unique_ptr<DeviceChannel> OpenSimulator(const SimulatorProcess& sim,
                                                    ChannelTimeouts timeouts) {
  DeviceLinkSettings settings = sim.LinkSettings();
  settings.Timeouts = timeouts;
  const std::unique_ptr<LocatorPlatform> platform = MakeLocatorPlatform(settings);
  return OpenPrinter(*platform, settings).Channel;
}

// $XDG_RUNTIME_DIR set to a folder of the test's own for the object's life, and then put
// back as it was: the stale-reply marks of other processes of this user are kept there.
class ScopedRuntimeFolder {
 public:
  explicit ScopedRuntimeFolder(const std::filesystem::path& folder) {
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    if (before != nullptr) before_ = before;
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  ~ScopedRuntimeFolder() {
    if (before_) {
      ::setenv("XDG_RUNTIME_DIR", before_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  ScopedRuntimeFolder(const ScopedRuntimeFolder&) = delete;
  ScopedRuntimeFolder& operator=(const ScopedRuntimeFolder&) = delete;

 private:
  std::optional<std::string> before_;
};

inline std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The frame number the simulator puts into bytes 8 to 11 of its reply.
inline std::uint32_t ReplyFrameNumber(const DeviceReply& reply) {
  return std::uint32_t(reply[8]) | (std::uint32_t(reply[9]) << 8) |
         (std::uint32_t(reply[10]) << 16) | (std::uint32_t(reply[11]) << 24);
}

// A write to a printer that stops taking bytes after 1000 of them ends at its bound, having
// taken those and not the rest.
inline void ExpectAStalledWriteEndsAtItsBound() {
  using namespace std::chrono_literals;
  SimulatorProcess sim({"--stop-after-bytes", "1000"});
  auto channel = OpenSimulator(sim, {300ms, 300ms});
  ASSERT_NE(channel, nullptr);
  const std::vector<std::uint8_t> data(4 << 20, 0x41);
  const auto started = std::chrono::steady_clock::now();
  const std::size_t taken = channel->Write(data);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the write outlived its bound";
  EXPECT_GE(taken, 1000u);
  EXPECT_LT(taken, data.size());
}

}  // namespace tavrin::testing
