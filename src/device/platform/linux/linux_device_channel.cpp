// The channel on a Linux printer-class node (/dev/usb/lpN) or anything that behaves like
// one, a pseudo-terminal included. A write request is one blocking write(), bounded by a
// signal from a timer of the calling thread (BlockingCallBound): usblp takes at most one
// 8 KiB piece per non-blocking call and keeps one piece in flight, so in steps the bus
// would stand idle between each piece and the next call. Everything else runs non-blocking,
// each wait a poll with the remaining part of its bound. The descriptor is switched only
// when the mode changes, so the writes of a file transfer pay nothing for it. Stale input
// is the shared guard's business (device/guarded_channel.h).

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "core/platform/linux/blocking_call_bound.h"
#include "core/text.h"
#include "device/system_channel.h"

namespace tavrin {

namespace {

using Clock = std::chrono::steady_clock;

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

class LinuxDeviceChannel final : public GuardedChannel {
 public:
  LinuxDeviceChannel(int fd, ChannelTimeouts timeouts, std::u16string printerKey)
      : GuardedChannel(timeouts, std::move(printerKey)),
        fd_(fd),
        statusFlags_(::fcntl(fd, F_GETFL)) {}
  ~LinuxDeviceChannel() override { Close(); }

 private:
  bool IsOpen() const override { return fd_ >= 0; }

  std::size_t WriteOnce(std::span<const std::uint8_t> bytes,
                        std::chrono::milliseconds bound) override {
    {
      const BlockingCallBound timer(bound);
      if (timer.armed() && SetNonBlocking(false)) {
        // One call only: after an interrupted usblp write a piece the count leaves out
        // may still go out, so continuing could send bytes twice.
        const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
        return put > 0 ? static_cast<std::size_t>(put) : 0;
      }
    }
    // Nothing would bound a blocking call.
    return SetNonBlocking(true) ? WriteInSteps(bytes, bound) : 0;
  }

  void Release() override {
    ::close(fd_);
    fd_ = -1;
  }

  // Without a timer: non-blocking calls, each wait a poll with the time left.
  std::size_t WriteInSteps(std::span<const std::uint8_t> bytes, std::chrono::milliseconds bound) {
    const Clock::time_point deadline = Clock::now() + bound;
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

  // One read once data is there, or 0 when `wait` passes first.
  std::size_t TakeWithin(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) override {
    // Non-blocking even after poll: the data may be gone again by the read.
    if (!SetNonBlocking(true)) return 0;
    const Clock::time_point deadline = Clock::now() + wait;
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

  // False when the mode cannot be set; the descriptor then stays as it was.
  bool SetNonBlocking(bool on) {
    if (nonBlocking_ == on) return true;
    if (statusFlags_ < 0) return false;
    const int flags = on ? statusFlags_ | O_NONBLOCK : statusFlags_ & ~O_NONBLOCK;
    if (::fcntl(fd_, F_SETFL, flags) != 0) return false;
    nonBlocking_ = on;
    return true;
  }

  int fd_;
  int statusFlags_;
  bool nonBlocking_ = true;  // as opened
};

}  // namespace

std::unique_ptr<GuardedChannel> OpenSystemChannel(const std::u16string& devicePath,
                                                  ChannelTimeouts timeouts, OpenFailure* failure,
                                                  std::u16string printerKey) {
  const std::string path = ToFileSystemBytes(devicePath);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (failure) {
      // usblp lets one open of its node at a time.
      *failure = error == EBUSY
                     ? OpenFailure{false, PrinterInUse, true}
                     : OpenFailure{error == EACCES || error == EPERM, std::strerror(error)};
    }
    return nullptr;
  }
  // Only a device: a named pipe or a plain file would hand back the tool's own frame as
  // if a printer had answered it.
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
    ::close(fd);
    if (failure) *failure = {false, "not a device"};
    return nullptr;
  }
  // One channel per printer: two programs (or two workers of one) writing frames to the same
  // printer would each read the other's replies. The lock goes with the descriptor.
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    if (failure) {
      *failure = error == EWOULDBLOCK ? OpenFailure{false, PrinterInUse, true}
                                      : OpenFailure{false, std::strerror(error)};
    }
    return nullptr;
  }
  return std::make_unique<LinuxDeviceChannel>(fd, timeouts, std::move(printerKey));
}

}  // namespace tavrin
