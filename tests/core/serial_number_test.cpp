// The serial number value: what it parses, its next counter and limit, and its text.

#include "core/serial_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "core/text.h"
#include "printable.h"

namespace tavrin {
namespace {

struct ParseCase {
  std::u16string_view Text;
  bool Parses;
  std::u16string_view Prefix;  // when it parses
  int Counter;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << Printable(c.Text); }

class SerialNumberParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(SerialNumberParseTest, SixPrintableCharactersAndFourDigits) {
  const ParseCase& c = GetParam();
  const std::optional<SerialNumber> serial = SerialNumber::Parse(c.Text);
  ASSERT_EQ(serial.has_value(), c.Parses);
  // The UTF-8 form of the same text parses the same.
  EXPECT_EQ(SerialNumber::Parse(ToUtf8(c.Text)), serial);
  if (!serial) return;
  EXPECT_EQ(serial->Prefix(), c.Prefix);
  EXPECT_EQ(serial->PrefixUtf8(), ToUtf8(c.Prefix));
  EXPECT_EQ(serial->Counter(), c.Counter);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SerialNumberParseTest, testing::Values(
    ParseCase{u"E823050001", true, u"E82305", 1},
    ParseCase{u"E823050042", true, u"E82305", 42},
    ParseCase{u"E823059999", true, u"E82305", 9999},
    ParseCase{u"XY 4-!0100", true, u"XY 4-!", 100},  // any printable prefix
    ParseCase{u"E823050000", false, {}, 0},          // counters start at 1
    ParseCase{u"", false, {}, 0},
    ParseCase{u"E82305", false, {}, 0},
    ParseCase{u"E82305001", false, {}, 0},           // short
    ParseCase{u"E8230500011", false, {}, 0},         // long
    ParseCase{u"E8230500A1", false, {}, 0},          // non-digit counter
    ParseCase{u"E82305 123", false, {}, 0},          // the serial step's reading allows it
    ParseCase{u"E82305+123", false, {}, 0},
    ParseCase{u"E82305\uFF11234", false, {}, 0},     // full-width digit
    ParseCase{u"E8\t3050001", false, {}, 0},         // control character in the prefix
    ParseCase{u"E8\u00E93050001", false, {}, 0}));   // non-ASCII prefix
// clang-format on

struct NextCase {
  std::u16string_view Text;
  bool AtLimit;
  std::u16string_view Next;  // empty at the limit
};

void PrintTo(const NextCase& c, std::ostream* os) { *os << Printable(c.Text); }

class SerialNumberNextTest : public testing::TestWithParam<NextCase> {};

TEST_P(SerialNumberNextTest, CounterPlusOneUntilTheLimit) {
  const NextCase& c = GetParam();
  const std::optional<SerialNumber> serial = SerialNumber::Parse(c.Text);
  ASSERT_TRUE(serial);
  EXPECT_EQ(serial->AtLimit(), c.AtLimit);
  const std::optional<SerialNumber> next = serial->Next();
  ASSERT_EQ(next.has_value(), !c.AtLimit);
  if (!next) return;
  EXPECT_EQ(next->Text(), c.Next);
  EXPECT_TRUE(next->SamePrefix(*serial));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SerialNumberNextTest, testing::Values(
    NextCase{u"E823050001", false, u"E823050002"},
    NextCase{u"E823050009", false, u"E823050010"},
    NextCase{u"E823050999", false, u"E823051000"},
    NextCase{u"E823059998", false, u"E823059999"},
    NextCase{u"E823059999", true, {}}));
// clang-format on

struct RoundTripCase {
  std::u16string_view Text;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << Printable(c.Text); }

class SerialNumberRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(SerialNumberRoundTripTest, TextParsesBackToTheSameValue) {
  const std::u16string_view text = GetParam().Text;
  const std::optional<SerialNumber> serial = SerialNumber::Parse(text);
  ASSERT_TRUE(serial);
  EXPECT_EQ(serial->Text(), text);
  EXPECT_EQ(serial->Utf8(), ToUtf8(text));
  EXPECT_EQ(SerialNumber::Parse(serial->Text()), serial);
  EXPECT_EQ(SerialNumber::Parse(serial->Utf8()), serial);
}

INSTANTIATE_TEST_SUITE_P(Table, SerialNumberRoundTripTest,
                         testing::Values(RoundTripCase{u"E823050001"}, RoundTripCase{u"E823050042"},
                                         RoundTripCase{u"E823059999"},
                                         RoundTripCase{u"AB~ {}0500"}));

struct CounterCase {
  int Counter;
  bool Valid;
};

void PrintTo(const CounterCase& c, std::ostream* os) { *os << c.Counter; }

class SerialNumberWithCounterTest : public testing::TestWithParam<CounterCase> {};

TEST_P(SerialNumberWithCounterTest, KeepsThePrefixWithinTheCounterRange) {
  const CounterCase& c = GetParam();
  const SerialNumber serial = *SerialNumber::Parse(u"E823050042");
  const std::optional<SerialNumber> other = serial.WithCounter(c.Counter);
  ASSERT_EQ(other.has_value(), c.Valid);
  EXPECT_EQ(SerialNumber::Make(u"E82305", c.Counter), other);
  if (!other) return;
  EXPECT_EQ(other->Counter(), c.Counter);
  EXPECT_TRUE(other->SamePrefix(serial));
}

INSTANTIATE_TEST_SUITE_P(Table, SerialNumberWithCounterTest,
                         testing::Values(CounterCase{1, true}, CounterCase{43, true},
                                         CounterCase{9999, true}, CounterCase{0, false},
                                         CounterCase{-1, false}, CounterCase{10000, false}));

TEST(SerialNumberTest, PrefixesDifferByAnyOfTheirSixCharacters) {
  const SerialNumber serial = *SerialNumber::Parse(u"E823050001");
  EXPECT_TRUE(serial.SamePrefix(*SerialNumber::Parse(u"E823059999")));
  EXPECT_FALSE(serial.SamePrefix(*SerialNumber::Parse(u"E823060001")));
  EXPECT_FALSE(serial.SamePrefix(*SerialNumber::Parse(u"F823050001")));
}

TEST(SerialNumberTest, MakeWantsSixPrintableCharacters) {
  EXPECT_EQ(SerialNumber::Make(u"E82305", 7)->Text(), u"E823050007");
  EXPECT_FALSE(SerialNumber::Make(u"E8230", 7));
  EXPECT_FALSE(SerialNumber::Make(u"E823050", 7));
  EXPECT_FALSE(SerialNumber::Make(u"E8\n305", 7));
}

struct DigitsCase {
  int Counter;
  const char* Digits;
};

void PrintTo(const DigitsCase& c, std::ostream* os) { *os << c.Counter; }

class SerialNumberCounterDigitsTest : public testing::TestWithParam<DigitsCase> {};

TEST_P(SerialNumberCounterDigitsTest, FourDigitsAtLeast) {
  EXPECT_EQ(SerialNumber::CounterDigits(GetParam().Counter), GetParam().Digits);
}

INSTANTIATE_TEST_SUITE_P(Table, SerialNumberCounterDigitsTest,
                         testing::Values(DigitsCase{0, "0000"}, DigitsCase{1, "0001"},
                                         DigitsCase{42, "0042"}, DigitsCase{9999, "9999"},
                                         DigitsCase{10000, "10000"}));

}  // namespace
}  // namespace tavrin
