#pragma once
// Turns every letter of a field's text into its capital as it is typed, pasted or written.

#include <QValidator>

namespace tavrin::ui {

class CapitalsValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& position) const override;
};

}  // namespace tavrin::ui
