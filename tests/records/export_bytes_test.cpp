// The bytes `tavrin-cli records export` and `records list` write for awkward records:
// quotes, commas and line breaks inside cells, cells that would start a formula, control
// characters, bytes that are not UTF-8 and empty fields, as the release before the faster
// writer wrote them. A change of one byte here is a change other programs see.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/records.h"
#include "support/read_file.h"
#include "support/run_program.h"
#include "support/simulator.h"

namespace tavrin::records {
namespace {

namespace fs = std::filesystem;
using testing::Finished;
using testing::TempDir;

RunRecord AwkwardRun() {
  RunRecord run;
  run.Station = "line \"A\", east";
  run.RunNumber = 12;
  run.Time = "2023-05-30 09:15:02";
  run.Outcome = "success";
  run.Message = "first line\r\nsecond, \"quoted\"";
  run.Model = 3;
  run.ProductName = "=HYPERLINK(\"x\")";
  run.Serial = "+E823050001";
  run.LanguageMask = 0xFFFFFFFFu;
  run.DefaultLanguage = "-English";
  run.ClearPrintCount = true;
  run.SpliceAllowed = true;
  run.Splice = "1 2 3\n4 5 6";
  run.Block = {0x00, 0x61, 0xFF, 0x10};
  run.InstanceId = "@USB\\VID_1209&PID_0001\\PRN-A";
  run.NamesDevice = true;
  run.Slot = 3;
  run.UsbPort = "1-1.3";
  run.RunId = "0123456789abcdef0123456789abcdef";
  return run;
}

// Bytes no UTF-8 text has, controls of both ranges, DEL, a lone quote, a tab and a carriage
// return at the start.
RunRecord RunOfStrayBytes() {
  RunRecord run;
  run.Station = "\tstation";
  run.RunNumber = -4;
  run.Time = "2023-05-30 09:15:03";
  run.Outcome = "\rfailed";
  run.Message =
      "a\x1b[31mb\x7f"
      "c\xc2\x9b"
      "d";
  run.Model = -1;
  run.ProductName = "K20\xe9";
  run.Serial = "\"";
  run.DefaultLanguage = "中文";
  run.Splice = "\xff\xfe";
  run.InstanceId = ",";
  run.UsbPort = "\xe4\xb8";
  return run;
}

// Every text empty, the block too.
RunRecord EmptyRun() {
  RunRecord run;
  run.Time = "2023-05-30 09:15:04";
  return run;
}

ImportRecord AwkwardImport() {
  ImportRecord entry;
  entry.Station = "=1+1";
  entry.Time = "2023-05-30 09:15:02";
  entry.Folder = "C:\\fonts, \"new\"\n";
  entry.FileType = "@font";
  entry.FilesSent = -7;
  entry.BytesSent = 9007199254740993;
  entry.Outcome = "";
  entry.Message = "\xc0\xaf";
  return entry;
}

class ExportBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    const auto records = OpenRecords(location_, error);
    ASSERT_TRUE(records) << error;
    ASSERT_TRUE(records->RecordRun(AwkwardRun(), 0)) << records->LastError();
    ASSERT_TRUE(records->RecordRun(RunOfStrayBytes(), 0)) << records->LastError();
    ASSERT_TRUE(records->RecordImport(AwkwardImport())) << records->LastError();
    ASSERT_TRUE(records->RecordRun(EmptyRun(), 0)) << records->LastError();
  }

  Finished Cli(std::vector<std::string> args) {
    args.insert(args.end(), {"--records", location_});
    return testing::RunProgram(TAVRIN_CLI_PATH, std::move(args), folder_.path());
  }

  TempDir folder_;
  std::string location_ = (folder_.path() / "records.db").string();
};

// As the release before wrote them, byte for byte.
const std::string CsvHeader =
    "kind,id,station,time,outcome,message,run_number,model,product_name,serial,language_mask,"
    "default_language,clear_print_count,clear_charge_count,splice_allowed,splice,block,"
    "instance_id,names_device,slot,usb_port,folder,file_type,files_sent,bytes_sent\r\n";
const std::string CsvRows =
    "run,1,\"line \"\"A\"\", east\",2023-05-30 09:15:02,success,\"first line\r\n"
    "second, \"\"quoted\"\"\",12,3,\"'=HYPERLINK(\"\"x\"\")\",'+E823050001,4294967295,"
    "'-English,1,0,1,\"1 2 3\n"
    "4 5 6\",0061ff10,'@USB\\VID_1209&PID_0001\\PRN-A,1,3,1-1.3,,,,\r\n"
    "import,1,'=1+1,2023-05-30 09:15:02,,\\xC0\\xAF,,,,,,,,,,,,,,,,\"C:\\fonts, \"\"ne"
    "w\"\"\n"
    "\",'@font,-7,9007199254740993\r\n"
    "run,2,'\tstation,2023-05-30 09:15:03,\"'\rfailed\",a\\x1B[31mb\\x7Fc\\u009Bd,-4,-"
    "1,K20\\xE9,\"\"\"\",0,\xe4\xb8\xad\xe6\x96\x87,0,0,0,\\xFF\\xFE,,\",\",0,0,\\xE4\\"
    "xB8,,,,\r\n"
    "run,3,,2023-05-30 09:15:04,,,0,0,,,0,,0,0,0,,,,0,0,,,,,\r\n";
const std::string JsonRows =
    "{\"kind\":\"run\",\"id\":1,\"station\":\"line \\\"A\\\", east\",\"time\":\"2023-0"
    "5-30 09:15:02\",\"outcome\":\"success\",\"message\":\"first line\\r\\nsecond, \\\""
    "quoted\\\"\",\"run_number\":12,\"model\":3,\"product_name\":\"=HYPERLINK(\\\"x\\\""
    ")\",\"serial\":\"+E823050001\",\"language_mask\":4294967295,\"default_language\":"
    "\"-English\",\"clear_print_count\":1,\"clear_charge_count\":0,\"splice_allowed\":"
    "1,\"splice\":\"1 2 3\\n4 5 6\",\"block\":\"0061ff10\",\"instance_id\":\"@USB\\\\V"
    "ID_1209&PID_0001\\\\PRN-A\",\"names_device\":1,\"slot\":3,\"usb_port\":\"1-1.3\"}"
    "\n"
    "{\"kind\":\"import\",\"id\":1,\"station\":\"=1+1\",\"time\":\"2023-05-30 09:15:02"
    "\",\"outcome\":\"\",\"message\":\"\xef\xbf\xbd\xef\xbf\xbd\",\"folder\":\"C:\\\\f"
    "onts, \\\"new\\\"\\n\",\"file_type\":\"@font\",\"files_sent\":-7,\"bytes_sent\":9"
    "007199254740993}\n"
    "{\"kind\":\"run\",\"id\":2,\"station\":\"\\tstation\",\"time\":\"2023-05-30 09:15"
    ":03\",\"outcome\":\"\\rfailed\",\"message\":\"a\\u001b[31mb\\u007fc\\u009bd\",\"r"
    "un_number\":-4,\"model\":-1,\"product_name\":\"K20\xef\xbf\xbd\",\"serial\":\"\\\""
    "\",\"language_mask\":0,\"default_language\":\"\xe4\xb8\xad\xe6\x96\x87\",\"clear_"
    "print_count\":0,\"clear_charge_count\":0,\"splice_allowed\":0,\"splice\":\"\xef\xbf"
    "\xbd\xef\xbf\xbd\",\"block\":\"\",\"instance_id\":\",\",\"names_device\":0,\"slot"
    "\":0,\"usb_port\":\"\xef\xbf\xbd\"}\n"
    "{\"kind\":\"run\",\"id\":3,\"station\":\"\",\"time\":\"2023-05-30 09:15:04\",\"ou"
    "tcome\":\"\",\"message\":\"\",\"run_number\":0,\"model\":0,\"product_name\":\"\","
    "\"serial\":\"\",\"language_mask\":0,\"default_language\":\"\",\"clear_print_count"
    "\":0,\"clear_charge_count\":0,\"splice_allowed\":0,\"splice\":\"\",\"block\":\"\""
    ",\"instance_id\":\"\",\"names_device\":0,\"slot\":0,\"usb_port\":\"\"}\n";

TEST_F(ExportBytes, CsvToAFileIsTheSameBytesWithTheByteOrderMark) {
  const fs::path file = folder_.path() / "export.csv";
  const Finished run = Cli({"records", "export", "--output", file.string()});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(testing::ReadFile(file), "\xEF\xBB\xBF" + CsvHeader + CsvRows);
}

TEST_F(ExportBytes, CsvAndJsonOnStandardOutputAreTheSameBytes) {
  Finished run = Cli({"records", "export"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, CsvHeader + CsvRows);
  run = Cli({"records", "list", "--format", "csv"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, CsvHeader + CsvRows);
  run = Cli({"records", "export", "--format", "json"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, JsonRows);
}

// A filter lets the same rows through as whole lines.
TEST_F(ExportBytes, AFilteredExportIsTheSameLines) {
  const Finished run = Cli({"records", "export", "--since", "2023-05-30 09:15:03"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::size_t third = CsvRows.find("\r\nrun,2,");
  ASSERT_NE(third, std::string::npos);
  EXPECT_EQ(run.Out, CsvHeader + CsvRows.substr(third + 2));
}

}  // namespace
}  // namespace tavrin::records
