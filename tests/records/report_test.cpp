// The shift report: its counts (printers told apart only by an identifier that carries their
// own USB serial, runs, failures by outcome, the unconfirmed runs, the totals per station),
// the chart's scale and hours, and the page's language.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "production/production_outcome.h"
#include "records/record_report.h"
#include "records/records.h"

namespace tavrin::records {
namespace {

// Device and Port share the vendor and product part and differ in the last segment. The tables
// pair Device with NamesDevice true and Port with false, because a port's text stays the same
// whichever printer is plugged into it.
constexpr char Device[] = "USB\\VID_1209&PID_0001\\PRN-A";
constexpr char Port[] = "USB\\VID_1209&PID_0001\\1-1";

// The tests write it as {id, flag}. An empty InstanceId with the flag false stands for a run whose
// printer is not known at all.
struct Given {
  const char* InstanceId;
  bool NamesDevice;
};

// Builds a successful run in which just the printer and the time vary. The serial is fixed, so
// adding two of these rows gives E823050007 twice, which is the situation the reused table is
// about.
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
  // Becomes the last part of the test's name through the lambda at the instantiation, so it must
  // be unique within its table and hold only letters, digits and underscores, as GoogleTest
  // requires.
  const char* Name;
  std::vector<Given> Printers;  // each given E823050007 once
  // Whether two different printers may hold the serial. Two runs on one Port count as that, since
  // a port cannot show that the printer stayed the same; one run on a port does not.
  bool Listed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. It makes a failing case print its name instead of the bytes of the struct.
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.Name; }

// Holds no state of its own; it ties the parameter type to the test body and to the table
// instantiated under the same name.
class GivenTwice : public ::testing::TestWithParam<ReportCase> {};

TEST_P(GivenTwice, ListsASerialOnlyWhenTwoPrintersMayHaveIt) {
  const ReportCase& c = GetParam();
  ShiftReport report;
  int minute = 10;
  for (const Given& printer : c.Printers) {
    // Minutes start at 10 so that they have two digits without padding: the first run is at
    // 09:10:00, the second at 09:11:00. The text form holds for up to fifty printers in a case.
    report.Add(Success(printer, "2023-05-30 09:" + std::to_string(minute++) + ":00"));
  }
  const std::string page = report.Html("t");
  // The table's opening tag serves as the sign, so a report with no serial to list must leave out
  // the whole table and not show an empty one.
  const bool listed = page.find("<table id=\"reused\">") != std::string::npos;
  EXPECT_EQ(listed, c.Listed);
  // The serial's cell is looked for only in the listed cases; in the others the missing table is
  // the whole expectation.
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

// The texts the production run records, as the operator reads them.
constexpr char ReplyFailed[] = "设备命令返回失败";
constexpr char Refused[] = "设备命令执行失败";
// Same vendor and product as Device with another last segment, so the two must be counted as two
// printers.
constexpr char PrinterB[] = "USB\\VID_1209&PID_0001\\PRN-B";

// One run of the table's day; a success unless an outcome is given.
struct Row {
  // The tables fill these fields by position, so their order matters. A row that stops after
  // Printer gets the defaults below and is a success with an empty message.
  const char* Station;
  const char* Time;  // "HH:MM" of 2023-05-30
  const char* Serial;
  Given Printer;
  const char* Outcome = "success";
  const char* Message = "";
};

// Turns the short table form into the record that the report takes: "08:10" becomes "2023-05-30
// 08:10:00". The product is K20 in every row, which the range lookup in the Counts test relies on.
RecordRow RunOf(const Row& r) {
  RecordRow row;
  row.Run.Station = r.Station;
  row.Run.Time = std::string("2023-05-30 ") + r.Time + ":00";
  row.Run.Outcome = r.Outcome;
  row.Run.Message = r.Message;
  row.Run.ProductName = "K20";
  row.Run.Serial = r.Serial;
  row.Run.InstanceId = r.Printer.InstanceId;
  row.Run.NamesDevice = r.Printer.NamesDevice;
  return row;
}

// The expected entry for one outcome: how many runs ended so, and the message of the earliest of
// them by time, not of the first added. Rows at 09:30, 09:10 and 09:50 expect the message of
// 09:10.
struct Failed {
  int Runs;
  const char* Example;
};

struct CountCase {
  const char* Name;
  std::vector<Row> Rows;  // added in this order
  int Runs;
  int Successes;
  // Distinct printers with a success, counted by identifiers that name the device. A refused run
  // on PrinterB followed by a success on Device gives 1.
  int Printers;
  // Successful runs whose identifier names no device. They are counted by run, so two successes on
  // the same Port give 2 here and add nothing to Printers.
  int UnknownPrinterRuns;
  // Successes per station. A station that had failures alone has no entry, not an entry of zero,
  // because the maps are compared whole.
  std::map<std::string, int> PerStation;
  std::map<std::string, Failed> Failures;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.Name; }

class Counts : public ::testing::TestWithParam<CountCase> {};

TEST_P(Counts, AreThoseOfTheRuns) {
  const CountCase& c = GetParam();
  ShiftReport report;
  for (const Row& row : c.Rows) report.Add(RunOf(row));
  const ShiftCounts& s = report.Counts();
  EXPECT_EQ(s.Runs, c.Runs);
  EXPECT_EQ(s.Successes, c.Successes);
  EXPECT_EQ(static_cast<int>(s.Printers.size()), c.Printers);
  EXPECT_EQ(s.UnknownPrinterRuns, c.UnknownPrinterRuns);
  EXPECT_EQ(s.PerStation, c.PerStation);
  // Both sides are rebuilt as pairs of int and std::string so that the maps can be compared with
  // ==. Failed has no comparison of its own, and comparing its const char* would compare addresses
  // instead of texts.
  std::map<std::string, std::pair<int, std::string>> failures, expected;
  for (const auto& [outcome, failure] : s.Failures) {
    failures[outcome] = {failure.Runs, failure.Example.Message};
  }
  for (const auto& [outcome, failure] : c.Failures) {
    expected[outcome] = {failure.Runs, failure.Example};
  }
  // Comparing whole maps also catches an outcome that should not be there, for instance a success
  // with a warning counted as a failure.
  EXPECT_EQ(failures, expected);
  // Every success is in its serial's range: its printers and its runs on a printer not known.
  const auto range = s.Ranges.find({"K20", "2305"});
  // The key looked up is the product with 2305, the four characters after E8 in each serial of
  // this table. Without a success the range must be absent altogether, not present with zero runs.
  if (c.Successes == 0) {
    EXPECT_EQ(range, s.Ranges.end());
  } else {
    // ASSERT leaves the test here if the range is missing; the lines below would otherwise
    // dereference the end iterator.
    ASSERT_NE(range, s.Ranges.end());
    // The range's figures can be held against the totals of the whole report because the table's
    // successes share one product and one 2305, and so fall into this single range.
    EXPECT_EQ(range->second.Runs, c.Successes);
    EXPECT_EQ(static_cast<int>(range->second.Printers.size()), c.Printers);
    EXPECT_EQ(range->second.UnknownPrinterRuns, c.UnknownPrinterRuns);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Counts, ::testing::Values(
    CountCase{"OnePrinterTwiceIsOnePrinter",
              {{"east", "08:10", "E823050001", {Device, true}}, {"east", "08:20", "E823050002", {Device, true}}},
              2, 2, 1, 0, {{"east", 2}}, {}},
    CountCase{"TwoPrintersAreTwo",
              {{"east", "08:10", "E823050001", {Device, true}}, {"west", "08:20", "E823050002", {PrinterB, true}}},
              2, 2, 2, 0, {{"east", 1}, {"west", 1}}, {}},
    CountCase{"APortIsNoPrinter",
              {{"east", "08:10", "E823050001", {Port, false}}, {"east", "08:20", "E823050002", {Port, false}}},
              2, 2, 0, 2, {{"east", 2}}, {}},
    CountCase{"ALoggedRunIsOnAPrinterNotKnown",
              {{"east", "08:10", "E823050001", {"", false}}, {"east", "08:20", "E823050002", {Device, true}}},
              2, 2, 1, 1, {{"east", 2}}, {}},
    CountCase{"AFailureConfiguresNoPrinter",
              {{"east", "08:10", "E823050001", {PrinterB, true}, "refused", Refused},
               {"east", "08:11", "E823050001", {Device, true}}},
              2, 1, 1, 0, {{"east", 1}}, {{"refused", {1, Refused}}}},
    CountCase{"ReusedSerialQuestionsAreOneOutcomeWithTheFirstAsExample",
              {{"east", "09:30", "E823050002", {Device, true}, "reused_serial_declined",
                "序列号E823050002已于2023-05-30 08:20:00在west配置过，确定再次使用吗？"},
               {"east", "09:10", "E823050001", {Device, true}, "reused_serial_declined",
                "序列号E823050001已于2023-05-30 08:10:00在west配置过，确定再次使用吗？"},
               {"east", "09:50", "E823050003", {Device, true}, "reused_serial_declined",
                "序列号E823050003已于2023-05-30 08:30:00在west配置过，确定再次使用吗？"}},
              3, 0, 0, 0, {},
              {{"reused_serial_declined", {3, "序列号E823050001已于2023-05-30 08:10:00在west配置过，确定再次使用吗？"}}}},
    CountCase{"UnconfirmedIsAnOutcomeOfItsOwn",
              {{"east", "10:00", "E823050003", {Device, true}, "unconfirmed", ReplyFailed},
               {"west", "10:05", "E823050004", {PrinterB, true}, "reply_failed", ReplyFailed},
               {"west", "10:06", "E823050005", {PrinterB, true}, "refused", Refused}},
              3, 0, 0, 0, {},
              {{"unconfirmed", {1, ReplyFailed}}, {"reply_failed", {1, ReplyFailed}}, {"refused", {1, Refused}}}},
    CountCase{"ASuccessWithAWarningIsASuccess",
              {{"west", "11:00", "E823050006", {Device, true}, "success_log_failed",
                "生产日志写入失败，请检查TavrinLog.txt"},
               {"west", "11:05", "E823050007", {PrinterB, true}, "success_not_recorded",
                "生产记录写入失败，请检查生产记录数据库"}},
              2, 2, 2, 0, {{"west", 2}}, {}},
    CountCase{"StationTotalsCountSuccessesOnly",
              {{"east", "08:10", "E823050001", {Port, false}}, {"east", "09:10", "E823050002", {Port, false}},
               {"west", "08:15", "E823050003", {Device, true}},
               {"west", "08:16", "E823050004", {Device, true}, "not_connected", "设备未连接，或PID/VID不正确"}},
              4, 3, 1, 2, {{"east", 2}, {"west", 1}},
              {{"not_connected", {1, "设备未连接，或PID/VID不正确"}}}}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

TEST(Counts, ThePeriodIsFromTheFirstRunToTheLastWhateverTheirOrder) {
  ShiftReport report;
  report.Add(RunOf({"east", "09:00", "E823050002", {Device, true}}));
  // The earliest run is added second and is a failure, so the period has to come from comparing
  // the times of runs of any outcome, not from the order of adding or from the successes.
  report.Add(RunOf({"east", "08:00", "E823050001", {Device, true}, "refused", Refused}));
  report.Add(RunOf({"west", "15:30", "E823050003", {PrinterB, true}}));
  EXPECT_EQ(report.Counts().FirstRun, "2023-05-30 08:00:00");
  EXPECT_EQ(report.Counts().LastRun, "2023-05-30 15:30:00");
}

// Per station and slot: the runs, the successes, and the printers that passed at their first
// run there; a printer not known counts as a printer each run.
TEST(Counts, YieldPerSlotIsThatOfEachPrintersFirstRunThere) {
  ShiftReport report;
  // Row has no slot, so the slot is set on the finished record. The serial is the same for all
  // these runs because the yield goes by printer and not by serial.
  const auto add = [&](int slot, const Given& printer, const char* time, const char* outcome) {
    RecordRow row = RunOf({"east", time, "E823050001", printer, outcome, ""});
    row.Run.Slot = slot;
    report.Add(row);
  };
  // In slot 1 Device fails first and passes at 08:05, while PrinterB passes at once. That makes 3
  // runs, 2 passed and 2 printers, but a first pass of 1, since the later success of Device does
  // not count for it.
  add(1, {Device, true}, "08:00", "refused");
  add(1, {Device, true}, "08:05", "success");
  add(1, {PrinterB, true}, "08:10", "success");
  // The same port twice is taken as two printers: the success at 08:00 is a first pass and the
  // refusal at 08:01 is another printer that failed, hence 2 printers and a first pass of 1.
  add(2, {"USB\\VID_1209&PID_0001\\1-2", false}, "08:00", "success");
  add(2, {"USB\\VID_1209&PID_0001\\1-2", false}, "08:01", "refused");
  const auto& slots = report.Counts().PerSlot;
  ASSERT_EQ(slots.size(), 2u);
  const ShiftCounts::SlotYield first = slots.at({"east", 1});
  EXPECT_EQ(first.Runs, 3);
  EXPECT_EQ(first.Passed, 2);
  EXPECT_EQ(first.Printers, 2);
  EXPECT_EQ(first.FirstPass, 1);
  const ShiftCounts::SlotYield second = slots.at({"east", 2});
  EXPECT_EQ(second.Printers, 2);
  EXPECT_EQ(second.FirstPass, 1);
  // The last cell is the first-pass yield, 1 of 2 printers or 50.0 %, and not the share of runs
  // that passed, which would be 2 of 3.
  EXPECT_THAT(
      report.Html("shift", {}),
      ::testing::HasSubstr("<tr><td>east</td><td class=\"n\">1</td><td class=\"n\">3</td><td "
                           "class=\"n\">2</td><td class=\"n\">2</td><td class=\"n\">50.0 %</td>"));
}

// The writer of the records and the report name a lost reply alike.
TEST(Counts, UnconfirmedIsTheOutcomeTheProductionRunRecords) {
  // The unqualified name is looked up in tavrin::records first, so the outer constant needs its
  // qualifier. EXPECT_STREQ compares the characters, not the two pointers.
  EXPECT_STREQ(tavrin::UnconfirmedOutcome, UnconfirmedOutcome);
}

struct SettleCase {
  const char* Name;
  std::vector<Row> Rows;  // the unconfirmed run at 10:00 and what else came
  // True if a later run closes the unconfirmed one, so that nobody has to check that printer any
  // more.
  bool Settled;
};

void PrintTo(const SettleCase& c, std::ostream* out) { *out << c.Name; }

class Unconfirmed : public ::testing::TestWithParam<SettleCase> {};

TEST_P(Unconfirmed, IsToCheckUntilItsPrinterTookItsSerial) {
  const SettleCase& c = GetParam();
  ShiftReport report;
  for (const Row& row : c.Rows) report.Add(RunOf(row));
  // A settled run stays in the list and just gains a SettledAt, so the size is 1 in every case.
  // The ASSERT also guards the access to element 0 below.
  ASSERT_EQ(report.Counts().Unconfirmed.size(), 1u);
  EXPECT_EQ(!report.Counts().Unconfirmed[0].SettledAt.empty(), c.Settled);
  // The page must agree with the counts: the total stays at 1 unconfirmed run, and settling it
  // changes the number to check from 1 to 0.
  const std::string page = report.Html("t");
  EXPECT_THAT(page, ::testing::HasSubstr(
                        "1 unconfirmed run: " + std::string(c.Settled ? "0" : "1") + " to check"));
}

// clang-format off
constexpr Row Lost{"east", "10:00", "E823050009", {Device, true}, "unconfirmed", ReplyFailed};
// The same loss on a port. A later success with the same serial on that port leaves it open, as it
// may have been another printer; a supervisor's void does settle it.
constexpr Row LostOnPort{"east", "10:00", "E823050009", {Port, false}, "unconfirmed", ReplyFailed};
// Settling needs the same serial, and for a success also the same named device and a later time.
// Time decides, not the order of adding: the success at 10:01 settles the loss at 10:00 even when
// added first, while one at 09:59 does not.
INSTANTIATE_TEST_SUITE_P(Table, Unconfirmed, ::testing::Values(
    SettleCase{"Alone", {Lost}, false},
    SettleCase{"ThenTheSameSerialOnThatPrinter", {Lost, {"east", "10:01", "E823050009", {Device, true}}}, true},
    SettleCase{"ThenTheSameSerialOnAnotherPrinter", {Lost, {"east", "10:01", "E823050009", {PrinterB, true}}}, false},
    SettleCase{"ThenAnotherSerialOnThatPrinter", {Lost, {"east", "10:01", "E823050010", {Device, true}}}, false},
    SettleCase{"OnAPortNeverSettled", {LostOnPort, {"east", "10:01", "E823050009", {Port, false}}}, false},
    SettleCase{"AnEarlierSuccessSettlesNothing", {{"east", "09:59", "E823050009", {Device, true}}, Lost}, false},
    SettleCase{"ALaterSuccessReadFirst", {{"east", "10:01", "E823050009", {Device, true}}, Lost}, true},
    SettleCase{"ThenVoidedByASupervisor", {Lost, {"east", "10:05", "E823050009", {Device, true}, "void"}}, true},
    SettleCase{"ThenSeenAsGivenByASupervisor", {Lost, {"east", "10:05", "E823050009", {Device, true}, "given_checked"}}, true},
    SettleCase{"OnAPortVoidedByASupervisor", {LostOnPort, {"east", "10:05", "E823050009", {Port, false}, "void"}}, true},
    SettleCase{"AnotherSerialVoided", {Lost, {"east", "10:05", "E823050010", {Device, true}, "void"}}, false}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

struct TickCase {
  // Runs in the tallest bar. It also serves as the test's name, so a value may appear once in the
  // table and must not be negative.
  int Highest;
  std::vector<int> Ticks;
};

void PrintTo(const TickCase& c, std::ostream* out) { *out << c.Highest; }

class Axis : public ::testing::TestWithParam<TickCase> {};

// In the table the step is the smallest of 1, 2 or 5 times a power of ten that needs at most five
// intervals. For 25 a step of 5 fits exactly; 26 would need six, so the step becomes 10 and the
// axis ends at 30. A highest of 0 still gives 0 and 1, so the scale has a height.
TEST_P(Axis, HasRoundTicksFromZeroToTheFirstAtOrAboveTheHighestBar) {
  EXPECT_EQ(AxisTicks(GetParam().Highest), GetParam().Ticks);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Axis, ::testing::Values(
    TickCase{0, {0, 1}},
    TickCase{1, {0, 1}},
    TickCase{3, {0, 1, 2, 3}},
    TickCase{5, {0, 1, 2, 3, 4, 5}},
    TickCase{6, {0, 2, 4, 6}},
    TickCase{7, {0, 2, 4, 6, 8}},
    TickCase{11, {0, 5, 10, 15}},
    TickCase{25, {0, 5, 10, 15, 20, 25}},
    TickCase{26, {0, 10, 20, 30}},
    TickCase{29, {0, 10, 20, 30}},
    TickCase{51, {0, 20, 40, 60}},
    TickCase{101, {0, 50, 100, 150}},
    TickCase{1234, {0, 500, 1000, 1500}}),
    [](const auto& param) { return std::to_string(param.param.Highest); });
// clang-format on

struct HoursCase {
  const char* Name;
  std::vector<std::string> WithRuns;
  // Gaps are filled within a day but not between days: 11 and 13 bring in 12, while 15 on one day
  // and 08 on the next bring in nothing. With a key of another shape on the day, the gap from 09
  // to 11 stays unfilled as well.
  std::vector<std::string> Shown;
};

void PrintTo(const HoursCase& c, std::ostream* out) { *out << c.Name; }

class Hours : public ::testing::TestWithParam<HoursCase> {};

TEST_P(Hours, AreEveryHourOfADayFromItsFirstRunToItsLast) {
  std::map<std::string, std::map<std::string, int>> perHour;
  // The station and the count are mere fillers; the hours are the map's keys. The map sorts them
  // as text, which is why "2023-05-30 x" is expected after "2023-05-30 11" although it is given
  // before it.
  for (const std::string& hour : GetParam().WithRuns) perHour[hour]["east"] = 1;
  EXPECT_EQ(ChartHours(perHour), GetParam().Shown);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Hours, ::testing::Values(
    HoursCase{"One", {"2023-05-30 08"}, {"2023-05-30 08"}},
    HoursCase{"AQuietHourIsShown", {"2023-05-30 11", "2023-05-30 13"},
              {"2023-05-30 11", "2023-05-30 12", "2023-05-30 13"}},
    HoursCase{"TheNightIsLeftOut", {"2023-05-30 15", "2023-05-31 08"}, {"2023-05-30 15", "2023-05-31 08"}},
    HoursCase{"AnotherShapeStandsAsItIs", {"2023-05-30 09", "2023-05-30 x", "2023-05-30 11"},
              {"2023-05-30 09", "2023-05-30 11", "2023-05-30 x"}}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

struct ChineseCase {
  const char* Name;
  const char* Text;
  bool Chinese;
};

void PrintTo(const ChineseCase& c, std::ostream* out) { *out << c.Name; }

class Language : public ::testing::TestWithParam<ChineseCase> {};

// Being outside ASCII is not enough, as the accented letters show, while a full-width comma alone
// does count. CutShort ends after two bytes of what UTF-8 starts as a three-byte character, and
// must come out as false.
TEST_P(Language, OfARecordsText) { EXPECT_EQ(HasChinese(GetParam().Text), GetParam().Chinese); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Language, ::testing::Values(
    ChineseCase{"AMessage", "设备命令执行失败", true},
    ChineseCase{"AStationNamedInChinese", "一号线", true},
    ChineseCase{"FullWidthPunctuation", "E823050001，", true},
    ChineseCase{"English", "line-east", false},
    ChineseCase{"ASerial", "E823050001", false},
    ChineseCase{"Accented", "Zürich-Süd", false},
    ChineseCase{"CutShort", "\xe8\xae", false}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

TEST(Page, IsEnglishAndMarksItsChineseTexts) {
  ShiftReport report;
  report.Add(RunOf({"一号线", "08:10", "E823050001", {Device, true}}));
  report.Add(RunOf({"east", "08:20", "E823050002", {Device, true}, "refused", Refused}));
  // Same page, but with an English message, to show that the language mark is set for each text by
  // its content and not for the whole message column.
  report.Add(RunOf({"east",
                    "08:30",
                    "E823050003",
                    {Device, true},
                    "records_unavailable_declined",
                    "records down"}));
  const std::string page = report.Html("Tavrin production records");
  EXPECT_THAT(page, ::testing::StartsWith("<!DOCTYPE html>\n<html lang=\"en\">"));
  EXPECT_THAT(page, ::testing::HasSubstr("<span lang=\"zh\">设备命令执行失败</span>"));
  // The chart is SVG, where a span is not valid inside text, so the station's name is marked with
  // a tspan there.
  EXPECT_THAT(page, ::testing::HasSubstr("<tspan lang=\"zh\">一号线</tspan>: 1 run"));
  EXPECT_THAT(page, ::testing::HasSubstr("<td class=\"message\">records down</td>"));
  EXPECT_THAT(page, ::testing::Not(::testing::HasSubstr("lang=\"zh\">records down")));
}

TEST(Page, ShowsTheScaleThePeriodTheBoundsAskedForAndATotalPerStation) {
  ShiftReport report;
  // Seven successes in the hour of 08 make the tallest bar 7, which gives the ticks 0, 2, 4, 6 and
  // 8 expected below.
  for (int minute = 10; minute < 17; ++minute) {
    // The temporary string behind c_str() lives until the end of this full statement, and RunOf
    // copies the time into a std::string before that.
    report.Add(
        RunOf({"east", ("08:" + std::to_string(minute)).c_str(), "E823050001", {Port, false}}));
  }
  // This run ends the period at 10:05, leaves the hour of 09 without runs, and gives a station
  // with a single run for the singular "1 run".
  report.Add(RunOf({"west", "10:05", "E823050002", {Device, true}}));
  RecordFilter filter;
  // The bounds are wider than the runs themselves, so the page's sentence on the actual period can
  // be told from the one on what was asked for.
  filter.Since = "2023-05-30 00:00:00";
  filter.Until = "2023-05-30 23:59:59";
  const std::string page = report.Html("t", filter);
  // The angle brackets take in the whole label, so that a tick of 2 cannot be matched by a longer
  // number that contains it.
  for (const char* tick : {">0<", ">2<", ">4<", ">6<", ">8<"}) {
    EXPECT_THAT(page, ::testing::HasSubstr(std::string("font-size=\"12\"") + tick + "/text>"));
  }
  EXPECT_THAT(page, ::testing::HasSubstr("Runs from <b>2023-05-30 08:10:00</b> to <b>2023-05-30 "
                                         "10:05:00</b>. Records asked for: since 2023-05-30 "
                                         "00:00:00, until 2023-05-30 23:59:59."));
  EXPECT_THAT(page, ::testing::HasSubstr("<tspan>east</tspan>: 7 runs"));
  EXPECT_THAT(page, ::testing::HasSubstr("<tspan>west</tspan>: 1 run"));
  // 08:00, 09:00 without runs, 10:00.
  EXPECT_THAT(page, ::testing::HasSubstr(">2023-05-30 09:00</text>"));
}

TEST(Page, PutsTheUnconfirmedFirstAndApart) {
  ShiftReport report;
  // Refused has more runs, comes earlier in the day and sorts before unconfirmed by name, so none
  // of those orders would put the unconfirmed row first by chance.
  report.Add(RunOf({"east", "08:20", "E823050002", {Device, true}, "refused", Refused}));
  report.Add(RunOf({"east", "08:21", "E823050002", {Device, true}, "refused", Refused}));
  report.Add(RunOf({"west", "09:00", "E823050007", {Port, false}, "unconfirmed", ReplyFailed}));
  const std::string page = report.Html("t");
  const std::size_t box = page.find("<div class=\"check\" id=\"unconfirmed\">");
  ASSERT_NE(box, std::string::npos);
  // The box must stand before the chart. With no successful run here the page may have no chart,
  // and then the heading of the successful runs is the mark to compare with.
  EXPECT_LT(box, page.find("<svg") == std::string::npos ? page.find("<h2>Successful runs")
                                                        : page.find("<svg"));
  EXPECT_THAT(page, ::testing::HasSubstr("USB\\VID_1209&amp;PID_0001\\1-1 (its USB port: no USB "
                                         "serial number)"));
  const std::size_t table = page.find("<table id=\"failures\">");
  ASSERT_NE(table, std::string::npos);
  // From the table's start, the first row end closes the header, so the next row start is the
  // first row of data. Equal positions mean that this row is the unconfirmed one.
  EXPECT_EQ(
      page.find("<tr class=\"unconfirmed\"><td>unconfirmed</td><td class=\"n\">1</td>", table),
      page.find("<tr", page.find("</tr>", table)));
}

TEST(Page, EscapesWhatTheRecordsHold) {
  ShiftReport report;
  // Markup is put both in the station and in the message, as these two reach the page by different
  // ways.
  report.Add(RunOf({"<b>east</b>",
                    "08:20",
                    "E823050002",
                    {Device, true},
                    "refused",
                    "<img src=x onerror=alert(1)>"}));
  const std::string page = report.Html("t");
  EXPECT_THAT(page, ::testing::Not(::testing::HasSubstr("<img")));
  EXPECT_THAT(page, ::testing::HasSubstr("&lt;img src=x onerror=alert(1)&gt;"));
  // The page uses b tags of its own around the period, so the station is checked by its escaped
  // form and not by the absence of the raw tag.
  EXPECT_THAT(page, ::testing::HasSubstr("&lt;b&gt;east&lt;/b&gt;"));
}

}  // namespace
}  // namespace tavrin::records
