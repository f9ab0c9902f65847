#include "core/serial_rules.h"

#include "core/catalogue.h"
#include "core/text.h"

namespace tavrin {

namespace {

// At most ten characters of a prefix entry are used.
std::u16string PrefixOf(int modelRow) { return Widen(SerialPrefix(modelRow).substr(0, 10)); }

// Characters 3 to 6 (from 1), as many as exist.
std::u16string_view YearMonthPart(std::u16string_view text) {
  if (text.size() <= 2) return {};
  return text.substr(2, 4);
}

std::u16string Compose(int modelRow, std::u16string_view yearMonth, int counter) {
  std::u16string serial = PrefixOf(modelRow);
  serial += yearMonth;
  serial += FormatText("%04d", counter);
  return serial;
}

}  // namespace

std::u16string StartSerial(const LocalTime& now) {
  std::u16string serial = PrefixOf(0);
  serial += FormatText("%02d%02d%04d", now.Year % 100, now.Month, 1);
  return serial;
}

std::u16string SerialOnModelChange(int modelRow, std::u16string_view currentText) {
  return Compose(modelRow, YearMonthPart(currentText), 1);
}

SerialStepResult SerialStep(const SerialStepInput& input) {
  const std::u16string_view text = input.SerialText;
  if (text.size() != SerialLength) return SerialRefused{serial_messages::WrongLength};
  // A line break, tab or non-ASCII character would break the printer's key=value lines.
  if (!IsPrintableAscii(text)) return SerialRefused{serial_messages::InvalidCharacters};

  SerialAccepted accepted;
  accepted.PrePress = std::u16string(text);
  const std::int32_t counter = TextToNumber(text.substr(6, 4));
  if (counter < 1 || counter > 9999) return SerialRefused{serial_messages::CounterOutOfRange};

  if (input.AutoIncrement && !input.SerialEdited) {
    if (counter + 1 > 9999) return SerialRefused{serial_messages::CounterAtLimit};
    accepted.Serial = Compose(input.ModelIndex, YearMonthPart(text), counter + 1);
    accepted.Advanced = true;
  } else {
    accepted.Serial = accepted.PrePress;
  }
  return accepted;
}

}  // namespace tavrin
