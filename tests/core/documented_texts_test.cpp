// The serial step's refusals and the caption, held against the texts and the format that
// the printer's documentation gives (tests/data/messages.tsv), not against our constants.

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <string>
#include <variant>

#include "core/clock.h"
#include "core/serial_rules.h"
#include "core/text.h"
#include "support/documented.h"

namespace tavrin {
namespace {

using testing::DocumentedText;

struct Refusal {
  const char* Name;  // in messages.tsv
  SerialStepInput Input;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.Name; }

class SerialRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SerialRefusal, ShowsTheDocumentedText) {
  const SerialStepResult result = SerialStep(GetParam().Input);
  const auto* refused = std::get_if<SerialRefused>(&result);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(ToUtf8(refused->Message), DocumentedText(GetParam().Name));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, SerialRefusal, ::testing::Values(
    Refusal{"serial_messages::WrongLength",       {u"E82305001",   0, true, true}},
    Refusal{"serial_messages::InvalidCharacters", {u"E823\t50001", 0, true, true}},
    Refusal{"serial_messages::CounterOutOfRange", {u"E823050000",  0, true, true}},
    Refusal{"serial_messages::CounterAtLimit",    {u"E823059999",  0, true, false}}),
    [](const auto& row) { return std::string(row.param.Name).substr(17); });
// clang-format on

// The caption is the documented strftime format in the C locale, where %X is HH:MM:SS.
std::string Strftime(const std::string& format, const LocalTime& time) {
  std::tm tm{};
  tm.tm_year = time.Year - 1900;
  tm.tm_mon = time.Month - 1;
  tm.tm_mday = time.Day;
  tm.tm_hour = time.Hour;
  tm.tm_min = time.Minute;
  tm.tm_sec = time.Second;
  std::setlocale(LC_TIME, "C");
  char text[128];
  const std::size_t size = std::strftime(text, sizeof text, format.c_str(), &tm);
  return std::string(text, size);
}

TEST(Caption, IsTheDocumentedFormat) {
  const std::string format = DocumentedText("Caption");
  for (const LocalTime time : {LocalTime{2023, 5, 30, 14, 5, 9}, LocalTime{2009, 1, 2, 3, 4, 5},
                               LocalTime{2024, 12, 31, 23, 59, 59}}) {
    EXPECT_EQ(ToUtf8(FormatCaption(time)), Strftime(format, time));
  }
  EXPECT_EQ(Strftime(format, {2023, 5, 30, 14, 5, 9}), "2023年05月30日 14:05:09");
}

}  // namespace
}  // namespace tavrin
