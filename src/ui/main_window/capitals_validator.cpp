#include "ui/main_window/capitals_validator.h"

namespace tavrin::ui {

QValidator::State CapitalsValidator::validate(QString& input, int& /*position*/) const {
  // Character by character, so the length and the cursor stay where they were (a whole-text
  // upper-casing would turn one "ß" into "SS").
  for (QChar& c : input) c = c.toUpper();
  return Acceptable;
}

}  // namespace tavrin::ui
