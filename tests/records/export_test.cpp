// Recorded rows as other programs read them: CSV a spreadsheet opens without running any
// cell as a formula, and JSON lines that carry no byte able to steer a terminal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "records/record_export.h"
#include "records/records.h"

namespace tavrin::records {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

RecordRow RunAt(const std::string& station) {
  RecordRow row;
  row.Id = 7;
  row.Run.Station = station;
  row.Run.Time = "2023-05-30 09:15:02";
  row.Run.Outcome = "success";
  row.Run.Serial = "E823050001";
  row.Run.Block = {0x61, 0x00, 0xFF};
  return row;
}

struct CellCase {
  const char* Name;
  const char* Station;
  const char* Cell;  // as the CSV line holds it, after "run,7,"
};

void PrintTo(const CellCase& c, std::ostream* out) { *out << c.Name; }

class CsvCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(CsvCells, NeverStartAFormula) {
  const CellCase& c = GetParam();
  EXPECT_THAT(ExportRow(ExportFormat::Csv, RunAt(c.Station)),
              StartsWith(std::string("run,7,") + c.Cell + ",2023-05-30 09:15:02,"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, CsvCells, ::testing::Values(
    CellCase{"Equals", "=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
    CellCase{"Plus", "+1+1", "'+1+1"},
    CellCase{"Minus", "-2+3", "'-2+3"},
    CellCase{"At", "@SUM(A1)", "'@SUM(A1)"},
    CellCase{"Tab", "\t=1", "'\t=1"},
    CellCase{"CarriageReturn", "\r=1", "\"'\r=1\""},
    CellCase{"FormulaWithComma", "=a,b", "\"'=a,b\""},
    CellCase{"EqualsInside", "line=2", "line=2"},
    CellCase{"Plain", "line-1", "line-1"},
    CellCase{"Quoted", "line \"A\", east", "\"line \"\"A\"\", east\""},
    CellCase{"Escape", "a\x1b[31mb", "a\\x1B[31mb"},
    CellCase{"NotUtf8", "a\xff", "a\\xFF"}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

TEST(CsvExport, NumbersAndTheBlockAreCellsOfTheirOwn) {
  RecordRow row = RunAt("line-1");
  row.Run.RunNumber = -3;  // no such run, but a number is never taken for a formula
  const std::string line = ExportRow(ExportFormat::Csv, row);
  EXPECT_THAT(line, HasSubstr(",success,,-3,"));
  EXPECT_THAT(line, HasSubstr(",6100ff,"));
}

struct JsonCase {
  const char* Name;
  const char* Station;
  const char* Value;  // the station's value as the JSON line holds it
};

void PrintTo(const JsonCase& c, std::ostream* out) { *out << c.Name; }

class JsonStrings : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonStrings, CarryNoControlCharacterAsItIs) {
  const JsonCase& c = GetParam();
  EXPECT_THAT(ExportRow(ExportFormat::Json, RunAt(c.Station)),
              StartsWith(std::string("{\"kind\":\"run\",\"id\":7,\"station\":\"") + c.Value +
                         "\",\"time\":"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, JsonStrings, ::testing::Values(
    JsonCase{"QuoteAndBackslash", "a\"b\\c", "a\\\"b\\\\c"},
    JsonCase{"LineBreaks", "a\r\n\tb", "a\\r\\n\\tb"},
    JsonCase{"Escape", "a\x1b[2Jb", "a\\u001b[2Jb"},
    JsonCase{"Delete", "a\x7f" "b", "a\\u007fb"},
    JsonCase{"C1Control", "a\xc2\x9b" "31m", "a\\u009b31m"},
    JsonCase{"Chinese", "生产线", "生产线"},
    JsonCase{"NotUtf8", "a\xff" "b", "a\xef\xbf\xbd" "b"}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

TEST(JsonExport, ARunHasOnlyTheRunsFieldsInTheColumnsOrder) {
  const std::string line = ExportRow(ExportFormat::Json, RunAt("line-1"));
  EXPECT_THAT(line, HasSubstr("\"block\":\"6100ff\",\"instance_id\":\"\",\"names_device\":0,"
                              "\"slot\":0,\"usb_port\":\"\"}"));
  EXPECT_EQ(line.find("folder"), std::string::npos);
  EXPECT_EQ(line.back(), '\n');
}

}  // namespace
}  // namespace tavrin::records
