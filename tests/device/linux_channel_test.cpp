// The Linux channel on real pseudo-terminals: the simulator's line found by the locator,
// and a bare terminal for what must happen before the first frame.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim_link.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr ChannelTimeouts kQuick{500ms, 500ms};

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LinuxChannelOpen, FailsOnEmptyAndMissingPaths) {
  EXPECT_EQ(DeviceChannel::Open(u""), nullptr);
  EXPECT_EQ(DeviceChannel::Open(u"/nonexistent/dev/usb/lp0"), nullptr);
}

// A raw terminal pair standing for a device whose replies the test writes itself.
class BareTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    termios mode{};
    ::cfmakeraw(&mode);
    ASSERT_EQ(::openpty(&master_, &slave_, name, &mode, nullptr), 0);
    path_ = name;
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  void PutReply(std::uint8_t status) {
    DeviceReply reply{};
    reply[4] = status;
    ASSERT_EQ(::write(master_, reply.data(), reply.size()), 16);
  }
  std::u16string Path() const { return std::u16string(path_.begin(), path_.end()); }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

TEST_F(BareTerminal, BytesWaitingBeforeOpenAreDiscarded) {
  // A reply that came after an earlier run had given up must not answer this run.
  PutReply(0x01);
  std::this_thread::sleep_for(50ms);
  auto channel = DeviceChannel::Open(Path(), {500ms, 200ms});
  ASSERT_NE(channel, nullptr);
  DeviceReply reply{};
  EXPECT_EQ(channel->Read(reply), 0u);

  PutReply(0x00);
  ASSERT_EQ(channel->Read(reply), 16u);
  EXPECT_FALSE(ReplyAccepted(reply));
}

TEST_F(BareTerminal, BytesComingInJustAfterOpenAreDiscarded) {
  // usblp fetches what the printer still holds only once the node is open.
  std::thread late([this] {
    std::this_thread::sleep_for(5ms);
    PutReply(0x01);
  });
  auto channel = DeviceChannel::Open(Path(), {500ms, 200ms});
  late.join();
  ASSERT_NE(channel, nullptr);
  DeviceReply reply{};
  EXPECT_EQ(channel->Read(reply), 0u);
}

TEST_F(BareTerminal, PathIsNotCutAtAZeroInsideIt) {
  EXPECT_EQ(DeviceChannel::Open(Path() + u'\0' + u"x", kQuick), nullptr);
}

TEST_F(BareTerminal, ReadAndWriteAfterCloseTakeNothing) {
  auto channel = DeviceChannel::Open(Path(), kQuick);
  ASSERT_NE(channel, nullptr);
  channel->Close();
  PutReply(0x01);
  DeviceReply reply{};
  EXPECT_EQ(channel->Read(reply), 0u);
  const std::uint8_t byte = 0;
  EXPECT_EQ(channel->Write({&byte, 1}), 0u);
}

TEST(LinuxChannel, ConfigurationFrameGoesOutWholeAndIsAnswered) {
  SimulatorProcess sim;
  auto channel = OpenSimulator(sim, sim.LinkSettings().timeouts);
  ASSERT_NE(channel, nullptr);
  const std::string lines = "product name=K20\r\nserial number=E823050001\r\n";
  std::vector<std::uint8_t> block = Bytes(lines);
  block.push_back(0);
  const FrameResult built = BuildTextFrame(block);
  ASSERT_EQ(built.status, FrameStatus::Ok);

  EXPECT_EQ(channel->Write(built.frame.view()), built.frame.size);
  DeviceReply reply{};
  ASSERT_EQ(channel->Read(reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
  EXPECT_EQ(ReplyFrameNumber(reply), 1u);

  const auto frames = sim.TextFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0],
            std::vector<std::uint8_t>(built.frame.view().begin(), built.frame.view().end()));
  EXPECT_EQ(ReadFile(sim.stateDir() / "config.txt"), lines);
}

TEST(LinuxChannel, FileFrameInPiecesIsStored) {
  SimulatorProcess sim;
  auto channel = OpenSimulator(sim, sim.LinkSettings().timeouts);
  ASSERT_NE(channel, nullptr);
  std::vector<std::uint8_t> data(70000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  const FrameResult head =
      BuildFileFrameHead(u"/data/jobs/label.xjob", static_cast<std::uint32_t>(data.size()));
  ASSERT_EQ(head.status, FrameStatus::Ok);

  ASSERT_EQ(channel->Write(head.frame.view()), head.frame.size);
  for (std::size_t at = 0; at < data.size(); at += FileChunkSize) {
    const std::size_t part = std::min(FileChunkSize, data.size() - at);
    ASSERT_EQ(channel->Write({data.data() + at, part}), part);
  }
  ASSERT_EQ(channel->Write(FrameEnd), FrameEnd.size());
  DeviceReply reply{};
  ASSERT_EQ(channel->Read(reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));

  const std::string stored = ReadFile(sim.DeviceFile("/data/jobs/label.xjob"));
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), data);
}

struct ReplyCase {
  const char* name;
  std::vector<std::string> simArgs;
  std::size_t expectedCount;  // what the one Read returns
  bool accepted;
};

void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class LinuxChannelReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(LinuxChannelReply, OneReadReportsWhatArrived) {
  const ReplyCase& c = GetParam();
  SimulatorProcess sim(c.simArgs);
  auto channel = OpenSimulator(sim, {500ms, 400ms});
  ASSERT_NE(channel, nullptr);
  const AclFrame frame = BuildFileSyncFrame();
  ASSERT_EQ(channel->Write(frame.view()), frame.size);

  DeviceReply reply{};
  const auto started = Clock::now();
  const std::size_t got = channel->Read(reply);
  EXPECT_LT(Clock::now() - started, 5s) << "the read outlived its bound";
  EXPECT_EQ(got, c.expectedCount);
  EXPECT_EQ(ReplyAccepted({reply.data(), got}), c.accepted);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Faults, LinuxChannelReply, ::testing::Values(
    ReplyCase{"Whole",     {},                                              16, true},
    ReplyCase{"Refused",   {"--refuse-frame", "1"},                         16, false},
    ReplyCase{"Short",     {"--short-reply-frame", "1"},                    8,  false},
    ReplyCase{"TwoPieces", {"--split-reply-frame", "1"},                    8,  false},
    ReplyCase{"Silent",    {"--silent-frame", "1"},                         0,  false},
    ReplyCase{"Late",      {"--late-frame", "1", "--late-ms", "1500"},      0,  false},
    ReplyCase{"InTime",    {"--late-frame", "1", "--late-ms", "100"},       16, true}),
    [](const ::testing::TestParamInfo<ReplyCase>& param) { return param.param.name; });
// clang-format on

TEST(LinuxChannel, WriteEndsAtItsBoundWhenThePrinterStopsReading) {
  SimulatorProcess sim({"--stop-after-bytes", "1000"});
  auto channel = OpenSimulator(sim, {300ms, 300ms});
  ASSERT_NE(channel, nullptr);
  const std::vector<std::uint8_t> data(4 << 20, 0x41);

  const auto started = Clock::now();
  const std::size_t taken = channel->Write(data);
  EXPECT_LT(Clock::now() - started, 5s) << "the write outlived its bound";
  EXPECT_GE(taken, 1000u);
  EXPECT_LT(taken, data.size());
}

TEST(LinuxChannel, LateReplyOfAnEarlierRunDoesNotAnswerTheNext) {
  SimulatorProcess sim({"--late-frame", "1", "--late-ms", "300"});
  const AclFrame frame = BuildFileSyncFrame();
  {
    auto first = OpenSimulator(sim, {500ms, 100ms});
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->Write(frame.view()), frame.size);
    DeviceReply reply{};
    EXPECT_EQ(first->Read(reply), 0u);
  }
  std::this_thread::sleep_for(600ms);  // the late reply is in the line by now

  auto second = OpenSimulator(sim, sim.LinkSettings().timeouts);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->Write(frame.view()), frame.size);
  DeviceReply reply{};
  ASSERT_EQ(second->Read(reply), 16u);
  EXPECT_EQ(ReplyFrameNumber(reply), 2u);
}

}  // namespace
}  // namespace tavrin::testing
