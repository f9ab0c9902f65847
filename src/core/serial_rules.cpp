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
  serial += Widen(SerialNumber::CounterDigits(counter));
  return serial;
}

}  // namespace

std::u16string StartSerial(const LocalTime& now) {
  std::u16string serial = PrefixOf(0);
  serial += FormatText("%02d%02d", now.Year % 100, now.Month);
  serial += Widen(SerialNumber::CounterDigits(SerialNumber::FirstCounter));
  return serial;
}

std::u16string SerialOnModelChange(int modelRow, std::u16string_view currentText) {
  return Compose(modelRow, YearMonthPart(currentText), SerialNumber::FirstCounter);
}

SerialStepResult SerialStep(const SerialStepInput& input) {
  const std::u16string_view text = input.SerialText;
  if (text.size() != SerialLength) return SerialRefused{serial_messages::WrongLength};
  // A line break, tab or non-ASCII character would break the printer's key=value lines.
  if (!IsPrintableAscii(text)) return SerialRefused{serial_messages::InvalidCharacters};

  SerialAccepted accepted;
  accepted.PrePress = std::u16string(text);
  // The step's own reading of the counter, laxer than SerialNumber::Parse: " 123" and
  // "12ab" are accepted as they always were.
  const std::int32_t counter =
      TextToNumber(text.substr(SerialNumber::PrefixLength, SerialNumber::CounterLength));
  if (counter < SerialNumber::FirstCounter || counter > SerialNumber::CounterLimit) {
    return SerialRefused{serial_messages::CounterOutOfRange};
  }

  if (input.AutoIncrement && !input.SerialEdited) {
    if (counter >= SerialNumber::CounterLimit) {
      return SerialRefused{serial_messages::CounterAtLimit};
    }
    accepted.Serial = Compose(input.ModelIndex, YearMonthPart(text), counter + 1);
    accepted.Advanced = true;
  } else {
    accepted.Serial = accepted.PrePress;
  }
  return accepted;
}

}  // namespace tavrin
