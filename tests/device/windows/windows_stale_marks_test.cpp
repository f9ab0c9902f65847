// The stale-reply marks in the user's temporary folder on Windows: a mark is a plain file,
// and what is put under a mark's name instead (a folder, a symbolic link) is neither
// followed nor changed. A pipe printer that never answers leaves the mark.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "device/acl_frame.h"
#include "device/device_channel.h"
#include "device/stale_reply_guard.h"
#include "pipe_printer.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wintest::PipePrinter;

// A key of this test's own: the marks of this process outlive a test.
std::u16string TestKey() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string key = std::string("USB\\VID_1209&PID_0001\\") + test->name() + "." +
                          std::to_string(GetCurrentProcessId());
  return {key.begin(), key.end()};
}

fs::path MarkPath(const std::u16string& key) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  return fs::path(std::wstring(folder, length)) / MarkName(key);
}

std::string Content(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One exchange with a printer that takes the frame and never answers.
bool ExchangeWithoutReply(const std::u16string& key) {
  const wintest::Bytes frame(74, 0x41);
  PipePrinter silent({{}, frame.size(), {}});
  if (!silent.Ready()) return false;
  auto channel = DeviceChannel::Open(silent.Path(), {300ms, 300ms}, nullptr, key);
  if (channel == nullptr) return false;
  DeviceReply reply{};
  return channel->Write(frame) == frame.size() && channel->Read(reply) == 0;
}

class WindowsStaleMark : public testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(mark_, ignored);
    if (!victim_.empty()) fs::remove(victim_, ignored);
  }
  const std::u16string key_ = TestKey();
  const fs::path mark_ = MarkPath(key_);
  fs::path victim_;
};

TEST_F(WindowsStaleMark, IsAPlainFileThatHoldsTheRecord) {
  ASSERT_TRUE(ExchangeWithoutReply(key_));
  const DWORD attributes = GetFileAttributesW(mark_.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "no mark was left";
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), 0u);
  EXPECT_EQ(Content(mark_).size(), 32u);
}

TEST_F(WindowsStaleMark, AFolderUnderItsNameIsLeftAsItIs) {
  ASSERT_TRUE(fs::create_directory(mark_));
  ASSERT_TRUE(ExchangeWithoutReply(key_));
  EXPECT_TRUE(fs::is_directory(mark_));
  EXPECT_TRUE(fs::is_empty(mark_));
}

// Windows lets only some users make symbolic links, and Wine 8 makes one that does not
// lead to its target: the test says so where it cannot plant a link that works.
TEST_F(WindowsStaleMark, ASymbolicLinkUnderItsNameIsNotFollowed) {
  victim_ = mark_;
  victim_ += ".victim";
  const std::string kept = "a file the tool must not touch\r\n";
  std::ofstream(victim_, std::ios::binary) << kept;
  if (!CreateSymbolicLinkW(mark_.c_str(), victim_.c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no symbolic link can be made here (error " << GetLastError() << ")";
  }
  if (Content(mark_) != kept) {
    GTEST_SKIP() << "the symbolic link made here does not lead to its target";
  }
  ASSERT_TRUE(ExchangeWithoutReply(key_));
  EXPECT_EQ(Content(victim_), kept);
  EXPECT_EQ(Content(mark_), kept) << "the link was replaced";
}

}  // namespace
}  // namespace tavrin
