// The channel on a Linux printer-class node (/dev/usb/lpN) or anything that behaves like
// one, a pseudo-terminal included. The descriptor is non-blocking so that every wait is a
// poll with the remaining part of its bound.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/text.h"
#include "device/device_channel.h"

namespace tavrin {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes taken from the reader's queue at Open at most, so that a device that keeps sending
// cannot hold Open up.
constexpr std::size_t kMaxStaleBytes = 1 << 20;
// How long after Open late bytes are still taken for stale ones.
constexpr std::chrono::milliseconds kStaleSettle{50};

// Milliseconds left until `deadline`, rounded up so that a wait never ends early.
int RemainingMs(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

// Waits until `events` is ready on fd or the deadline passes; false at the deadline or on
// a failed poll. An interrupted poll is resumed with the time left.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd item{fd, events, 0};
    const int ready = ::poll(&item, 1, RemainingMs(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

class LinuxDeviceChannel final : public DeviceChannel {
 public:
  LinuxDeviceChannel(int fd, ChannelTimeouts timeouts) : fd_(fd), timeouts_(timeouts) {}
  ~LinuxDeviceChannel() override { Close(); }

  // A reply that arrived after an earlier run gave up waiting would otherwise be taken for
  // the answer to this run's first frame. usblp only starts fetching what the printer holds
  // when the node is opened, so what comes in within a short settling time counts as well.
  void DiscardStaleInput() {
    const Clock::time_point settled = Clock::now() + kStaleSettle;
    std::uint8_t scratch[4096];
    std::size_t taken = 0;
    while (taken < kMaxStaleBytes) {
      const ssize_t got = ::read(fd_, scratch, sizeof scratch);
      if (got > 0) {
        taken += static_cast<std::size_t>(got);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Clock::now() < settled &&
          WaitFor(fd_, POLLIN, settled)) {
        continue;
      }
      return;  // settled, end of input, or an error that the next request meets
    }
  }

  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    if (fd_ < 0) return 0;
    const Clock::time_point deadline = Clock::now() + timeouts_.write;
    std::size_t taken = 0;
    while (taken < bytes.size()) {
      const ssize_t put = ::write(fd_, bytes.data() + taken, bytes.size() - taken);
      if (put > 0) {
        taken += static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // poll reports an error state at once, so the deadline is checked here as well.
        if (Clock::now() >= deadline || !WaitFor(fd_, POLLOUT, deadline)) break;
        continue;
      }
      break;  // an error (the device went away) or a write that takes nothing
    }
    return taken;
  }

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    if (fd_ < 0 || buffer.empty()) return 0;
    const Clock::time_point deadline = Clock::now() + timeouts_.read;
    for (;;) {
      if (!WaitFor(fd_, POLLIN, deadline)) return 0;
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got > 0) return static_cast<std::size_t>(got);
      if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (RemainingMs(deadline) == 0) return 0;
        continue;  // nothing was there after all: wait on with the time left
      }
      return 0;
    }
  }

  void Close() override {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
  ChannelTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<DeviceChannel> DeviceChannel::Open(const std::u16string& devicePath,
                                                   ChannelTimeouts timeouts) {
  // A path with a zero code unit in it would open a shorter path.
  if (devicePath.empty() || devicePath.find(u'\0') != std::u16string::npos) return nullptr;
  const std::string path = ToUtf8(devicePath);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  auto channel = std::make_unique<LinuxDeviceChannel>(fd, timeouts);
  channel->DiscardStaleInput();
  return channel;
}

}  // namespace tavrin
