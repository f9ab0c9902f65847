// tavrin-cli frame as a script calls it: a real process judged by exit code, standard
// output and standard error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/serial_rules.h"
#include "core/text.h"
#include "support/run_program.h"
#include "support/simulator.h"
#include "support/startup_block.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Messages of the run, as it shows them.
constexpr char16_t NoLanguage[] = u"支持语言无效，请至少勾选一项";
constexpr char16_t DefaultLanguage[] = u"默认语言不在支持语言中，请重新选择";
// The refusal of the TooLong case, with exit code 1. The two messages above appear in brackets
// within usage errors, with exit code 2.
constexpr char16_t BlockTooLong[] = u"配置数据过长，请减少拼接参数的位数";

using testing::Finished;

// Runs the frame command in a temporary folder that belongs to the test. The refusal and usage
// fixtures below derive from it to share Frame.
class FrameCommand : public ::testing::Test {
 protected:
  // Runs "tavrin-cli frame args...". With `fullOutput` standard output is /dev/full,
  // where every write fails.
  Finished Frame(std::vector<std::string> args, bool fullOutput = false) {
    // The verb has to come first, so callers pass only the options.
    args.insert(args.begin(), "frame");
    return testing::RunProgram(TAVRIN_CLI_PATH, std::move(args), folder_.path(),
                               fullOutput ? std::optional<fs::path>("/dev/full") : std::nullopt);
  }

  testing::TempDir folder_;
};

// The expected listing, formatted here independently of the program: offset, up to 16
// bytes, the ASCII column with a dot for what is not printable.
std::string HexListing(const Bytes& bytes) {
  // Worked through for a frame of 230 bytes: 14 full rows cover 224 bytes, and the fifteenth has
  // offset 000000E0, six bytes and ten blank cells.
  std::string listing;
  // Room enough for the longest cell: a 64-bit offset takes at most 16 hex digits, plus a space
  // and the closing zero.
  char cell[32];
  for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
    // This trailing space and the leading one of each byte cell put two spaces between the offset
    // and the first byte.
    std::snprintf(cell, sizeof cell, "%08zX ", offset);
    listing += cell;
    std::string ascii;
    // Goes through all 16 places even in a short last row, so that the ASCII column starts at the
    // same position in every row.
    for (std::size_t i = offset; i < offset + 16; ++i) {
      if (i < bytes.size()) {
        std::snprintf(cell, sizeof cell, " %02X", bytes[i]);
        listing += cell;
        ascii += std::isprint(bytes[i]) != 0 ? static_cast<char>(bytes[i]) : '.';
      } else {
        listing += "   ";
      }
    }
    // The ASCII column itself is not padded: in a row of six bytes the closing bar follows the
    // sixth character.
    listing += "  |" + ascii + "|\n";
  }
  return listing;
}

// Reads a listing back into bytes, checking its offsets and that the ASCII column shows
// the same bytes.
Bytes ParseListing(const std::string& listing) {
  Bytes bytes;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    // Neither the offset nor the hex cells contain a bar, so the first match is the start of the
    // ASCII column, even when that column shows bars of its own.
    const std::size_t bar = line.find("  |");
    EXPECT_NE(bar, std::string::npos) << line;
    // Reading with >> skips blanks, so the padding of a short row yields no bytes.
    std::istringstream cells(line.substr(0, bar));
    std::string offset;
    cells >> offset;
    // A row's offset must equal the number of bytes read so far, which catches a row that is
    // missing, repeated or out of order.
    EXPECT_EQ(std::stoul(offset, nullptr, 16), bytes.size()) << line;
    // Marks where this row's bytes begin, for rebuilding its ASCII column below.
    const std::size_t first = bytes.size();
    std::string cell;
    while (cells >> cell) bytes.push_back(static_cast<std::uint8_t>(std::stoul(cell, nullptr, 16)));
    std::string ascii;
    for (std::size_t i = first; i < bytes.size(); ++i) {
      ascii += std::isprint(bytes[i]) != 0 ? static_cast<char>(bytes[i]) : '.';
    }
    EXPECT_EQ(line.substr(bar), "  |" + ascii + "|") << line;
  }
  return bytes;
}

// Cuts away what TextFrame puts around the payload. In front are 50 bytes: 9 of the escape
// sequence, 25 of the @PJL line and 16 of the header; behind are 9, the escape sequence again. A
// frame of 230 bytes leaves 171, and one shorter than 59 gives an empty string.
std::string Payload(const Bytes& frame) {
  if (frame.size() < 59) return {};
  return {frame.begin() + 50, frame.end() - 9};
}

// Builds the expected frame from its parts without using the program's own code, so that an error
// there cannot hide in the expectation.
Bytes TextFrame(const std::string& payload) {
  const std::string uel = "\x1B%-12345X";
  std::string frame = uel + "@PJL ENTER LANGUAGE=ACL\r\n";
  const std::size_t n = payload.size();
  // Bytes 4 and 5 hold the payload length, low byte first: 171 is 0x00AB and gives AB 00. Two
  // bytes carry at most 65535. The places not listed are zero.
  const char header[16] = {
      '\xAC', 0, 0x11, 0, static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)};
  // Appended with an explicit size, because the header contains zero bytes at which a C string
  // would end.
  frame.append(header, sizeof header);
  frame += payload;
  frame += uel;
  return {frame.begin(), frame.end()};
}

// The time is passed because the expected block has a fixed one; model, serial, language and
// counters are left to the defaults.
TEST_F(FrameCommand, StartupDefaultsGiveThe230ByteFrame) {
  const Finished run = Frame({"--time", "2023-05-30 09:15:02"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  const std::string block = testing::StartupBlock();
  // Checks the test's own data before the comparison: 171 bytes of block and 59 around it make the
  // 230 below.
  ASSERT_EQ(block.size(), 171u);
  const Bytes expected = TextFrame(block);
  ASSERT_EQ(expected.size(), 230u);
  EXPECT_EQ(run.Out, HexListing(expected));
}

// --raw: the bytes themselves, for xxd or a file; the same frame the listing shows.
TEST_F(FrameCommand, RawWritesTheFramesBytes) {
  // K24 is as long as the default K20, so the frame keeps its 230 bytes.
  const Finished listed = Frame({"--time", "2023-05-30 09:15:02", "--model", "K24"});
  const Finished raw = Frame({"--time", "2023-05-30 09:15:02", "--model", "K24", "--raw"});
  ASSERT_EQ(raw.ExitCode, 0) << raw.Err;
  EXPECT_EQ(raw.Err, "");
  const Bytes frame = ParseListing(listed.Out);
  ASSERT_EQ(frame.size(), 230u);
  // Built from a range, so that the zero bytes within the frame are compared as well.
  EXPECT_EQ(raw.Out, std::string(frame.begin(), frame.end()));

  const Finished full = Frame({"--time", "2023-05-30 09:15:02", "--raw"}, true);
  EXPECT_EQ(full.ExitCode, 4);
  EXPECT_EQ(full.Err, "tavrin-cli: the frame could not be written to standard output\n");
}

// Besides passing each option on, the run shows how values are brought into shape. Languages come
// out in a fixed order, not as typed. In the splice rows a leading blank and a plus sign are
// dropped, 5X counts as 5, the full-width 6 becomes a plain one, and 99999999999 is capped at
// 2147483647.
TEST_F(FrameCommand, EveryOptionReachesTheBlock) {
  const Finished run =
      Frame({"--model", "ODM_CUSTOM", "--private-label", "7", "--serial", "E823059999",
             "--languages", "English,Chinese,Serbo_croatian", "--default-language",
             "Serbo_croatian", "--keep-print-count", "--splice", "--splice-row",
             "2=1,-2, 3,+4,5X,\xEF\xBC\x96,7,8,9,10,11,12", "--splice-row",
             "0=0,0,0,0,0,0,0,0,0,0,0,99999999999", "--time", "2024-02-29 23:59:58"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // The twelve values of a row are split into three lines of four. Row 2 was given before row 0,
  // yet the modes come in ascending order, and mode 1, which was not given, has its default
  // values. With --keep-print-count there is no line for printed times, while the charge counter
  // is still cleared.
  const std::string expected =
      "product name=ODM_K7\r\n"
      "serial number=E823059999\r\n"  // as typed: sent unchanged, not advanced
      "system time=2024-02-29 23:59:58\r\n"
      "language setting=Chinese English Serbo_croatian\r\n"
      "language default=Serbo_croatian\r\n"
      "battery charge times=0\r\n"
      "splice mode=0\r\n"
      "splice vertical=0 0 0 0\r\n"
      "splice horizon l2r=0 0 0 0\r\n"
      "splice horizon r2l=0 0 0 2147483647\r\n"
      "splice mode=1\r\n"
      "splice vertical=0 18 18 18\r\n"
      "splice horizon l2r=0 282 568 854\r\n"
      "splice horizon r2l=854 568 282 0\r\n"
      "splice mode=2\r\n"
      "splice vertical=1 -2 3 4\r\n"
      "splice horizon l2r=5 6 7 8\r\n"
      "splice horizon r2l=9 10 11 12\r\n";
  EXPECT_EQ(Payload(ParseListing(run.Out)), expected + '\0');
}

// All is sent as that one word, not as a list of names, and Burmese counts as one of its
// languages, so it may be the default. Keeping both counters leaves out both of their lines.
TEST_F(FrameCommand, AllLanguagesAndKeptCounters) {
  const Finished run = Frame({"--languages", "All", "--default-language", "Burmese",
                              "--keep-print-count", "--keep-charge-count", "--model", "K24",
                              "--serial", "ZZ99AB0012", "--time", "2023-05-30 09:15:02"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Payload(ParseListing(run.Out)), std::string("product name=K24\r\n"
                                                        "serial number=ZZ99AB0012\r\n"
                                                        "system time=2023-05-30 09:15:02\r\n"
                                                        "language setting=All\r\n"
                                                        "language default=Burmese\r\n") +
                                                '\0');
}

// The serial follows from the given time: E8, then year 31 and month 11, then the counter 0001.
// The day plays no part.
TEST_F(FrameCommand, DefaultSerialIsTheStartSerialOfTheDate) {
  const Finished run = Frame({"--time", "2031-11-02 08:00:00"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(Payload(ParseListing(run.Out)), ::testing::HasSubstr("serial number=E831110001\r\n"));
}

// A script that redirects the listing must not take an empty file for a frame.
TEST_F(FrameCommand, AListingThatCannotBeWrittenIsAFailure) {
  const Finished run = Frame({"--time", "2023-05-30 09:15:02"}, true);
  EXPECT_NE(run.ExitCode, 0);
  EXPECT_NE(run.ExitCode, -1);
  EXPECT_EQ(run.Err, "tavrin-cli: the frame could not be written to standard output\n");
}

// One call that is refused with exit code 1. Name becomes part of the test's name, so it must be
// unique within the suite and made of letters, digits or underscores. Message is compared whole,
// not as a part of the text.
struct RefusalCase {
  const char* Name;
  std::vector<std::string> Args;
  std::u16string Message;
};

// GoogleTest finds this by argument-dependent lookup; without it, a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.Name; }

class FrameRefusal : public FrameCommand, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FrameRefusal, PrintsTheRunsMessageAndExitsOne) {
  const Finished run = Frame(GetParam().Args);
  EXPECT_EQ(run.ExitCode, 1);
  // Nothing may reach standard output before the refusal, or a script could take it for a frame.
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "tavrin-cli: " + ToUtf8(GetParam().Message) + "\n");
}

// Twelve values for one splice row, each the lowest 32-bit integer, whose 11 characters are the
// most such a number can take. Given to all three rows, they push the block over its limit in the
// TooLong case.
const std::string Longest =
    "-2147483648,-2147483648,-2147483648,-2147483648,-2147483648,"
    "-2147483648,-2147483648,-2147483648,-2147483648,-2147483648,"
    "-2147483648,-2147483648";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Checks, FrameRefusal, ::testing::Values(
    RefusalCase{"SerialLength", {"--serial", "E82305000"}, serial_messages::WrongLength},
    RefusalCase{"SerialCounter", {"--serial", "E82305-001"}, serial_messages::CounterOutOfRange},
    RefusalCase{"SerialTab", {"--serial", "E82305000\t"}, serial_messages::InvalidCharacters},
    RefusalCase{"SerialFullWidth", {"--serial", "E82305\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x91"},
                serial_messages::InvalidCharacters},
    RefusalCase{"SerialBeforeBlockLength", {"--serial", "E8", "--model", "VORTA-DOT ZM", "--languages", "All",
        "--splice", "--splice-row", "0=" + Longest, "--splice-row", "1=" + Longest, "--splice-row", "2=" + Longest},
                serial_messages::WrongLength},
    RefusalCase{"TooLong", {"--model", "VORTA-DOT ZM", "--languages",
        "Chinese,English,German,Arabic,Spanish,Russian,Japanese,Korean,Italian,Portuguese,"
        "French,Hindi,Vietnam,Persia,Turkey,Trachinese,Indonesian,Slovenian,Serbo_croatian,"
        "Czech,Bulgarian,Romanian,Polish,Greek,Hungarian,Ukrainian,Slovak,Burmese",
        "--default-language", "Serbo_croatian", "--splice", "--splice-row", "0=" + Longest,
        "--splice-row", "1=" + Longest, "--splice-row", "2=" + Longest}, BlockTooLong}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

struct UsageCase {
  const char* Name;
  std::vector<std::string> Args;
  // Matched as a part of the text: PrivateLabel499, for example, looks for 498, the highest label
  // allowed.
  std::string Mentions;  // what the text must name for the user to mend the call
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.Name; }

class FrameUsage : public FrameCommand, public ::testing::WithParamInterface<UsageCase> {};

// A mistake in the call itself gives exit code 2, while a value that the run refuses gives 1.
// Moving a check from one kind to the other therefore means moving its case between the two
// suites.
TEST_P(FrameUsage, ExitsTwoWithATextAndNoFrame) {
  const Finished run = Frame(GetParam().Args);
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_THAT(run.Err, ::testing::HasSubstr(GetParam().Mentions));
  // One error line, marked as every error line of the twin is.
  EXPECT_THAT(run.Err, ::testing::MatchesRegex("tavrin-cli: [^\n]+\n"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Errors, FrameUsage, ::testing::Values(
    UsageCase{"UnknownModel", {"--model", "K99"}, "K99"},
    UsageCase{"UnknownLanguage", {"--languages", "Chinese,Klingon"}, "Klingon"},
    UsageCase{"UnknownDefault", {"--default-language", "Vietnamese"}, "Vietnamese"},
    // The window refuses these when pressed; a call that asks for them is mistaken, and
    // that is found before the serial is looked at.
    UsageCase{"NoLanguage", {"--languages", ""}, "--languages: no language given; use All or key words separated by commas (" + ToUtf8(NoLanguage) + ")"},
    UsageCase{"DefaultNotChosen", {"--languages", "English"}, "--default-language: Chinese is not one of --languages English (" + ToUtf8(DefaultLanguage) + ")"},
    UsageCase{"LanguagesBeforeSerial", {"--serial", "E8", "--languages", ""}, "--languages: no language given"},
    UsageCase{"PrivateLabelZero", {"--model", "ODM_CUSTOM", "--private-label", "0"}, "--private-label"},
    UsageCase{"PrivateLabel499", {"--model", "ODM_CUSTOM", "--private-label", "499"}, "498"},
    UsageCase{"PrivateLabelWithOtherModel", {"--model", "K21", "--private-label", "3"}, "ODM_CUSTOM"},
    UsageCase{"TimeWords", {"--time", "now"}, "YYYY-MM-DD HH:MM:SS"},
    UsageCase{"TimeNoSeconds", {"--time", "2023-05-30 09:15"}, "2023-05-30 09:15"},
    UsageCase{"TimeMonth13", {"--time", "2023-13-01 00:00:00"}, "--time"},
    UsageCase{"TimeFeb29", {"--time", "2023-02-29 00:00:00"}, "--time"},
    UsageCase{"TimeHour24", {"--time", "2023-05-30 24:00:00"}, "--time"},
    UsageCase{"SpliceRowMode3", {"--splice-row", "3=1,2,3,4,5,6,7,8,9,10,11,12"}, "0, 1 or 2"},
    UsageCase{"SpliceRowElevenValues", {"--splice-row", "0=1,2,3,4,5,6,7,8,9,10,11"}, "12 values, got 11"},
    UsageCase{"SpliceRowThirteenValues", {"--splice-row", "0=1,2,3,4,5,6,7,8,9,10,11,12,13"}, "12 values, got 13"},
    UsageCase{"SpliceRowNoMode", {"--splice-row", "1,2,3,4,5,6,7,8,9,10,11,12"}, "M=V1,...,V12"},
    UsageCase{"UnknownOption", {"--colour", "red"}, "--colour"}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

}  // namespace
}  // namespace tavrin
