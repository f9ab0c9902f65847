// Text from outside shown in the windows: control characters escaped as tavrin-cli's text
// lines escape them, every other character as it came.

#include "ui/shared/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::ui::testing {
namespace {

// One case of the table. Given is a std::string so that the Nul case can carry a zero byte in its
// middle, built with an explicit length; a plain C string would end there.
struct ShownRow {
  const char* Name;
  std::string Given;
  const char* Shown;  // UTF-8
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ShownRow. A failing case then prints its name instead of raw bytes.
void PrintTo(const ShownRow& row, std::ostream* out) { *out << row.Name; }

class ShownTextTest : public ::testing::TestWithParam<ShownRow> {};

TEST_P(ShownTextTest, EscapesControlsOnly) {
  EXPECT_EQ(ShownText(GetParam().Given), QString::fromUtf8(GetParam().Shown));
}

// clang-format off
const ShownRow ShownRows[] = {
    {"Empty", "", ""},
    {"Plain", "PRN-A 1-1.3", "PRN-A 1-1.3"},
    {"Chinese", "设备打开失败", "设备打开失败"},
    {"BackslashesStay", "USB\\VID_1209&PID_0001\\PRN", "USB\\VID_1209&PID_0001\\PRN"},
    {"NewLine", "a\nb", "a\\nb"},
    {"CarriageReturn", "a\rb", "a\\rb"},
    {"Tab", "a\tb", "a\\tb"},
    {"Escape", "\x1b[2J", "\\x1B[2J"},
    {"Bell", "SER\a", "SER\\x07"},
    {"Nul", std::string("a\0b", 3), "a\\x00b"},
    {"UnitSeparator", "\x1f", "\\x1F"},
    {"Delete", "\x7f", "\\x7F"},
    {"C1Next", "\xc2\x85", "\\u0085"},
    {"C1Csi", "\xc2\x9b" "31m", "\\u009B31m"},
    {"FirstAfterC1", "\xc2\xa0", "\xc2\xa0"},
    {"NotUtf8", "SER\xff", "SER\\xFF"},
    {"LoneContinuation", "\x80", "\\x80"},
    {"CutSequence", "\xe8\xae", "\\xE8\\xAE"},
    {"Overlong", "\xc0\x8a", "\\xC0\\x8A"},
    {"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
    {"FourBytes", "\xf0\x9f\x96\xa8", "\xf0\x9f\x96\xa8"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Texts, ShownTextTest, ::testing::ValuesIn(ShownRows),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace tavrin::ui::testing
