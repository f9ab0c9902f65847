// The Linux channel's write path for when its bounding signal belongs to someone else:
// non-blocking writes in steps, each wait a poll. The signal is taken before any test runs,
// as another library of the program could take it, so every write here goes that way.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/platform/linux/blocking_call_bound.h"
#include "sim_link.h"
#include "support/bounding_signal.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Before any test runs, so that no channel or log writer has armed its timer yet.
const bool SignalTaken = TakeTheBoundingSignal();

TEST(LinuxChannelInSteps, TheBoundingSignalIsNotTaken) {
  ASSERT_TRUE(SignalTaken);
  EXPECT_FALSE(BlockingCallBound(100ms).armed());
}

TEST(LinuxChannelInSteps, AFileFrameGoesOutWholeAndIsAnswered) {
  SimulatorProcess sim;
  auto channel = OpenSimulator(sim, sim.LinkSettings().Timeouts);
  ASSERT_NE(channel, nullptr);
  std::vector<std::uint8_t> data(3 * FileChunkSize + 17);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  const FrameResult head =
      BuildFileFrameHead(u"/data/jobs/steps.xjob", static_cast<std::uint32_t>(data.size()));
  ASSERT_EQ(channel->Write(head.Frame.view()), head.Frame.Size);
  for (std::size_t at = 0; at < data.size(); at += FileChunkSize) {
    const std::size_t n = std::min(FileChunkSize, data.size() - at);
    ASSERT_EQ(channel->Write({data.data() + at, n}), n);
  }
  ASSERT_EQ(channel->Write(FrameEnd), FrameEnd.size());
  DeviceReply reply{};
  ASSERT_EQ(channel->Read(reply), 16u);
  EXPECT_TRUE(ReplyAccepted(reply));
  std::ifstream stored(sim.DeviceFile("/data/jobs/steps.xjob"), std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stored), {}), data);
}

TEST(LinuxChannelInSteps, AWriteThePrinterStopsTakingEndsAtItsBound) {
  ExpectAStalledWriteEndsAtItsBound();
}

}  // namespace
}  // namespace tavrin::testing
