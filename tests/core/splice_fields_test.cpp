// The splice fields as the window drives them: show a row, field changes, mode switches.

#include "core/splice_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "core/text.h"
#include "printable.h"

namespace tavrin {
namespace {

using RowTexts = std::array<std::u16string, SpliceColumns>;

const RowTexts DefaultTexts = {u"0",   u"18",  u"18",  u"18",  u"0",   u"282",
                               u"568", u"854", u"854", u"568", u"282", u"0"};

// The window's twelve fields and the form they write into.
class SpliceFieldsFixture : public testing::Test {
 protected:
  // Print mode changed: the form holds the new mode first, then the row is shown, and
  // each write into a field is a change of that field.
  void ChooseMode(PrintMode mode) {
    form.ShownPrintMode = mode;
    fields = SpliceRowTexts(form.Splice, mode);
    for (int c = 0; c < SpliceColumns; ++c) Type(c, fields[static_cast<std::size_t>(c)]);
  }

  void Type(int column, std::u16string text) {
    fields[static_cast<std::size_t>(column)] = text;
    SpliceFieldChanged(form, column, text);
  }

  std::int32_t Stored(PrintMode mode, int column) const {
    return form.Splice[static_cast<std::size_t>(mode)][static_cast<std::size_t>(column)];
  }

  ConfigurationForm form;
  RowTexts fields;
};

TEST(SpliceRowTextsTest, DefaultRowsAsDecimalTexts) {
  for (PrintMode mode : {PrintMode::Handheld, PrintMode::SyncWheel, PrintMode::FixedSpeed}) {
    EXPECT_EQ(SpliceRowTexts(DefaultSpliceTable(), mode), DefaultTexts);
  }
}

TEST(SpliceRowTextsTest, NegativeAndExtremeValues) {
  SpliceTable table = DefaultSpliceTable();
  table[2][0] = -5;
  table[2][1] = std::numeric_limits<std::int32_t>::min();
  table[2][2] = std::numeric_limits<std::int32_t>::max();
  const RowTexts texts = SpliceRowTexts(table, PrintMode::FixedSpeed);
  EXPECT_EQ(texts[0], u"-5");
  EXPECT_EQ(texts[1], u"-2147483648");
  EXPECT_EQ(texts[2], u"2147483647");
  EXPECT_EQ(SpliceRowTexts(table, PrintMode::Handheld), DefaultTexts);
}

TEST_F(SpliceFieldsFixture, FieldChangeWritesTheShownModesRowOnly) {
  ChooseMode(PrintMode::SyncWheel);
  Type(11, u"77");
  EXPECT_EQ(Stored(PrintMode::SyncWheel, 11), 77);
  EXPECT_EQ(Stored(PrintMode::Handheld, 11), 0);
  EXPECT_EQ(Stored(PrintMode::FixedSpeed, 11), 0);
  EXPECT_EQ(form.Splice[0], DefaultSpliceTable()[0]);
  EXPECT_EQ(form.Splice[2], DefaultSpliceTable()[2]);
}

TEST_F(SpliceFieldsFixture, ChangeWritesNothingBackIntoTheField) {
  ChooseMode(PrintMode::Handheld);
  Type(3, u"12AB");
  EXPECT_EQ(Stored(PrintMode::Handheld, 3), 12);
  EXPECT_EQ(fields[3], u"12AB");
  ChooseMode(PrintMode::Handheld);
  EXPECT_EQ(fields[3], u"12");
}

TEST_F(SpliceFieldsFixture, ClearingThenTypingASignedNumber) {
  ChooseMode(PrintMode::Handheld);
  Type(1, u"");
  EXPECT_EQ(Stored(PrintMode::Handheld, 1), 0);
  Type(1, u"-");
  EXPECT_EQ(Stored(PrintMode::Handheld, 1), 0);
  Type(1, u"-5");
  EXPECT_EQ(Stored(PrintMode::Handheld, 1), -5);
}

TEST_F(SpliceFieldsFixture, SwitchingModesKeepsEachRowsValues) {
  ChooseMode(PrintMode::Handheld);
  Type(1, u"25");
  ChooseMode(PrintMode::SyncWheel);
  EXPECT_EQ(fields, DefaultTexts);
  Type(8, u"-9");
  ChooseMode(PrintMode::Handheld);
  EXPECT_EQ(fields[1], u"25");
  EXPECT_EQ(fields[8], u"854");
  ChooseMode(PrintMode::SyncWheel);
  EXPECT_EQ(fields[8], u"-9");
  EXPECT_EQ(fields[1], u"18");
}

TEST_F(SpliceFieldsFixture, ShowingARowStoresWhatIsAlreadyThere) {
  form.Splice[2] = {-1,
                    0,
                    1,
                    std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(),
                    7,
                    8,
                    9,
                    10,
                    11,
                    12,
                    13};
  const SpliceTable before = form.Splice;
  ChooseMode(PrintMode::FixedSpeed);
  ChooseMode(PrintMode::Handheld);
  ChooseMode(PrintMode::FixedSpeed);
  EXPECT_EQ(form.Splice, before);
}

struct FieldTextCase {
  std::u16string_view Text;
  std::int32_t Stored;
};

void PrintTo(const FieldTextCase& c, std::ostream* os) { *os << Printable(c.Text); }

class SpliceFieldTextTest : public testing::TestWithParam<FieldTextCase> {};

TEST_P(SpliceFieldTextTest, StoresTheConvertedText) {
  ConfigurationForm form;
  form.ShownPrintMode = PrintMode::FixedSpeed;
  for (int column = 0; column < SpliceColumns; ++column) {
    SpliceFieldChanged(form, column, GetParam().Text);
    EXPECT_EQ(form.Splice[2][static_cast<std::size_t>(column)], GetParam().Stored);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, SpliceFieldTextTest, testing::Values(
    FieldTextCase{u" 42", 42},
    FieldTextCase{u"+42", 42},
    FieldTextCase{u"42 ", 42},
    FieldTextCase{u"4X2", 4},
    FieldTextCase{u"ABC", 0},
    FieldTextCase{u"\uFF11\uFF12", 12},
    FieldTextCase{u"99999999999", std::numeric_limits<std::int32_t>::max()},
    FieldTextCase{u"-99999999999", std::numeric_limits<std::int32_t>::min()}));
// clang-format on

}  // namespace
}  // namespace tavrin
