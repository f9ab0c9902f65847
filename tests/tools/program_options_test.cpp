// The command lines of the three programs as a script or a packager meets them: --help and
// --version print and end with 0, without a display for the window; every mistake in the
// call ends with 2 and says what was wrong.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "support/run_program.h"
#include "support/simulator.h"

namespace tavrin {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct OptionCase {
  const char* Name;
  const char* Program;
  std::vector<std::string> Args;
  int ExitCode;
  std::string Out;        // standard output must contain this
  std::string Err;        // standard error must contain this
  bool ExactOut = false;  // out is the whole of standard output
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.Name; }

class ProgramOptions : public ::testing::TestWithParam<OptionCase> {
 protected:
  // No display of any kind: what --help and --version need must not include one.
  void SetUp() override {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      ::unsetenv(variable);
    }
  }
  testing::TempDir folder_;
};

TEST_P(ProgramOptions, ExitsWithItsCodeAndSaysWhy) {
  const OptionCase& c = GetParam();
  if (std::string(c.Program).empty()) GTEST_SKIP() << "the window is not built";
  const testing::Finished run = testing::RunProgram(c.Program, c.Args, folder_.path());
  EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out << run.Err;
  if (c.ExactOut) {
    EXPECT_EQ(run.Out, c.Out);
  } else {
    EXPECT_THAT(run.Out, HasSubstr(c.Out));
  }
  EXPECT_THAT(run.Err, HasSubstr(c.Err));
  if (c.ExitCode == 0) {
    EXPECT_EQ(run.Err, "");
  }
  if (c.ExitCode == 2) {
    EXPECT_EQ(run.Out, "");
  }
}

const std::string Version = TAVRIN_VERSION;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Programs, ProgramOptions, ::testing::Values(
    OptionCase{"CliVersion", TAVRIN_CLI_PATH, {"--version"}, 0, "tavrin-cli " + Version + "\n", "", true},
    OptionCase{"CliHelp", TAVRIN_CLI_PATH, {"--help"}, 0, "produce", ""},
    // Every error line of the twin carries its name; the help to read is the verb's.
    OptionCase{"CliUnknownOption", TAVRIN_CLI_PATH, {"frame", "--colour"}, 2, "", "tavrin-cli: The following argument was not expected: --colour (tavrin-cli frame --help lists the options)\n"},
    OptionCase{"CliNoVerb", TAVRIN_CLI_PATH, {}, 2, "", "tavrin-cli: a verb is missing; use frame, produce, import, records or line"},
    OptionCase{"CliUnknownVerb", TAVRIN_CLI_PATH, {"configure"}, 2, "", "tavrin-cli: unknown verb \"configure\"; use frame, produce, import, records or line"},
    OptionCase{"CliOptionWithoutAVerb", TAVRIN_CLI_PATH, {"--colour"}, 2, "", "tavrin-cli: unknown option --colour before the verb"},
    OptionCase{"CliNoRecordsVerb", TAVRIN_CLI_PATH, {"records"}, 2, "", "tavrin-cli: a verb is missing; use list, export, import-log, report, void, outbox or ledger (tavrin-cli records --help"},
    OptionCase{"CliExtraArgument", TAVRIN_CLI_PATH, {"frame", "extra"}, 2, "", "tavrin-cli: The following argument was not expected: extra"},
    // Windows services are the service control manager's: here the options are refused.
    OptionCase{"CliLineServiceOnLinux", TAVRIN_CLI_PATH, {"line", "--profile", "line-1.toml", "--service", "line-1"}, 2, "", "tavrin-cli: --service: Windows services only; on Linux the systemd unit tavrin-line@NAME runs `tavrin-cli line --profile FILE`"},
    OptionCase{"CliLineInstallServiceOnLinux", TAVRIN_CLI_PATH, {"line", "--install-service", "line-1", "--profile", "line-1.toml"}, 2, "", "tavrin-cli: --install-service: Windows services only"},
    OptionCase{"CliLineRemoveServiceOnLinux", TAVRIN_CLI_PATH, {"line", "--remove-service", "line-1"}, 2, "", "tavrin-cli: --remove-service: Windows services only"},
    OptionCase{"SimVersion", TAVRIN_SIM_PATH, {"--version"}, 0, "tavrin-printer-sim " + Version + "\n", "", true},
    OptionCase{"SimHelp", TAVRIN_SIM_PATH, {"--help"}, 0, "--device-root", ""},
    OptionCase{"SimUnknownOption", TAVRIN_SIM_PATH, {"--colour"}, 2, "", "--colour"},
    OptionCase{"SimBadNumber", TAVRIN_SIM_PATH, {"--device-root", "x", "--port", "one"}, 2, "", "one"},
    OptionCase{"WindowVersion", TAVRIN_WINDOW_PATH, {"--version"}, 0, "tavrin " + Version + "\n", "", true},
    // The toolkit's own options are the window application's to take, not a usage error.
    OptionCase{"WindowToolkitOptions", TAVRIN_WINDOW_PATH, {"-platform", "offscreen", "--reverse", "-style=fusion", "--version"}, 0, "tavrin " + Version + "\n", "", true},
    OptionCase{"WindowHelp", TAVRIN_WINDOW_PATH, {"--help"}, 0, "--lang <LANG>", ""},
    OptionCase{"WindowUnknownOption", TAVRIN_WINDOW_PATH, {"--colour"}, 2, "", "Usage:"},
    OptionCase{"WindowExtraArgument", TAVRIN_WINDOW_PATH, {"extra"}, 2, "", "unexpected argument 'extra'"},
    OptionCase{"WindowUnknownLanguage", TAVRIN_WINDOW_PATH, {"--lang", "fr"}, 2, "", "en (English)"},
    OptionCase{"WindowDeviceRootWithoutValue", TAVRIN_WINDOW_PATH, {"--device-root"}, 2, "", "device-root"},
    OptionCase{"WindowStationWithAnEscape", TAVRIN_WINDOW_PATH, {"--station", "line\x1b[2J"}, 2, "", "--station: a station name is UTF-8 text without control characters"}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

// Options this system refuses are not offered: line's --help names no service.
TEST(TwinHelp, OffersNoWindowsServiceOptions) {
  testing::TempDir folder;
  const testing::Finished run =
      testing::RunProgram(TAVRIN_CLI_PATH, {"line", "--help"}, folder.path());
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(run.Out, HasSubstr("--profile"));
  for (const char* option : {"--service", "--install-service", "--remove-service"})
    EXPECT_THAT(run.Out, Not(HasSubstr(option)));
}

// --help names what the options take in words a user can type: every model, every language
// key word and every file type, and none of the parser's internals.
TEST(TwinHelp, ListsModelsLanguagesAndFileTypes) {
  testing::TempDir folder;
  const testing::Finished produce =
      testing::RunProgram(TAVRIN_CLI_PATH, {"produce", "--help"}, folder.path());
  ASSERT_EQ(produce.ExitCode, 0);
  for (int row = 0; row < ModelCount; ++row) EXPECT_THAT(produce.Out, HasSubstr(ModelName(row)));
  for (const LanguageRow& row : LanguageTable) {
    EXPECT_THAT(produce.Out, HasSubstr(std::string(row.KeyWord) + " ("));
  }
  const testing::Finished import =
      testing::RunProgram(TAVRIN_CLI_PATH, {"import", "--help"}, folder.path());
  ASSERT_EQ(import.ExitCode, 0);
  for (const char* type : {"jobs (", "pictures (", "databases (", "fonts (", "icons ("}) {
    EXPECT_THAT(import.Out, HasSubstr(type));
  }
  EXPECT_THAT(import.Out, Not(HasSubstr("->")));
  EXPECT_THAT(import.Out, HasSubstr("--device-root DIR"));
  EXPECT_THAT(produce.Out, HasSubstr("--device-root DIR"));
}

// --help says where the files of the working folder are, with their full paths: the log,
// and the records beside it unless TAVRIN_RECORDS or --records names others.
TEST(TwinHelp, SaysWhereTheLogAndTheRecordsAre) {
  testing::TempDir folder;
  const std::string here = std::filesystem::canonical(folder.path()).string();
  ::unsetenv("TAVRIN_RECORDS");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"produce", "--help"},
        std::vector<std::string>{"import", "--help"}}) {
    const testing::Finished help = testing::RunProgram(TAVRIN_CLI_PATH, args, folder.path());
    ASSERT_EQ(help.ExitCode, 0) << args[0];
    EXPECT_THAT(help.Out, HasSubstr("\nFiles:\n  Log      TavrinLog.txt in the working folder"))
        << args[0];
    EXPECT_THAT(help.Out, HasSubstr("           " + here + "/TavrinLog.txt\n"));
    EXPECT_THAT(help.Out, HasSubstr("TAVRIN_RECORDS or --records WHERE names"));
    EXPECT_THAT(help.Out, HasSubstr("           " + here + "/TavrinRecords.db, beside the log\n"));
  }

  // Records named by the environment are shown as named, without their password.
  ::setenv("TAVRIN_RECORDS", "postgresql://station:s3cret@records.line/tavrin", 1);
  const testing::Finished named = testing::RunProgram(TAVRIN_CLI_PATH, {"--help"}, folder.path());
  ::unsetenv("TAVRIN_RECORDS");
  ASSERT_EQ(named.ExitCode, 0);
  // As libpq reads the string, written again as key=value pairs.
  EXPECT_THAT(named.Out,
              HasSubstr("user=station password=*** dbname=tavrin host=records.line (from "
                        "TAVRIN_RECORDS)"));
  EXPECT_THAT(named.Out, Not(HasSubstr("s3cret")));
  EXPECT_THAT(named.Out, Not(HasSubstr(here + "/TavrinRecords.db")));
}

// The window's --help says the same of the files it writes, in the same shape.
TEST(WindowHelp, SaysWhereTheLogAndTheRecordsAre) {
  if (std::string(TAVRIN_WINDOW_PATH).empty()) GTEST_SKIP() << "the window is not built";
  testing::TempDir folder;
  const std::string here = std::filesystem::canonical(folder.path()).string();
  ::unsetenv("TAVRIN_RECORDS");
  const testing::Finished help = testing::RunProgram(TAVRIN_WINDOW_PATH, {"--help"}, folder.path());
  ASSERT_EQ(help.ExitCode, 0) << help.Err;
  EXPECT_THAT(help.Out, HasSubstr("\nFiles:\n  Log      TavrinLog.txt in the working folder"));
  EXPECT_THAT(help.Out, HasSubstr("           " + here + "/TavrinLog.txt\n"));
  EXPECT_THAT(help.Out, HasSubstr("TAVRIN_RECORDS or --records WHERE names"));
  EXPECT_THAT(help.Out, HasSubstr("           " + here + "/TavrinRecords.db, beside the log\n"));

  ::setenv("TAVRIN_RECORDS", "postgresql://station:s3cret@records.line/tavrin", 1);
  const testing::Finished named =
      testing::RunProgram(TAVRIN_WINDOW_PATH, {"--help"}, folder.path());
  ::unsetenv("TAVRIN_RECORDS");
  ASSERT_EQ(named.ExitCode, 0) << named.Err;
  EXPECT_THAT(named.Out,
              HasSubstr("user=station password=*** dbname=tavrin host=records.line (from "
                        "TAVRIN_RECORDS)"));
  EXPECT_THAT(named.Out, Not(HasSubstr("s3cret")));
  EXPECT_THAT(named.Out, Not(HasSubstr(here + "/TavrinRecords.db")));
}

}  // namespace
}  // namespace tavrin
