/*
 * Runs one printer on its line in a cycle driven by a poll loop: Prepare sends the replies that
 * are due and names the events to wait for, Serve acts on those the poll returned, and MsToNext
 * bounds the wait. Bytes read pass through the frame reader into the firmware, whose answers go to
 * the reply queue and leave in a later Prepare. When the line ends or fails, the printer rests
 * briefly instead of polling it again at once.
 */
#include "played_printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavrin::sim {

namespace {

// Nothing to be done on a line that went away but wait for it to come back.
constexpr auto RestTime = std::chrono::milliseconds(50);

}  // namespace

std::unique_ptr<PlayedPrinter> PlayedPrinter::OnPseudoTerminal(
    const std::filesystem::path& deviceRoot, const UsbIdentity& identity, const NodeRights& rights,
    Playing playing, std::string& error) {
  std::unique_ptr<FakeUsbPrinter> usb = FakeUsbPrinter::Create(deviceRoot, identity, rights, error);
  if (!usb) return nullptr;
  // Fetched before the move below, because the order in which a call's arguments are set up is
  // unspecified.
  const int line = usb->fd();
  return std::unique_ptr<PlayedPrinter>(
      new PlayedPrinter(line, std::move(usb), std::move(playing)));
}

std::unique_ptr<PlayedPrinter> PlayedPrinter::OnNode(const std::string& node, Playing playing,
                                                     std::string& error) {
  const int line = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (line < 0) {
    error = "cannot open " + node + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<PlayedPrinter>(new PlayedPrinter(line, nullptr, std::move(playing)));
}

// The firmware keeps a reference to replies_ and the reader one to firmware_, so the declaration
// order in the class matters.
PlayedPrinter::PlayedPrinter(int line, std::unique_ptr<FakeUsbPrinter> usb, Playing playing)
    : usb_(std::move(usb)),
      line_(line),
      playing_(std::move(playing)),
      firmware_(playing_.StateDir, playing_.FaultsAsked, replies_),
      reader_(firmware_),
      chunk_(std::size_t{64} * 1024) {}

PlayedPrinter::~PlayedPrinter() {
  if (!usb_ && line_ >= 0) ::close(line_);
}

const std::string& PlayedPrinter::nodePath() const {
  static const std::string None;
  return usb_ ? usb_->nodePath() : None;
}

bool PlayedPrinter::Reading() const {
  return playing_.StopAfterBytes < 0 || received_ < playing_.StopAfterBytes;
}

pollfd PlayedPrinter::Prepare() {
  replies_.Release();
  if (replies_.HasOutput() && !replies_.Flush(line_)) {
    PrinterFirmware::Report(std::string("reply not delivered: ") + std::strerror(errno));
    replies_.Clear();
  }
  // poll ignores a negative descriptor, so a resting line cannot wake the loop.
  if (Clock::now() < restUntil_) return {-1, 0, 0};
  pollfd item{line_, 0, 0};
  if (Reading()) item.events |= POLLIN;
  if (replies_.HasOutput()) item.events |= POLLOUT;
  return item;
}

void PlayedPrinter::Serve(short events) {
  // poll reports these two even when no events were asked for; without the rest, a printer past
  // its byte bound would spin on a dead line.
  if (!Reading() && (events & (POLLERR | POLLHUP)) != 0) Rest();
  if (Reading() && (events & (POLLIN | POLLERR | POLLHUP)) != 0) Take();
}

int PlayedPrinter::MsToNext() const {
  int next = replies_.MsToNext();
  // Rounded up: 0.4 ms left gives 1, where 0 would make the poll return at once until the rest is
  // over.
  const auto rest = std::chrono::ceil<std::chrono::milliseconds>(restUntil_ - Clock::now());
  if (rest.count() > 0 && (next < 0 || rest.count() < next)) next = static_cast<int>(rest.count());
  return next;
}

void PlayedPrinter::Rest() { restUntil_ = Clock::now() + RestTime; }

void PlayedPrinter::Take() {
  std::size_t want = chunk_.size();
  if (playing_.StopAfterBytes >= 0) {
    // With a bound of 100000 and 65536 received, at most 34464 are read. Serve calls only while
    // Reading() holds, so this is above zero and a result of 0 means the line ended.
    want =
        std::min<std::size_t>(want, static_cast<std::size_t>(playing_.StopAfterBytes - received_));
  }
  const ssize_t got = ::read(line_, chunk_.data(), want);
  if (got > 0) {
    received_ += got;
    // A host that gave up on a frame waits for the line to settle before its next one.
    const Clock::time_point now = Clock::now();
    // The pause is measured when the next bytes arrive, and the old frame must be cut before Feed,
    // or they would count as its body.
    if (reader_.InFrame() && now - lastByte_ >= playing_.FrameIdle) reader_.Abandon();
    lastByte_ = now;
    reader_.Feed({chunk_.data(), static_cast<std::size_t>(got)});
  } else if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    return;
  } else {
    // The host side went away (gadget unplugged): what was in progress is cut, and the
    // printer waits until the line comes back.
    reader_.Reset();
    // Answers meant for the host that left must not reach the one that comes next.
    replies_.Clear();
    Rest();
  }
}

}  // namespace tavrin::sim
