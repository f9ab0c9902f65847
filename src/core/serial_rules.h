#pragma once
// The serial number rules: composing a serial at start-up and on a change of model, and
// the serial step that a production run takes first.

#include <string>
#include <variant>

#include "core/clock.h"
#include "core/operator_text.h"
#include "core/serial_number.h"

namespace tavrin {

inline constexpr std::size_t SerialLength = SerialNumber::Length;

// "%s%02d%02d%04d": prefix of model row 0, year % 100, month, counter 1.
std::u16string StartSerial(const LocalTime& now);

// "%s%s%04d": prefix of `modelRow`, characters 3 to 6 of `currentText` (as many as exist),
// counter 1.
std::u16string SerialOnModelChange(int modelRow, std::u16string_view currentText);

struct SerialStepInput {
  std::u16string_view SerialText;
  int ModelIndex = 0;
  bool AutoIncrement = true;
  bool SerialEdited = true;
};

struct SerialAccepted {
  std::u16string Serial;    // the serial this run sends
  std::u16string PrePress;  // the field's text at the press, for the restore
  bool Advanced = false;    // true when `serial` must be written into the field
};

struct SerialRefused {
  std::u16string Message;  // one of the step's exact refusal texts
};

using SerialStepResult = std::variant<SerialAccepted, SerialRefused>;

// Checks in this order: length, printable ASCII only, counter 1..9999, the 9999 limit when
// advancing. Pure: the caller writes an advanced serial into the field and then clears
// SerialEdited, so that the field's own change handling cannot leave the flag set.
SerialStepResult SerialStep(const SerialStepInput& input);

namespace serial_messages {
inline constexpr char16_t WrongLength[] = TAVRIN_TEXT("Messages", "序列号长度错误，请重新输入");
inline constexpr char16_t InvalidCharacters[] =
    TAVRIN_TEXT("Messages", "序列号包含无效字符，请重新输入");
inline constexpr char16_t CounterOutOfRange[] =
    TAVRIN_TEXT("Messages", "序列号编码错误，请设置在1~9999之间");
inline constexpr char16_t CounterAtLimit[] =
    TAVRIN_TEXT("Messages", "序列号编码已达上限9999，请重新设置");
}  // namespace serial_messages

}  // namespace tavrin
