// The shift report's "serials given to two printers": a printer is the same one only when its
// identifier carries its own USB serial.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/record_report.h"
#include "records/records.h"

namespace tavrin::records {
namespace {

constexpr char Device[] = "USB\\VID_1209&PID_0001\\PRN-A";
constexpr char Port[] = "USB\\VID_1209&PID_0001\\1-1";

struct Given {
  const char* InstanceId;
  bool NamesDevice;
};

RecordRow Success(const Given& printer, const std::string& time) {
  RecordRow row;
  row.Run.Station = "line-1";
  row.Run.Time = time;
  row.Run.Outcome = "success";
  row.Run.ProductName = "K20";
  row.Run.Serial = "E823050007";
  row.Run.InstanceId = printer.InstanceId;
  row.Run.NamesDevice = printer.NamesDevice;
  return row;
}

struct ReportCase {
  const char* Name;
  std::vector<Given> Printers;  // each given E823050007 once
  bool Listed;
};

void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.Name; }

class GivenTwice : public ::testing::TestWithParam<ReportCase> {};

TEST_P(GivenTwice, ListsASerialOnlyWhenTwoPrintersMayHaveIt) {
  const ReportCase& c = GetParam();
  ShiftReport report;
  int minute = 10;
  for (const Given& printer : c.Printers) {
    report.Add(Success(printer, "2023-05-30 09:" + std::to_string(minute++) + ":00"));
  }
  const std::string page = report.Html("t");
  const bool listed = page.find("<table id=\"reused\">") != std::string::npos;
  EXPECT_EQ(listed, c.Listed);
  if (c.Listed) {
    EXPECT_THAT(page, ::testing::HasSubstr("<td>E823050007</td>"));
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, GivenTwice, ::testing::Values(
    ReportCase{"OnePrinterTwice", {{Device, true}, {Device, true}}, false},
    ReportCase{"TwoPrintersInOnePort", {{Port, false}, {Port, false}}, true},
    ReportCase{"OnePortOnly", {{Port, false}}, false},
    ReportCase{"DeviceThenUnknown", {{Device, true}, {"", false}}, true},
    ReportCase{"TwoDevices", {{Device, true}, {"USB\\VID_1209&PID_0001\\PRN-B", true}}, true}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

}  // namespace
}  // namespace tavrin::records
