// The Linux watch. On the real system, udev's own events: they come after udev has made the
// node and applied its rules, so the node can be opened when the hint arrives. Where no
// udev daemon runs (a container, an initramfs), the kernel's events: the kernel has made the
// node when it sends one, but no rules have set its owner and mode, so a node this user may
// not open fails its run on its slot, and the printer is tried again when it is plugged
// again. Under a simulator's folder, inotify on the folders the locator reads.

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "device/printer_watch.h"

namespace tavrin {

namespace {

namespace fs = std::filesystem;

// udev's default is small; a hub of printers plugged at once sends many events for each.
constexpr int ReceiveBuffer = 4 * 1024 * 1024;

// Where a udev daemon runs, it has this socket.
constexpr char UdevControl[] = "/run/udev/control";

class EventSource {
 public:
  virtual ~EventSource() = default;
  virtual int Descriptor() const = 0;
  // Takes every event waiting; true when any may mean a change (an overflow included).
  virtual bool Drain() = 0;
};

class UdevSource final : public EventSource {
 public:
  UdevSource(udev* context, udev_monitor* monitor) : udev_(context), monitor_(monitor) {}
  ~UdevSource() override {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }
  int Descriptor() const override { return udev_monitor_get_fd(monitor_); }
  bool Drain() override {
    bool hint = false;
    for (;;) {
      errno = 0;
      udev_device* device = udev_monitor_receive_device(monitor_);
      if (device == nullptr) {
        // ENOBUFS: events were lost; the station's next listing is the full enumeration.
        if (errno == ENOBUFS) hint = true;
        if (errno == EINTR) continue;
        return hint;
      }
      udev_device_unref(device);
      hint = true;
    }
  }

 private:
  udev* udev_;
  udev_monitor* monitor_;
};

std::unique_ptr<EventSource> OpenUdev(bool daemon) {
  udev* context = udev_new();
  if (context == nullptr) return nullptr;
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, daemon ? "udev" : "kernel");
  if (monitor == nullptr) {
    udev_unref(context);
    return nullptr;
  }
  // The printer's node (usbmisc) and the USB device it belongs to, for a device whose
  // interface is not bound to usblp yet.
  udev_monitor_filter_add_match_subsystem_devtype(monitor, "usbmisc", nullptr);
  udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device");
  udev_monitor_set_receive_buffer_size(monitor, ReceiveBuffer);
  if (udev_monitor_enable_receiving(monitor) < 0) {
    udev_monitor_unref(monitor);
    udev_unref(context);
    return nullptr;
  }
  return std::make_unique<UdevSource>(context, monitor);
}

// The folders a listing under a device root reads, and each of their parents up to the
// root, so that a folder made later is seen and then watched itself.
class FolderSource final : public EventSource {
 public:
  explicit FolderSource(fs::path root) : root_(std::move(root)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) AddWatches();
  }
  ~FolderSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Usable() const { return fd_ >= 0; }
  int Descriptor() const override { return fd_; }
  bool Drain() override {
    alignas(inotify_event) std::array<char, 16 * (sizeof(inotify_event) + NAME_MAX + 1)> buffer{};
    bool hint = false;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      hint = true;
    }
    // A folder made or replaced since: watch it too (an existing watch is kept as it is).
    if (hint) AddWatches();
    return hint;
  }

 private:
  void AddWatches() {
    constexpr std::uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_CLOSE_WRITE |
                                     IN_ONLYDIR;
    for (const char* folder : {"", "dev", "dev/usb", "sys", "sys/class", "sys/class/usbmisc",
                               "sys/bus", "sys/bus/usb", "sys/bus/usb/devices"}) {
      const fs::path path = root_ / folder;
      ::inotify_add_watch(fd_, path.c_str(), events);
    }
  }

  fs::path root_;
  int fd_ = -1;
};

class LinuxWatch final : public PrinterWatch {
 public:
  LinuxWatch(std::unique_ptr<EventSource> source, std::string name)
      : source_(std::move(source)), name_(std::move(name)) {
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  ~LinuxWatch() override {
    if (wake_ >= 0) ::close(wake_);
  }

  bool WaitForChange(std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::vector<pollfd> fds;
      if (wake_ >= 0) fds.push_back({wake_, POLLIN, 0});
      fds.push_back({source_->Descriptor(), POLLIN, 0});
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const int wait = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
      const int ready = ::poll(fds.data(), fds.size(), wait);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      if (wake_ >= 0 && (fds[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        while (::read(wake_, &count, sizeof count) < 0 && errno == EINTR) {
        }
        return false;
      }
      if (source_->Drain()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }

  void Wake() override {
    const std::uint64_t one = 1;
    if (wake_ >= 0) {
      while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
      }
    }
  }

  std::string Source() const override { return name_; }

 private:
  std::unique_ptr<EventSource> source_;
  std::string name_;
  int wake_ = -1;
};

}  // namespace

std::unique_ptr<PrinterWatch> MakePrinterWatch(const DeviceLinkSettings& settings) {
  const fs::path root = settings.DeviceRoot.empty() ? fs::path("/") : fs::path(settings.DeviceRoot);
  std::error_code error;
  if (!fs::equivalent(root, "/", error)) {
    auto folders = std::make_unique<FolderSource>(root);
    if (folders->Usable()) return std::make_unique<LinuxWatch>(std::move(folders), "inotify");
    return MakeRescanOnlyWatch();
  }
  const bool daemon = ::access(UdevControl, F_OK) == 0;
  if (auto source = OpenUdev(daemon)) {
    return std::make_unique<LinuxWatch>(std::move(source), daemon ? "udev" : "kernel uevents");
  }
  return MakeRescanOnlyWatch();
}

}  // namespace tavrin
