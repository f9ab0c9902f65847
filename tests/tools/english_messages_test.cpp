// tavrin-cli in English, as a station whose operators do not read Chinese runs it: --lang en
// or an English locale, and not one Chinese character on either stream; the default stays
// Chinese.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "device/device_link.h"
#include "support/run_program.h"
#include "support/simulator.h"
#include "support/small_file_system.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::Finished;
using ::testing::HasSubstr;
using testing::SimulatorProcess;
using testing::TempDir;

// The window's English for "设备未连接，或PID/VID不正确" (src/ui/translations/tavrin_en.ts).
constexpr char NotConnectedInEnglish[] = "The printer is not connected, or its PID/VID is wrong";

// The first character of `text` in the CJK ranges (U+3000 to U+9FFF, U+FF00 to U+FFEF), or
// nullopt when there is none.
std::optional<std::string> FirstChinese(const std::string& text) {
  // Decoded to UTF-16, each character of the two ranges is a single unit, and surrogates (D800 to
  // DFFF) lie outside both, so checking unit by unit is enough.
  const std::u16string wide = FromUtf8(text);
  for (const char16_t c : wide) {
    if ((c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) {
      return ToUtf8(std::u16string(1, c));
    }
  }
  return std::nullopt;
}

// Comparing with nullopt instead of testing a bool makes a failed check print the character that
// was found, followed by the whole stream.
void ExpectNoChinese(const Finished& run) {
  EXPECT_EQ(FirstChinese(run.Out), std::nullopt) << run.Out;
  EXPECT_EQ(FirstChinese(run.Err), std::nullopt) << run.Err;
}

// The locale variables for one test, and the caller's back afterwards. The twin reads them
// as any program does: LC_ALL before LC_MESSAGES before LANG.
using Variables = std::map<std::string, std::string>;

// Holds the three variables at chosen values for as long as the object lives. A name that is not
// in the given map is unset rather than left alone: otherwise an LC_ALL of the calling shell would
// win over the LANG that a test sets.
class Locale {
 public:
  explicit Locale(const std::map<std::string, std::string>& values) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      // A variable that was not set gets no entry in saved_; the destructor takes the missing
      // entry as the order to unset it again.
      if (const char* before = ::getenv(name)) saved_[name] = before;
      const auto given = values.find(name);
      if (given == values.end()) {
        ::unsetenv(name);
      } else {
        ::setenv(name, given->second.c_str(), 1);
      }
    }
  }
  ~Locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const auto before = saved_.find(name);
      if (before == saved_.end()) {
        ::unsetenv(name);
      } else {
        ::setenv(name, before->second.c_str(), 1);
      }
    }
  }
  // Every object restores the environment when it dies, so a copy would restore it a second time,
  // at another moment.
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;

 private:
  std::map<std::string, std::string> saved_;
};

// Each test has a temporary folder of its own, passed to every run, so a file that one run writes
// under a relative name can be read by the next run of the same test.
class EnglishMessages : public ::testing::Test {
 protected:
  Finished Cli(std::vector<std::string> args) {
    return testing::RunProgram(TAVRIN_CLI_PATH, std::move(args), folder_.path());
  }
  // A production run with no printer under an empty device root.
  Finished ProduceWithoutPrinter(std::vector<std::string> more) {
    // No error when the folder is already there, so a test may call this several times.
    fs::create_directories(folder_.path() / "empty-root");
    std::vector<std::string> args = {"produce",
                                     "--serial",
                                     "E823050001",
                                     "--device-root",
                                     (folder_.path() / "empty-root").string(),
                                     "--records",
                                     "none"};
    // The extra options come after the verb; a test that wants them before it has to spell out the
    // whole call.
    args.insert(args.end(), more.begin(), more.end());
    return Cli(std::move(args));
  }

  TempDir folder_;
};

TEST_F(EnglishMessages, AFailedRunSaysWhatTheWindowSaysInEnglish) {
  // With LANG=C and the other two variables unset, the English can come only from the option.
  const Locale locale(Variables{{"LANG", "C"}});
  for (const std::vector<std::string>& lang :
       {std::vector<std::string>{"--lang", "en"}, std::vector<std::string>{"--lang=en"}}) {
    const Finished run = ProduceWithoutPrinter(lang);
    // 1 is a run that failed; a mistaken call gives 2, as AMistakeInTheCallIsInEnglish checks.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, std::string("tavrin-cli: ") + NotConnectedInEnglish + "\n");
    ExpectNoChinese(run);
  }
  // Before the verb as well as after it.
  Finished run = Cli({"--lang", "en", "produce", "--serial", "E823050001", "--device-root",
                      (folder_.path() / "empty-root").string(), "--records", "none"});
  EXPECT_EQ(run.Err, std::string("tavrin-cli: ") + NotConnectedInEnglish + "\n");
  // A serial the rules refuse: a message of the layers below, in English too.
  run = Cli({"produce", "--lang", "en", "--serial", "E8230500011"});
  // E8230500011 has eleven characters, one more than the valid E823050001.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_THAT(run.Err, HasSubstr("serial"));
  ExpectNoChinese(run);
}

TEST_F(EnglishMessages, AnEnglishLocaleSpeaksEnglishAndZhOverridesIt) {
  {
    // Each block has its own Locale, and its end puts the caller's variables back before the next
    // block sets others.
    const Locale locale(Variables{{"LANG", "en_US.UTF-8"}});
    const Finished run = ProduceWithoutPrinter({});
    EXPECT_EQ(run.Err, std::string("tavrin-cli: ") + NotConnectedInEnglish + "\n");
    ExpectNoChinese(run);
    // The same English locale is still in force here: the option wins over it.
    const Finished chinese = ProduceWithoutPrinter({"--lang", "zh"});
    EXPECT_EQ(chinese.Err, "tavrin-cli: " + ToUtf8(link_messages::NotConnected) + "\n");
  }
  {
    // LC_ALL, then LC_MESSAGES, before LANG.
    const Locale locale(Variables{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}});
    // LANG asks for Chinese, yet the text is English, because LC_MESSAGES is read first.
    EXPECT_EQ(ProduceWithoutPrinter({}).Err,
              std::string("tavrin-cli: ") + NotConnectedInEnglish + "\n");
  }
  {
    // The reverse case: LC_ALL=C hides the English LANG, and C stands for the default, Chinese.
    const Locale locale(Variables{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "C"}});
    EXPECT_EQ(ProduceWithoutPrinter({}).Err,
              "tavrin-cli: " + ToUtf8(link_messages::NotConnected) + "\n");
  }
}

TEST_F(EnglishMessages, TheDefaultStaysChinese) {
  for (const char* lang : {"C", "POSIX", "zh_CN.UTF-8", ""}) {
    // Made anew in each round, so that no value is left over from the one before.
    const Locale locale(Variables{{"LANG", lang}});
    EXPECT_EQ(ProduceWithoutPrinter({}).Err,
              "tavrin-cli: " + ToUtf8(link_messages::NotConnected) + "\n")
        << "LANG=" << lang;
  }
}

TEST_F(EnglishMessages, AMistakeInTheCallIsInEnglish) {
  for (const std::map<std::string, std::string>& variables :
       {std::map<std::string, std::string>{{"LANG", "C"}},
        std::map<std::string, std::string>{{"LANG", "en_US.UTF-8"}}}) {
    const Locale locale(variables);
    // Under LANG=C the option has to ask for English; under en_US.UTF-8 the list stays empty and
    // the locale alone has to bring it. Each mistake below is therefore tried both ways.
    const std::vector<std::string> english = variables.at("LANG") == "C"
                                                 ? std::vector<std::string>{"--lang", "en"}
                                                 : std::vector<std::string>{};
    // Taken by value, because the language options are inserted into each list.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"produce", "--no-such-option"},
          std::vector<std::string>{"produce", "--serial", "E823050001", "--model", "K99"},
          std::vector<std::string>{"no-such-verb"}, std::vector<std::string>{}}) {
      // They go before the verb, since the verb may itself be the mistake. The empty list becomes
      // a call with --lang en and no verb under LANG=C, and a call with no argument at all under
      // the English locale.
      args.insert(args.begin(), english.begin(), english.end());
      const Finished run = Cli(args);
      EXPECT_EQ(run.ExitCode, 2) << run.Err;
      ExpectNoChinese(run);
    }
  }
  // The loop's Locale objects are gone by now, so this one saves the caller's own variables.
  const Locale locale(Variables{{"LANG", "C"}});
  const Finished run = Cli({"--lang", "fr", "frame"});
  EXPECT_EQ(run.ExitCode, 2);
  // The refusal has to name both values that are accepted.
  EXPECT_THAT(run.Err, HasSubstr("zh (Chinese, the default) or en (English)"));
}

TEST_F(EnglishMessages, ALineRunIsInEnglish) {
  const Locale locale(Variables{{"LANG", "C"}});
  // The profile goes into the test's folder, and the loop below reads it back by the same relative
  // name.
  const Finished written = Cli({"line", "--lang", "en", "--write-profile", "batch.toml", "--model",
                                "K21", "--serial", "E823050101", "--languages", "Chinese,English"});
  // An assertion that stops the test: without the profile the runs below would fail for another
  // reason.
  ASSERT_EQ(written.ExitCode, 0) << written.Err;
  ExpectNoChinese(written);
  // Lives to the end of the test, so both runs find the same simulated printer under its device
  // root.
  const SimulatorProcess simulator({"--serial", "PRN-A", "--usb-port", "1-1"});
  // The events as JSON and as text (the second --lang, after the verb, changes nothing).
  for (const char* last : {"--json", "--lang=en"}) {
    const Finished run =
        Cli({"--lang", "en", "line", "--profile", "batch.toml", "--device-root",
             simulator.deviceRoot().string(), "--records", "none", "--exit-after", "1", last});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // The serial written into the profile has to show up in both forms of the output, which proves
    // that the check for Chinese is not made on an empty stream.
    EXPECT_THAT(run.Out, HasSubstr("E823050101"));
    ExpectNoChinese(run);
  }
  const Finished refused = Cli({"line", "--lang", "en", "--profile", "missing.toml"});
  // Only a failure is asked for; which code it gives is left open.
  EXPECT_NE(refused.ExitCode, 0);
  ExpectNoChinese(refused);
}

}  // namespace
}  // namespace tavrin
