// bench_channel: the same bytes written through DeviceChannel in FileChunkSize requests and
// through a plain blocking write loop on the same device; prints both rates and the ratio
// (channel / plain), which should be at least 0.97.
//
//   bench_channel [--mib N] [--rounds R] [--device PATH]
//
// Without --device it starts the printer simulator and writes to its terminal.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "device/acl_frame.h"
#include "device/device_channel.h"
#include "device/device_link.h"
#include "support/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Printable bytes only, so that the simulator finds no frame in them.
std::vector<std::uint8_t> Payload(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(0x20 + i % 95);
  return data;
}

// Seconds taken, or a negative value when the device took less than all of it. The writes
// end without a reply, which marks the printer; a key of each round's own keeps the next
// round's open from waiting for a late reply that never comes.
double ThroughChannel(const std::u16string& path, const std::vector<std::uint8_t>& data,
                      int round) {
  const std::string key = "bench_channel round " + std::to_string(round);
  auto channel = tavrin::DeviceChannel::Open(path, tavrin::DefaultChannelTimeouts(), nullptr,
                                             tavrin::FromUtf8(key));
  if (!channel) return -1;
  const auto started = Clock::now();
  for (std::size_t at = 0; at < data.size(); at += tavrin::FileChunkSize) {
    const std::size_t part = std::min(tavrin::FileChunkSize, data.size() - at);
    if (channel->Write({data.data() + at, part}) != part) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - started).count();
}

double ThroughPlainWrites(const std::string& path, const std::vector<std::uint8_t>& data) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  const auto started = Clock::now();
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t part = std::min(tavrin::FileChunkSize, data.size() - at);
    const ssize_t put = ::write(fd, data.data() + at, part);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ::close(fd);
      return -1;
    }
    at += static_cast<std::size_t>(put);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ::close(fd);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 64;
  int rounds = 3;
  std::string device;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--mib") {
      mib = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (option == "--rounds") {
      rounds = std::atoi(argv[i + 1]);
    } else if (option == "--device") {
      device = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: bench_channel [--mib N] [--rounds R] [--device PATH]\n");
      return 2;
    }
  }
  if (mib == 0 || rounds <= 0) {
    std::fprintf(stderr, "bench_channel: --mib and --rounds take positive numbers\n");
    return 2;
  }

  std::unique_ptr<tavrin::testing::SimulatorProcess> sim;
  if (device.empty()) {
    sim = std::make_unique<tavrin::testing::SimulatorProcess>();
    const tavrin::DeviceLinkSettings settings = sim->LinkSettings();
    auto platform = tavrin::MakeLocatorPlatform(settings);
    device = tavrin::ToUtf8(
        tavrin::LocatePrinter(*platform, settings).value_or(tavrin::Printer{}).DevicePath);
    if (device.empty()) {
      std::fprintf(stderr, "bench_channel: the simulator was not found\n");
      return 1;
    }
  }

  const std::vector<std::uint8_t> data = Payload(mib << 20);
  // Best of the rounds for each, alternating, so that neither gets a warmer machine.
  double channelBest = 1e300;
  double plainBest = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const double channel = ThroughChannel(tavrin::FromUtf8(device), data, round);
    const double plain = ThroughPlainWrites(device, data);
    if (channel < 0 || plain < 0) {
      std::fprintf(stderr, "bench_channel: a write to %s fell short\n", device.c_str());
      return 1;
    }
    channelBest = std::min(channelBest, channel);
    plainBest = std::min(plainBest, plain);
  }
  const double size = static_cast<double>(mib);
  std::printf("device          %s\n", device.c_str());
  std::printf("bytes           %zu MiB in %zu-byte requests, best of %d\n", mib,
              tavrin::FileChunkSize, rounds);
  std::printf("DeviceChannel   %.1f MiB/s\n", size / channelBest);
  std::printf("plain write     %.1f MiB/s\n", size / plainBest);
  std::printf("ratio           %.3f (goal >= 0.97)\n", plainBest / channelBest);
  return 0;
}
