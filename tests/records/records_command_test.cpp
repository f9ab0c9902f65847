// tavrin-cli records as a script calls it: real processes in a fresh folder, records in a
// real SQLite file filled by real production runs against the printer simulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/read_file.h"
#include "support/run_program.h"
#include "support/simulator.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::Finished;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::SimulatorProcess;
using ::testing::StartsWith;
using testing::TempDir;

class RecordsCommand : public ::testing::Test {
 protected:
  Finished Cli(std::vector<std::string> args) {
    return testing::RunProgram(TAVRIN_CLI_PATH, std::move(args), folder_.path());
  }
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
  EXPECT_EQ(run.Out, "added 3, already recorded 0, unreadable 2\n");
  EXPECT_THAT(run.Err, HasSubstr("line 3 is not a production log line"));
  EXPECT_THAT(run.Err, HasSubstr("line 5 is not a production log line"));

  run = Cli({"records", "import-log", log.string(), "--station", "old-line"});
  EXPECT_EQ(run.Out, "added 0, already recorded 3, unreadable 2\n");

  // The printer that had E823050002 is not known: any printer asking for it is asked about.
  run = Produce("E823050002");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_THAT(run.Err, HasSubstr("已于"));
  EXPECT_THAT(run.Err, HasSubstr("在old-line配置过"));

  run = Cli({"records", "list", "--serial", "E823050003"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_THAT(run.Out, HasSubstr("\"product_name\":\"K20\xC3\xA9\""));
  EXPECT_THAT(run.Out, HasSubstr("\"default_language\":\"English\""));
  EXPECT_THAT(run.Out, HasSubstr("\"language_mask\":3"));
}

TEST_F(RecordsCommand, ExportWritesCsvASpreadsheetOpensAndJsonLines) {
  ASSERT_EQ(Produce("E823050001", {"--station", "line \"A\", east"}).ExitCode, 0);
  ASSERT_EQ(Produce("0", {"--station", "line \"A\", east"}).ExitCode, 1);
  const fs::path csv = folder_.path() / "out.csv";
  Finished run = Cli({"records", "export", "--output", csv.string()});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::string text = ReadFile(csv);
  EXPECT_THAT(text, StartsWith("\xEF\xBB\xBFkind,id,station,time,outcome,message,run_number,"));
  EXPECT_THAT(text, HasSubstr("\r\nrun,1,\"line \"\"A\"\", east\","));
  EXPECT_THAT(text, HasSubstr(",success,,1,0,K20,E823050001,1,Chinese,1,1,0,"));
  EXPECT_THAT(text, HasSubstr(",serial_refused,序列号长度错误，请重新输入,0,"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

  run = Cli({"records", "export", "--format", "json", "--since", "2000-01-01", "--station",
             "line \"A\", east", "--serial", "E823050001"});
  ASSERT_EQ(run.ExitCode, 0);
  EXPECT_THAT(run.Out,
              StartsWith("{\"kind\":\"run\",\"id\":1,\"station\":\"line \\\"A\\\", east\""));
  EXPECT_THAT(run.Out, HasSubstr("\"instance_id\":\"USB\\\\VID_1209&PID_0001\\\\PRN-A\""));
  EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 1);

  run = Cli({"records", "list", "--station", "elsewhere"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, "");
  run = Cli({"records", "list", "--records", "none"});
  EXPECT_EQ(run.ExitCode, 2);
}

TEST_F(RecordsCommand, AnImportIsRecordedWithItsFilesAndBytes) {
  const fs::path jobs = folder_.path() / "jobs";
  fs::create_directory(jobs);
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

}  // namespace
}  // namespace tavrin
