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
    while (!scheduled_.empty() && scheduled_.front().Due <= Clock::now()) {
      ready_.insert(ready_.end(), scheduled_.front().Bytes.begin(), scheduled_.front().Bytes.end());
      scheduled_.pop_front();
    }
  }

  int MsToNext() const {
    if (scheduled_.empty()) return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(scheduled_.front().Due - Clock::now());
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
    Clock::time_point Due;
    std::vector<std::uint8_t> Bytes;
  };
  std::vector<std::uint8_t> ready_;
  std::deque<Scheduled> scheduled_;
};

struct Options {
  std::string DeviceRoot;
  std::string Gadget;
  std::string StateDir = "tavrin-printer-state";
  std::string VendorId = Narrow(tavrin::build::VendorIdText);
  std::string ProductId = Narrow(tavrin::build::ProductIdText);
  std::string Serial;
  std::uint32_t Port = 0;
  bool ExitOnStdinEof = false;
  bool NoSerial = false;
  std::vector<std::uint32_t> Refuse, ShortReply, SplitReply, Silent, Late;
  std::size_t ShortReplyBytes = 8;
  int LateMs = 1000;
  int FrameIdleMs = 400;
  long long StopAfterBytes = -1;
};

}  // namespace

// An unexpected exception may end the simulator: the test that runs it then fails.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  Options o;
  CLI::App app{"Plays a Tavrin printer on a pseudo-terminal or a USB printer gadget."};
  auto* root = app.add_option("--device-root", o.DeviceRoot,
                              "Folder under which sys/ and dev/ entries of a USB printer are made");
  auto* gadget = app.add_option("--gadget", o.Gadget,
                                "Play the printer on this existing node (e.g. /dev/g_printer0)");
  root->excludes(gadget);
  app.add_option("--state-dir", o.StateDir, "Folder for what the printer received")
      ->capture_default_str();
  app.add_option("--vid", o.VendorId, "USB vendor identifier")->capture_default_str();
  app.add_option("--pid", o.ProductId, "USB product identifier")->capture_default_str();
  auto* serialOption =
      app.add_option("--serial", o.Serial, "USB serial number (default SIM<port>)");
  app.add_flag("--no-serial", o.NoSerial, "Report no USB serial number (as many printers do)")
      ->excludes(serialOption);
  app.add_option("--port", o.Port, "Port number N of /dev/usb/lpN")->capture_default_str();
  app.add_flag("--exit-on-stdin-eof", o.ExitOnStdinEof, "Stop when standard input closes");
  app.add_option("--refuse-frame", o.Refuse, "Answer frame K with Status 0");
  app.add_option("--short-reply-frame", o.ShortReply, "Answer frame K with too few bytes");
  app.add_option("--short-reply-bytes", o.ShortReplyBytes, "Bytes of a short reply (0 to 15)")
      ->capture_default_str();
  app.add_option("--split-reply-frame", o.SplitReply, "Answer frame K in two pieces of 8 bytes");
  app.add_option("--silent-frame", o.Silent, "Never answer frame K");
  app.add_option("--late-frame", o.Late, "Answer frame K late");
  app.add_option("--late-ms", o.LateMs, "Delay of a late answer in milliseconds")
      ->capture_default_str();
  app.add_option("--stop-after-bytes", o.StopAfterBytes, "Stop reading after N bytes");
  app.add_option("--frame-idle-ms", o.FrameIdleMs,
                 "A frame in progress is abandoned when the line is idle this long")
      ->capture_default_str();
  tavrin::tools::AddVersionFlag(app, "tavrin-printer-sim");
  if (const std::optional<int> done = tavrin::tools::ParseCommandLine(app, argc, argv))
    return *done;

  if (o.DeviceRoot.empty() && o.Gadget.empty()) {
    std::fprintf(stderr, "tavrin-printer-sim: give --device-root DIR or --gadget NODE\n");
    return 2;
  }
  if (!IsHexId(o.VendorId) || !IsHexId(o.ProductId)) {
    std::fprintf(stderr, "tavrin-printer-sim: --vid and --pid take four hexadecimal digits\n");
    return 2;
  }
  if (o.Serial.empty() && !o.NoSerial) o.Serial = "SIM" + std::to_string(o.Port);

  std::error_code error;
  fs::create_directories(fs::path(o.StateDir) / "fs", error);
  if (error) {
    PrinterFirmware::Report("cannot create " + o.StateDir + ": " + error.message());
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
  if (!o.Gadget.empty()) {
    line = ::open(o.Gadget.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (line < 0) {
      PrinterFirmware::Report("cannot open " + o.Gadget + ": " + std::strerror(errno));
      return 1;
    }
  } else {
    std::string message;
    usb = tavrin::sim::FakeUsbPrinter::Create(o.DeviceRoot,
                                              {o.VendorId, o.ProductId, o.Serial, o.Port}, message);
    if (!usb) {
      PrinterFirmware::Report(message);
      return 1;
    }
    line = usb->fd();
  }

  tavrin::sim::Faults faults;
  faults.Refuse.insert(o.Refuse.begin(), o.Refuse.end());
  faults.ShortReply.insert(o.ShortReply.begin(), o.ShortReply.end());
  faults.SplitReply.insert(o.SplitReply.begin(), o.SplitReply.end());
  faults.Silent.insert(o.Silent.begin(), o.Silent.end());
  faults.Late.insert(o.Late.begin(), o.Late.end());
  faults.ShortReplyBytes = o.ShortReplyBytes;
  faults.LateDelay = std::chrono::milliseconds(o.LateMs);
  ReplyQueue replies;
  PrinterFirmware firmware(o.StateDir, faults, replies);
  tavrin::sim::FrameReader reader(firmware);

  std::printf("ready\n");
  std::fflush(stdout);

  std::vector<std::uint8_t> chunk(std::size_t{64} * 1024);
  long long received = 0;
  Clock::time_point lastByte = Clock::now();
  bool running = true;
  while (running) {
    replies.Release();
    if (replies.HasOutput() && !replies.Flush(line)) {
      PrinterFirmware::Report(std::string("reply not delivered: ") + std::strerror(errno));
      replies.Clear();
    }
    const bool reading = o.StopAfterBytes < 0 || received < o.StopAfterBytes;
    pollfd items[3] = {{line, 0, 0}, {signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (reading) items[0].events |= POLLIN;
    if (replies.HasOutput()) items[0].events |= POLLOUT;
    const nfds_t count = o.ExitOnStdinEof ? 3 : 2;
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
      if (o.StopAfterBytes >= 0) {
        want = std::min<std::size_t>(want, static_cast<std::size_t>(o.StopAfterBytes - received));
      }
      const ssize_t got = ::read(line, chunk.data(), want);
      if (got > 0) {
        received += got;
        // A host that gave up on a frame waits for the line to settle before its next one.
        const Clock::time_point now = Clock::now();
        if (reader.InFrame() && now - lastByte >= std::chrono::milliseconds(o.FrameIdleMs)) {
          reader.Abandon();
        }
        lastByte = now;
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
