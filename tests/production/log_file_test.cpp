// The append that must either put the whole line on the disk or report that it did not,
// on this system's own file calls.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "production/production_log.h"
#include "support/read_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/small_file_system.h"
#include "support/unprivileged.h"
#endif

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Long enough to outlast a holder that lets go at 300 ms; short enough for a test that
// waits it out.
constexpr milliseconds ShortWait{1500};

// A fresh folder per test, where the log is written.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("tavrin-log-" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(dir_));
    log_ = dir_ / LogFileName;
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

TEST_F(LogFile, AFileHeldOpenPastTheWaitIsNotWritten) {
  Write("kept\r\n");
  HANDLE other = CreateFileW(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(AppendLogLine(log_, "line\r\n", milliseconds(200)));
  CloseHandle(other);
  EXPECT_EQ(Content(), "kept\r\n");
  EXPECT_TRUE(AppendLogLine(log_, "line\r\n"));
  EXPECT_EQ(Content(), "kept\r\nline\r\n");
}

TEST_F(LogFile, AFileHeldOpenForAMomentIsWaitedFor) {
  Write("kept\r\n");
  HANDLE other = CreateFileW(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  std::thread holder([other] {
    Sleep(300);
    CloseHandle(other);
  });
  const bool appended = AppendLogLine(log_, "line\r\n", ShortWait);
  holder.join();
  EXPECT_TRUE(appended);
  EXPECT_EQ(Content(), "kept\r\nline\r\n");
}

#else

TEST_F(LogFile, ALockHeldPastTheWaitCountsAsNotOpened) {
  Write("kept\r\n");
  const int other = ::open(log_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  EXPECT_FALSE(AppendLogLine(log_, "line\r\n", milliseconds(200)));
  EXPECT_EQ(Content(), "kept\r\n");
  ::close(other);
  EXPECT_TRUE(AppendLogLine(log_, "line\r\n"));
  EXPECT_EQ(Content(), "kept\r\nline\r\n");
}

// As `flock TavrinLog.txt sleep 3` does: the next line waits for the holder.
TEST_F(LogFile, ALockHeldForAMomentIsWaitedFor) {
  Write("kept\r\n");
  const int other = ::open(log_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  std::thread holder([other] {
    std::this_thread::sleep_for(milliseconds(300));
    ::close(other);
  });
  const bool appended = AppendLogLine(log_, "line\r\n", ShortWait);
  holder.join();
  EXPECT_TRUE(appended);
  EXPECT_EQ(Content(), "kept\r\nline\r\n");
}

TEST_F(LogFile, ANamedPipeOfThatNameIsNotWritten) {
  ASSERT_EQ(::mkfifo(log_.c_str(), 0600), 0);
  // With a reader the open itself would succeed: only the kind of file stops it.
  const int reader = ::open(log_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(AppendLogLine(log_, "line\r\n"));
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
  EXPECT_FALSE(AppendLogLine(log_, "line\r\n"));  // and without one it does not hang
}

std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(content.substr(start));  // a torn last line
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Writers of one log in several processes: every line is written, whole, none lost.
TEST_F(LogFile, ConcurrentWritersEachGetTheirLineIn) {
  constexpr int Writers = 8;
  constexpr int LinesEach = 25;
  std::vector<pid_t> children;
  for (int writer = 0; writer < Writers; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failed = 0;
      for (int line = 0; line < LinesEach; ++line) {
        // Appended piece by piece: GCC 12 at -O2 takes "literal" + temporary for an overlap.
        std::string text = "w";
        text += std::to_string(writer);
        text += ' ';
        text += std::to_string(line);
        text += ' ';
        text.append(120, 'x');
        text += "\r\n";
        if (!AppendLogLine(log_, text)) ++failed;
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer lost a line";
  }
  const std::vector<std::string> lines = Lines(Content());
  ASSERT_EQ(lines.size(), std::size_t{Writers * LinesEach});
  const std::regex whole("w[0-9] [0-9]+ x{120}");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

// Writers killed at any moment leave whole lines behind, never a torn one.
TEST_F(LogFile, WritersKilledMidwayTearNoLine) {
  std::mt19937 random(12);
  for (int round = 0; round < 6; ++round) {
    std::vector<pid_t> children;
    for (int writer = 0; writer < 4; ++writer) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        for (;;) AppendLogLine(log_, "w" + std::string(300, 'x') + "\r\n");
      }
      children.push_back(child);
    }
    std::this_thread::sleep_for(milliseconds(20 + random() % 60));
    for (const pid_t child : children) ::kill(child, SIGKILL);
    for (const pid_t child : children) ::waitpid(child, nullptr, 0);
  }
  const std::vector<std::string> lines = Lines(Content());
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_EQ(line, "w" + std::string(300, 'x'));
}

TEST_F(LogFile, AReadOnlyFileIsNotWritten) {
  Write("kept\r\n");
  fs::permissions(log_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The superuser writes any file: the append is tried as an ordinary user.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const int appended =
      testing::RunUnprivileged([this] { return AppendLogLine(log_, "line\r\n") ? 1 : 0; });
  EXPECT_EQ(appended, 0) << "1: the line was written, -1: could not run as an ordinary user";
  EXPECT_EQ(Content(), "kept\r\n");
}

// A character device is not a log file, whatever writing to it would do (/dev/full would
// fail every write as on a full disk): it is refused before anything is written.
TEST(LogDevice, ACharacterDeviceIsNotWritten) {
  EXPECT_FALSE(AppendLogLine("/dev/full", "line\r\n"));
}

// A disk that fills up in the middle of a line. The part that still fitted is taken back:
// the earlier lines stay whole, and once there is room again the next line starts on a line
// of its own instead of continuing the torn one.
TEST_F(LogFile, ALineCutShortByAFullDiskIsTakenBack) {
  testing::SmallFileSystem disk(dir_, 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const std::size_t block = disk.BlockSize();
  ASSERT_GT(block, 100u);
  // Earlier lines that leave 20 bytes of their last block free.
  const std::size_t target = block - 20;
  std::string earlier;
  while (earlier.size() < target) {
    const std::size_t length = target - earlier.size() < 80 ? target - earlier.size() : 40;
    std::string text = "[2023-05-30 09:15:02](0001) pt=K20";
    text.resize(length - 2, 'x');
    text += "\r\n";
    ASSERT_TRUE(AppendLogLine(log_, text));
    earlier += text;
  }
  ASSERT_EQ(earlier.size(), target);
  ASSERT_TRUE(disk.Fill());

  // 20 bytes of the line fit into the log's last block, the rest finds no block.
  const std::string line = "w" + std::string(98, 'x') + "\r\n";
  EXPECT_FALSE(AppendLogLine(log_, line));
  EXPECT_EQ(Content(), earlier);

  disk.Free();
  EXPECT_TRUE(AppendLogLine(log_, line));
  EXPECT_EQ(Content(), earlier + line);
}

#endif

}  // namespace
}  // namespace tavrin
