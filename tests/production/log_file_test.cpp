// The append that must either put the whole line on the disk or report that it did not,
// on this system's own file calls.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "production/production_log.h"
#include "support/read_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, where the log is written.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("tavrin-log-" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(dir_));
    log_ = dir_ / kLogFileName;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(log_, fs::perms::owner_all, ignored);
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  void Write(const std::string& content) { std::ofstream(log_, std::ios::binary) << content; }
  std::string Content() const { return testing::ReadFile(log_); }

  fs::path dir_;
  fs::path log_;
};

TEST_F(LogFile, CreatesTheFileAndAppendsWithoutTruncating) {
  ASSERT_TRUE(AppendLogLine(log_, "first\r\n"));
  EXPECT_EQ(Content(), "first\r\n");
  ASSERT_TRUE(AppendLogLine(log_, "second\r\n"));
  EXPECT_EQ(Content(), "first\r\nsecond\r\n");
}

TEST_F(LogFile, KeepsEarlierContentOfAnExistingFile) {
  Write("from an earlier start\r\n");
  ASSERT_TRUE(AppendLogLine(log_, "line\r\n"));
  EXPECT_EQ(Content(), "from an earlier start\r\nline\r\n");
}

TEST_F(LogFile, AFolderOfThatNameCannotBeOpened) {
  fs::create_directory(log_);
  EXPECT_FALSE(AppendLogLine(log_, "line\r\n"));
  EXPECT_TRUE(fs::is_directory(log_));
}

#ifdef _WIN32

TEST_F(LogFile, AFileHeldOpenByAnotherProgramIsNotWritten) {
  Write("kept\r\n");
  HANDLE other = CreateFileW(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(AppendLogLine(log_, "line\r\n"));
  CloseHandle(other);
  EXPECT_EQ(Content(), "kept\r\n");
  EXPECT_TRUE(AppendLogLine(log_, "line\r\n"));
  EXPECT_EQ(Content(), "kept\r\nline\r\n");
}

#else

TEST_F(LogFile, ALockHeldByAnotherOpenFileDescriptionCountsAsNotOpened) {
  Write("kept\r\n");
  const int other = ::open(log_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  EXPECT_FALSE(AppendLogLine(log_, "line\r\n"));
  EXPECT_EQ(Content(), "kept\r\n");
  ::close(other);
  EXPECT_TRUE(AppendLogLine(log_, "line\r\n"));
  EXPECT_EQ(Content(), "kept\r\nline\r\n");
}

TEST_F(LogFile, AReadOnlyFileIsNotWritten) {
  Write("kept\r\n");
  fs::permissions(log_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (::geteuid() != 0) {
    EXPECT_FALSE(AppendLogLine(log_, "line\r\n"));
  } else {
    // The superuser writes any file: try as an ordinary user, in a child process.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
      ::_exit(!dropped ? 2 : AppendLogLine(log_, "line\r\n") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the line was written, 2: could not drop privileges";
  }
  EXPECT_EQ(Content(), "kept\r\n");
}

TEST(LogDevice, AFullDiskIsReported) {
  // Every write to /dev/full fails as on a full disk.
  EXPECT_FALSE(AppendLogLine("/dev/full", "line\r\n"));
}

#endif

}  // namespace
}  // namespace tavrin
