// The numbers of the language check boxes and splice fields against the window's table.

#include "ui/main_window/control_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "core/catalogue.h"
#include "core/text.h"

namespace tavrin::ui {
namespace {

const ControlRow* Control(int number) {
  const auto found =
      std::find_if(Template102.begin(), Template102.end(),
                   [&](const ControlRow& control) { return control.Number == number; });
  return found == Template102.end() ? nullptr : &*found;
}

TEST(LanguageCheckBoxTest, EachRowHasTheBoxOfItsNumberWithItsLabel) {
  for (int row = 0; row < LanguageCount; ++row) {
    const int box = 1030 + row;
    EXPECT_EQ(LanguageCheckBox(row), box);
    const ControlRow* control = Control(box);
    ASSERT_NE(control, nullptr) << "check box " << box;
    EXPECT_EQ(control->Kind, ControlKind::CheckBox) << box;
    EXPECT_EQ(control->Text, ToUtf8(LanguageTable[static_cast<std::size_t>(row)].Label)) << box;
  }
}

// The window sets bit `row` for the box LanguageCheckBox(row): the boxes 1030 to 1058 are
// the 29 bits, 1058 the highest.
TEST(LanguageCheckBoxTest, BoxesGiveTheirBits) {
  std::uint32_t all = 0;
  for (int row = 0; row < LanguageCount; ++row) {
    const int box = LanguageCheckBox(row);
    ASSERT_GE(box, 1030);
    ASSERT_LE(box, 1058);
    all |= 1u << (box - 1030);
  }
  EXPECT_EQ(all, 0x1FFFFFFFu);
  EXPECT_EQ(LanguageCheckBox(28), 1058);
}

TEST(SpliceFieldTest, OneCapitalsFieldPerColumnFrom1007) {
  EXPECT_EQ(FirstSpliceField, 1007);
  for (int column = 0; column < SpliceColumns; ++column) {
    const ControlRow* control = Control(FirstSpliceField + column);
    ASSERT_NE(control, nullptr) << "splice column " << column;
    EXPECT_EQ(control->Kind, ControlKind::CapitalsField) << column;
  }
}

}  // namespace
}  // namespace tavrin::ui
