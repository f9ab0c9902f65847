/*
 * Passes each typed text through the validator and checks that it is accepted, rewritten in place
 * to its capitals, and left with the same length and cursor.
 */
#include "ui/main_window/capitals_validator.h"

#include <gtest/gtest.h>

namespace tavrin::ui::testing {
namespace {

struct CapitalsCase {
  const char* Typed;
  const char* Shown;
};

class CapitalsValidatorTest : public ::testing::TestWithParam<CapitalsCase> {};

TEST_P(CapitalsValidatorTest, KeepsLengthAndCursor) {
  CapitalsValidator validator;
  QString text = QString::fromUtf8(GetParam().Typed);
  // Taken before validate, which rewrites text in place. "straße" must stay 6 long: a full
  // upper-casing turns ß into SS, giving 7.
  const qsizetype length = text.size();
  int position = static_cast<int>(length);
  EXPECT_EQ(validator.validate(text, position), QValidator::Acceptable);
  EXPECT_EQ(text, QString::fromUtf8(GetParam().Shown));
  EXPECT_EQ(text.size(), length);
  EXPECT_EQ(position, length);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, CapitalsValidatorTest, ::testing::Values(
    CapitalsCase{"e8", "E8"},
    CapitalsCase{"e823050001", "E823050001"},
    CapitalsCase{"-12ab", "-12AB"},
    CapitalsCase{"straße", "STRAßE"},
    CapitalsCase{"１２", "１２"},
    CapitalsCase{"", ""}));
// clang-format on

}  // namespace
}  // namespace tavrin::ui::testing
