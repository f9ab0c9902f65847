// tavrin-cli records void and records outbox as a supervisor runs them: real processes in a
// fresh folder, a serial held by a real production run whose printer never answered, and
// the outbox a line station keeps beside its log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "records/outbox.h"
#include "support/run_program.h"
#include "support/simulator.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::Finished;
using ::testing::HasSubstr;
using testing::SimulatorProcess;
using testing::TempDir;

// Runs the command-line program as a child process and judges it by its exit code, its output and
// the files it leaves. The runs of one test share one temporary folder, so a later command finds
// the records an earlier one wrote. The void tests therefore begin with a production run that
// leaves the serial unconfirmed, then void it, then try to produce it again. The refusal table
// starts from an empty folder instead, and the outbox test writes entries through the library and
// reads them back through the program.
class SupervisorCommand : public ::testing::Test {
 protected:
  // The test is the account that runs the commands.
  void SetUp() override { ::setenv("USER", "supervisor-1", 1); }

  Finished Cli(std::vector<std::string> args) {
    return testing::RunProgram(TAVRIN_CLI_PATH, std::move(args), folder_.path());
  }

  // E823050001 held for the printer PRN-S, which took the frame and never answered.
  void Hold(SimulatorProcess& printer) {
    const Finished run = Cli({"produce", "--serial", "E823050001", "--device-root",
                              printer.deviceRoot().string(), "--station", "line-1"});
    // A fatal assertion leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_EQ(run.ExitCode, 1) << run.Err;
    // Exit code 1 is also what a refused serial gives; the recorded outcome shows that this run
    // ended unconfirmed.
    ASSERT_THAT(Cli({"records", "list", "--serial", "E823050001"}).Out,
                HasSubstr("\"outcome\":\"unconfirmed\""));
  }

  // The same command as in Hold, but with the result returned unchecked, so that a test can expect
  // a refusal.
  Finished Produce(SimulatorProcess& printer) {
    return Cli({"produce", "--serial", "E823050001", "--device-root", printer.deviceRoot().string(),
                "--station", "line-1"});
  }

  TempDir folder_;
};

// Given: the supervisor saw the serial on its printer. The hold ends, the run of the word is
// recorded with who and why, and that printer may have its serial again (nobody else).
TEST_F(SupervisorCommand, GivenRecordsWhoSawTheSerialAndKeepsItThatPrintersAlone) {
  SimulatorProcess silent({"--serial", "PRN-S", "--silent-frame", "1"});
  ASSERT_NO_FATAL_FAILURE(Hold(silent));
  const Finished word =
      Cli({"records", "void", "E823050001", "--given", "--reason", "label shows E823050001"});
  ASSERT_EQ(word.ExitCode, 0) << word.Err;
  EXPECT_THAT(word.Out, HasSubstr("E823050001: given_checked, recorded "));
  EXPECT_THAT(word.Out, HasSubstr(" by supervisor-1 (given to its printer "));
  const std::string runs = Cli({"records", "list", "--serial", "E823050001"}).Out;
  EXPECT_THAT(runs, HasSubstr("\"outcome\":\"given_checked\",\"message\":\"checked as given on "
                              "its printer by supervisor-1: label shows E823050001\""));
  EXPECT_THAT(runs, HasSubstr("\"station\":\"line-1\""));
  // The first word ended the hold, so a second finds nothing to void: exit code 1, where a
  // malformed command line gives 2.
  const Finished twice = Cli({"records", "void", "E823050001", "--reason", "again"});
  EXPECT_EQ(twice.ExitCode, 1);
  EXPECT_THAT(twice.Err, HasSubstr("E823050001 is not held"));

  SimulatorProcess other({"--serial", "PRN-O"});
  EXPECT_EQ(Produce(other).ExitCode, 1) << "another printer is asked about it";
  // The exit code alone would not show this, since a run whose printer took the frame and stayed
  // silent also ends with 1. No text frame means the refusal came before anything was sent.
  EXPECT_TRUE(other.TextFrames().empty());
}

// Void: never sent again, whichever printer asks for it.
TEST_F(SupervisorCommand, AVoidSerialIsNeverSentAgain) {
  SimulatorProcess silent({"--serial", "PRN-S", "--silent-frame", "1"});
  ASSERT_NO_FATAL_FAILURE(Hold(silent));
  ASSERT_EQ(Cli({"records", "void", "E823050001", "--reason", "no label"}).ExitCode, 0);
  // The holder's own serial, now without --silent-frame, so a silent printer cannot be the cause
  // of the failure below.
  SimulatorProcess same({"--serial", "PRN-S"});
  const Finished run = Produce(same);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_THAT(run.Err, HasSubstr("已于"));
  EXPECT_TRUE(same.TextFrames().empty());
}

// One row of the table: Args follow "records void", and Says is sought in the error output. Name
// becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct BadWord {
  const char* Name;
  std::vector<std::string> Args;
  int ExitCode;
  const char* Says;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadWord's namespace;
// without it a failure would print the struct's raw bytes.
void PrintTo(const BadWord& c, std::ostream* out) { *out << c.Name; }

class RefusedWord : public SupervisorCommand, public ::testing::WithParamInterface<BadWord> {};

TEST_P(RefusedWord, RecordsNothing) {
  const BadWord& c = GetParam();
  std::vector<std::string> args = {"records", "void"};
  args.insert(args.end(), c.Args.begin(), c.Args.end());
  const Finished run = Cli(args);
  EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
  EXPECT_THAT(run.Err, HasSubstr(c.Says));
  EXPECT_FALSE(fs::exists(folder_.path() / "TavrinRecords.db")) << "no records file is made";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, RefusedWord, ::testing::Values(
    BadWord{"NoReason", {"E823050001"}, 2, "--reason is required"},
    BadWord{"EmptyReason", {"E823050001", "--reason", ""}, 2, "a reason is UTF-8 text"},
    BadWord{"ControlInReason", {"E823050001", "--reason", "a\x1b[2Jb"}, 2, "a reason is UTF-8"},
    BadWord{"NoSerial", {"--reason", "x"}, 2, "SERIAL is required"},
    BadWord{"NoRecordsFile", {"E823050001", "--reason", "x"}, 1, "unable to open database file"},
    BadWord{"RecordsOff", {"E823050001", "--reason", "x", "--records", "none"}, 2,
            "records are turned off"}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

TEST_F(SupervisorCommand, OutboxSaysWhenNothingWaitsAndListsWhatDoes) {
  Finished run = Cli({"records", "outbox"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(run.Out, HasSubstr("no station's outbox here"));
  EXPECT_FALSE(fs::exists(folder_.path() / records::OutboxFileName)) << "none is made";

  std::string error;
  // Opening creates the file, which turns the answer from no outbox to an empty one. It stays open
  // here while the program reads it from another process.
  const std::unique_ptr<records::Outbox> outbox =
      records::Outbox::Open(folder_.path() / records::OutboxFileName, error);
  ASSERT_NE(outbox, nullptr) << error;
  run = Cli({"records", "outbox"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(run.Out, HasSubstr(" is empty: the records have every run\n"));

  std::vector<records::OutboxEntry> entries(3);
  // For i = 1 this gives a run id of 31 zeros and a 2, time 09:11:00, serial E823050002, slot 2
  // and the only unconfirmed outcome.
  for (int i = 0; i < 3; ++i) {
    entries[i].Run.RunId = std::string(31, '0') + std::to_string(i + 1);
    entries[i].Run.Time = "2023-05-30 09:1" + std::to_string(i) + ":00";
    entries[i].Run.Serial = "E82305000" + std::to_string(i + 1);
    entries[i].Run.Slot = i + 1;
    entries[i].Run.Outcome = i == 1 ? "unconfirmed" : "success";
    ASSERT_TRUE(outbox->Put(entries[i])) << outbox->LastError();
  }
  // Delivery takes the first entry off the list: 2 of 3 still wait, the oldest from 09:11:00.
  ASSERT_TRUE(outbox->Delivered(entries[0].Id, records::RecordsSink, "2023-05-30 09:11:00"));
  run = Cli({"records", "outbox"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(run.Out, HasSubstr("2 runs wait in the station's outbox "));
  EXPECT_THAT(
      run.Out,
      HasSubstr(" for the records, since 2023-05-30 09:11:00:\n"
                "run id\ttime\tserial\tslot\toutcome\n" +
                entries[1].Run.RunId + "\t2023-05-30 09:11:00\tE823050002\t2\tunconfirmed\n" +
                entries[2].Run.RunId + "\t2023-05-30 09:12:00\tE823050003\t3\tsuccess\n"));
  // The match above would still pass with a further row after those two, so the delivered serial
  // is ruled out separately.
  EXPECT_EQ(run.Out.find("E823050001"), std::string::npos) << run.Out;
}

}  // namespace
}  // namespace tavrin
