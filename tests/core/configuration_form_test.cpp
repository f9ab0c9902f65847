// The form's start-up values and the product name a run sends.

#include "core/configuration_form.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tavrin {
namespace {

TEST(StartupFormTest, HoldsTheWindowsDefaults) {
  const ConfigurationForm form = StartupForm(LocalTime{2023, 5, 30, 9, 15, 2}, u"D:\\");
  EXPECT_EQ(form.ModelIndex, 0);
  EXPECT_EQ(form.PrivateLabelIndex, 0);
  EXPECT_EQ(form.SerialText, u"E823050001");
  EXPECT_TRUE(form.AutoIncrement);
  EXPECT_TRUE(form.SerialEdited);
  EXPECT_EQ(form.DeviceTimeText, u"2023-05-30 09:15:02");
  EXPECT_EQ(form.LanguageMask, 1u);
  EXPECT_EQ(form.DefaultLanguageIndex, 0);
  EXPECT_TRUE(form.ClearPrintCount);
  EXPECT_TRUE(form.ClearChargeCount);
  EXPECT_FALSE(form.SpliceAllowed);
  EXPECT_EQ(form.ShownPrintMode, PrintMode::Handheld);
  EXPECT_EQ(form.Splice, DefaultSpliceTable());
  EXPECT_EQ(form.LocalFolder, u"D:\\");
  EXPECT_EQ(form.FileTypeIndex, 0);
}

TEST(StartupFormTest, SerialAndTimeFollowTheClock) {
  const ConfigurationForm form = StartupForm(LocalTime{2031, 11, 2, 23, 4, 5}, u"/home/line");
  EXPECT_EQ(form.SerialText, u"E831110001");
  EXPECT_EQ(form.DeviceTimeText, u"2031-11-02 23:04:05");
  EXPECT_EQ(form.LocalFolder, u"/home/line");
}

struct ProductNameCase {
  int Model;
  int PrivateLabel;
  std::u16string_view Expected;
};

void PrintTo(const ProductNameCase& c, std::ostream* os) {
  *os << c.Model << '/' << c.PrivateLabel;
}

class ProductNameTest : public testing::TestWithParam<ProductNameCase> {};

TEST_P(ProductNameTest, ModelNameOrPrivateLabelName) {
  ConfigurationForm form;
  form.ModelIndex = GetParam().Model;
  form.PrivateLabelIndex = GetParam().PrivateLabel;
  EXPECT_EQ(ProductName(form), GetParam().Expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ProductNameTest, testing::Values(
    ProductNameCase{0, 0, u"K20"},
    ProductNameCase{8, 0, u"K24"},
    ProductNameCase{4, 6, u"K25"},  // the private-label entry matters only for row 19
    ProductNameCase{15, -1, u"VORTA-DOT ZM"},
    ProductNameCase{19, 0, u"ODM_K1"},
    ProductNameCase{19, 6, u"ODM_K7"},
    ProductNameCase{19, 497, u"ODM_K498"},
    ProductNameCase{19, -1, u"ODM_K0"}));
// clang-format on

}  // namespace
}  // namespace tavrin
