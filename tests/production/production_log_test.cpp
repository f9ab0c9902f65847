// The production log's line and the summary, byte for byte, and the append that must
// either put the whole line on the disk or report that it did not.

#include "production/production_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/text.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

ProductionRecord StartupRecord() {
  ProductionRecord record;
  record.timeText = u"2023-05-30 09:15:02";
  record.runNumber = 1;
  record.productName = u"K20";
  record.serial = u"E823050001";
  record.languageMask = 0x1;
  record.defaultLanguage = u"Chinese";
  return record;
}

TEST(LogLine, ShortFormOfTheStartupChoices) {
  EXPECT_EQ(ToUtf8(FormatLogLine(StartupRecord())),
            "[2023-05-30 09:15:02](0001) pt=K20,sn=E823050001,sl=0x1,dl=Chinese,cpt=1,cct=1\r\n");
}

TEST(LogLine, LongFormCarriesAllThreeSpliceRows) {
  ProductionRecord record = StartupRecord();
  record.spliceAllowed = true;
  record.splice[1][0] = -5;
  record.splice[2][11] = 2147483647;
  record.clearChargeCount = false;
  EXPECT_EQ(ToUtf8(FormatLogLine(record)),
            "[2023-05-30 09:15:02](0001) pt=K20,sn=E823050001,sl=0x1,dl=Chinese,cpt=1,cct=0"
            " s0=0 18 18 18 0 282 568 854 854 568 282 0"
            " s1=-5 18 18 18 0 282 568 854 854 568 282 0"
            " s2=0 18 18 18 0 282 568 854 854 568 282 2147483647\r\n");
}

struct NumberCase {
  std::int32_t runNumber;
  const char* shown;
};

void PrintTo(const NumberCase& row, std::ostream* out) { *out << row.runNumber; }

class LogLineRunNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LogLineRunNumber, AtLeastFourDigitsWithLeadingZeros) {
  ProductionRecord record = StartupRecord();
  record.runNumber = GetParam().runNumber;
  const std::string line = ToUtf8(FormatLogLine(record));
  EXPECT_EQ(line.substr(0, 21 + std::string(GetParam().shown).size()),
            std::string("[2023-05-30 09:15:02]") + GetParam().shown);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Numbers, LogLineRunNumber, ::testing::Values(
    NumberCase{1, "(0001) "},
    NumberCase{42, "(0042) "},
    NumberCase{9999, "(9999) "},
    NumberCase{10000, "(10000) "},
    NumberCase{123456, "(123456) "}),
    [](const auto& row) { return "Run" + std::to_string(row.param.runNumber); });
// clang-format on

TEST(LogLine, MaskInLowerCaseHexWithoutLeadingZeros) {
  ProductionRecord record = StartupRecord();
  record.languageMask = 0x1FFFFFFF;
  EXPECT_NE(ToUtf8(FormatLogLine(record)).find(",sl=0x1fffffff,"), std::string::npos);
  record.languageMask = 0xAB0;
  EXPECT_NE(ToUtf8(FormatLogLine(record)).find(",sl=0xab0,"), std::string::npos);
}

TEST(Summary, ShortFormPutsTheSerialBeforeTheTime) {
  ProductionRecord record = StartupRecord();
  record.runNumber = 2;
  EXPECT_EQ(
      ToUtf8(FormatSummary(record)),
      "第2次配置成功!\n\n机器型号 = K20\n序列号 = E823050001\n系统时间 = 2023-05-30 09:15:02\n"
      "支持语言 = 0x1\n默认语言 = Chinese\n清除打印次数 = 1\n清除充电次数 = 1");
}

TEST(Summary, LongFormHasOneGroupPerPrintMode) {
  ProductionRecord record = StartupRecord();
  record.spliceAllowed = true;
  record.languageMask = 0x1FFFFFFF;
  record.clearPrintCount = false;
  record.splice[0] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  record.splice[2][4] = -7;
  EXPECT_EQ(
      ToUtf8(FormatSummary(record)),
      "第1次配置成功!\n\n机器型号 = K20\n序列号 = E823050001\n系统时间 = 2023-05-30 09:15:02\n"
      "支持语言 = 0x1fffffff\n默认语言 = Chinese\n清除打印次数 = 0\n清除充电次数 = 1\n"
      "手持模式  ：垂直拼接参数 = 1 2 3 4\n从左到右拼接参数 = 5 6 7 8\n"
      "从右到左拼接参数 = 9 10 11 12\n"
      "同步轮模式：垂直拼接参数 = 0 18 18 18\n从左到右拼接参数 = 0 282 568 854\n"
      "从右到左拼接参数 = 854 568 282 0\n"
      "定速模式  ：垂直拼接参数 = 0 18 18 18\n从左到右拼接参数 = -7 282 568 854\n"
      "从右到左拼接参数 = 854 568 282 0");
}

TEST(LogLineBytes, OneBytePerCodeUnitUpToTheFirstAboveFF) {
  EXPECT_EQ(LogLineBytes(u"sn=\u00e9X\r\n"), std::string("sn=\xe9X\r\n"));
  EXPECT_EQ(LogLineBytes(u"ab\u4e2dcd"), "ab");
  EXPECT_EQ(LogLineBytes(std::u16string(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(LogLineBytes(std::u16string(5000, u'x')).size(), 4095u);
}

// A fresh folder per test, where the log is written.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrin-log-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    log_ = dir_ / kLogFileName;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  std::string Content() const {
    std::ifstream in(log_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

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
  { std::ofstream(log_, std::ios::binary) << "from an earlier start\r\n"; }
  ASSERT_TRUE(AppendLogLine(log_, "line\r\n"));
  EXPECT_EQ(Content(), "from an earlier start\r\nline\r\n");
}

TEST_F(LogFile, AFolderOfThatNameCannotBeOpened) {
  fs::create_directory(log_);
  EXPECT_FALSE(AppendLogLine(log_, "line\r\n"));
  EXPECT_TRUE(fs::is_directory(log_));
}

TEST_F(LogFile, ALockHeldByAnotherOpenFileDescriptionCountsAsNotOpened) {
  { std::ofstream(log_, std::ios::binary) << "kept\r\n"; }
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
  { std::ofstream(log_, std::ios::binary) << "kept\r\n"; }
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

}  // namespace
}  // namespace tavrin
