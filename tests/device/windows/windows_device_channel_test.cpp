// The Windows device channel against a named pipe whose server thread plays the printer.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device/acl_frame.h"
#include "device/device_channel.h"
#include "device/stale_reply_guard.h"
#include "pipe_printer.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using wintest::Bytes;
using wintest::PipePrinter;
using wintest::Reply;

constexpr ChannelTimeouts ShortTimeouts{300ms, 300ms};
// Long enough for a reply the printer sends late on purpose.
constexpr ChannelTimeouts ExchangeTimeouts{1000ms, 1000ms};
// A bounded wait ends at its bound; this is only far enough above it to tell it from a hang.
constexpr auto HangLimit = 10s;

AclFrame ConfigurationFrame() {
  const std::string block = "product=T-1\r\nserial=A0001\r\n";
  Bytes payload(block.begin(), block.end());
  payload.push_back(0);
  FrameResult result = BuildTextFrame(payload);
  EXPECT_EQ(result.Status, FrameStatus::Ok);
  return result.Frame;
}

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct ExchangeCase {
  const char* Name;
  Bytes Stale;
  Bytes Reply;
  Bytes ExpectedRead;  // what the run's one Read must give: its count and its bytes
  std::chrono::milliseconds ReplyDelay{0};
};

void PrintTo(const ExchangeCase& c, std::ostream* out) { *out << c.Name; }

class WindowsChannelExchange : public testing::TestWithParam<ExchangeCase> {};

TEST_P(WindowsChannelExchange, OneFrameOneRead) {
  const ExchangeCase& c = GetParam();
  const AclFrame frame = ConfigurationFrame();
  PipePrinter printer({c.Stale, frame.Size, c.Reply, c.ReplyDelay});
  ASSERT_TRUE(printer.Ready());

  auto channel = DeviceChannel::Open(printer.Path(), ExchangeTimeouts);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->Write(frame.view()), frame.Size);

  DeviceReply reply{};
  const auto start = std::chrono::steady_clock::now();
  const std::size_t count = channel->Read(reply);
  EXPECT_LT(std::chrono::steady_clock::now() - start, HangLimit);

  ASSERT_EQ(count, c.ExpectedRead.size());
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + count), c.ExpectedRead);
  EXPECT_EQ(printer.Received(), Bytes(frame.view().begin(), frame.view().end()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Printer, WindowsChannelExchange, testing::Values(
    ExchangeCase{"Accepted", {}, Reply(1, 0x5A), Reply(1, 0x5A)},
    ExchangeCase{"Refused", {}, Reply(0, 0x5A), Reply(0, 0x5A)},
    ExchangeCase{"ShortReply", {}, Bytes(8, 0x01), Bytes(8, 0x01)},
    ExchangeCase{"LateReplyWithinTheBound", {}, Reply(1, 0x5A), Reply(1, 0x5A), 200ms},
    ExchangeCase{"NoReplyEndsAtTheBound", {}, {}, {}},
    ExchangeCase{"TwoAnswersToOneFrameAreAFailedReply", {},
                 Joined(Reply(1, 0x5A), Reply(0, 0x5A)), {}}),
    [](const testing::TestParamInfo<ExchangeCase>& row) { return std::string(row.param.Name); });
// clang-format on

// A reply the printer sends as the tool connects, with no unsettled exchange behind it (the
// printer talked to another program): dropped if it is there at the open, else the first
// reply is followed by a second answer. Either way it is never taken for the frame's answer.
TEST(WindowsChannel, AStaleReplyAtTheOpenIsNeverTakenForTheAnswer) {
  const AclFrame frame = ConfigurationFrame();
  PipePrinter printer({Reply(1, 0xEE), frame.Size, Reply(0, 0x5A)});
  ASSERT_TRUE(printer.Ready());
  auto channel = DeviceChannel::Open(printer.Path(), ExchangeTimeouts);
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(channel->Write(frame.view()), frame.Size);
  DeviceReply reply{};
  const std::size_t count = channel->Read(reply);
  if (count != 0) {
    ASSERT_EQ(count, 16u);
    EXPECT_EQ(Bytes(reply.begin(), reply.end()), Reply(0, 0x5A));
  }
}

// The rest of a reply that came too late, still on its way when the next run opens the same
// printer (another pipe here, the same instance identifier), is not its answer.
TEST(WindowsChannel, AfterAnExchangeWithoutItsReplyTheNextOpenWaitsForQuiet) {
  const std::u16string printerId = u"USB\\VID_1209&PID_0001\\WINDOWS-QUIET";
  const AclFrame frame = ConfigurationFrame();
  {
    PipePrinter silent({{}, frame.Size, {}});
    ASSERT_TRUE(silent.Ready());
    auto channel = DeviceChannel::Open(silent.Path(), ShortTimeouts, nullptr, printerId);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->Write(frame.view()), frame.Size);
    DeviceReply reply{};
    EXPECT_EQ(channel->Read(reply), 0u);
  }
  PipePrinter late({Reply(1, 0xEE), frame.Size, Reply(0, 0x5A), 0ms, {}, 150ms});
  ASSERT_TRUE(late.Ready());
  auto channel = DeviceChannel::Open(late.Path(), ExchangeTimeouts, nullptr, printerId);
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(channel->Write(frame.view()), frame.Size);
  DeviceReply reply{};
  ASSERT_EQ(channel->Read(reply), 16u);
  EXPECT_EQ(Bytes(reply.begin(), reply.end()), Reply(0, 0x5A));
}

// A reply later than the next open's quiet time, but within the first exchange's read
// bound and the grace period: the open waits for it and discards it, and the frame gets
// its own answer.
TEST(WindowsChannel, ALateReplyWithinTheGraceDoesNotAnswerTheNextFrame) {
  const auto lateBy = stale_input::LateReplyGrace - 600ms;  // after the second open began
  if (lateBy < stale_input::Quiet + 1000ms) {
    GTEST_SKIP() << "the build's grace period of " << stale_input::LateReplyGrace.count()
                 << " ms leaves no time between the quiet time and its end";
  }
  const std::u16string printerId = u"USB\\VID_1209&PID_0001\\WINDOWS-GRACE";
  const AclFrame frame = ConfigurationFrame();
  {
    PipePrinter silent({{}, frame.Size, {}});
    ASSERT_TRUE(silent.Ready());
    auto channel = DeviceChannel::Open(silent.Path(), ShortTimeouts, nullptr, printerId);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->Write(frame.view()), frame.Size);
    DeviceReply reply{};
    EXPECT_EQ(channel->Read(reply), 0u);
  }
  PipePrinter late({Reply(1, 0xEE),
                    frame.Size,
                    Reply(0, 0x5A),
                    0ms,
                    {},
                    std::chrono::duration_cast<std::chrono::milliseconds>(lateBy)});
  ASSERT_TRUE(late.Ready());
  // Its read would still be waiting when the late reply comes.
  const ChannelTimeouts patient{
      1000ms, std::chrono::duration_cast<std::chrono::milliseconds>(lateBy + 1000ms)};
  auto channel = DeviceChannel::Open(late.Path(), patient, nullptr, printerId);
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(channel->Write(frame.view()), frame.Size);
  DeviceReply reply{};
  ASSERT_EQ(channel->Read(reply), 16u);
  EXPECT_EQ(Bytes(reply.begin(), reply.end()), Reply(0, 0x5A));
}

// One printer, one channel: the printer is opened unshared, so a second open fails with its
// reason while the first holds it, and succeeds once the first has closed. A pipe printer
// serves one client at a time whatever the sharing, so a plain file stands for the device
// here: the system's sharing check is the same for both.
TEST(WindowsChannel, ASecondOpenOfAHeldPrinterFailsUntilTheFirstCloses) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  ASSERT_GT(length, 0u);
  const std::wstring path = std::wstring(folder, length) + L"tavrin-held-printer-" +
                            std::to_wstring(GetCurrentProcessId());
  HANDLE made = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  const std::u16string device(path.begin(), path.end());

  auto first = DeviceChannel::Open(device, ShortTimeouts);
  ASSERT_NE(first, nullptr);
  OpenFailure failure;
  EXPECT_EQ(DeviceChannel::Open(device, ShortTimeouts, &failure), nullptr);
  EXPECT_TRUE(failure.InUse);
  EXPECT_EQ(failure.Reason, "the printer is in use by another program");
  first->Close();
  EXPECT_NE(DeviceChannel::Open(device, ShortTimeouts), nullptr);
  DeleteFileW(path.c_str());
}

TEST(WindowsChannel, WriteNobodyTakesEndsAtTheBoundWithAShortCount) {
  PipePrinter printer({{}, 0, {}});  // connected, never reads
  ASSERT_TRUE(printer.Ready());
  auto channel = DeviceChannel::Open(printer.Path(), ShortTimeouts);
  ASSERT_NE(channel, nullptr);

  const Bytes chunk(FileChunkSize * 4, 0x42);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_LT(channel->Write(chunk), chunk.size());
  EXPECT_LT(std::chrono::steady_clock::now() - start, HangLimit);
}

TEST(WindowsChannel, ClosedChannelMovesNothing) {
  PipePrinter printer({{}, 16, Reply(1, 0)});
  ASSERT_TRUE(printer.Ready());
  auto channel = DeviceChannel::Open(printer.Path(), ShortTimeouts);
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
  EXPECT_EQ(DeviceChannel::Open(printer.Path() + u'\0' + u"x", ShortTimeouts), nullptr);
}

struct OpenCase {
  const char* Name;
  std::u16string Path;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.Name; }

class WindowsChannelOpenFails : public testing::TestWithParam<OpenCase> {};

TEST_P(WindowsChannelOpenFails, GivesNoChannel) {
  EXPECT_EQ(DeviceChannel::Open(GetParam().Path, ShortTimeouts), nullptr);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, WindowsChannelOpenFails, testing::Values(
    OpenCase{"Empty", u""},
    OpenCase{"PipeNobodyServes", wintest::UnservedPipePath()},
    OpenCase{"MissingFile", u"C:\\tavrin-test-missing\\printer"}),
    [](const testing::TestParamInfo<OpenCase>& row) { return std::string(row.param.Name); });
// clang-format on

}  // namespace
}  // namespace tavrin
