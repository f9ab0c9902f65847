// The serial rules: composing a serial, and the serial step with its refusals, driven the
// way the window drives them (the field, its edited flag and the automatic increment).

#include "core/serial_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

#include "core/clock.h"
#include "core/text.h"
#include "printable.h"

namespace tavrin {
namespace {

using namespace serial_messages;

TEST(StartSerialTest, PrefixOfRowZeroYearMonthAndCounterOne) {
  EXPECT_EQ(StartSerial(LocalTime{2023, 5, 30, 9, 15, 2}), u"E823050001");
  EXPECT_EQ(StartSerial(LocalTime{2009, 12, 1, 0, 0, 0}), u"E809120001");
  EXPECT_EQ(StartSerial(LocalTime{2100, 1, 1, 0, 0, 0}), u"E800010001");
}

struct ModelChangeCase {
  int modelRow;
  std::u16string_view current;
  std::u16string_view expected;
};

void PrintTo(const ModelChangeCase& c, std::ostream* os) {
  *os << c.modelRow << ' ' << Printable(c.current);
}

class SerialOnModelChangeTest : public testing::TestWithParam<ModelChangeCase> {};

TEST_P(SerialOnModelChangeTest, PrefixThenCharactersThreeToSixThenCounterOne) {
  const ModelChangeCase& c = GetParam();
  EXPECT_EQ(SerialOnModelChange(c.modelRow, c.current), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SerialOnModelChangeTest, testing::Values(
    ModelChangeCase{8, u"E823050042", u"E823050001"},
    ModelChangeCase{19, u"E823050042", u"E823050001"},
    ModelChangeCase{3, u"XY2412ZZZZ", u"E824120001"},  // 3-6 carried over, not the clock
    ModelChangeCase{0, u"ABC", u"E8C0001"},
    ModelChangeCase{0, u"E8230", u"E82300001"},
    ModelChangeCase{0, u"E8", u"E80001"},
    ModelChangeCase{0, u"", u"E80001"},
    ModelChangeCase{0, u"E823050042EXTRA", u"E823050001"}));
// clang-format on

// The window's side of the serial step: the serial field, its edited flag and the check
// box, updated after each press the way the production run does.
class SerialFieldFixture : public testing::Test {
 protected:
  SerialStepResult Press() {
    SerialStepResult result = SerialStep({text, modelIndex, autoIncrement, edited});
    if (const auto* ok = std::get_if<SerialAccepted>(&result)) {
      if (ok->advanced) WriteField(ok->serial);
      edited = false;
    }
    return result;
  }

  // Every write into the field is a change of it.
  void WriteField(std::u16string value) {
    text = std::move(value);
    edited = true;
  }

  static std::u16string Sent(const SerialStepResult& result) {
    const auto* ok = std::get_if<SerialAccepted>(&result);
    return ok ? ok->serial : u"<refused: " + std::get<SerialRefused>(result).message + u">";
  }

  static std::u16string Message(const SerialStepResult& result) {
    const auto* refused = std::get_if<SerialRefused>(&result);
    return refused ? refused->message : u"<accepted>";
  }

  std::u16string text = StartSerial(LocalTime{2023, 5, 30, 9, 15, 2});
  int modelIndex = 0;
  bool autoIncrement = true;
  bool edited = true;  // the start-up write
};

TEST_F(SerialFieldFixture, FirstRunSendsTheStartSerialThenEachRunAdvances) {
  EXPECT_EQ(text, u"E823050001");
  EXPECT_EQ(Sent(Press()), u"E823050001");
  EXPECT_FALSE(edited);
  EXPECT_EQ(Sent(Press()), u"E823050002");
  EXPECT_EQ(text, u"E823050002");
  EXPECT_FALSE(edited);
  EXPECT_EQ(Sent(Press()), u"E823050003");
}

TEST_F(SerialFieldFixture, AcceptedStepReportsThePrePressText) {
  Press();
  const SerialStepResult result = Press();
  const auto& ok = std::get<SerialAccepted>(result);
  EXPECT_EQ(ok.prePress, u"E823050001");
  EXPECT_EQ(ok.serial, u"E823050002");
  EXPECT_TRUE(ok.advanced);
}

TEST_F(SerialFieldFixture, AutomaticIncrementOffSendsTheFieldUnchangedForever) {
  autoIncrement = false;
  WriteField(u"E823050042");
  for (int run = 0; run < 3; ++run) {
    const SerialStepResult result = Press();
    EXPECT_EQ(Sent(result), u"E823050042");
    EXPECT_FALSE(std::get<SerialAccepted>(result).advanced);
  }
  EXPECT_EQ(text, u"E823050042");
}

TEST_F(SerialFieldFixture, LimitRefusesEveryPressUntilEdited) {
  WriteField(u"E823059999");
  EXPECT_EQ(Sent(Press()), u"E823059999");  // typed by hand: sent once unchanged
  EXPECT_EQ(Message(Press()), kCounterAtLimit);
  EXPECT_EQ(text, u"E823059999");
  EXPECT_FALSE(edited);
  EXPECT_EQ(Message(Press()), kCounterAtLimit);
  WriteField(u"E823050001");
  EXPECT_EQ(Sent(Press()), u"E823050001");
}

TEST_F(SerialFieldFixture, ModelChangeRestartsTheCounterAndIsSentUnchanged) {
  Press();
  WriteField(u"E823050042");
  Press();
  EXPECT_FALSE(edited);
  modelIndex = 8;
  WriteField(SerialOnModelChange(modelIndex, text));
  EXPECT_EQ(text, u"E823050001");
  EXPECT_EQ(Sent(Press()), u"E823050001");
  EXPECT_EQ(Sent(Press()), u"E823050002");
}

TEST_F(SerialFieldFixture, ModelChangeWithShortTextIsRefusedByLength) {
  WriteField(u"ABC");
  WriteField(SerialOnModelChange(2, text));
  EXPECT_EQ(text, u"E8C0001");
  EXPECT_EQ(Message(Press()), kWrongLength);
  EXPECT_TRUE(edited);
}

TEST_F(SerialFieldFixture, JuneRunKeepsTheMonthOfTheField) {
  Press();
  WriteField(u"E823050007");
  Press();  // sends E823050007 and clears the flag
  EXPECT_EQ(Sent(Press()), u"E823050008");
}

TEST_F(SerialFieldFixture, RefusalLeavesFieldAndFlagAsTheyWere) {
  Press();
  text = u"E82305000";  // a refusal must not depend on the flag or write anything
  for (bool flag : {false, true}) {
    edited = flag;
    EXPECT_EQ(Message(Press()), kWrongLength);
    EXPECT_EQ(edited, flag);
    EXPECT_EQ(text, u"E82305000");
  }
}

struct StepCase {
  const char* name;
  std::u16string_view text;
  bool autoIncrement;
  bool edited;
  int modelIndex;
  std::u16string_view expected;  // the sent serial, or the refusal message
  bool refused;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << Printable(c.text); }

class SerialStepTableTest : public testing::TestWithParam<StepCase> {};

TEST_P(SerialStepTableTest, SendsOrRefuses) {
  const StepCase& c = GetParam();
  const SerialStepResult result = SerialStep({c.text, c.modelIndex, c.autoIncrement, c.edited});
  if (c.refused) {
    ASSERT_TRUE(std::holds_alternative<SerialRefused>(result)) << Printable(c.text);
    EXPECT_EQ(std::get<SerialRefused>(result).message, c.expected);
  } else {
    ASSERT_TRUE(std::holds_alternative<SerialAccepted>(result))
        << ToUtf8(std::get<SerialRefused>(result).message);
    const auto& ok = std::get<SerialAccepted>(result);
    EXPECT_EQ(ok.serial, c.expected);
    EXPECT_EQ(ok.prePress, c.text);
    EXPECT_EQ(ok.advanced, c.autoIncrement && !c.edited);
  }
}

constexpr bool kOn = true;
constexpr bool kOff = false;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SerialStepTableTest, testing::Values(
    StepCase{"NineCharacters", u"E82305000", kOn, kOn, 0, kWrongLength, true},
    StepCase{"ElevenCharacters", u"E8230500011", kOn, kOff, 0, kWrongLength, true},
    StepCase{"Empty", u"", kOff, kOn, 0, kWrongLength, true},
    StepCase{"NineWithTab", u"E8230500\t", kOn, kOn, 0, kWrongLength, true},
    StepCase{"TrailingLineBreak", u"E823050001\n", kOn, kOn, 0, kWrongLength, true},
    StepCase{"Tab", u"E82305000\t", kOn, kOn, 0, kInvalidCharacters, true},
    StepCase{"LineBreakInside", u"E82305\r\n01", kOff, kOn, 0, kInvalidCharacters, true},
    StepCase{"Chinese", u"E8中3050001", kOn, kOn, 0, kInvalidCharacters, true},
    StepCase{"FullWidthLetter", u"\uFF25823050001", kOn, kOn, 0, kInvalidCharacters, true},
    StepCase{"FullWidthCounter", u"E82305\uFF10\uFF10\uFF10\uFF11", kOn, kOn, 0,
             kInvalidCharacters, true},
    StepCase{"FullWidthBadCounter", u"E82305\uFF10\uFF10\uFF10\uFF10", kOn, kOff, 0,
             kInvalidCharacters, true},
    StepCase{"Delete", u"E82305000\x7F", kOff, kOn, 0, kInvalidCharacters, true},
    StepCase{"Latin1", u"E82305000\u00E9", kOff, kOn, 0, kInvalidCharacters, true},
    StepCase{"CounterZero", u"E823050000", kOn, kOn, 0, kCounterOutOfRange, true},
    StepCase{"CounterNegative", u"E82305-001", kOn, kOn, 0, kCounterOutOfRange, true},
    StepCase{"CounterLetters", u"E82305ABCD", kOff, kOn, 0, kCounterOutOfRange, true},
    StepCase{"CounterZeroAutoOff", u"E823050000", kOff, kOff, 0, kCounterOutOfRange, true},
    StepCase{"Limit", u"E823059999", kOn, kOff, 0, kCounterAtLimit, true},
    StepCase{"LimitTypedByHand", u"E823059999", kOn, kOn, 0, u"E823059999", false},
    StepCase{"LimitAutoOff", u"E823059999", kOff, kOff, 0, u"E823059999", false},
    StepCase{"Advance", u"E823050001", kOn, kOff, 0, u"E823050002", false},
    StepCase{"AdvanceTo9999", u"E823059998", kOn, kOff, 0, u"E823059999", false},
    StepCase{"CounterWithLetters", u"E8230512A4", kOn, kOff, 0, u"E823050013", false},
    StepCase{"CounterWithSpace", u"E82305 012", kOn, kOff, 0, u"E823050013", false},
    StepCase{"CounterWithPlus", u"E82305+012", kOn, kOff, 0, u"E823050013", false},
    StepCase{"CounterLettersEdited", u"E8230512A4", kOn, kOn, 0, u"E8230512A4", false},
    StepCase{"OtherPrefixReplaced", u"ZZ23050005", kOn, kOff, 8, u"E823050006", false},
    StepCase{"OtherPrefixKeptUnchanged", u"ZZ23050005", kOn, kOn, 8, u"ZZ23050005", false},
    StepCase{"DatePartNotChecked", u"E8ABCD0005", kOn, kOff, 0, u"E8ABCD0006", false},
    StepCase{"AutoOffAnyText", u"x1 ~ab0005", kOff, kOff, 19, u"x1 ~ab0005", false}),
    [](const testing::TestParamInfo<StepCase>& param) { return std::string(param.param.name); });
// clang-format on

}  // namespace
}  // namespace tavrin
