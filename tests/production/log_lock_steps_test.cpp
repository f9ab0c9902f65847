// The log's wait for another writer when the bounding signal belongs to someone else: it
// looks again now and then instead of blocking. The signal is taken before any test runs,
// as another library of the program could take it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/platform/linux/blocking_call_bound.h"
#include "production/production_log.h"
#include "support/bounding_signal.h"
#include "support/read_file.h"
#include "support/simulator.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Before any test runs, so that no channel or log writer has armed its timer yet.
const bool SignalTaken = testing::TakeTheBoundingSignal();

TEST(LogLockWithoutTheBoundingSignal, WaitsForAMomentaryHolderAndGivesUpOnALongOne) {
  ASSERT_TRUE(SignalTaken);
  ASSERT_FALSE(BlockingCallBound(100ms).armed());
  testing::TempDir dir;
  const std::filesystem::path log = dir.path() / LogFileName;
  std::ofstream(log, std::ios::binary) << "kept\r\n";

  const int other = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  EXPECT_FALSE(AppendLogLine(log, "late\r\n", 200ms));
  std::thread holder([other] {
    std::this_thread::sleep_for(300ms);
    ::close(other);
  });
  const bool appended = AppendLogLine(log, "line\r\n", 1500ms);
  holder.join();
  EXPECT_TRUE(appended);
  EXPECT_EQ(testing::ReadFile(log), "kept\r\nline\r\n");
}

}  // namespace
}  // namespace tavrin
