#pragma once
// A serial number as a value: six printable ASCII characters of prefix (the model's prefix,
// year and month, as in "E82305") and a four-digit counter 0001..9999, "E823050001" in all.
// The one place that knows where a serial is cut and how its counter is written.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin {

class SerialNumber {
 public:
  static constexpr std::size_t PrefixLength = 6;
  static constexpr std::size_t CounterLength = 4;
  static constexpr std::size_t Length = PrefixLength + CounterLength;
  static constexpr int FirstCounter = 1;
  static constexpr int CounterLimit = 9999;

  // Nullopt unless `prefix` is six printable ASCII characters and `counter` lies in
  // FirstCounter..CounterLimit.
  static std::optional<SerialNumber> Make(std::u16string_view prefix, int counter);

  // Nullopt unless the text is six printable ASCII characters and four ASCII digits with a
  // counter of at least FirstCounter. Stricter than the serial step, which reads the counter
  // with TextToNumber: "E82305 123" passes the step but is no SerialNumber.
  static std::optional<SerialNumber> Parse(std::u16string_view text);
  static std::optional<SerialNumber> Parse(std::string_view utf8);

  // The counter written as the serial writes it: "%04d" (more digits past 9999, so that a
  // caller composing text from a counter out of range sees it whole).
  static std::string CounterDigits(int counter);

  const std::u16string& Prefix() const { return prefix_; }
  std::string PrefixUtf8() const;
  int Counter() const { return counter_; }
  bool AtLimit() const { return counter_ >= CounterLimit; }

  // Counter + 1; nullopt at the limit.
  std::optional<SerialNumber> Next() const;
  // The same prefix with `counter`; nullopt outside FirstCounter..CounterLimit.
  std::optional<SerialNumber> WithCounter(int counter) const;
  // The same first six characters: the same model, year and month.
  bool SamePrefix(const SerialNumber& other) const { return prefix_ == other.prefix_; }

  std::u16string Text() const;
  std::string Utf8() const;

  friend bool operator==(const SerialNumber&, const SerialNumber&) = default;

 private:
  SerialNumber(std::u16string prefix, int counter)
      : prefix_(std::move(prefix)), counter_(counter) {}

  std::u16string prefix_;
  int counter_ = FirstCounter;
};

}  // namespace tavrin
