// The serial guard through the real Windows back end: the SQLite records in the run's
// folder, two printers the system tells apart by their USB serial numbers, each a pipe
// printer recorded in the registry in turn.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../recording_view.h"
#include "core/clock.h"
#include "core/configuration_form.h"
#include "core/text.h"
#include "device/acl_frame.h"
#include "device/device_link.h"
#include "pipe_printer.h"
#include "production/configuration_frame.h"
#include "production/production_run.h"
#include "production/run_counter.h"
#include "recorded_printer.h"
#include "records/records.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

constexpr LocalTime PressTime{2023, 5, 30, 9, 15, 2};
constexpr char Time[] = "2023-05-30 09:15:02";

class WindowsSerialGuard : public wintest::RecordedPrinterTest {
 protected:
  WindowsSerialGuard() : RecordedPrinterTest(u"7A05") { form_.AutoIncrement = false; }

  // One press by `station` on the printer recorded last, with the serial typed in.
  ProductionOutcome Press(const std::string& serial, const std::string& station) {
    form_.SerialText = FromUtf8(serial);
    form_.SerialEdited = true;
    const std::unique_ptr<LocatorPlatform> platform = MakeLocatorPlatform(link_);
    std::string error;
    const std::unique_ptr<records::Records> records = records::OpenRecords(Location(), error);
    EXPECT_EQ(error, "");
    ProductionContext context{form_,     counter_,      clock_, FirstPrinter(*platform, link_),
                              logPath(), records.get(), station};
    view_.Events.clear();
    return RunProduction(context, view_).Outcome;
  }

  std::string Location() const {
    const std::u8string path = (folder_ / records::DefaultLocation).u8string();
    return {path.begin(), path.end()};
  }
  fs::path logPath() const { return folder_ / LogFileName; }

  // A printer that accepts one frame of a start-up form with a ten-character serial.
  static wintest::PrinterScript Accepting() {
    const ConfigurationFrameResult built = BuildConfigurationFrame(
        StartupForm(PressTime, u"/"), u"E823050001", u"2023-05-30 09:15:02");
    return {{}, built.Frame.view().size(), wintest::Reply(1, 0x21)};
  }

  // The successful runs recorded, as "serial instance identifier".
  std::vector<std::string> RecordedSuccesses() {
    std::string error;
    const auto records = records::OpenRecords(Location(), error);
    std::vector<std::string> rows;
    if (records == nullptr) return rows;
    records->ForEachRecord({}, [&](const records::RecordRow& row) {
      if (row.Kind == records::RecordRow::Type::Run && row.Run.Outcome == "success") {
        rows.push_back(row.Run.Serial + " " + row.Run.InstanceId);
      }
      return true;
    });
    return rows;
  }

  ConfigurationForm form_ = StartupForm(PressTime, u"/");
  RunCounter counter_;
  FixedClock clock_{PressTime};
  testing::RecordingView view_;
};

TEST_F(WindowsSerialGuard, ASerialGivenToAnotherPrinterIsAskedAboutAndSentOnlyAfterYes) {
  {
    wintest::PipePrinter printerA(Accepting());
    ASSERT_NO_FATAL_FAILURE(Record(printerA, 7, L"PRN-A"));
    ASSERT_EQ(Press("E823050007", "line-1"), ProductionOutcome::Success);
    EXPECT_EQ(printerA.Frames().size(), 1u);
  }
  const std::string question =
      "question " + ToUtf8(ReusedSerialQuestion(u"E823050007", Time, "line-1"));
  {
    // No: nothing sent, and the next serial not yet given is offered.
    wintest::PipePrinter printerB(Accepting());
    ASSERT_NO_FATAL_FAILURE(Record(printerB, 7, L"PRN-B"));
    view_.Answers = {false};
    ASSERT_EQ(Press("E823050007", "line-2"), ProductionOutcome::ReusedSerialDeclined);
    EXPECT_THAT(view_.Events,
                ElementsAre("time 2023-05-30 09:15:02", question, "serial E823050008"));
    EXPECT_TRUE(printerB.Frames().empty());
    EXPECT_EQ(form_.SerialText, u"E823050008");
  }
  {
    // Yes: sent to the second printer as well.
    wintest::PipePrinter printerB(Accepting());
    ASSERT_NO_FATAL_FAILURE(Record(printerB, 7, L"PRN-B"));
    view_.Answers = {true};
    ASSERT_EQ(Press("E823050007", "line-2"), ProductionOutcome::Success);
    EXPECT_EQ(view_.Events.at(1), question);
    EXPECT_EQ(printerB.Frames().size(), 1u);
  }
  EXPECT_THAT(RecordedSuccesses(), ElementsAre("E823050007 USB\\VID_1209&PID_7A05\\PRN-A",
                                               "E823050007 USB\\VID_1209&PID_7A05\\PRN-B"));
}

TEST_F(WindowsSerialGuard, TheSamePrinterIsNotAskedAgain) {
  for (int press = 0; press < 2; ++press) {
    wintest::PipePrinter printer(Accepting());
    ASSERT_NO_FATAL_FAILURE(Record(printer, 7, L"PRN-A"));
    ASSERT_EQ(Press("E823050011", "line-1"), ProductionOutcome::Success) << press;
    EXPECT_THAT(view_.Events, ElementsAre("time 2023-05-30 09:15:02", "summary")) << press;
    EXPECT_EQ(printer.Frames().size(), 1u);
  }
  EXPECT_EQ(RecordedSuccesses().size(), 2u);
}

}  // namespace
}  // namespace tavrin
