// The catalogue rows, checked row by row against the lists the window shows.

#include "core/catalogue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace tavrin {
namespace {

struct ModelCase {
  int Row;
  std::string_view Name;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.Row << ' ' << c.Name; }

class ModelTableTest : public testing::TestWithParam<ModelCase> {};

TEST_P(ModelTableTest, RowHasItsListNameAndPrefixE8) {
  const ModelCase& c = GetParam();
  EXPECT_EQ(ModelName(c.Row), c.Name);
  EXPECT_EQ(ModelTable[static_cast<std::size_t>(c.Row)].Name, c.Name);
  // Each model has its own prefix row, all of them "E8".
  EXPECT_EQ(SerialPrefix(c.Row), "E8");
  EXPECT_EQ(ModelTable[static_cast<std::size_t>(c.Row)].SerialPrefix, "E8");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(AllRows, ModelTableTest, testing::Values(
    ModelCase{0, "K20"}, ModelCase{1, "K21"}, ModelCase{2, "K22"}, ModelCase{3, "K23"},
    ModelCase{4, "K25"}, ModelCase{5, "K26"}, ModelCase{6, "K27"}, ModelCase{7, "K28"},
    ModelCase{8, "K24"}, ModelCase{9, "R7"}, ModelCase{10, "T31"}, ModelCase{11, "XT-J31"},
    ModelCase{12, "R7MAX"}, ModelCase{13, "V31"}, ModelCase{14, "R9"},
    ModelCase{15, "VORTA-DOT ZM"}, ModelCase{16, "KR-TV5513A"}, ModelCase{17, "KR-TV5513B"},
    ModelCase{18, "W730"}, ModelCase{19, "ODM_CUSTOM"}));
// clang-format on

TEST(ModelTableTest, PrivateLabelRowIsTheLast) {
  EXPECT_EQ(ModelTable.size(), 20u);
  EXPECT_EQ(PrivateLabelModelRow, 19);
  EXPECT_EQ(ModelName(PrivateLabelModelRow), "ODM_CUSTOM");
  EXPECT_EQ(PrivateLabelCount, 498);
}

struct LanguageCase {
  int Row;
  std::u16string_view Label;
  std::string_view KeyWord;
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.Row << ' ' << c.KeyWord; }

class LanguageTableTest : public testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageTableTest, RowLabelAndKeyWordLineUp) {
  const LanguageCase& c = GetParam();
  const LanguageRow& row = LanguageTable[static_cast<std::size_t>(c.Row)];
  EXPECT_EQ(row.Label, c.Label);
  EXPECT_EQ(row.KeyWord, c.KeyWord);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(AllRows, LanguageTableTest, testing::Values(
    LanguageCase{0, u"简体中文", "Chinese"},
    LanguageCase{1, u"英语", "English"},
    LanguageCase{2, u"德语", "German"},
    LanguageCase{3, u"阿拉伯语", "Arabic"},
    LanguageCase{4, u"西班牙语", "Spanish"},
    LanguageCase{5, u"俄语", "Russian"},
    LanguageCase{6, u"日语", "Japanese"},
    LanguageCase{7, u"韩语", "Korean"},
    LanguageCase{8, u"意大利语", "Italian"},
    LanguageCase{9, u"葡萄牙语", "Portuguese"},
    LanguageCase{10, u"法语", "French"},
    LanguageCase{11, u"印地语", "Hindi"},
    LanguageCase{12, u"泰语", "Thai"},
    LanguageCase{13, u"越南语", "Vietnam"},
    LanguageCase{14, u"波斯语", "Persia"},
    LanguageCase{15, u"土耳其语", "Turkey"},
    LanguageCase{16, u"繁体中文", "Trachinese"},
    LanguageCase{17, u"印尼语", "Indonesian"},
    LanguageCase{18, u"斯洛文尼亚", "Slovenian"},
    LanguageCase{19, u"塞尔维亚", "Serbo_croatian"},
    LanguageCase{20, u"捷克语", "Czech"},
    LanguageCase{21, u"保加利亚语", "Bulgarian"},
    LanguageCase{22, u"罗马尼亚语", "Romanian"},
    LanguageCase{23, u"波兰语", "Polish"},
    LanguageCase{24, u"希腊语", "Greek"},
    LanguageCase{25, u"匈牙利语", "Hungarian"},
    LanguageCase{26, u"乌克兰语", "Ukrainian"},
    LanguageCase{27, u"斯洛伐克语", "Slovak"},
    LanguageCase{28, u"缅甸语", "Burmese"}));
// clang-format on

TEST(LanguageMaskTest, OneBitPerRow) {
  EXPECT_EQ(AllLanguagesMask, 0x1FFFFFFFu);
  EXPECT_EQ(LanguageTable.size(), 29u);
}

TEST(PrintModeTest, ListTextsInValueOrder) {
  EXPECT_EQ(PrintModeTexts[static_cast<int>(PrintMode::Handheld)], u"手持模式");
  EXPECT_EQ(PrintModeTexts[static_cast<int>(PrintMode::SyncWheel)], u"同步轮模式");
  EXPECT_EQ(PrintModeTexts[static_cast<int>(PrintMode::FixedSpeed)], u"定速模式");
  EXPECT_EQ(static_cast<int>(PrintMode::FixedSpeed), 2);
}

TEST(SpliceDefaultsTest, EveryModeHasTheSameDefaultRow) {
  const SpliceRow expected = {0, 18, 18, 18, 0, 282, 568, 854, 854, 568, 282, 0};
  const SpliceTable table = DefaultSpliceTable();
  for (const SpliceRow& row : table) EXPECT_EQ(row, expected);
}

TEST(SpliceDefaultsTest, ACopyCanBeChangedWithoutTouchingTheDefaults) {
  SpliceTable copy = DefaultSpliceTable();
  copy[1][5] = -7;
  EXPECT_EQ(DefaultSpliceTable()[1][5], 282);
}

}  // namespace
}  // namespace tavrin
