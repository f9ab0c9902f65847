// The shared text conversions: the text-to-number rule of the splice fields and the serial
// counter, and the one-byte-per-code-unit forms that go to the printer.

#include "core/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "core/clock.h"
#include "printable.h"

namespace tavrin {
namespace {

constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();

struct NumberCase {
  std::u16string_view Text;
  std::int32_t Expected;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << Printable(c.Text); }

class TextToNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(TextToNumberTest, ConvertsLikeTheSpliceFields) {
  EXPECT_EQ(TextToNumber(GetParam().Text), GetParam().Expected) << ToUtf8(GetParam().Text);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextToNumberTest, testing::Values(
    NumberCase{u"", 0},
    NumberCase{u"42", 42},
    NumberCase{u" 42", 42},
    NumberCase{u"+42", 42},
    NumberCase{u"42 ", 42},
    NumberCase{u"\t\n 7", 7},
    NumberCase{u"-5", -5},
    NumberCase{u"-", 0},
    NumberCase{u"+", 0},
    NumberCase{u"--5", 0},
    NumberCase{u"+-5", 0},
    NumberCase{u"- 5", 0},
    NumberCase{u"4X2", 4},
    NumberCase{u"12AB", 12},
    NumberCase{u"ABC", 0},
    NumberCase{u".5", 0},
    NumberCase{u"0012", 12},
    NumberCase{u"\uFF11\uFF12", 12},
    NumberCase{u"-\uFF15", -5},
    NumberCase{u"1\uFF12", 12},
    NumberCase{u"\uFF10\uFF10\uFF10\uFF11", 1},
    NumberCase{u"2147483647", Max},
    NumberCase{u"2147483648", Max},
    NumberCase{u"99999999999", Max},
    NumberCase{u"-99999999999", Min},
    NumberCase{u"-2147483648", Min},
    NumberCase{u"-2147483649", Min},
    NumberCase{u"99999999999999999999999999999999", Max},
    // Leading zeros do not count toward the clamp: only the value does.
    NumberCase{u"00000000000000000000000000000042", 42},
    NumberCase{u"-0", 0}));
// clang-format on

TEST(WidenTest, EveryByteBecomesTheCodeUnitOfItsValue) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::u16string wide = Widen(all);
  ASSERT_EQ(wide.size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(wide[static_cast<std::size_t>(b)], b) << b;
  EXPECT_EQ(Widen("E8"), u"E8");
}

struct DeviceBytesCase {
  std::u16string_view Text;
  std::string_view Expected;
};

void PrintTo(const DeviceBytesCase& c, std::ostream* os) { *os << Printable(c.Text); }

class ToDeviceBytesTest : public testing::TestWithParam<DeviceBytesCase> {};

TEST_P(ToDeviceBytesTest, OneBytePerCodeUnitUpToTheFirstAbove0xFF) {
  EXPECT_EQ(ToDeviceBytes(GetParam().Text), GetParam().Expected);
}

using namespace std::string_view_literals;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ToDeviceBytesTest, testing::Values(
    DeviceBytesCase{u"", ""},
    DeviceBytesCase{u"serial number=E8\r\n", "serial number=E8\r\n"},
    DeviceBytesCase{u"A\u00E9\u00FF", "A\xE9\xFF"},
    DeviceBytesCase{u"A\0B"sv, "A\0B"sv},
    DeviceBytesCase{u"AB\u0100CD", "AB"},
    DeviceBytesCase{u"\u4E2DAB", ""},
    DeviceBytesCase{u"12\uFF13", "12"}));
// clang-format on

struct ControlsCase {
  std::string_view Text;
  std::string_view Expected;
  bool Controls;  // what HasControls says of Text
};

void PrintTo(const ControlsCase& c, std::ostream* os) { *os << testing::PrintToString(c.Text); }

class EscapedControlsTest : public testing::TestWithParam<ControlsCase> {};

TEST_P(EscapedControlsTest, EveryControlBecomesAVisibleEscape) {
  EXPECT_EQ(EscapedControls(GetParam().Text), GetParam().Expected);
  EXPECT_EQ(HasControls(GetParam().Text), GetParam().Controls);
  EXPECT_FALSE(HasControls(GetParam().Expected));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, EscapedControlsTest, testing::Values(
    ControlsCase{"", "", false},
    ControlsCase{"1-1.3", "1-1.3", false},
    ControlsCase{"USB\\VID_1A2B&PID_3C4D\\PRN-A", "USB\\VID_1A2B&PID_3C4D\\PRN-A", false},
    ControlsCase{"1-1\n2024-01-01 00:00:00 configured", "1-1\\n2024-01-01 00:00:00 configured", true},
    ControlsCase{"a\rb\tc", "a\\rb\\tc", true},
    ControlsCase{"PRN\x1B[31m\x07", "PRN\\x1B[31m\\x07", true},
    ControlsCase{"\x01\x1F\x7F", "\\x01\\x1F\\x7F", true},
    ControlsCase{"A\0B"sv, "A\\x00B", true},
    ControlsCase{"\xC2\x85 \xC2\x9B", "\\u0085 \\u009B", true},
    ControlsCase{"\xC2\xA0\xC2\xA9 ~", "\xC2\xA0\xC2\xA9 ~", false},
    ControlsCase{"序列号 \xF0\x9F\x98\x80", "序列号 \xF0\x9F\x98\x80", false},
    // Bytes that are not UTF-8: escaped, so that a terminal never takes one for C1.
    ControlsCase{"SER\xFF", "SER\\xFF", false},
    ControlsCase{"\x9B" "2J", "\\x9B" "2J", false},
    ControlsCase{"\xC2", "\\xC2", false},
    ControlsCase{"\xC0\x8A", "\\xC0\\x8A", false},
    ControlsCase{"\xED\xA0\x80", "\\xED\\xA0\\x80", false}));
// clang-format on

TEST(AsciiTest, IsAsciiStopsAt0x80) {
  EXPECT_TRUE(IsAscii(u""));
  EXPECT_TRUE(IsAscii(u"/data/jobs/a b.job\t\x7F"));
  EXPECT_FALSE(IsAscii(u"/data/jobs/\u00E9.job"));
  EXPECT_FALSE(IsAscii(u"\x80"));
  EXPECT_FALSE(IsAscii(u"\u4E2D"));
}

TEST(AsciiTest, PrintableAsciiIsSpaceToTilde) {
  EXPECT_TRUE(IsPrintableAscii(u" ~E823050001"));
  EXPECT_FALSE(IsPrintableAscii(u"E8\t"));
  EXPECT_FALSE(IsPrintableAscii(u"E8\r\n"));
  EXPECT_FALSE(IsPrintableAscii(u"\x7F"));
  EXPECT_FALSE(IsPrintableAscii(u"\x1F"));
  EXPECT_FALSE(IsPrintableAscii(u"E8\uFF10"));
  EXPECT_FALSE(IsPrintableAscii(u"\u00A0"));
}

TEST(Utf8Test, RoundTripsChineseAndSurrogatePairs) {
  const std::u16string text = u"序列号 E8 \U0001F600";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(u"设备"), "\xE8\xAE\xBE\xE5\xA4\x87");
}

TEST(Utf8Test, InvalidInputBecomesReplacementCharacter) {
  EXPECT_EQ(FromUtf8("A\xFF"
                     "B"),
            u"A\uFFFDB");
  const std::u16string lone = {u'A', static_cast<char16_t>(0xD800), u'B'};
  EXPECT_EQ(ToUtf8(lone),
            "A\xEF\xBF\xBD"
            "B");
}

TEST(FormatTextTest, FormatsIntoUtf16) {
  EXPECT_EQ(FormatText("%s%02d%02d%04d", "E8", 23, 5, 1), u"E823050001");
  EXPECT_EQ(FormatText("ODM_K%d", 498), u"ODM_K498");
  EXPECT_EQ(FormatText("%s=%d", "拼接", -5), u"拼接=-5");
}

TEST(TimeTextTest, DeviceTimeAndCaptionFormats) {
  const LocalTime time{2023, 5, 30, 9, 15, 2};
  EXPECT_EQ(FormatTimeText(time), u"2023-05-30 09:15:02");
  EXPECT_EQ(FormatCaption(time), u"2023年05月30日 09:15:02");
  EXPECT_EQ(FormatTimeText(LocalTime{2100, 12, 31, 23, 59, 59}), u"2100-12-31 23:59:59");
}

TEST(FixedClockTest, AnswersTheTimeItWasGiven) {
  FixedClock clock(LocalTime{2023, 6, 1, 0, 0, 0});
  EXPECT_EQ(clock.Now().Month, 6);
  clock.Set(LocalTime{2024, 1, 2, 3, 4, 5});
  EXPECT_EQ(FormatTimeText(clock.Now()), u"2024-01-02 03:04:05");
}

}  // namespace
}  // namespace tavrin
