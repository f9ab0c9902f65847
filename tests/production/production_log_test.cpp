// The production log's line and the summary, byte for byte.

#include "production/production_log.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"

namespace tavrin {
namespace {

// Baseline for the tests below, each of which changes its own copy. The fields left unset matter
// too: the expected texts rely on both clear flags defaulting to true, splicing defaulting to off
// and every splice row starting as 0 18 18 18 0 282 568 854 854 568 282 0.
ProductionRecord StartupRecord() {
  ProductionRecord record;
  record.SystemTime = u"2023-05-30 09:15:02";
  record.RunNumber = 1;
  record.ProductName = u"K20";
  record.Serial = u"E823050001";
  record.LanguageMask = 0x1;
  record.DefaultLanguage = u"Chinese";
  return record;
}

TEST(LogLine, ShortFormOfTheStartupChoices) {
  EXPECT_EQ(ToUtf8(FormatLogLine(StartupRecord())),
            "[2023-05-30 09:15:02](0001) pt=K20,sn=E823050001,sl=0x1,dl=Chinese,cpt=1,cct=1\r\n");
}

TEST(LogLine, LongFormCarriesAllThreeSpliceRows) {
  ProductionRecord record = StartupRecord();
  record.SpliceAllowed = true;
  // The first offset of row 1 and the last of row 2: a negative number and the largest 32-bit one,
  // at the ends of their rows, so a shifted or swapped row shows.
  record.Splice[1][0] = -5;
  record.Splice[2][11] = 2147483647;
  record.ClearChargeCount = false;
  EXPECT_EQ(ToUtf8(FormatLogLine(record)),
            "[2023-05-30 09:15:02](0001) pt=K20,sn=E823050001,sl=0x1,dl=Chinese,cpt=1,cct=0"
            " s0=0 18 18 18 0 282 568 854 854 568 282 0"
            " s1=-5 18 18 18 0 282 568 854 854 568 282 0"
            " s2=0 18 18 18 0 282 568 854 854 568 282 2147483647\r\n");
}

struct NumberCase {
  std::int32_t RunNumber;
  const char* Shown;
};

void PrintTo(const NumberCase& row, std::ostream* out) { *out << row.RunNumber; }

class LogLineRunNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LogLineRunNumber, AtLeastFourDigitsWithLeadingZeros) {
  ProductionRecord record = StartupRecord();
  record.RunNumber = GetParam().RunNumber;
  const std::string line = ToUtf8(FormatLogLine(record));
  // The 21 characters are the bracketed time. Shown ends with a space, so the comparison also
  // proves that the number stops there: for 42 the first 28 characters are compared.
  EXPECT_EQ(line.substr(0, 21 + std::string(GetParam().Shown).size()),
            std::string("[2023-05-30 09:15:02]") + GetParam().Shown);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Numbers, LogLineRunNumber, ::testing::Values(
    NumberCase{1, "(0001) "},
    NumberCase{42, "(0042) "},
    NumberCase{9999, "(9999) "},
    NumberCase{10000, "(10000) "},
    NumberCase{123456, "(123456) "}),
    [](const auto& row) { return "Run" + std::to_string(row.param.RunNumber); });
// clang-format on

TEST(LogLine, MaskInLowerCaseHexWithoutLeadingZeros) {
  ProductionRecord record = StartupRecord();
  // 29 bits set. The commas in the searched text rule out extra digits on either side.
  record.LanguageMask = 0x1FFFFFFF;
  EXPECT_NE(ToUtf8(FormatLogLine(record)).find(",sl=0x1fffffff,"), std::string::npos);
  record.LanguageMask = 0xAB0;
  EXPECT_NE(ToUtf8(FormatLogLine(record)).find(",sl=0xab0,"), std::string::npos);
}

// The run number is not padded here, unlike in the log line, and the text ends without a line
// break.
TEST(Summary, ShortFormPutsTheSerialBeforeTheTime) {
  ProductionRecord record = StartupRecord();
  record.RunNumber = 2;
  EXPECT_EQ(
      ToUtf8(FormatSummary(record)),
      "第2次配置成功!\n\n机器型号 = K20\n序列号 = E823050001\n系统时间 = 2023-05-30 09:15:02\n"
      "支持语言 = 0x1\n默认语言 = Chinese\n清除打印次数 = 1\n清除充电次数 = 1");
}

TEST(Summary, LongFormHasOneGroupPerPrintMode) {
  ProductionRecord record = StartupRecord();
  record.SpliceAllowed = true;
  record.LanguageMask = 0x1FFFFFFF;
  record.ClearPrintCount = false;
  // Each row of twelve is shown as three groups of four: indexes 0-3 vertical, 4-7 left to right,
  // 8-11 right to left. So Splice[2][4] opens the second group of the third mode.
  record.Splice[0] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  record.Splice[2][4] = -7;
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
  // The explicit length keeps the zero inside the string; the conversion itself must stop at it.
  EXPECT_EQ(LogLineBytes(std::u16string(u"ab\0cd", 5)), "ab");
  // Longer lines are cut to 4095 bytes, here dropping the last 905.
  EXPECT_EQ(LogLineBytes(std::u16string(5000, u'x')).size(), 4095u);
}

}  // namespace
}  // namespace tavrin
