// The configuration text block, byte for byte.

#include "core/configuration_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "support/startup_block.h"

namespace tavrin {
namespace {

// The window's start-up choices pressed at 09:15:02 on 30 May 2023.
BlockInputs StartupInputs() {
  BlockInputs inputs;
  inputs.ProductName = u"K20";
  inputs.Serial = u"E823050001";
  inputs.SystemTime = u"2023-05-30 09:15:02";
  inputs.LanguageMask = 1;
  inputs.DefaultLanguageIndex = 0;
  inputs.ClearPrintCount = true;
  inputs.ClearChargeCount = true;
  inputs.SpliceAllowed = false;
  inputs.Splice = DefaultSpliceTable();
  return inputs;
}

const std::string StartupLines(testing::StartupLines);

std::string DefaultGroup(int mode) {
  return "splice mode=" + std::to_string(mode) +
         "\r\n"
         "splice vertical=0 18 18 18\r\n"
         "splice horizon l2r=0 282 568 854\r\n"
         "splice horizon r2l=854 568 282 0\r\n";
}

// The block as text plus its zero byte, so that a failure shows readable lines.
std::string Bytes(const std::string& lines) { return lines + std::string(1, '\0'); }

std::string AsString(const ConfigurationBlock& block) {
  return {block.Bytes.begin(), block.Bytes.end()};
}

TEST(ConfigurationBlockTest, StartupChoicesGiveThe171ByteBlock) {
  const ConfigurationBlock block = BuildConfigurationBlock(StartupInputs());
  ASSERT_FALSE(block.TooLong);
  EXPECT_EQ(AsString(block), Bytes(StartupLines));
  EXPECT_EQ(block.length(), 171u);
  EXPECT_EQ(block.Bytes.back(), 0);
}

TEST(ConfigurationBlockTest, SpliceSectionAddsThreeGroupsOf333BytesInAll) {
  BlockInputs inputs = StartupInputs();
  inputs.SpliceAllowed = true;
  const ConfigurationBlock block = BuildConfigurationBlock(inputs);
  EXPECT_EQ(AsString(block),
            Bytes(StartupLines + DefaultGroup(0) + DefaultGroup(1) + DefaultGroup(2)));
  EXPECT_EQ(block.length(), 171u + 333u);
}

TEST(ConfigurationBlockTest, GroupsFollowModeOrderWithEachRowsValuesAndSigns) {
  BlockInputs inputs = StartupInputs();
  inputs.ClearPrintCount = false;
  inputs.ClearChargeCount = false;
  inputs.SpliceAllowed = true;
  for (int m = 0; m < 3; ++m) {
    for (int c = 0; c < 12; ++c) {
      inputs.Splice[static_cast<std::size_t>(m)][static_cast<std::size_t>(c)] = m * 100 + c;
    }
  }
  inputs.Splice[1][0] = -5;
  inputs.Splice[2][11] = std::numeric_limits<std::int32_t>::min();
  inputs.Splice[0][4] = std::numeric_limits<std::int32_t>::max();
  const std::string expected =
      "product name=K20\r\n"
      "serial number=E823050001\r\n"
      "system time=2023-05-30 09:15:02\r\n"
      "language setting=Chinese\r\n"
      "language default=Chinese\r\n"
      "splice mode=0\r\n"
      "splice vertical=0 1 2 3\r\n"
      "splice horizon l2r=2147483647 5 6 7\r\n"
      "splice horizon r2l=8 9 10 11\r\n"
      "splice mode=1\r\n"
      "splice vertical=-5 101 102 103\r\n"
      "splice horizon l2r=104 105 106 107\r\n"
      "splice horizon r2l=108 109 110 111\r\n"
      "splice mode=2\r\n"
      "splice vertical=200 201 202 203\r\n"
      "splice horizon l2r=204 205 206 207\r\n"
      "splice horizon r2l=208 209 210 -2147483648\r\n";
  EXPECT_EQ(AsString(BuildConfigurationBlock(inputs)), Bytes(expected));
}

struct CounterCase {
  bool Print;
  bool Charge;
  std::string_view Lines;  // what follows the default-language line
};

void PrintTo(const CounterCase& c, std::ostream* os) { *os << c.Print << c.Charge; }

class CounterLinesTest : public ::testing::TestWithParam<CounterCase> {};

TEST_P(CounterLinesTest, CounterLinePresentOnlyWhenCleared) {
  BlockInputs inputs = StartupInputs();
  inputs.ClearPrintCount = GetParam().Print;
  inputs.ClearChargeCount = GetParam().Charge;
  const std::string head =
      "product name=K20\r\n"
      "serial number=E823050001\r\n"
      "system time=2023-05-30 09:15:02\r\n"
      "language setting=Chinese\r\n"
      "language default=Chinese\r\n";
  EXPECT_EQ(AsString(BuildConfigurationBlock(inputs)), Bytes(head + std::string(GetParam().Lines)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, CounterLinesTest, ::testing::Values(
    CounterCase{true, true, "printed times=0\r\nbattery charge times=0\r\n"},
    CounterCase{true, false, "printed times=0\r\n"},
    CounterCase{false, true, "battery charge times=0\r\n"},
    CounterCase{false, false, ""}));
// clang-format on

TEST(ConfigurationBlockTest, WithoutCountersTheSpliceGroupFollowsTheDefaultLanguage) {
  BlockInputs inputs = StartupInputs();
  inputs.ClearPrintCount = false;
  inputs.ClearChargeCount = false;
  inputs.SpliceAllowed = true;
  const std::string text = AsString(BuildConfigurationBlock(inputs));
  EXPECT_NE(text.find("language default=Chinese\r\nsplice mode=0\r\n"), std::string::npos);
}

struct LanguageCase {
  std::uint32_t Mask;
  int DefaultIndex;
  std::string_view Setting;
  std::string_view DefaultWord;
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << "0x" << std::hex << c.Mask; }

class LanguageLinesTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageLinesTest, ListInBitOrderOrAll) {
  const LanguageCase& c = GetParam();
  BlockInputs inputs = StartupInputs();
  inputs.LanguageMask = c.Mask;
  inputs.DefaultLanguageIndex = c.DefaultIndex;
  const std::string text = AsString(BuildConfigurationBlock(inputs));
  const std::string lines = "\r\nlanguage setting=" + std::string(c.Setting) +
                            "\r\nlanguage default=" + std::string(c.DefaultWord) + "\r\n";
  EXPECT_NE(text.find(lines), std::string::npos) << text;
  std::u16string expectedList(c.Setting.begin(), c.Setting.end());
  EXPECT_EQ(LanguageList(c.Mask), expectedList);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LanguageLinesTest, ::testing::Values(
    LanguageCase{0x1u, 0, "Chinese", "Chinese"},
    LanguageCase{0x3u, 1, "Chinese English", "English"},
    LanguageCase{0x10000000u, 28, "Burmese", "Burmese"},
    LanguageCase{(1u << 13) | (1u << 19) | (1u << 16), 19,
                 "Vietnam Trachinese Serbo_croatian", "Serbo_croatian"},
    LanguageCase{0x1FFFFFFFu, 21, "All", "Bulgarian"},
    LanguageCase{0x1FFFFFFFu & ~(1u << 13), 22,
                 "Chinese English German Arabic Spanish Russian Japanese Korean Italian "
                 "Portuguese French Hindi Thai Persia Turkey Trachinese Indonesian Slovenian "
                 "Serbo_croatian Czech Bulgarian Romanian Polish Greek Hungarian Ukrainian "
                 "Slovak Burmese", "Romanian"},
    LanguageCase{0x1FFFFFFFu & ~1u, 1,
                 "English German Arabic Spanish Russian Japanese Korean Italian "
                 "Portuguese French Hindi Thai Vietnam Persia Turkey Trachinese Indonesian "
                 "Slovenian Serbo_croatian Czech Bulgarian Romanian Polish Greek Hungarian "
                 "Ukrainian Slovak Burmese", "English"}));
// clang-format on

// Blocks of every size around the bound, grown through the product name.
class BlockBoundTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BlockBoundTest, AtMost965BytesOrTooLongWithNoBytes) {
  const std::size_t nameLength = GetParam();
  BlockInputs inputs = StartupInputs();
  inputs.ProductName.assign(nameLength, u'X');
  const ConfigurationBlock block = BuildConfigurationBlock(inputs);
  const std::size_t length = 171 - 3 + nameLength;
  if (length <= MaxBlockLength) {
    ASSERT_FALSE(block.TooLong);
    EXPECT_EQ(block.length(), length);
    EXPECT_EQ(block.Bytes.back(), 0);
    EXPECT_EQ(std::count(block.Bytes.begin(), block.Bytes.end(), 0), 1);
  } else {
    EXPECT_TRUE(block.TooLong);
    EXPECT_TRUE(block.Bytes.empty());
    EXPECT_EQ(block.length(), 0u);
  }
}

// 797 characters make the block 965 bytes; 4000 would overflow a 4096-byte working area.
INSTANTIATE_TEST_SUITE_P(Sizes, BlockBoundTest,
                         ::testing::Values(3, 796, 797, 798, 1000, 4000, 5000));

TEST(ConfigurationBlockTest, LongestSpliceNumbersAreRefusedAsTooLong) {
  BlockInputs inputs = StartupInputs();
  inputs.ProductName = u"VORTA-DOT ZM";
  inputs.LanguageMask = 0x1FFFFFFFu & ~(1u << 12);  // all but the shortest word, "Thai"
  inputs.DefaultLanguageIndex = 19;                 // the longest, "Serbo_croatian"
  inputs.SpliceAllowed = true;
  for (SpliceRow& row : inputs.Splice) row.fill(std::numeric_limits<std::int32_t>::min());
  const ConfigurationBlock block = BuildConfigurationBlock(inputs);
  EXPECT_TRUE(block.TooLong);
  EXPECT_TRUE(block.Bytes.empty());

  // The same block without the splice section fits: the 415-byte bound of the lists.
  inputs.SpliceAllowed = false;
  const ConfigurationBlock withoutSplice = BuildConfigurationBlock(inputs);
  EXPECT_FALSE(withoutSplice.TooLong);
  EXPECT_EQ(withoutSplice.length(), 415u);
}

}  // namespace
}  // namespace tavrin
