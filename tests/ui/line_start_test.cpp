// tavrin --line as an operator starts it: a profile that cannot configure anything is
// refused before any window, with its line and key, and a good one opens the line window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/simulator.h"

namespace tavrin::ui::testing {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::Finished;
using tavrin::testing::RunProgram;
using tavrin::testing::TempDir;
using ::testing::HasSubstr;

// Runs the window program with the test's own arguments first and the shared ones after them. No
// records are kept, and the device root is the test's folder, which holds only what the test wrote
// there. The folder is passed to RunProgram as well, and the tests name their profiles relative to
// it.
Finished Window(const fs::path& folder, std::vector<std::string> args) {
  // Appended at the end, so a `--line bad.toml` from the caller keeps its value next to it. The
  // LineAsked cases call RunProgram directly because there the place of `--line` among the other
  // options is what is tested.
  args.insert(args.end(), {"--records", "none", "--device-root", folder.string()});
  return RunProgram(TAVRIN_WINDOW_PATH, std::move(args), folder);
}

struct BadProfile {
  const char* Name;
  const char* Text;
  // The text expected straight after "tavrin: ", so it starts with the profile's name, then the
  // line where one is known.
  const char* Says;
};

// GoogleTest finds this by argument-dependent lookup and names the row with it; without it a
// failing case would print the struct's raw bytes.
void PrintTo(const BadProfile& row, std::ostream* out) { *out << row.Name; }

class RefusedProfile : public ::testing::TestWithParam<BadProfile> {};

TEST_P(RefusedProfile, ExitsTwoNamingTheLineAndTheKey) {
  TempDir folder;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program reads it. Binary mode keeps each newline a single byte on every
  // system.
  std::ofstream(folder.path() / "bad.toml", std::ios::binary) << GetParam().Text;
  const Finished run = Window(folder.path(), {"--line", "bad.toml", "--smoke-test"});
  EXPECT_EQ(run.ExitCode, 2) << run.Err;
  EXPECT_THAT(run.Err, HasSubstr(std::string("tavrin: ") + GetParam().Says));
  // An accepted profile ends a smoke run with "smoke test passed" on this same stream, so the
  // absence of those words shows that the run stopped earlier.
  EXPECT_THAT(run.Err, ::testing::Not(HasSubstr("smoke test"))) << "no window was opened";
  EXPECT_EQ(run.Out, "");
  // A refused start must leave no production log behind.
  EXPECT_FALSE(fs::exists(folder.path() / "TavrinLog.txt"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, RefusedProfile, ::testing::Values(
    BadProfile{"WrongType", "model = \"K20\"\nserial = 1\n", "bad.toml:2: key \"serial\": expected a text"},
    BadProfile{"UnknownKey", "model = \"K20\"\n\nspeed = 3\n", "bad.toml:3: unknown key \"speed\""},
    BadProfile{"NotToml", "model = \"K20\"\nserial = \n", "bad.toml:2:"},
    BadProfile{"UnknownModel", "serial = \"E823050001\"\nmodel = \"K99\"\n", "bad.toml:2: key \"model\""},
    BadProfile{"DefaultNotAmongTheLanguages", "serial = \"E823050001\"\nlanguages = \"English\"\ndefault-language = \"Chinese\"\n", "bad.toml:3: key \"default-language\""},
    BadProfile{"SerialTheRulesRefuse", "model = \"K20\"\nserial = \"E82305\"\n", "bad.toml:2: key \"serial\": a serial of 10 characters, such as E823050001; \"E82305\" has 6"},
    BadProfile{"WithoutSerial", "model = \"K20\"\n", "bad.toml: key \"serial\" is missing: "},
    BadProfile{"PortOfTwoSlots", "serial = \"E823050001\"\n[slots]\n1 = \"1-1\"\n2 = \"1-1\"\n", "bad.toml:2: key \"slots\": port 1-1 is listed twice"},
    BadProfile{"SlotNotANumber", "serial = \"E823050001\"\n[slots]\none = \"1-1\"\n", "bad.toml:3: key \"slots.one\""}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

TEST(LineStart, AProfileThatIsNotThereIsRefused) {
  TempDir folder;
  // Nothing was written to the folder, so the name leads nowhere; the message carries no line or
  // key.
  const Finished run = Window(folder.path(), {"--line", "none.toml", "--smoke-test"});
  EXPECT_EQ(run.ExitCode, 2) << run.Err;
  EXPECT_THAT(run.Err, HasSubstr("tavrin: none.toml: not a readable file"));
}

TEST(LineStart, AGoodProfileOpensTheLineWindow) {
  TempDir folder;
  std::ofstream(folder.path() / "line.toml", std::ios::binary)
      << "serial = \"E823050001\"\n[slots]\n1 = \"1-1\"\n2 = \"1-2\"\n";
  const Finished run = Window(folder.path(), {"--line", "line.toml", "--smoke-test"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(run.Err, HasSubstr("tavrin: smoke test passed"));
  // The same profile again in the same folder, now with the window in English.
  const Finished english =
      Window(folder.path(), {"--line", "line.toml", "--smoke-test", "--lang", "en"});
  EXPECT_EQ(english.ExitCode, 0) << english.Err;
}

// --line without FILE, where the desktop entry's %f puts it without a file: last, before
// another option, or with an empty value. The window asks for the profile; a smoke run
// cancels the dialog, and a cancel ends the program as a bad profile does, opening no window.
class LineAsked : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(LineAsked, ACancelledChoiceExitsTwoSayingSo) {
  TempDir folder;
  const Finished run = RunProgram(TAVRIN_WINDOW_PATH, GetParam(), folder.path());
  EXPECT_EQ(run.ExitCode, 2) << run.Err;
  // A bad profile also ends with 2, so the message is what tells a cancelled choice from a refused
  // file.
  EXPECT_THAT(run.Err, HasSubstr("tavrin: no line profile was chosen"));
  EXPECT_THAT(run.Err, ::testing::Not(HasSubstr("smoke test"))) << "no window was opened";
  // `--line` without a value has to get past the command line's own parsing; a complaint about a
  // missing value would mean the dialog was never reached.
  EXPECT_THAT(run.Err, ::testing::Not(HasSubstr("Missing value")));
  EXPECT_FALSE(fs::exists(folder.path() / "TavrinLog.txt"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, LineAsked, ::testing::Values(
    std::vector<std::string>{"--records", "none", "--smoke-test", "--line"},
    std::vector<std::string>{"--line", "--records", "none", "--smoke-test"},
    std::vector<std::string>{"--line=", "--records", "none", "--smoke-test"}));
// clang-format on

TEST(LineStart, TheHelpNamesTheOption) {
  TempDir folder;
  const Finished run = RunProgram(TAVRIN_WINDOW_PATH, {"--help"}, folder.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  // Help is an answer, not an error: it goes to standard output with exit code 0.
  EXPECT_THAT(run.Out, HasSubstr("--line <FILE>"));
}

}  // namespace
}  // namespace tavrin::ui::testing
