#include "pipe_printer.h"

#include <array>
#include <atomic>

#include "device/acl_frame.h"

namespace tavrin::wintest {
namespace {

std::wstring UniquePipeName() {
  static std::atomic<int> counter{0};
  return L"\\\\.\\pipe\\tavrin-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++);
}

}  // namespace

Bytes Reply(std::uint8_t status, std::uint8_t mark) {
  Bytes reply(ReplyLength, mark);
  reply[ReplyStatusOffset] = status;
  return reply;
}

std::u16string UnservedPipePath() { return u"\\\\.\\pipe\\tavrin-test-nobody-serves"; }

PipePrinter::PipePrinter(PrinterScript script)
    : name_(UniquePipeName()),
      script_(std::move(script)),
      pipe_(CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                             nullptr)),
      io_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      answered_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (pipe_ != INVALID_HANDLE_VALUE) thread_ = std::thread([this] { Serve(); });
}

PipePrinter::~PipePrinter() {
  SetEvent(stop_);
  if (thread_.joinable()) thread_.join();
  if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  CloseHandle(io_);
  CloseHandle(stop_);
  CloseHandle(answered_);
}

Bytes PipePrinter::Received() {
  WaitForSingleObject(answered_, 5000);
  return frames_.empty() ? received_ : frames_.front();
}

std::vector<Bytes> PipePrinter::Frames() {
  WaitForSingleObject(answered_, 5000);
  std::vector<Bytes> frames = frames_;
  if (!received_.empty()) frames.push_back(received_);  // the frame that broke off
  return frames;
}

// Waits for the request in flight or for the end of the test; false at the end.
bool PipePrinter::Complete(OVERLAPPED& overlapped, BOOL started, DWORD& moved) {
  if (!started) {
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return true;  // the tool came first; nothing pending
    if (error != ERROR_IO_PENDING) return false;
  }
  HANDLE waits[] = {io_, stop_};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
    CancelIoEx(pipe_, &overlapped);
    GetOverlappedResult(pipe_, &overlapped, &moved, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe_, &overlapped, &moved, FALSE) != FALSE;
}

bool PipePrinter::Send(const Bytes& bytes) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = io_;
  ResetEvent(io_);
  DWORD moved = 0;
  const BOOL started =
      WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
  return Complete(overlapped, started, moved) && moved == bytes.size();
}

// Bytes read past a frame's length stay in received_ as the start of the next frame; the
// last frame keeps all it read, so that a frame that ran long shows as longer.
bool PipePrinter::Answer(std::size_t length, const Bytes& reply, std::chrono::milliseconds delay,
                         bool last) {
  OVERLAPPED overlapped{};
  DWORD moved = 0;
  std::array<std::uint8_t, 4096> chunk{};
  while (received_.size() < length) {
    overlapped = OVERLAPPED{};
    overlapped.hEvent = io_;
    ResetEvent(io_);
    const BOOL started =
        ReadFile(pipe_, chunk.data(), static_cast<DWORD>(chunk.size()), nullptr, &overlapped);
    if (!Complete(overlapped, started, moved) || moved == 0) return false;
    received_.insert(received_.end(), chunk.begin(), chunk.begin() + moved);
  }
  const auto cut = last ? received_.end() : received_.begin() + static_cast<std::ptrdiff_t>(length);
  frames_.emplace_back(received_.begin(), cut);
  received_.erase(received_.begin(), cut);
  const bool stopped =
      WaitForSingleObject(stop_, static_cast<DWORD>(delay.count())) == WAIT_OBJECT_0;
  if (stopped) return false;
  return reply.empty() || Send(reply);
}

void PipePrinter::Serve() {
  bool answered = false;
  for (;;) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = io_;
    ResetEvent(io_);
    DWORD moved = 0;
    const bool connected = Complete(overlapped, ConnectNamedPipe(pipe_, &overlapped), moved);
    const bool staleInTime =
        script_.StaleDelay.count() <= 0 ||
        WaitForSingleObject(stop_, static_cast<DWORD>(script_.StaleDelay.count())) != WAIT_OBJECT_0;
    answered = connected && staleInTime && (script_.Stale.empty() || Send(script_.Stale)) &&
               Answer(script_.FrameLength, script_.Reply, script_.ReplyDelay, script_.Then.empty());
    const bool givenUp = connected && !answered && frames_.empty() && received_.empty() &&
                         WaitForSingleObject(stop_, 0) != WAIT_OBJECT_0;
    if (!script_.ServesAgain || !givenUp) break;
    DisconnectNamedPipe(pipe_);
  }
  if (answered) {
    for (std::size_t i = 0; i < script_.Then.size(); ++i) {
      const Exchange& next = script_.Then[i];
      if (!Answer(next.FrameLength, next.Reply, std::chrono::milliseconds{0},
                  i + 1 == script_.Then.size())) {
        break;
      }
    }
  }
  SetEvent(answered_);
  WaitForSingleObject(stop_, INFINITE);
}

}  // namespace tavrin::wintest
