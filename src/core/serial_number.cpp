#include "core/serial_number.h"

#include <cstdio>

#include "core/text.h"

namespace tavrin {

namespace {

template <class Char>
bool IsPrintableAsciiPrefix(std::basic_string_view<Char> prefix) {
  if (prefix.size() != SerialNumber::PrefixLength) return false;
  for (const Char c : prefix) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// UTF-16 and UTF-8 alike: the accepted characters are ASCII, one code unit each.
template <class Char>
std::optional<SerialNumber> ParseText(std::basic_string_view<Char> text) {
  if (text.size() != SerialNumber::Length) return std::nullopt;
  const std::basic_string_view<Char> prefix = text.substr(0, SerialNumber::PrefixLength);
  if (!IsPrintableAsciiPrefix(prefix)) return std::nullopt;
  int counter = 0;
  for (const Char c : text.substr(SerialNumber::PrefixLength)) {
    if (c < '0' || c > '9') return std::nullopt;
    counter = counter * 10 + static_cast<int>(c - '0');
  }
  return SerialNumber::Make(std::u16string(prefix.begin(), prefix.end()), counter);
}

}  // namespace

std::optional<SerialNumber> SerialNumber::Make(std::u16string_view prefix, int counter) {
  if (!IsPrintableAsciiPrefix(prefix)) return std::nullopt;
  if (counter < FirstCounter || counter > CounterLimit) return std::nullopt;
  return SerialNumber(std::u16string(prefix), counter);
}

std::optional<SerialNumber> SerialNumber::Parse(std::u16string_view text) {
  return ParseText(text);
}

std::optional<SerialNumber> SerialNumber::Parse(std::string_view utf8) { return ParseText(utf8); }

std::string SerialNumber::CounterDigits(int counter) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", counter);
  return digits;
}

std::string SerialNumber::PrefixUtf8() const { return ToUtf8(prefix_); }

std::optional<SerialNumber> SerialNumber::Next() const {
  if (AtLimit()) return std::nullopt;
  return SerialNumber(prefix_, counter_ + 1);
}

std::optional<SerialNumber> SerialNumber::WithCounter(int counter) const {
  return Make(prefix_, counter);
}

std::u16string SerialNumber::Text() const { return prefix_ + Widen(CounterDigits(counter_)); }

std::string SerialNumber::Utf8() const { return PrefixUtf8() + CounterDigits(counter_); }

}  // namespace tavrin
