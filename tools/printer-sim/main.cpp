// tavrin-printer-sim: plays the printer's firmware on a pseudo-terminal that looks like a
// USB printer to the Linux back end, or on the gadget side of a real USB link.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "device/build_settings.h"
#include "fake_usb_printer.h"
#include "frame_reader.h"
#include "printer_firmware.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tavrin::sim::PrinterFirmware;

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

bool IsHexId(const std::string& text) {
  return text.size() == 4 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// Replies wait here until their time has come and the line takes them.
class ReplyQueue final : public tavrin::sim::ReplyPort {
 public:
  void Send(std::vector<std::uint8_t> bytes, std::chrono::milliseconds delay) override {
    if (delay.count() <= 0 && scheduled_.empty()) {
      ready_.insert(ready_.end(), bytes.begin(), bytes.end());
    } else {
      scheduled_.push_back({Clock::now() + delay, std::move(bytes)});
    }
  }

  // Moves replies whose time has come to the output, in the order they were sent.
  void Release() {
    while (!scheduled_.empty() && scheduled_.front().due <= Clock::now()) {
      ready_.insert(ready_.end(), scheduled_.front().bytes.begin(), scheduled_.front().bytes.end());
      scheduled_.pop_front();
    }
  }

  int MsToNext() const {
    if (scheduled_.empty()) return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(scheduled_.front().due - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
  }

  bool HasOutput() const { return !ready_.empty(); }

  // Writes what the line takes now; false on a write error other than a full line.
  bool Flush(int fd) {
    while (!ready_.empty()) {
      const ssize_t put = ::write(fd, ready_.data(), ready_.size());
      if (put > 0) {
        ready_.erase(ready_.begin(), ready_.begin() + put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else {
        return put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      }
    }
    return true;
  }

  void Clear() {
    ready_.clear();
    scheduled_.clear();
  }

 private:
  struct Scheduled {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> ready_;
  std::deque<Scheduled> scheduled_;
};

struct Options {
  std::string deviceRoot;
  std::string gadget;
  std::string stateDir = "tavrin-printer-state";
  std::string vendorId = Narrow(tavrin::build::kVendorIdText);
  std::string productId = Narrow(tavrin::build::kProductIdText);
  std::string serial;
  std::uint32_t port = 0;
  bool exitOnStdinEof = false;
  std::vector<std::uint32_t> refuse, shortReply, splitReply, silent, late;
  std::size_t shortReplyBytes = 8;
  int lateMs = 1000;
  long long stopAfterBytes = -1;
};

}  // namespace

// An unexpected exception may end the simulator: the test that runs it then fails.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  Options o;
  CLI::App app{"Plays a Tavrin printer on a pseudo-terminal or a USB printer gadget."};
  auto* root = app.add_option("--device-root", o.deviceRoot,
                              "Folder under which sys/ and dev/ entries of a USB printer are made");
  auto* gadget = app.add_option("--gadget", o.gadget,
                                "Play the printer on this existing node (e.g. /dev/g_printer0)");
  root->excludes(gadget);
  app.add_option("--state-dir", o.stateDir, "Folder for what the printer received")
      ->capture_default_str();
  app.add_option("--vid", o.vendorId, "USB vendor identifier")->capture_default_str();
  app.add_option("--pid", o.productId, "USB product identifier")->capture_default_str();
  app.add_option("--serial", o.serial, "USB serial number (default SIM<port>)");
  app.add_option("--port", o.port, "Port number N of /dev/usb/lpN")->capture_default_str();
  app.add_flag("--exit-on-stdin-eof", o.exitOnStdinEof, "Stop when standard input closes");
  app.add_option("--refuse-frame", o.refuse, "Answer frame K with Status 0");
  app.add_option("--short-reply-frame", o.shortReply, "Answer frame K with too few bytes");
  app.add_option("--short-reply-bytes", o.shortReplyBytes, "Bytes of a short reply (0 to 15)")
      ->capture_default_str();
  app.add_option("--split-reply-frame", o.splitReply, "Answer frame K in two pieces of 8 bytes");
  app.add_option("--silent-frame", o.silent, "Never answer frame K");
  app.add_option("--late-frame", o.late, "Answer frame K late");
  app.add_option("--late-ms", o.lateMs, "Delay of a late answer in milliseconds")
      ->capture_default_str();
  app.add_option("--stop-after-bytes", o.stopAfterBytes, "Stop reading after N bytes");
  tavrin::tools::AddVersionFlag(app, "tavrin-printer-sim");
  if (const std::optional<int> done = tavrin::tools::ParseCommandLine(app, argc, argv))
    return *done;

  if (o.deviceRoot.empty() && o.gadget.empty()) {
    std::fprintf(stderr, "tavrin-printer-sim: give --device-root DIR or --gadget NODE\n");
    return 2;
  }
  if (!IsHexId(o.vendorId) || !IsHexId(o.productId)) {
    std::fprintf(stderr, "tavrin-printer-sim: --vid and --pid take four hexadecimal digits\n");
    return 2;
  }
  if (o.serial.empty()) o.serial = "SIM" + std::to_string(o.port);

  std::error_code error;
  fs::create_directories(fs::path(o.stateDir) / "fs", error);
  if (error) {
    PrinterFirmware::Report("cannot create " + o.stateDir + ": " + error.message());
    return 1;
  }

  // SIGTERM and SIGINT arrive through a descriptor, so the loop removes its entries first.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<tavrin::sim::FakeUsbPrinter> usb;
  int line = -1;
  if (!o.gadget.empty()) {
    line = ::open(o.gadget.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (line < 0) {
      PrinterFirmware::Report("cannot open " + o.gadget + ": " + std::strerror(errno));
      return 1;
    }
  } else {
    std::string message;
    usb = tavrin::sim::FakeUsbPrinter::Create(o.deviceRoot,
                                              {o.vendorId, o.productId, o.serial, o.port}, message);
    if (!usb) {
      PrinterFirmware::Report(message);
      return 1;
    }
    line = usb->fd();
  }

  tavrin::sim::Faults faults;
  faults.refuse.insert(o.refuse.begin(), o.refuse.end());
  faults.shortReply.insert(o.shortReply.begin(), o.shortReply.end());
  faults.splitReply.insert(o.splitReply.begin(), o.splitReply.end());
  faults.silent.insert(o.silent.begin(), o.silent.end());
  faults.late.insert(o.late.begin(), o.late.end());
  faults.shortReplyBytes = o.shortReplyBytes;
  faults.lateDelay = std::chrono::milliseconds(o.lateMs);
  ReplyQueue replies;
  PrinterFirmware firmware(o.stateDir, faults, replies);
  tavrin::sim::FrameReader reader(firmware);

  std::printf("ready\n");
  std::fflush(stdout);

  std::vector<std::uint8_t> chunk(std::size_t{64} * 1024);
  long long received = 0;
  bool running = true;
  while (running) {
    replies.Release();
    if (replies.HasOutput() && !replies.Flush(line)) {
      PrinterFirmware::Report(std::string("reply not delivered: ") + std::strerror(errno));
      replies.Clear();
    }
    const bool reading = o.stopAfterBytes < 0 || received < o.stopAfterBytes;
    pollfd items[3] = {{line, 0, 0}, {signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (reading) items[0].events |= POLLIN;
    if (replies.HasOutput()) items[0].events |= POLLOUT;
    const nfds_t count = o.exitOnStdinEof ? 3 : 2;
    const int ready = ::poll(items, count, replies.MsToNext());
    if (ready < 0) {
      if (errno == EINTR) continue;
      PrinterFirmware::Report(std::string("poll: ") + std::strerror(errno));
      break;
    }
    if (items[1].revents != 0) break;
    if (count == 3 && items[2].revents != 0) {
      char ignored[256];
      const ssize_t got = ::read(STDIN_FILENO, ignored, sizeof ignored);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
    if (!reading && (items[0].revents & (POLLERR | POLLHUP)) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing to do but wait
    }
    if (reading && (items[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      std::size_t want = chunk.size();
      if (o.stopAfterBytes >= 0) {
        want = std::min<std::size_t>(want, static_cast<std::size_t>(o.stopAfterBytes - received));
      }
      const ssize_t got = ::read(line, chunk.data(), want);
      if (got > 0) {
        received += got;
        reader.Feed({chunk.data(), static_cast<std::size_t>(got)});
      } else if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        continue;
      } else {
        // The host side went away (gadget unplugged): what was in progress is cut, and the
        // printer waits until the line comes back.
        reader.Reset();
        replies.Clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  if (line >= 0 && !usb) ::close(line);
  return 0;
}
