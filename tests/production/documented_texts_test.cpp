// The production run's texts, the log line and the summary, held against the texts and
// formats that the printer's documentation and the factory give (tests/data/messages.tsv),
// so that a change of a constant or a format in src/ fails here.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "core/text.h"
#include "production/production_log.h"
#include "production/production_outcome.h"
#include "production/production_run.h"
#include "support/documented.h"

namespace tavrin {
namespace {

using testing::DocumentedText;

// Compares constants and formatted lines with texts that DocumentedText looks up by name. Fixed
// texts are compared directly, the question has its placeholders replaced, and the printf formats
// are expanded by Filled from a list of values. Record supplies the data for both the log line and
// the summary, and SpliceValues appends its table when splicing is allowed. The expected side
// never calls FormatLogLine or FormatSummary, so a changed order or conversion in them shows as a
// difference.
struct NamedConstant {
  const char* Name;  // in messages.tsv
  const char16_t* Text;
};

// GoogleTest finds this by argument-dependent lookup and shows the constant's name for a
// parameter.
void PrintTo(const NamedConstant& c, std::ostream* os) { *os << c.Name; }

class ProductionText : public ::testing::TestWithParam<NamedConstant> {};

TEST_P(ProductionText, IsTheDocumentedText) {
  EXPECT_EQ(ToUtf8(GetParam().Text), DocumentedText(GetParam().Name));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, ProductionText, ::testing::Values(
    NamedConstant{"production_messages::NoLanguage",         production_messages::NoLanguage},
    NamedConstant{"production_messages::DefaultLanguage",    production_messages::DefaultLanguage},
    NamedConstant{"production_messages::BlockTooLong",       production_messages::BlockTooLong},
    NamedConstant{"link_messages::NotConnected",             production_messages::NotConnected},
    NamedConstant{"link_messages::OpenFailed",               production_messages::OpenFailed},
    NamedConstant{"production_messages::WriteFailed",        production_messages::WriteFailed},
    NamedConstant{"production_messages::ReplyFailed",        production_messages::ReplyFailed},
    NamedConstant{"production_messages::Refused",            production_messages::Refused},
    NamedConstant{"production_messages::LogFailed",          production_messages::LogFailed},
    NamedConstant{"production_messages::RecordsUnavailable", production_messages::RecordsUnavailable},
    NamedConstant{"production_messages::NotRecorded",        production_messages::NotRecorded}),
    [](const auto& row) {
      const std::string name = row.param.Name;
      // GoogleTest allows no colons in a test's name, so "link_messages::NotConnected" becomes
      // "NotConnected". What remains must be unique among the rows, and a name has to contain "::"
      // for the cut to be right.
      return name.substr(name.find("::") + 2);
    });
// clang-format on

TEST(ProductionTexts, TheLogIsTheDocumentedFile) {
  EXPECT_EQ(LogFileName, DocumentedText("LogFileName"));
}

TEST(ProductionTexts, TheReusedSerialQuestionIsTheDocumentedOne) {
  std::string expected = DocumentedText("ReusedSerialQuestion");
  // The values contain no braces, so one already filled in cannot be mistaken for a later
  // placeholder.
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"{serial}", "E823050012"},
                                    {"{time}", "2023-05-30 09:15:02"},
                                    {"{station}", "line-1"}}) {
    const std::size_t at = expected.find(name);
    // Stops before replace, which throws when given npos as a position.
    ASSERT_NE(at, std::string::npos) << name;
    expected.replace(at, name.size(), value);
  }
  EXPECT_EQ(ToUtf8(ReusedSerialQuestion(u"E823050012", "2023-05-30 09:15:02", "line-1")), expected);
}

// A documented printf format filled with values, one conversion at a time, so that a
// format of any length takes its values from a list.
using Value = std::variant<long long, std::string>;

// Expands `format` from left to right, taking one value for each conversion. It understands
// conversions that end in s, d or x; a format must not contain %%, which would be read as the
// start of a conversion. Too few or too many values fail the test.
std::string Filled(const std::string& format, const std::vector<Value>& values) {
  std::string text;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      text += format[i];
      continue;
    }
    // Flags and width lie between the percent sign and this letter, so "%06x" is taken as one
    // piece.
    const std::size_t end = format.find_first_of("sdx", i);
    // Checked before values[next] is read. The text so far is returned, so the caller's comparison
    // still runs.
    if (end == std::string::npos || next >= values.size()) {
      ADD_FAILURE() << "more conversions than values in " << format;
      return text;
    }
    const std::string conversion = format.substr(i, end - i + 1);
    char piece[256];
    if (format[end] == 's') {
      // std::get throws when the value is of the other type, so a number listed where the format
      // wants a string fails the test.
      std::snprintf(piece, sizeof piece, conversion.c_str(),
                    std::get<std::string>(values[next]).c_str());
    } else {
      // The numbers are long long, so the length modifier goes in before the final letter: "%06x"
      // becomes "%06llx", which prints 0x1A0003 as 1a0003.
      std::snprintf(piece, sizeof piece,
                    (conversion.substr(0, conversion.size() - 1) + "ll" + format[end]).c_str(),
                    std::get<long long>(values[next]));
    }
    text += piece;
    ++next;
    // The loop's own increment then moves past the conversion letter.
    i = end;
  }
  // Catches the opposite case, a format with fewer conversions than values.
  EXPECT_EQ(next, values.size()) << "values left over for " << format;
  return text;
}

ProductionRecord Record(bool spliceAllowed) {
  ProductionRecord record;
  record.SystemTime = u"2023-05-30 09:15:02";
  record.RunNumber = 7;
  record.ProductName = u"ODM_K12";
  record.Serial = u"E823050007";
  record.LanguageMask = 0x1A0003;
  record.DefaultLanguage = u"English";
  // The two flags differ, so a formatter that swaps them is noticed.
  record.ClearPrintCount = true;
  record.ClearChargeCount = false;
  record.SpliceAllowed = spliceAllowed;
  // A negative number and the largest 32-bit one, in different rows and columns, show a lost sign,
  // a narrowed value or a wrong order of cells. They are set even when splicing is not allowed, so
  // the short forms must leave them out.
  record.Splice[1][0] = -5;
  record.Splice[2][11] = 2147483647;
  return record;
}

// Flattens the table row by row, the order in which the long formats list the cells.
std::vector<Value> SpliceValues(const ProductionRecord& record) {
  std::vector<Value> values;
  for (const SpliceRow& row : record.Splice) {
    for (const std::int32_t value : row) values.emplace_back(static_cast<long long>(value));
  }
  return values;
}

TEST(ProductionTexts, TheLogLineIsTheDocumentedFormat) {
  for (const bool spliceAllowed : {false, true}) {
    const ProductionRecord record = Record(spliceAllowed);
    // The order must follow the documented format: time, run number, product, serial, language
    // mask, default language, then the two clear flags as 1 and 0. Filled matches values by
    // position alone.
    std::vector<Value> values = {ToUtf8(record.SystemTime),
                                 7LL,
                                 ToUtf8(record.ProductName),
                                 ToUtf8(record.Serial),
                                 0x1A0003LL,
                                 ToUtf8(record.DefaultLanguage),
                                 1LL,
                                 0LL};
    // The long format continues the short one's list, so the splice values go at the end.
    if (spliceAllowed) {
      const std::vector<Value> splice = SpliceValues(record);
      values.insert(values.end(), splice.begin(), splice.end());
    }
    EXPECT_EQ(ToUtf8(FormatLogLine(record)),
              Filled(DocumentedText(spliceAllowed ? "LogLineLong" : "LogLineShort"), values));
  }
}

TEST(ProductionTexts, TheSummaryIsTheDocumentedFormat) {
  for (const bool spliceAllowed : {false, true}) {
    const ProductionRecord record = Record(spliceAllowed);
    // The summary puts the serial before the time.
    std::vector<Value> values = {7LL,
                                 ToUtf8(record.ProductName),
                                 ToUtf8(record.Serial),
                                 ToUtf8(record.SystemTime),
                                 0x1A0003LL,
                                 ToUtf8(record.DefaultLanguage),
                                 1LL,
                                 0LL};
    if (spliceAllowed) {
      const std::vector<Value> splice = SpliceValues(record);
      values.insert(values.end(), splice.begin(), splice.end());
    }
    // Both forms are checked, as SpliceAllowed decides which of them FormatSummary produces.
    EXPECT_EQ(ToUtf8(FormatSummary(record)),
              Filled(DocumentedText(spliceAllowed ? "SummaryLong" : "SummaryShort"), values));
  }
}

}  // namespace
}  // namespace tavrin
