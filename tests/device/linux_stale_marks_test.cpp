// The stale-reply marks in the per-user runtime folder on a real file system: the folder is
// used only where nobody else can write, and nothing planted under a mark's name (a link, a
// named pipe, a folder, another user's file) is followed, truncated or waited on. The
// channel runs on a real pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "core/text.h"
#include "device/mark_folder.h"
#include "device/stale_reply_guard.h"
#include "sim_link.h"
#include "support/read_file.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A user id that is not this process's, for files and folders that belong to someone else.
constexpr uid_t OtherUser = 4321;
bool CanGiveAway() { return ::geteuid() == 0; }

// A terminal standing for a printer that takes frames and never answers, and the channel's
// one exchange with it: written, unanswered, closed. It leaves the printer marked.
class SilentTerminal {
 public:
  SilentTerminal() {
    char name[128];
    termios mode{};
    ::cfmakeraw(&mode);
    if (::openpty(&master_, &slave_, name, &mode, nullptr) == 0) path_ = FromUtf8(name);
  }
  ~SilentTerminal() {
    ::close(master_);
    ::close(slave_);
  }
  SilentTerminal(const SilentTerminal&) = delete;
  SilentTerminal& operator=(const SilentTerminal&) = delete;

  // False when the exchange did not go as a printer that never answers makes it go.
  bool ExchangeWithoutReply(const std::u16string& printerKey) {
    auto channel = DeviceChannel::Open(path_, {200ms, 100ms}, nullptr, printerKey);
    if (channel == nullptr) return false;
    const std::uint8_t byte = 0x41;
    DeviceReply reply{};
    return channel->Write({&byte, 1}) == 1 && channel->Read(reply) == 0;
  }

  bool Ready() const { return !path_.empty(); }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::u16string path_;
};

// A key of this test's own: the marks of this process outlive a test.
std::u16string TestKey() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return FromUtf8(std::string("USB\\VID_1209&PID_0001\\") + test->test_suite_name() + "." +
                  test->name() + "." + std::to_string(::getpid()));
}

// ---------------------------------------------------------------------------------------
// Which folder is used.

enum class Folder { OwnPrivate, GroupWritable, OthersWritable, Sticky, OtherUsers, Link, File };

struct FolderCase {
  const char* Name;
  Folder Kind;
  bool Used;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.Name; }

class RuntimeFolderChoice : public ::testing::TestWithParam<FolderCase> {
 protected:
  // The folder that $XDG_RUNTIME_DIR names, and the folder where marks would land.
  void Prepare(const FolderCase& c) {
    named_ = base_.path() / "runtime";
    landing_ = named_;
    fs::create_directory(named_);
    ::chmod(named_.c_str(), 0700);
    switch (c.Kind) {
      case Folder::OwnPrivate:
        break;
      case Folder::GroupWritable:
        ::chmod(named_.c_str(), 0770);
        break;
      case Folder::OthersWritable:
        ::chmod(named_.c_str(), 0777);
        break;
      case Folder::Sticky:  // as /tmp is
        ::chmod(named_.c_str(), 01777);
        break;
      case Folder::OtherUsers:
        if (!CanGiveAway()) GTEST_SKIP() << "only root can give a folder to another user";
        ASSERT_EQ(::chown(named_.c_str(), OtherUser, OtherUser), 0);
        break;
      case Folder::Link:  // a link to a private folder of this user
        named_ = base_.path() / "link";
        fs::create_directory_symlink(landing_, named_);
        break;
      case Folder::File:
        fs::remove(named_);
        std::ofstream(named_) << "x";
        break;
    }
  }

  TempDir base_;
  fs::path named_;
  fs::path landing_;
};

TEST_P(RuntimeFolderChoice, IsUsedOnlyWhereNobodyElseCanWrite) {
  const FolderCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare(c));
  if (IsSkipped()) return;
  const ScopedRuntimeFolder runtime(named_);
  EXPECT_EQ(OpenMarkFolder() != nullptr, c.Used);

  SilentTerminal printer;
  ASSERT_TRUE(printer.Ready());
  const std::u16string key = TestKey();
  ASSERT_TRUE(printer.ExchangeWithoutReply(key));
  if (c.Kind == Folder::File) return;
  std::error_code error;
  EXPECT_EQ(fs::exists(landing_ / MarkName(key), error), c.Used);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Folders, RuntimeFolderChoice, ::testing::Values(
    FolderCase{"OwnPrivate",     Folder::OwnPrivate,     true},
    FolderCase{"GroupWritable",  Folder::GroupWritable,  false},
    FolderCase{"OthersWritable", Folder::OthersWritable, false},
    FolderCase{"Sticky",         Folder::Sticky,         false},
    FolderCase{"OtherUsers",     Folder::OtherUsers,     false},
    FolderCase{"Link",           Folder::Link,           false},
    FolderCase{"File",           Folder::File,           false}),
    [](const ::testing::TestParamInfo<FolderCase>& param) { return param.param.Name; });
// clang-format on

TEST(RuntimeFolder, UnsetOrRelativeIsNotUsed) {
  TempDir folder;
  {
    const ScopedRuntimeFolder runtime(folder.path());
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(OpenMarkFolder(), nullptr);
  }
  const ScopedRuntimeFolder runtime("relative/folder");
  EXPECT_EQ(OpenMarkFolder(), nullptr);
}

// A mark that is made is a regular file for this user alone, and it holds the record.
TEST(StaleMark, IsARegularFileOfThisUserAlone) {
  TempDir folder;
  const ScopedRuntimeFolder runtime(folder.path());
  SilentTerminal printer;
  ASSERT_TRUE(printer.Ready());
  const std::u16string key = TestKey();
  ASSERT_TRUE(printer.ExchangeWithoutReply(key));
  struct stat status {};
  ASSERT_EQ(::lstat((folder.path() / MarkName(key)).c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_uid, ::geteuid());
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(status.st_size, 32);
}

// ---------------------------------------------------------------------------------------
// What is planted under a mark's name.

enum class Planted { LinkToAFile, LinkToNothing, NamedPipe, Folder, OtherUsersFile };

struct PlantedCase {
  const char* Name;
  Planted Kind;
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.Name; }

class PlantedUnderTheMarkName : public ::testing::TestWithParam<PlantedCase> {};

// Runs `work` on a thread of its own. If it is not back within 5 s, `release` is called
// until it is, and the answer is false.
bool FinishesInTime(const std::function<void()>& work, const std::function<void()>& release) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    work();
    done.set_value();
  });
  const bool inTime = finished.wait_for(5s) == std::future_status::ready;
  while (finished.wait_for(10ms) != std::future_status::ready) release();
  worker.join();
  return inTime;
}

TEST_P(PlantedUnderTheMarkName, IsLeftAsItIsAndHoldsNothingUp) {
  const PlantedCase& c = GetParam();
  TempDir folder;
  TempDir elsewhere;
  const std::u16string key = TestKey();
  const fs::path mark = folder.path() / MarkName(key);
  const fs::path victim = elsewhere.path() / "victim";
  const std::string kept = "a file the tool must not touch\n";
  switch (c.Kind) {
    case Planted::LinkToAFile:
      std::ofstream(victim) << kept;
      fs::create_symlink(victim, mark);
      break;
    case Planted::LinkToNothing:
      fs::create_symlink(victim, mark);
      break;
    case Planted::NamedPipe:
      ASSERT_EQ(::mkfifo(mark.c_str(), 0600), 0);
      break;
    case Planted::Folder:
      fs::create_directory(mark);
      break;
    case Planted::OtherUsersFile:
      if (!CanGiveAway()) GTEST_SKIP() << "only root can give a file to another user";
      std::ofstream(mark) << kept;
      ASSERT_EQ(::chown(mark.c_str(), OtherUser, OtherUser), 0);
      break;
  }
  const ScopedRuntimeFolder runtime(folder.path());
  SilentTerminal printer;
  ASSERT_TRUE(printer.Ready());

  bool exchanged = false;
  // A reader or a writer held up in the named pipe is let go by the other end.
  const auto release = [&] {
    const int reader = ::open(mark.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = ::open(mark.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader >= 0) ::close(reader);
    if (writer >= 0) ::close(writer);
  };
  EXPECT_TRUE(FinishesInTime([&] { exchanged = printer.ExchangeWithoutReply(key); }, release))
      << "the exchange waited on what was under the mark's name";
  EXPECT_TRUE(exchanged);

  struct stat status {};
  ASSERT_EQ(::lstat(mark.c_str(), &status), 0) << "what was planted is gone";
  switch (c.Kind) {
    case Planted::LinkToAFile:
      EXPECT_TRUE(S_ISLNK(status.st_mode));
      EXPECT_EQ(ReadFile(victim), kept);
      break;
    case Planted::LinkToNothing:
      EXPECT_TRUE(S_ISLNK(status.st_mode));
      EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "the link's target was created";
      break;
    case Planted::NamedPipe:
      EXPECT_TRUE(S_ISFIFO(status.st_mode));
      break;
    case Planted::Folder:
      EXPECT_TRUE(S_ISDIR(status.st_mode));
      EXPECT_TRUE(fs::is_empty(mark));
      break;
    case Planted::OtherUsersFile:
      EXPECT_TRUE(S_ISREG(status.st_mode));
      EXPECT_EQ(status.st_uid, OtherUser);
      EXPECT_EQ(ReadFile(mark), kept);
      break;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Obstacles, PlantedUnderTheMarkName, ::testing::Values(
    PlantedCase{"LinkToAFile",    Planted::LinkToAFile},
    PlantedCase{"LinkToNothing",  Planted::LinkToNothing},
    PlantedCase{"NamedPipe",      Planted::NamedPipe},
    PlantedCase{"Folder",         Planted::Folder},
    PlantedCase{"OtherUsersFile", Planted::OtherUsersFile}),
    [](const ::testing::TestParamInfo<PlantedCase>& param) { return param.param.Name; });
// clang-format on

// With nothing usable under the mark's name the mark holds within this process: the next
// open of the printer still waits for a late reply and discards it.
TEST(StaleMark, HoldsWithinTheProcessWhenTheFolderCannotHaveIt) {
  TempDir folder;
  const std::u16string key = TestKey();
  fs::create_symlink(folder.path() / "elsewhere", folder.path() / MarkName(key));
  const ScopedRuntimeFolder runtime(folder.path());
  char name[128];
  int master = -1;
  int slave = -1;
  termios mode{};
  ::cfmakeraw(&mode);
  ASSERT_EQ(::openpty(&master, &slave, name, &mode, nullptr), 0);
  const std::u16string path = FromUtf8(name);
  {
    auto first = DeviceChannel::Open(path, {200ms, 100ms}, nullptr, key);
    ASSERT_NE(first, nullptr);
    const std::uint8_t byte = 0x41;
    DeviceReply reply{};
    ASSERT_EQ(first->Write({&byte, 1}), 1u);
    EXPECT_EQ(first->Read(reply), 0u);
  }
  std::thread late([master] {
    std::this_thread::sleep_for(800ms);  // after the quiet time of an open made at once
    DeviceReply accepted{};
    accepted[ReplyStatusOffset] = 1;
    EXPECT_EQ(::write(master, accepted.data(), accepted.size()), 16);
  });
  // Its read would still be waiting when the late reply comes.
  auto second = DeviceChannel::Open(path, {200ms, 2000ms}, nullptr, key);
  late.join();
  ASSERT_NE(second, nullptr);
  DeviceReply reply{};
  EXPECT_EQ(second->Read(reply), 0u) << "the late reply was left for the next frame";
  second.reset();
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace tavrin::testing
