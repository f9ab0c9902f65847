// tavrin-cli records as a script calls it: real processes in a fresh folder, records in a
// real SQLite file filled by real production runs against the printer simulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/read_file.h"
#include "support/run_program.h"
#include "support/simulator.h"
#include "support/small_file_system.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::Finished;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::SimulatorProcess;
using ::testing::StartsWith;
using testing::TempDir;

// Each test gets its own empty folder and its own simulated printer. The program runs inside that
// folder, so the tests look there for TavrinRecords.db and TavrinLog.txt, and no test sees
// another's records.
class RecordsCommand : public ::testing::Test {
 protected:
  Finished Cli(std::vector<std::string> args) {
    return testing::RunProgram(TAVRIN_CLI_PATH, std::move(args), folder_.path());
  }
  // Runs one production on printer_. `more` goes after the fixed arguments, so a test can add a
  // station or turn the records off without repeating the rest.
  Finished Produce(const std::string& serial, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"produce", "--serial", serial, "--device-root",
                                     printer_.deviceRoot().string()};
    args.insert(args.end(), more.begin(), more.end());
    return Cli(args);
  }

  TempDir folder_;
  SimulatorProcess printer_{{"--serial", "PRN-A"}};
};

// A log as today's release writes it, then a line with bytes above 0x7F that is no log
// line, one that is (a product name with a Latin-1 byte), and a last line cut short.
TEST_F(RecordsCommand, ImportLogRecordsAnOldLogOnceAndTheGuardKnowsItsSerials) {
  for (const char* serial : {"E823050001", "E823050002"}) {
    ASSERT_EQ(Produce(serial, {"--records", "none", "--splice"}).ExitCode, 0);
  }
  const fs::path log = folder_.path() / "TavrinLog.txt";
  {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << "\xC9\xFA\xB2\xFA\xC8\xD5\xD6\xBE\r\n";
    out << "[2023-05-30 09:15:02](0003) pt=K20\xE9,sn=E823050003,sl=0x3,dl=English,cpt=0,cct=1\r\n";
    out << "[2023-05-30 09:16:02](0004) pt=K20,sn=E8230500";
  }
  Finished run = Cli({"records", "import-log", log.string(), "--station", "old-line"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "took 3 of 5 lines: added 3, already recorded 0, unreadable 2\n");
  EXPECT_THAT(run.Err, HasSubstr("line 3 is not a production log line"));
  EXPECT_THAT(run.Err, HasSubstr("line 5 is not a production log line"));

  run = Cli({"records", "import-log", log.string(), "--station", "old-line"});
  // Importing the same file again adds nothing: the same three lines are recognised as recorded,
  // and the two unreadable ones are counted afresh.
  EXPECT_EQ(run.Out, "took 3 of 5 lines: added 0, already recorded 3, unreadable 2\n");

  // The printer that had E823050002 is not known: any printer asking for it is asked about.
  run = Produce("E823050002");
  // It is in fact the same simulator that took this serial above, but a log line names no printer,
  // so the imported record can't vouch for it and the run stops with the question.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_THAT(run.Err, HasSubstr("已于"));
  // The question names the station given to import-log, since the log lines carry none of their
  // own.
  EXPECT_THAT(run.Err, HasSubstr("在old-line配置过"));

  run = Cli({"records", "list", "--serial", "E823050003"});
  EXPECT_EQ(run.ExitCode, 0);
  // The log's single Latin-1 byte E9 comes out as the two UTF-8 bytes C3 A9, so the JSON stays
  // valid UTF-8.
  EXPECT_THAT(run.Out, HasSubstr("\"product_name\":\"K20\xC3\xA9\""));
  EXPECT_THAT(run.Out, HasSubstr("\"default_language\":\"English\""));
  EXPECT_THAT(run.Out, HasSubstr("\"language_mask\":3"));
}

// The station's name holds both quotes and a comma, so one value exercises CSV quoting and JSON
// escaping. One run succeeds and one is refused, to show that both kinds are exported.
TEST_F(RecordsCommand, ExportWritesCsvASpreadsheetOpensAndJsonLines) {
  ASSERT_EQ(Produce("E823050001", {"--station", "line \"A\", east"}).ExitCode, 0);
  // A one-character serial is refused for its length, yet the refusal is still recorded; the
  // export below counts on it.
  ASSERT_EQ(Produce("0", {"--station", "line \"A\", east"}).ExitCode, 1);
  const fs::path csv = folder_.path() / "out.csv";
  Finished run = Cli({"records", "export", "--output", csv.string()});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::string text = testing::ReadFile(csv);
  EXPECT_THAT(text, StartsWith("\xEF\xBB\xBFkind,id,station,time,outcome,message,run_number,"));
  // The field is quoted because of its comma and quotes, and each inner quote is doubled.
  EXPECT_THAT(text, HasSubstr("\r\nrun,1,\"line \"\"A\"\", east\","));
  EXPECT_THAT(text, HasSubstr(",success,,1,0,K20,E823050001,1,Chinese,1,1,0,"));
  // A refused run has run number 0. Its message needs no quotes around it because its comma is the
  // full-width one, not the CSV separator.
  EXPECT_THAT(text, HasSubstr(",serial_refused,序列号长度错误，请重新输入,0,"));
  // Three line feeds: the header and the two runs, the last row ended like the others.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  // On standard output a program reads it: no byte order mark in the first column's name.
  EXPECT_THAT(Cli({"records", "export"}).Out, StartsWith("kind,id,station,"));

  // The filters apply together: both runs match the date and the station, but only the successful
  // one has this serial, so a single line is left.
  run = Cli({"records", "export", "--format", "json", "--since", "2000-01-01", "--station",
             "line \"A\", east", "--serial", "E823050001"});
  ASSERT_EQ(run.ExitCode, 0);
  EXPECT_THAT(run.Out,
              StartsWith("{\"kind\":\"run\",\"id\":1,\"station\":\"line \\\"A\\\", east\""));
  EXPECT_THAT(run.Out, HasSubstr("\"instance_id\":\"USB\\\\VID_1209&PID_0001\\\\PRN-A\""));
  EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 1);

  // Finding nothing is no error: exit code 0 and empty output. Asking to list with no records at
  // all is a usage error, exit code 2.
  run = Cli({"records", "list", "--station", "elsewhere"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, "");
  run = Cli({"records", "list", "--records", "none"});
  EXPECT_EQ(run.ExitCode, 2);
}

TEST_F(RecordsCommand, AnImportIsRecordedWithItsFilesAndBytes) {
  const fs::path jobs = folder_.path() / "jobs";
  fs::create_directory(jobs);
  // Each temporary stream closes at the end of its statement, so the bytes are in the files before
  // the program reads them. 300 and 700 bytes make the 1000 expected below.
  std::ofstream(jobs / "a.xjob", std::ios::binary) << std::string(300, 'a');
  std::ofstream(jobs / "b.xjob", std::ios::binary) << std::string(700, 'b');
  const Finished imported =
      Cli({"import", "--folder", jobs.string(), "--type", "jobs", "--device-root",
           printer_.deviceRoot().string(), "--station", "line-9"});
  ASSERT_EQ(imported.ExitCode, 0) << imported.Err;
  const Finished run = Cli({"records", "list", "--station", "line-9"});
  EXPECT_THAT(run.Out, StartsWith("{\"kind\":\"import\",\"id\":1,\"station\":\"line-9\""));
  EXPECT_THAT(run.Out,
              HasSubstr("\"outcome\":\"success\",\"message\":\"数据导入成功，文件总数 ： 2\""));
  EXPECT_THAT(run.Out, HasSubstr("\"folder\":\"" + jobs.string() + "\""));
  EXPECT_THAT(run.Out, HasSubstr("\"files_sent\":2,\"bytes_sent\":1000}"));
}

// Builds a log line without its line end, so that each test picks "\n" or "\r\n" itself. The run
// number is padded to four digits: 1 gives "(0001)".
std::string LogLine(const std::string& time, int number, const std::string& serial) {
  char line[160];
  std::snprintf(line, sizeof line, "[%s](%04d) pt=K20,sn=%s,sl=0x1,dl=Chinese,cpt=1,cct=1",
                time.c_str(), number, serial.c_str());
  return line;
}

// Splits at line feeds and keeps any carriage return. A final line feed adds no empty line:
// "a\nb\n" and "a\nb" both give "a" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // When no line feed is left, `end` is npos and the length is huge; substr cuts it to the rest
    // of the text.
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

struct NotAFile {
  const char* Name;
  const char* Path;  // "" for a named pipe in the test's folder
};

// GoogleTest finds this by the parameter's type and prints the name instead of the struct's raw
// bytes.
void PrintTo(const NotAFile& c, std::ostream* out) { *out << c.Name; }

class ImportLogOf : public RecordsCommand, public ::testing::WithParamInterface<NotAFile> {};

// Reading these paths could hang: a pipe without a writer blocks on opening, and /dev/zero never
// ends. The refusal therefore has to come from the kind of file, and before a records file is
// made.
TEST_P(ImportLogOf, WhatIsNoRegularFileIsRefusedAtOnce) {
  std::string path = GetParam().Path;
  if (path.empty()) {
    path = (folder_.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  const Finished run = Cli({"records", "import-log", path, "--station", "old-line"});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Err, "tavrin-cli: cannot read " + path + ": not a regular file\n");
  EXPECT_FALSE(fs::exists(folder_.path() / "TavrinRecords.db"));
}

INSTANTIATE_TEST_SUITE_P(Table, ImportLogOf,
                         ::testing::Values(NotAFile{"NamedPipe", ""},
                                           NotAFile{"EndlessDevice", "/dev/zero"},
                                           NotAFile{"Folder", "/tmp"}),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST_F(RecordsCommand, ImportLogTakesLinesEndedByALineFeedOnly) {
  const fs::path log = folder_.path() / "copied.txt";
  {
    std::ofstream out(log, std::ios::binary);
    out << LogLine("2023-05-30 09:15:02", 1, "E823050001") << "\n";
    out << LogLine("2023-05-30 09:16:02", 2, "E823050002") << "\r\n";
    out << LogLine("2023-05-30 09:17:02", 3, "E823050003") << "\n";
    out << std::string(20000, 'x') << "\n";  // no log line is that long
  }
  const Finished run = Cli({"records", "import-log", log.string(), "--station", "old-line"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "took 3 of 4 lines: added 3, already recorded 0, unreadable 1\n");
  EXPECT_THAT(run.Err, HasSubstr("line 4 is not a production log line (too long); skipped"));
}

struct BadStation {
  const char* Name;
  // The arguments before --station. The test replaces "ROOT" with the simulator's device root,
  // which exists only once the fixture is running.
  std::vector<std::string> Verb;
  const char* Station;
};

void PrintTo(const BadStation& c, std::ostream* out) { *out << c.Name; }

class StationOption : public RecordsCommand, public ::testing::WithParamInterface<BadStation> {};

TEST_P(StationOption, RefusesControlCharactersAndBytesThatAreNotUtf8AtTheStart) {
  const BadStation& c = GetParam();
  std::vector<std::string> args = c.Verb;
  for (std::string& arg : args) {
    if (arg == "ROOT") arg = printer_.deviceRoot().string();
  }
  args.insert(args.end(), {"--station", c.Station});
  const Finished run = Cli(args);
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_THAT(run.Err, HasSubstr("--station"));
  EXPECT_THAT(run.Err, HasSubstr("UTF-8 text without control characters"));
  // The refusal comes before any effect: nothing reached the printer, and neither a records file
  // nor a log was made.
  EXPECT_TRUE(printer_.TextFrames().empty());
  EXPECT_FALSE(fs::exists(folder_.path() / "TavrinRecords.db"));
  EXPECT_FALSE(fs::exists(folder_.path() / "TavrinLog.txt"));
}

const std::vector<std::string> ProduceVerb = {"produce", "--serial", "E823050001", "--device-root",
                                              "ROOT"};
const std::vector<std::string> ListVerb = {"records", "list"};
// /dev/null is no regular file and would be refused too, with the same exit code; the expected
// message about --station shows that the option is checked first.
const std::vector<std::string> ImportLogVerb = {"records", "import-log", "/dev/null"};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, StationOption, ::testing::Values(
    BadStation{"ProduceWithAnEscape", ProduceVerb, "line\x1b[2J"},
    BadStation{"ProduceNotUtf8", ProduceVerb, "line\xff"},
    BadStation{"ProduceWithALineFeed", ProduceVerb, "line\n2"},
    BadStation{"ListWithAnEscape", ListVerb, "line\x1b[2J"},
    BadStation{"ImportLogNotUtf8", ImportLogVerb, "\xc3"}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

TEST_F(RecordsCommand, SinceAndUntilReadTheTimeAndRefuseWhatIsNoTime) {
  const fs::path log = folder_.path() / "old.txt";
  {
    std::ofstream out(log, std::ios::binary);
    // The three runs sit on the edges of 30 May: the last second of the day before, a time within
    // the day, and the first second of the day after.
    out << LogLine("2023-05-29 23:59:59", 1, "E823050001") << "\r\n";
    out << LogLine("2023-05-30 09:15:02", 2, "E823050002") << "\r\n";
    out << LogLine("2023-05-31 00:00:00", 3, "E823050003") << "\r\n";
  }
  ASSERT_EQ(Cli({"records", "import-log", log.string(), "--station", "old-line"}).ExitCode, 0);
  const auto serials = [&](std::vector<std::string> bounds) {
    std::vector<std::string> args = {"records", "list", "--format", "csv"};
    args.insert(args.end(), bounds.begin(), bounds.end());
    const Finished run = Cli(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    std::string found;
    for (const std::string& line : Lines(run.Out)) {
      // The searched text is 9 characters long, so `at + 9` is the start of the serial's last two
      // digits: ",E823050002" gives "02". The header row has no match and is passed over.
      const std::size_t at = line.find(",E8230500");
      if (at != std::string::npos) found += line.substr(at + 9, 2) + " ";
    }
    return found;
  };
  // A date as a bound is the whole day.
  EXPECT_EQ(serials({"--since", "2023-05-30", "--until", "2023-05-30"}), "02 ");
  // A bound without seconds covers its whole minute, so the run at 09:15:02 is still included.
  EXPECT_EQ(serials({"--until", "2023-05-30 09:15"}), "01 02 ");
  EXPECT_EQ(serials({"--since", "2023-05-30 09:15:03"}), "03 ");
  EXPECT_EQ(serials({"--since", "2023-05-30T00:00"}), "02 03 ");

  // Besides wrong formats, the list has a day missing from the calendar, hour 24, and a valid time
  // spoiled by a trailing space.
  for (const char* bad : {"last week", "2023-05", "2023-02-30", "2023-05-30 24:00",
                          "2023-05-30 09:15:02 ", "30.05.2023"}) {
    const Finished run = Cli({"records", "list", "--since", bad});
    EXPECT_EQ(run.ExitCode, 2) << bad;
    EXPECT_THAT(run.Err, HasSubstr("--since")) << bad;
    EXPECT_THAT(run.Err, HasSubstr("YYYY-MM-DD HH:MM:SS")) << bad;
  }
  EXPECT_EQ(Cli({"records", "export", "--until", "yesterday"}).ExitCode, 2);
}

TEST_F(RecordsCommand, AnExportThatDoesNotFitLeavesTheOldFileOrNone) {
  const fs::path log = folder_.path() / "old.txt";
  {
    std::ofstream out(log, std::ios::binary);
    for (int i = 1; i <= 600; ++i) {
      // Adding 1000 keeps the counter at four digits, so the serials run from E823051001 to
      // E823051600, each 10 characters long.
      out << LogLine("2023-05-30 09:15:02", i, "E82305" + std::to_string(1000 + i)) << "\r\n";
    }
  }
  ASSERT_EQ(Cli({"records", "import-log", log.string(), "--station", "old-line"}).ExitCode, 0);
  const fs::path small = folder_.path() / "small";
  fs::create_directory(small);
  // Only the export goes to the 16 KiB file system; the records stay in the test's folder. 600
  // rows with a time and a serial each can't fit.
  const testing::SmallFileSystem disk(small, 16 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const fs::path csv = small / "out.csv";
  std::ofstream(csv, std::ios::binary) << "old export\r\n";

  Finished run = Cli({"records", "export", "--output", csv.string()});
  EXPECT_EQ(run.ExitCode, 4);
  EXPECT_THAT(run.Err, HasSubstr("was not written whole"));
  EXPECT_EQ(testing::ReadFile(csv), "old export\r\n");
  // One entry, the old file itself: the failed attempt left no partial file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(small), fs::directory_iterator()), 1);

  fs::remove(csv);
  run = Cli({"records", "export", "--output", csv.string()});
  EXPECT_EQ(run.ExitCode, 4);
  EXPECT_TRUE(fs::is_empty(small));

  // What fits replaces the old file whole.
  std::ofstream(csv, std::ios::binary) << "old export\r\n";
  // The filter leaves a single row, which fits on the same small file system.
  run = Cli({"records", "export", "--serial", "E823051001", "--output", csv.string()});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_THAT(testing::ReadFile(csv), HasSubstr(",E823051001,"));
}

// The log of the working folder says that E823050001 was given: a records file made after
// it, in the same folder, knows that before it claims anything.
TEST_F(RecordsCommand, ANewRecordsFileLearnsTheLogOfTheWorkingFolder) {
  ASSERT_EQ(Produce("E823050001", {"--records", "none"}).ExitCode, 0);
  // A second printer is needed so that the serial is asked for by a device other than the one that
  // got it.
  SimulatorProcess printerB({"--serial", "PRN-B"});
  const Finished run = Cli({"produce", "--serial", "E823050001", "--device-root",
                            printerB.deviceRoot().string(), "--station", "line-2"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_THAT(run.Err, HasSubstr("已于"));
  EXPECT_TRUE(printerB.TextFrames().empty());
  EXPECT_TRUE(fs::exists(folder_.path() / "TavrinRecords.db"));
}

TEST_F(RecordsCommand, ReadingMakesNoRecordsFile) {
  const Finished run = Cli({"records", "list"});
  // Exit code 1, not the 2 of a usage error: the command is well formed, but SQLite finds no file
  // to open. Creating an empty one would make a wrong folder look like a day without runs.
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_THAT(run.Err, HasSubstr("unable to open database file"));
  EXPECT_FALSE(fs::exists(folder_.path() / "TavrinRecords.db"));
}

}  // namespace
}  // namespace tavrin
