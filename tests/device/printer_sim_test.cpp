// What the simulator keeps of the frames it receives, the paths it refuses, how it finds
// its way back after a frame cut short, and its gadget presentation.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "sim_link.h"
#include "support/read_file.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 8));
  return data;
}

// A channel on the simulator with helpers for whole exchanges.
class SimulatorTest : public ::testing::Test {
 protected:
  explicit SimulatorTest(std::vector<std::string> args = {}) : sim_(std::move(args)) {}

  void SetUp() override {
    channel_ = OpenSimulator(sim_, sim_.LinkSettings().Timeouts);
    ASSERT_NE(channel_, nullptr);
  }

  // Sends a whole file frame; returns the reply's length and fills `reply`.
  std::size_t SendFile(std::u16string_view path, const std::vector<std::uint8_t>& data,
                       DeviceReply& reply) {
    const FrameResult head = BuildFileFrameHead(path, static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(head.Status, FrameStatus::Ok);
    if (channel_->Write(head.Frame.view()) != head.Frame.Size) return 0;
    for (std::size_t at = 0; at < data.size(); at += FileChunkSize) {
      const std::size_t part = std::min(FileChunkSize, data.size() - at);
      if (channel_->Write({data.data() + at, part}) != part) return 0;
    }
    if (channel_->Write(FrameEnd) != FrameEnd.size()) return 0;
    return channel_->Read(reply);
  }

  bool Exchange(const AclFrame& frame, DeviceReply& reply) {
    return channel_->Write(frame.view()) == frame.Size && channel_->Read(reply) == 16;
  }

  SimulatorProcess sim_;
  std::unique_ptr<DeviceChannel> channel_;
};

TEST_F(SimulatorTest, RecordsFilesSyncsAndTheLog) {
  DeviceReply reply{};
  const auto data = Pattern(140000);
  ASSERT_EQ(SendFile(u"/data/jobs/a.xjob", data, reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
  ASSERT_EQ(SendFile(u"/data/pictures/empty.bmp", {}, reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
  ASSERT_TRUE(Exchange(BuildFileSyncFrame(), reply));
  EXPECT_TRUE(ReplyAccepted(reply));
  EXPECT_EQ(ReplyFrameNumber(reply), 3u);

  const std::string stored = ReadFile(sim_.DeviceFile("/data/jobs/a.xjob"));
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), data);
  EXPECT_TRUE(fs::exists(sim_.DeviceFile("/data/pictures/empty.bmp")));
  EXPECT_EQ(fs::file_size(sim_.DeviceFile("/data/pictures/empty.bmp")), 0u);
  EXPECT_EQ(ReadFile(sim_.stateDir() / "syncs.txt"), "0003 files=2\n");
  EXPECT_EQ(sim_.FrameLog(),
            (std::vector<std::string>{"0001 0x20 17 140000 accepted", "0002 0x20 24 0 accepted",
                                      "0003 0x11 15 0 accepted"}));
  // Only the text frame is kept whole, under its own number.
  EXPECT_TRUE(fs::exists(sim_.stateDir() / "frame-0003.bin"));
  EXPECT_EQ(sim_.TextFrames().size(), 1u);
}

TEST_F(SimulatorTest, TakesAFrameThatArrivesByteByByte) {
  std::vector<std::uint8_t> block = Bytes("serial number=E823050001\r\n");
  block.push_back(0);
  const AclFrame frame = BuildTextFrame(block).Frame;
  for (std::size_t i = 0; i < frame.Size; ++i) {
    ASSERT_EQ(channel_->Write({frame.Bytes.data() + i, 1}), 1u);
  }
  DeviceReply reply{};
  ASSERT_EQ(channel_->Read(reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
  EXPECT_EQ(ReadFile(sim_.stateDir() / "config.txt"), "serial number=E823050001\r\n");
}

TEST_F(SimulatorTest, KeepsTheLatestConfigurationAsItsState) {
  DeviceReply reply{};
  for (const char* lines : {"product name=K20\r\n", "product name=K30\r\nprinted times=0\r\n"}) {
    std::vector<std::uint8_t> block = Bytes(lines);
    block.push_back(0);
    ASSERT_TRUE(Exchange(BuildTextFrame(block).Frame, reply));
  }
  EXPECT_EQ(ReadFile(sim_.stateDir() / "config.txt"), "product name=K30\r\nprinted times=0\r\n");
}

TEST_F(SimulatorTest, FindsTheNextFrameAfterOneCutShort) {
  DeviceReply reply{};
  const auto old = Pattern(1000);
  ASSERT_EQ(SendFile(u"/data/jobs/a.xjob", old, reply), 16u);

  // A new version of the file breaks off after its first piece, as on a failed write.
  const auto data = Pattern(200000);
  const FrameResult head = BuildFileFrameHead(u"/data/jobs/a.xjob", 200000);
  ASSERT_EQ(channel_->Write(head.Frame.view()), head.Frame.Size);
  ASSERT_EQ(channel_->Write({data.data(), FileChunkSize}), FileChunkSize);
  channel_ = OpenSimulator(sim_, sim_.LinkSettings().Timeouts);
  ASSERT_NE(channel_, nullptr);

  ASSERT_TRUE(Exchange(BuildFileSyncFrame(), reply));
  EXPECT_TRUE(ReplyAccepted(reply));
  EXPECT_EQ(ReplyFrameNumber(reply), 3u);
  const auto log = sim_.FrameLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "0002 0x20 17 200000 cut");
  // The cut transfer leaves the file as it was.
  const std::string stored = ReadFile(sim_.DeviceFile("/data/jobs/a.xjob"));
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), old);
}

// A file may hold any bytes, the frame opening included: the data goes by its length.
TEST_F(SimulatorTest, StoresAFileWhoseContentHoldsTheFrameOpening) {
  const std::string opening = "\x1b%-12345X@PJL ENTER LANGUAGE=ACL\r\n";
  std::vector<std::uint8_t> data = Pattern(70000);
  for (const std::size_t at : {std::size_t{0}, std::size_t{65530}, data.size() - opening.size()}) {
    std::copy(opening.begin(), opening.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
  }
  DeviceReply reply{};
  ASSERT_EQ(SendFile(u"/data/jobs/pjl.xjob", data, reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
  const std::string stored = ReadFile(sim_.DeviceFile("/data/jobs/pjl.xjob"));
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), data);
  EXPECT_EQ(sim_.FrameLog(), (std::vector<std::string>{"0001 0x20 19 70000 accepted"}));
}

TEST_F(SimulatorTest, TakesAFrameWhoseEndWasLostForCut) {
  // Head and data went out, the closing UEL did not: the next frame's UEL must not be
  // taken for it, or the first frame's reply would answer the second.
  const auto data = Pattern(5000);
  const FrameResult head = BuildFileFrameHead(u"/data/jobs/a.xjob", 5000);
  ASSERT_EQ(channel_->Write(head.Frame.view()), head.Frame.Size);
  ASSERT_EQ(channel_->Write(data), data.size());
  channel_ = OpenSimulator(sim_, sim_.LinkSettings().Timeouts);
  ASSERT_NE(channel_, nullptr);

  DeviceReply reply{};
  ASSERT_TRUE(Exchange(BuildFileSyncFrame(), reply));
  EXPECT_EQ(ReplyFrameNumber(reply), 2u);
  EXPECT_EQ(sim_.FrameLog(),
            (std::vector<std::string>{"0001 0x20 17 5000 cut", "0002 0x11 15 0 accepted"}));
  EXPECT_FALSE(fs::exists(sim_.DeviceFile("/data/jobs/a.xjob")));
}

class RefusedPath : public SimulatorTest, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(RefusedPath, IsNotWritten) {
  DeviceReply reply{};
  ASSERT_EQ(SendFile(GetParam(), Pattern(100), reply), 16u);
  EXPECT_FALSE(ReplyAccepted(reply));
  const auto log = sim_.FrameLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("rejected-path"), std::string::npos) << log[0];
  // Nothing at all was stored, inside the printer's folder or beside it.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(sim_.stateDir())) {
    if (entry.is_regular_file() && entry.path().filename() != "frames.log") ++files;
  }
  EXPECT_EQ(files, 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, RefusedPath, ::testing::Values(
    u"/data/../escape.txt",
    u"/data/jobs/../../../escape.txt",
    u"/etc/passwd",
    u"data/jobs/a.xjob",
    u"/data/",
    u"/data/jobs/",
    u"/data/jobs/./a.xjob",
    u"/data//a.xjob"));
// clang-format on

class RefusedFrame : public SimulatorTest {
 protected:
  RefusedFrame() : SimulatorTest({"--refuse-frame", "1"}) {}
};

TEST_F(RefusedFrame, IsNotCarriedOut) {
  DeviceReply reply{};
  ASSERT_EQ(SendFile(u"/data/jobs/a.xjob", Pattern(10), reply), 16u);
  EXPECT_FALSE(ReplyAccepted(reply));
  EXPECT_FALSE(fs::exists(sim_.DeviceFile("/data/jobs/a.xjob")));
  ASSERT_EQ(SendFile(u"/data/jobs/a.xjob", Pattern(10), reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
  EXPECT_TRUE(fs::exists(sim_.DeviceFile("/data/jobs/a.xjob")));
}

// The gadget presentation on a terminal that stands for /dev/g_printer0: the test is the
// USB host here and writes to the other end itself.
TEST(SimulatorOnNode, AnswersFramesArrivingInAnyPieces) {
  int host = -1;
  int node = -1;
  char name[128];
  termios mode{};
  ::cfmakeraw(&mode);
  ASSERT_EQ(::openpty(&host, &node, name, &mode, nullptr), 0);
  auto sim = SimulatorProcess::OnNode(name);
  const AclFrame frame = BuildFileSyncFrame();
  ASSERT_EQ(::write(host, frame.Bytes.data(), 30), 30);
  ASSERT_EQ(::write(host, frame.Bytes.data() + 30, frame.Size - 30),
            static_cast<ssize_t>(frame.Size - 30));
  pollfd item{host, POLLIN, 0};
  ASSERT_EQ(::poll(&item, 1, 5000), 1);
  DeviceReply reply{};
  ASSERT_EQ(::read(host, reply.data(), reply.size()), 16);
  EXPECT_TRUE(ReplyAccepted(reply));
  EXPECT_EQ(sim->FrameLog(), std::vector<std::string>{"0001 0x11 15 0 accepted"});
  sim->Stop();
  ::close(node);
  ::close(host);
}

}  // namespace
}  // namespace tavrin::testing
