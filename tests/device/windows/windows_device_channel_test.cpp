// The Windows device channel against a named pipe whose server thread plays the printer:
// it reads one frame and answers as its script says.

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "device/acl_frame.h"
#include "device/device_channel.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr ChannelTimeouts kShortTimeouts{300ms, 300ms};
// Long enough for a reply the printer sends late on purpose.
constexpr ChannelTimeouts kExchangeTimeouts{1000ms, 1000ms};
// A bounded wait ends at its bound; this is only far enough above it to tell it from a hang.
constexpr auto kHangLimit = 10s;

std::wstring UniquePipeName() {
  static std::atomic<int> counter{0};
  return L"\\\\.\\pipe\\tavrin-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++);
}

std::u16string ToPath(const std::wstring& name) { return {name.begin(), name.end()}; }

Bytes Reply(std::uint8_t status, std::uint8_t mark) {
  Bytes reply(kReplyLength, mark);
  reply[kReplyStatusOffset] = status;
  return reply;
}

struct PrinterScript {
  Bytes stale;              // written as soon as the tool connects
  std::size_t frameLength;  // bytes taken as one frame before answering; 0 reads nothing
  Bytes reply;              // the answer to the frame; empty answers nothing
  std::chrono::milliseconds replyDelay{0};
};

// The printer's side of a named pipe. It keeps the pipe connected until it is destroyed, so
// a silent printer is silent and not gone.
class PipePrinter {
 public:
  explicit PipePrinter(PrinterScript script)
      : name_(UniquePipeName()),
        script_(std::move(script)),
        pipe_(CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                               nullptr)),
        io_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (pipe_ != INVALID_HANDLE_VALUE) thread_ = std::thread([this] { Serve(); });
  }

  ~PipePrinter() {
    SetEvent(stop_);
    if (thread_.joinable()) thread_.join();
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    CloseHandle(io_);
    CloseHandle(stop_);
  }

  PipePrinter(const PipePrinter&) = delete;
  PipePrinter& operator=(const PipePrinter&) = delete;

  bool Ready() const { return pipe_ != INVALID_HANDLE_VALUE; }
  std::u16string Path() const { return ToPath(name_); }

  // The frame as it arrived, once the printer has answered or given up.
  Bytes Received() {
    WaitForSingleObject(answered_, 5000);
    return received_;
  }

 private:
  // Waits for the request in flight or for the end of the test; false at the end.
  bool Complete(OVERLAPPED& overlapped, BOOL started, DWORD& moved) {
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

  bool Send(const Bytes& bytes) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = io_;
    ResetEvent(io_);
    DWORD moved = 0;
    const BOOL started =
        WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped);
    return Complete(overlapped, started, moved) && moved == bytes.size();
  }

  void Serve() {
    OVERLAPPED overlapped{};
    overlapped.hEvent = io_;
    ResetEvent(io_);
    DWORD moved = 0;
    const bool connected = Complete(overlapped, ConnectNamedPipe(pipe_, &overlapped), moved);
    if (connected && (script_.stale.empty() || Send(script_.stale))) {
      std::array<std::uint8_t, 4096> chunk{};
      while (received_.size() < script_.frameLength) {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = io_;
        ResetEvent(io_);
        const BOOL started =
            ReadFile(pipe_, chunk.data(), static_cast<DWORD>(chunk.size()), nullptr, &overlapped);
        if (!Complete(overlapped, started, moved) || moved == 0) break;
        received_.insert(received_.end(), chunk.begin(), chunk.begin() + moved);
      }
      const bool stopped =
          WaitForSingleObject(stop_, static_cast<DWORD>(script_.replyDelay.count())) ==
          WAIT_OBJECT_0;
      if (!stopped && received_.size() >= script_.frameLength && !script_.reply.empty()) {
        Send(script_.reply);
      }
    }
    SetEvent(answered_);
    WaitForSingleObject(stop_, INFINITE);
  }

  std::wstring name_;
  PrinterScript script_;
  HANDLE pipe_;
  HANDLE io_;
  HANDLE stop_;
  HANDLE answered_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Bytes received_;
  std::thread thread_;
};

AclFrame ConfigurationFrame() {
  const std::string block = "product=T-1\r\nserial=A0001\r\n";
  Bytes payload(block.begin(), block.end());
  payload.push_back(0);
  FrameResult result = BuildTextFrame(payload);
  EXPECT_EQ(result.status, FrameStatus::Ok);
  return result.frame;
}

struct ExchangeCase {
  const char* name;
  Bytes stale;
  Bytes reply;
  Bytes expectedRead;  // what the run's one Read must give: its count and its bytes
  std::chrono::milliseconds replyDelay{0};
};

void PrintTo(const ExchangeCase& c, std::ostream* out) { *out << c.name; }

class WindowsChannelExchange : public testing::TestWithParam<ExchangeCase> {};

TEST_P(WindowsChannelExchange, OneFrameOneRead) {
  const ExchangeCase& c = GetParam();
  const AclFrame frame = ConfigurationFrame();
  PipePrinter printer({c.stale, frame.size, c.reply, c.replyDelay});
  ASSERT_TRUE(printer.Ready());

  auto channel = DeviceChannel::Open(printer.Path(), kExchangeTimeouts);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->Write(frame.view()), frame.size);

  DeviceReply reply{};
  const auto start = std::chrono::steady_clock::now();
  const std::size_t count = channel->Read(reply);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHangLimit);

  ASSERT_EQ(count, c.expectedRead.size());
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + count), c.expectedRead);
  EXPECT_EQ(printer.Received(), Bytes(frame.view().begin(), frame.view().end()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Printer, WindowsChannelExchange, testing::Values(
    ExchangeCase{"Accepted", {}, Reply(1, 0x5A), Reply(1, 0x5A)},
    ExchangeCase{"Refused", {}, Reply(0, 0x5A), Reply(0, 0x5A)},
    ExchangeCase{"ShortReply", {}, Bytes(8, 0x01), Bytes(8, 0x01)},
    ExchangeCase{"LateReplyWithinTheBound", {}, Reply(1, 0x5A), Reply(1, 0x5A), 200ms},
    ExchangeCase{"NoReplyEndsAtTheBound", {}, {}, {}},
    ExchangeCase{"StaleReplyBeforeTheFirstFrameIsDiscarded", Reply(1, 0xEE), Reply(0, 0x5A),
                 Reply(0, 0x5A)}),
    [](const testing::TestParamInfo<ExchangeCase>& row) { return std::string(row.param.name); });
// clang-format on

TEST(WindowsChannel, WriteNobodyTakesEndsAtTheBoundWithAShortCount) {
  PipePrinter printer({{}, 0, {}});  // connected, never reads
  ASSERT_TRUE(printer.Ready());
  auto channel = DeviceChannel::Open(printer.Path(), kShortTimeouts);
  ASSERT_NE(channel, nullptr);

  const Bytes chunk(FileChunkSize * 4, 0x42);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_LT(channel->Write(chunk), chunk.size());
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHangLimit);
}

TEST(WindowsChannel, ClosedChannelMovesNothing) {
  PipePrinter printer({{}, 16, Reply(1, 0)});
  ASSERT_TRUE(printer.Ready());
  auto channel = DeviceChannel::Open(printer.Path(), kShortTimeouts);
  ASSERT_NE(channel, nullptr);
  channel->Close();
  channel->Close();

  const Bytes frame(16, 0x11);
  DeviceReply reply{};
  EXPECT_EQ(channel->Write(frame), 0u);
  EXPECT_EQ(channel->Read(reply), 0u);
}

TEST(WindowsChannel, PathIsNotCutAtAZeroInsideIt) {
  PipePrinter printer({{}, 0, {}});
  ASSERT_TRUE(printer.Ready());
  EXPECT_EQ(DeviceChannel::Open(printer.Path() + u'\0' + u"x", kShortTimeouts), nullptr);
}

struct OpenCase {
  const char* name;
  std::u16string path;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class WindowsChannelOpenFails : public testing::TestWithParam<OpenCase> {};

TEST_P(WindowsChannelOpenFails, GivesNoChannel) {
  EXPECT_EQ(DeviceChannel::Open(GetParam().path, kShortTimeouts), nullptr);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, WindowsChannelOpenFails, testing::Values(
    OpenCase{"Empty", u""},
    OpenCase{"PipeNobodyServes", u"\\\\.\\pipe\\tavrin-test-nobody-serves"},
    OpenCase{"MissingFile", u"C:\\tavrin-test-missing\\printer"}),
    [](const testing::TestParamInfo<OpenCase>& row) { return std::string(row.param.name); });
// clang-format on

}  // namespace
}  // namespace tavrin
