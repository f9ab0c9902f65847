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
  int ModelRow;
  std::u16string_view Current;
  std::u16string_view Expected;
};

void PrintTo(const ModelChangeCase& c, std::ostream* os) {
  *os << c.ModelRow << ' ' << Printable(c.Current);
}

class SerialOnModelChangeTest : public testing::TestWithParam<ModelChangeCase> {};

TEST_P(SerialOnModelChangeTest, PrefixThenCharactersThreeToSixThenCounterOne) {
  const ModelChangeCase& c = GetParam();
  EXPECT_EQ(SerialOnModelChange(c.ModelRow, c.Current), c.Expected);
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
      if (ok->Advanced) WriteField(ok->Serial);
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
    return ok ? ok->Serial : u"<refused: " + std::get<SerialRefused>(result).Message + u">";
  }

  static std::u16string Message(const SerialStepResult& result) {
    const auto* refused = std::get_if<SerialRefused>(&result);
    return refused ? refused->Message : u"<accepted>";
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
  EXPECT_EQ(ok.PrePress, u"E823050001");
  EXPECT_EQ(ok.Serial, u"E823050002");
  EXPECT_TRUE(ok.Advanced);
}

TEST_F(SerialFieldFixture, AutomaticIncrementOffSendsTheFieldUnchangedForever) {
  autoIncrement = false;
  WriteField(u"E823050042");
  for (int run = 0; run < 3; ++run) {
    const SerialStepResult result = Press();
    EXPECT_EQ(Sent(result), u"E823050042");
    EXPECT_FALSE(std::get<SerialAccepted>(result).Advanced);
  }
  EXPECT_EQ(text, u"E823050042");
}

TEST_F(SerialFieldFixture, LimitRefusesEveryPressUntilEdited) {
  WriteField(u"E823059999");
  EXPECT_EQ(Sent(Press()), u"E823059999");  // typed by hand: sent once unchanged
  EXPECT_EQ(Message(Press()), CounterAtLimit);
  EXPECT_EQ(text, u"E823059999");
  EXPECT_FALSE(edited);
  EXPECT_EQ(Message(Press()), CounterAtLimit);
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
  EXPECT_EQ(Message(Press()), WrongLength);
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
    EXPECT_EQ(Message(Press()), WrongLength);
    EXPECT_EQ(edited, flag);
    EXPECT_EQ(text, u"E82305000");
  }
}

struct StepCase {
  const char* Name;
  std::u16string_view Text;
  bool AutoIncrement;
  bool Edited;
  int ModelIndex;
  std::u16string_view Expected;  // the sent serial, or the refusal message
  bool Refused;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << Printable(c.Text); }

class SerialStepTableTest : public testing::TestWithParam<StepCase> {};

TEST_P(SerialStepTableTest, SendsOrRefuses) {
  const StepCase& c = GetParam();
  const SerialStepResult result = SerialStep({c.Text, c.ModelIndex, c.AutoIncrement, c.Edited});
  if (c.Refused) {
    ASSERT_TRUE(std::holds_alternative<SerialRefused>(result)) << Printable(c.Text);
    EXPECT_EQ(std::get<SerialRefused>(result).Message, c.Expected);
  } else {
    ASSERT_TRUE(std::holds_alternative<SerialAccepted>(result))
        << ToUtf8(std::get<SerialRefused>(result).Message);
    const auto& ok = std::get<SerialAccepted>(result);
    EXPECT_EQ(ok.Serial, c.Expected);
    EXPECT_EQ(ok.PrePress, c.Text);
    EXPECT_EQ(ok.Advanced, c.AutoIncrement && !c.Edited);
  }
}

constexpr bool On = true;
constexpr bool Off = false;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SerialStepTableTest, testing::Values(
    StepCase{"NineCharacters", u"E82305000", On, On, 0, WrongLength, true},
    StepCase{"ElevenCharacters", u"E8230500011", On, Off, 0, WrongLength, true},
    StepCase{"Empty", u"", Off, On, 0, WrongLength, true},
    StepCase{"NineWithTab", u"E8230500\t", On, On, 0, WrongLength, true},
    StepCase{"TrailingLineBreak", u"E823050001\n", On, On, 0, WrongLength, true},
    StepCase{"Tab", u"E82305000\t", On, On, 0, InvalidCharacters, true},
    StepCase{"LineBreakInside", u"E82305\r\n01", Off, On, 0, InvalidCharacters, true},
    StepCase{"Chinese", u"E8中3050001", On, On, 0, InvalidCharacters, true},
    StepCase{"FullWidthLetter", u"\uFF25823050001", On, On, 0, InvalidCharacters, true},
    StepCase{"FullWidthCounter", u"E82305\uFF10\uFF10\uFF10\uFF11", On, On, 0,
             InvalidCharacters, true},
    StepCase{"FullWidthBadCounter", u"E82305\uFF10\uFF10\uFF10\uFF10", On, Off, 0,
             InvalidCharacters, true},
    StepCase{"Delete", u"E82305000\x7F", Off, On, 0, InvalidCharacters, true},
    StepCase{"Latin1", u"E82305000\u00E9", Off, On, 0, InvalidCharacters, true},
    StepCase{"CounterZero", u"E823050000", On, On, 0, CounterOutOfRange, true},
    StepCase{"CounterNegative", u"E82305-001", On, On, 0, CounterOutOfRange, true},
    StepCase{"CounterLetters", u"E82305ABCD", Off, On, 0, CounterOutOfRange, true},
    StepCase{"CounterZeroAutoOff", u"E823050000", Off, Off, 0, CounterOutOfRange, true},
    StepCase{"Limit", u"E823059999", On, Off, 0, CounterAtLimit, true},
    StepCase{"LimitTypedByHand", u"E823059999", On, On, 0, u"E823059999", false},
    StepCase{"LimitAutoOff", u"E823059999", Off, Off, 0, u"E823059999", false},
    StepCase{"Advance", u"E823050001", On, Off, 0, u"E823050002", false},
    StepCase{"AdvanceTo9999", u"E823059998", On, Off, 0, u"E823059999", false},
    StepCase{"CounterWithLetters", u"E8230512A4", On, Off, 0, u"E823050013", false},
    StepCase{"CounterWithSpace", u"E82305 012", On, Off, 0, u"E823050013", false},
    StepCase{"CounterWithPlus", u"E82305+012", On, Off, 0, u"E823050013", false},
    StepCase{"CounterLettersEdited", u"E8230512A4", On, On, 0, u"E8230512A4", false},
    StepCase{"OtherPrefixReplaced", u"ZZ23050005", On, Off, 8, u"E823050006", false},
    StepCase{"OtherPrefixKeptUnchanged", u"ZZ23050005", On, On, 8, u"ZZ23050005", false},
    StepCase{"DatePartNotChecked", u"E8ABCD0005", On, Off, 0, u"E8ABCD0006", false},
    StepCase{"AutoOffAnyText", u"x1 ~ab0005", Off, Off, 19, u"x1 ~ab0005", false}),
    [](const testing::TestParamInfo<StepCase>& param) { return std::string(param.param.Name); });
// clang-format on

}  // namespace
}  // namespace tavrin
