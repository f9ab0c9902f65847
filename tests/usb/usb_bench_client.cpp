// The host side of the real USB test bench. Runs inside the bench's guest against the
// kernel's usblp driver, with the project's simulator playing the printer on the printer
// gadget, and drives the unchanged locator and Linux channel with device root "/".
//
//   usb_bench_client --udc FILE --state-dir DIR [gtest options]
//
// --udc is the gadget's UDC file in configfs (writing an empty line unplugs the printer);
// --state-dir is the simulator's state folder, where it keeps the files it received.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "device/acl_frame.h"
#include "device/device_channel.h"
#include "device/device_link.h"
#include "device/stale_reply_guard.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct BenchOptions {
  std::string UdcFile;
  std::filesystem::path StateDir;
};
BenchOptions g_options;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The build's identifiers on the real system: the defaults' device root is "/" already (and
// assigning it again trips GCC 12's -Wrestrict false positive at -O3).
DeviceLinkSettings RealSettings(ChannelTimeouts timeouts) {
  DeviceLinkSettings settings = DefaultDeviceLinkSettings();
  settings.Timeouts = timeouts;
  return settings;
}

std::optional<Printer> Locate(const DeviceLinkSettings& settings) {
  const auto platform = MakeLocatorPlatform(settings);
  return LocatePrinter(*platform, settings);
}

// The printer as a run opens it.
std::unique_ptr<DeviceChannel> OpenPrinter(ChannelTimeouts timeouts) {
  const DeviceLinkSettings settings = RealSettings(timeouts);
  const auto platform = MakeLocatorPlatform(settings);
  return tavrin::OpenPrinter(*platform, settings).Channel;
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> data(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& byte : data) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(x >> 16);
  }
  return data;
}

// Unplugs the printer: the gadget leaves the dummy controller, as a cable pulled out.
void Unplug() {
  std::ofstream udc(g_options.UdcFile);
  udc << "\n";
  udc.flush();
  ASSERT_TRUE(udc.good()) << "cannot write " << g_options.UdcFile;
}

// ---------------------------------------------------------------------------------------
// A working printer behind the real USB stack.

class UsbPrinter : public ::testing::Test {
 protected:
  static constexpr ChannelTimeouts Timeouts{10s, 10s};

  // One complete file frame, piece by piece as an import sends it; the writes' counts.
  static std::vector<std::size_t> SendFile(DeviceChannel& channel, std::u16string_view path,
                                           const std::vector<std::uint8_t>& data) {
    std::vector<std::size_t> counts;
    const FrameResult head = BuildFileFrameHead(path, static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(head.Status, FrameStatus::Ok);
    counts.push_back(channel.Write(head.Frame.view()));
    for (std::size_t at = 0; at < data.size(); at += FileChunkSize) {
      const std::size_t n = std::min(FileChunkSize, data.size() - at);
      counts.push_back(channel.Write({data.data() + at, n}));
    }
    counts.push_back(channel.Write(FrameEnd));
    return counts;
  }

  static std::vector<std::size_t> ExpectedCounts(std::size_t pathLength, std::size_t size) {
    std::vector<std::size_t> counts{pathLength + FramePrefixLength};
    for (std::size_t at = 0; at < size; at += FileChunkSize) {
      counts.push_back(std::min(FileChunkSize, size - at));
    }
    counts.push_back(FrameEnd.size());
    return counts;
  }

  static void ExpectAcceptedReply(DeviceChannel& channel) {
    DeviceReply reply{};
    const auto start = Clock::now();
    EXPECT_EQ(channel.Read(reply), ReplyLength) << "after " << SecondsSince(start) << " s";
    EXPECT_TRUE(ReplyAccepted(reply));
  }

  static std::vector<std::uint8_t> StoredFile(const std::string& devicePath) {
    std::ifstream in(g_options.StateDir / "fs" / devicePath.substr(1), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(UsbPrinter, IsFoundByItsIdentifiersAsUsb000OnLp0) {
  const std::optional<Printer> found = Locate(RealSettings(Timeouts));
  ASSERT_TRUE(found);
  EXPECT_EQ(ToUtf8(found->PortName), "USB000");
  EXPECT_EQ(ToUtf8(found->DevicePath), "/dev/usb/lp0");
  EXPECT_NE(OpenLocatedPrinter(found, Timeouts).Channel, nullptr);
}

TEST_F(UsbPrinter, OtherIdentifiersAreNotFound) {
  DeviceLinkSettings settings = RealSettings(Timeouts);
  settings.ProductIdText = settings.ProductIdText == u"FFFF" ? u"FFFE" : u"FFFF";
  EXPECT_FALSE(Locate(settings).has_value());
}

TEST_F(UsbPrinter, ConfigurationFrameIsWrittenWholeAndAnswered) {
  const auto channel = OpenPrinter(Timeouts);
  ASSERT_NE(channel, nullptr);
  std::vector<std::uint8_t> block = Bytes("product name=Bench\r\nserial number=TB0001\r\n");
  block.push_back(0);
  const FrameResult frame = BuildTextFrame(block);
  ASSERT_EQ(frame.Status, FrameStatus::Ok);
  EXPECT_EQ(channel->Write(frame.Frame.view()), frame.Frame.Size);
  ExpectAcceptedReply(*channel);
}

// Sizes around the driver's and the gadget's transfer sizes and the import's pieces.
class UsbFileTransfer : public UsbPrinter, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(UsbFileTransfer, ArrivesWholeAndIsAnswered) {
  const auto channel = OpenPrinter(Timeouts);
  ASSERT_NE(channel, nullptr);
  const std::string path = "/data/jobs/bench-" + std::to_string(GetParam()) + ".xjob";
  const auto data = Pattern(GetParam(), static_cast<unsigned>(GetParam()));
  EXPECT_EQ(SendFile(*channel, Widen(path), data), ExpectedCounts(path.size(), data.size()));
  ExpectAcceptedReply(*channel);
  EXPECT_TRUE(StoredFile(path) == data) << path << " differs from what was sent";

  const AclFrame sync = BuildFileSyncFrame();
  EXPECT_EQ(channel->Write(sync.view()), sync.Size);
  ExpectAcceptedReply(*channel);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, UsbFileTransfer, ::testing::Values(
    0u,
    511u,
    8192u,
    70000u,
    3u * 65536u,
    1024u * 1024u + 17u));
// clang-format on

// ---------------------------------------------------------------------------------------
// Unplugging. One per boot: re-plugging while the simulator holds the gadget's node can
// crash the guest's kernel.

class UsbUnplug : public ::testing::Test {
 protected:
  // Long bounds, so that a failure within Prompt comes from the unplug and not the bound.
  static constexpr ChannelTimeouts Timeouts{30s, 30s};
  static constexpr double PromptSeconds = 5.0;

  static void ExpectPrinterGone() {
    const auto start = Clock::now();
    while (Locate(RealSettings(Timeouts)).has_value() && SecondsSince(start) < 5.0) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(ToUtf8(Locate(RealSettings(Timeouts)).value_or(Printer{}).PortName), "")
        << "the printer is still found after the unplug";
  }
};

TEST_F(UsbUnplug, DuringFileDataFailsTheTransferPromptly) {
  const auto channel = OpenPrinter(Timeouts);
  ASSERT_NE(channel, nullptr);
  // Far more data than goes through before the unplug.
  constexpr std::uint32_t FileSize = 512u * 1024u * 1024u;
  const std::string path = "/data/jobs/unplugged.xjob";
  const FrameResult head = BuildFileFrameHead(Widen(path), FileSize);
  ASSERT_EQ(head.Status, FrameStatus::Ok);
  ASSERT_EQ(channel->Write(head.Frame.view()), head.Frame.Size);

  const auto chunk = Pattern(FileChunkSize, 7);
  std::atomic<int> piecesTaken{0};
  std::atomic<bool> unplugged{false};
  Clock::time_point unpluggedAt{};
  std::thread unplugger([&] {
    while (piecesTaken.load() < 16) std::this_thread::sleep_for(1ms);
    unpluggedAt = Clock::now();
    unplugged = true;
    Unplug();
  });

  std::size_t sent = 0;
  bool writeFailed = false;
  while (sent < FileSize) {
    const std::size_t n = std::min<std::size_t>(FileChunkSize, FileSize - sent);
    const std::size_t taken = channel->Write({chunk.data(), n});
    if (taken != n) {
      writeFailed = true;
      std::printf("unplug: piece %d took %zu of %zu bytes\n", piecesTaken.load() + 1, taken, n);
      break;
    }
    sent += n;
    piecesTaken++;
  }
  const auto failedAt = Clock::now();
  unplugger.join();
  ASSERT_TRUE(unplugged.load());
  EXPECT_TRUE(writeFailed) << "all " << sent << " bytes were taken after the unplug";
  const double afterUnplug = std::chrono::duration<double>(failedAt - unpluggedAt).count();
  std::printf("unplug: %zu data bytes taken, the write failed %.3f s after the unplug\n", sent,
              afterUnplug);
  EXPECT_LT(afterUnplug, PromptSeconds);
  EXPECT_LT(sent, std::size_t{FileSize});

  // The caller writes nothing more after the failed write; closing must not hang either.
  const auto closing = Clock::now();
  channel->Close();
  EXPECT_LT(SecondsSince(closing), 1.0);
  ExpectPrinterGone();
}

TEST_F(UsbUnplug, WhileWaitingForTheReplyFailsTheReplyPromptly) {
  // The simulator never answers frame 1.
  const auto channel = OpenPrinter(Timeouts);
  ASSERT_NE(channel, nullptr);
  const AclFrame sync = BuildFileSyncFrame();
  ASSERT_EQ(channel->Write(sync.view()), sync.Size);

  Clock::time_point unpluggedAt{};
  std::thread unplugger([&] {
    std::this_thread::sleep_for(1s);
    unpluggedAt = Clock::now();
    Unplug();
  });
  DeviceReply reply{};
  const std::size_t got = channel->Read(reply);
  const auto failedAt = Clock::now();
  unplugger.join();
  EXPECT_NE(got, ReplyLength);
  const double afterUnplug = std::chrono::duration<double>(failedAt - unpluggedAt).count();
  std::printf("unplug: the read returned %zu bytes %.3f s after the unplug\n", got, afterUnplug);
  EXPECT_GE(afterUnplug, 0.0) << "the read ended before the unplug";
  EXPECT_LT(afterUnplug, PromptSeconds);
  channel->Close();
  ExpectPrinterGone();
}

// ---------------------------------------------------------------------------------------
// A printer that takes the frame and never answers.

TEST(UsbSilent, ReplyEndsAtTheBoundAndTheNextRunIsAnswered) {
  // The simulator never answers frame 1.
  constexpr ChannelTimeouts Timeouts{10s, 3s};
  {
    const auto channel = OpenPrinter(Timeouts);
    ASSERT_NE(channel, nullptr);
    const AclFrame sync = BuildFileSyncFrame();
    ASSERT_EQ(channel->Write(sync.view()), sync.Size);
    DeviceReply reply{};
    const auto start = Clock::now();
    EXPECT_EQ(channel->Read(reply), 0u);
    const double waited = SecondsSince(start);
    std::printf("silent: the read gave up after %.3f s (bound 3 s)\n", waited);
    EXPECT_GE(waited, 3.0);
    EXPECT_LT(waited, 3.0 + 2.0);
  }
  // A later run opens afresh and its frame is answered.
  const auto channel = OpenPrinter(Timeouts);
  ASSERT_NE(channel, nullptr);
  const AclFrame sync = BuildFileSyncFrame();
  ASSERT_EQ(channel->Write(sync.view()), sync.Size);
  DeviceReply reply{};
  EXPECT_EQ(channel->Read(reply), ReplyLength);
  EXPECT_TRUE(ReplyAccepted(reply));
}

// ---------------------------------------------------------------------------------------
// A printer that stops reading after 256 KiB: a file frame's write ends at the write bound.

TEST(UsbStalled, WriteEndsAtTheBoundWithAShortCount) {
  constexpr ChannelTimeouts Timeouts{3s, 3s};
  const auto channel = OpenPrinter(Timeouts);
  ASSERT_NE(channel, nullptr);
  const std::string path = "/data/jobs/stalled.xjob";
  constexpr std::uint32_t FileSize = 4u * 1024u * 1024u;
  const FrameResult head = BuildFileFrameHead(Widen(path), FileSize);
  ASSERT_EQ(head.Status, FrameStatus::Ok);
  ASSERT_EQ(channel->Write(head.Frame.view()), head.Frame.Size);
  const auto chunk = Pattern(FileChunkSize, 3);
  std::size_t sent = 0;
  double lastWrite = 0;
  while (sent < FileSize) {
    const auto start = Clock::now();
    const std::size_t taken = channel->Write(chunk);
    lastWrite = SecondsSince(start);
    if (taken != chunk.size()) {
      std::printf("stalled: a piece took %zu of %zu bytes after %.3f s, %zu bytes before it\n",
                  taken, chunk.size(), lastWrite, sent);
      break;
    }
    sent += taken;
  }
  EXPECT_LT(sent, std::size_t{FileSize}) << "a printer that stopped reading took everything";
  EXPECT_GE(lastWrite, 3.0);
  EXPECT_LT(lastWrite, 3.0 + 2.0);
  const auto closing = Clock::now();
  channel->Close();
  EXPECT_LT(SecondsSince(closing), 2.0) << "closing waited for the stalled printer";
}

// ---------------------------------------------------------------------------------------
// A reply that comes after the run gave up must not answer the next run's frame. The
// simulator answers frame 1 after 4 s, accepting it, and refuses frame 2.

TEST(UsbLate, LateReplyDoesNotAnswerTheNextRunsFrame) {
  constexpr ChannelTimeouts Timeouts{10s, 1500ms};
  const AclFrame sync = BuildFileSyncFrame();
  {
    const auto channel = OpenPrinter(Timeouts);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->Write(sync.view()), sync.Size);
    DeviceReply reply{};
    EXPECT_EQ(channel->Read(reply), 0u) << "the late reply came within the bound";
  }
  // The late reply is now due and waits in the printer for the next reader.
  std::this_thread::sleep_for(4s);
  const auto channel = OpenPrinter(Timeouts);
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(channel->Write(sync.view()), sync.Size);
  DeviceReply reply{};
  EXPECT_EQ(channel->Read(reply), ReplyLength);
  EXPECT_FALSE(ReplyAccepted(reply)) << "frame 1's late acceptance was read as frame 2's answer";
}

// The same with the next run started at once: frame 3's acceptance comes 2.5 s after the
// run gave up, after the next open's wait for quiet but within the read bound and the grace
// period, with the refusal of frame 4 behind it. The open waits for it and discards it:
// frame 4's refusal is the answer, never a success.
TEST(UsbLate, ALateReplyWithinTheGraceDoesNotAnswerTheNextRun) {
  constexpr ChannelTimeouts Timeouts{10s, 1500ms};
  if (4s >= Timeouts.Read + stale_input::LateReplyGrace) {
    GTEST_SKIP() << "the build's grace period of " << stale_input::LateReplyGrace.count()
                 << " ms ends before the late reply comes";
  }
  const AclFrame sync = BuildFileSyncFrame();
  {
    const auto channel = OpenPrinter(Timeouts);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->Write(sync.view()), sync.Size);
    DeviceReply reply{};
    EXPECT_EQ(channel->Read(reply), 0u) << "the late reply came within the bound";
  }
  const auto channel = OpenPrinter({10s, 6s});
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(channel->Write(sync.view()), sync.Size);
  DeviceReply reply{};
  ASSERT_EQ(channel->Read(reply), ReplyLength);
  EXPECT_FALSE(ReplyAccepted(reply)) << "frame 3's late answer was taken for frame 4's";
  EXPECT_EQ(reply[8], 4) << "the reply answers frame " << int(reply[8]);
}

// Frame 5's reply comes in two halves 200 ms apart; the run started at once after it must
// not read the second half as the start of its own answer to frame 6.
TEST(UsbLate, TheRestOfASplitReplyDoesNotAnswerTheNextRun) {
  constexpr ChannelTimeouts Timeouts{10s, 1500ms};
  const AclFrame sync = BuildFileSyncFrame();
  {
    const auto channel = OpenPrinter(Timeouts);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->Write(sync.view()), sync.Size);
    DeviceReply reply{};
    EXPECT_LT(channel->Read(reply), ReplyLength);
  }
  const auto channel = OpenPrinter(Timeouts);
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(channel->Write(sync.view()), sync.Size);
  DeviceReply reply{};
  ASSERT_EQ(channel->Read(reply), ReplyLength);
  EXPECT_TRUE(ReplyAccepted(reply));
  EXPECT_EQ(reply[8], 6) << "the reply answers frame " << int(reply[8]);
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--udc") {
      tavrin::g_options.UdcFile = argv[i + 1];
    } else if (option == "--state-dir") {
      tavrin::g_options.StateDir = argv[i + 1];
    } else {
      std::fprintf(stderr, "usb_bench_client: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (tavrin::g_options.UdcFile.empty() || tavrin::g_options.StateDir.empty()) {
    std::fprintf(stderr, "usage: usb_bench_client --udc FILE --state-dir DIR [gtest options]\n");
    return 2;
  }
  const int result = RUN_ALL_TESTS();
  // A scenario whose filter matches nothing has shown nothing.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "usb_bench_client: no test matches the filter\n");
    return 1;
  }
  return result;
}
