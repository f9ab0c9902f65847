// The serial guard end to end: real SQLite records in a fresh folder, the real Linux back
// end and printer simulators that stand for different printers by their USB serials.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/configuration_form.h"
#include "core/text.h"
#include "production/production_run.h"
#include "recording_view.h"
#include "records/records.h"
#include "support/read_file.h"
#include "support/simulator.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::ReadFile;
using testing::SimulatorProcess;
using testing::TempDir;

constexpr LocalTime PressTime{2023, 5, 30, 9, 15, 2};
constexpr char Time[] = "2023-05-30 09:15:02";

std::string Reused(const std::string& serial, const std::string& station) {
  return ToUtf8(ReusedSerialQuestion(FromUtf8(serial), Time, station));
}

class SerialGuard : public ::testing::Test {
 protected:
  SerialGuard() { form_.AutoIncrement = false; }

  // One press on `printer` by `station` with the serial typed in, records at `location`.
  ProductionOutcome Press(SimulatorProcess& printer, const std::string& serial,
                          const std::string& station = "line-1") {
    form_.SerialText = FromUtf8(serial);
    form_.SerialEdited = true;
    const DeviceLinkSettings link = printer.LinkSettings();
    const std::unique_ptr<LocatorPlatform> platform = MakeLocatorPlatform(link);
    std::string error;
    const std::unique_ptr<records::Records> records = records::OpenRecords(location_, error);
    EXPECT_EQ(error, "");
    ProductionContext context{form_,    counter_,      clock_,  FirstPrinter(*platform, link),
                              logPath_, records.get(), station, location_};
    view_.Events.clear();
    return RunProduction(context, view_).Outcome;
  }

  TempDir folder_;
  std::string location_ = (folder_.path() / records::DefaultLocation).string();
  fs::path logPath_ = folder_.path() / "TavrinLog.txt";
  ConfigurationForm form_ = StartupForm(PressTime, u"/");
  RunCounter counter_;
  FixedClock clock_{PressTime};
  testing::RecordingView view_;
  SimulatorProcess printerA_{{"--serial", "PRN-A"}};
  SimulatorProcess printerB_{{"--serial", "PRN-B"}};
};

TEST_F(SerialGuard, ASerialGivenToAnotherPrinterIsSentOnlyAfterYes) {
  ASSERT_EQ(Press(printerA_, "E823050007"), ProductionOutcome::Success);
  EXPECT_EQ(printerA_.TextFrames().size(), 1u);

  view_.Answers = {true};
  ASSERT_EQ(Press(printerB_, "E823050007", "line-2"), ProductionOutcome::Success);
  EXPECT_EQ(view_.Events.front(), "time 2023-05-30 09:15:02");
  EXPECT_EQ(view_.Events.at(1), "question " + Reused("E823050007", "line-1"));
  EXPECT_EQ(printerB_.TextFrames().size(), 1u);
}

TEST_F(SerialGuard, NoRestoresSendsNothingAndOffersTheNextSerialNotYetGiven) {
  ASSERT_EQ(Press(printerA_, "E823050007"), ProductionOutcome::Success);
  ASSERT_EQ(Press(printerA_, "E823050003"), ProductionOutcome::Success);
  const std::string logBefore = ReadFile(logPath_);

  // Automatic increment on: the press advances 0006 to 0007, which printer A already has.
  form_.AutoIncrement = true;
  form_.SerialText = u"E823050006";
  form_.SerialEdited = false;
  const DeviceLinkSettings link = printerB_.LinkSettings();
  const std::unique_ptr<LocatorPlatform> platform = MakeLocatorPlatform(link);
  std::string error;
  const auto records = records::OpenRecords(location_, error);
  ProductionContext context{form_,    counter_,      clock_,   FirstPrinter(*platform, link),
                            logPath_, records.get(), "line-2", location_};
  view_.Events.clear();
  view_.Answers = {false};
  ASSERT_EQ(RunProduction(context, view_).Outcome, ProductionOutcome::ReusedSerialDeclined);

  EXPECT_THAT(view_.Events, ElementsAre("serial E823050007", "time 2023-05-30 09:15:02",
                                        "question " + Reused("E823050007", "line-1"),
                                        "serial E823050006", "serial E823050008"));
  EXPECT_TRUE(printerB_.TextFrames().empty());
  EXPECT_EQ(ReadFile(logPath_), logBefore);
  // A program write: the next press sends 0008 as shown, without advancing it.
  EXPECT_EQ(form_.SerialText, u"E823050008");
  EXPECT_TRUE(form_.SerialEdited);
  view_.Events.clear();
  ASSERT_EQ(RunProduction(context, view_).Outcome, ProductionOutcome::Success);
  const std::vector<std::vector<std::uint8_t>> frames = printerB_.TextFrames();
  ASSERT_EQ(frames.size(), 1u);
  const std::vector<std::uint8_t>& frame = frames.front();
  EXPECT_NE(std::string(frame.begin(), frame.end()).find("serial number=E823050008"),
            std::string::npos);
}

TEST_F(SerialGuard, TheSamePrinterIsNotAskedButAPortOnlyIdentifierAlwaysIs) {
  ASSERT_EQ(Press(printerA_, "E823050011"), ProductionOutcome::Success);
  ASSERT_EQ(Press(printerA_, "E823050011"), ProductionOutcome::Success);
  EXPECT_EQ(view_.Events.size(), 2u) << "time, summary; no question";

  // Without a USB serial number the identifier names the port: two printers plugged in one
  // after the other into the same port look alike, so it is never "the same printer".
  SimulatorProcess portOnly({"--no-serial"});
  ASSERT_EQ(Press(portOnly, "E823050012"), ProductionOutcome::Success);
  ASSERT_EQ(Press(portOnly, "E823050012"), ProductionOutcome::ReusedSerialDeclined);
  EXPECT_EQ(view_.Events.at(1), "question " + Reused("E823050012", "line-1"));
  EXPECT_EQ(portOnly.TextFrames().size(), 1u);
}

TEST_F(SerialGuard, AFailedRunGivesItsSerialBack) {
  SimulatorProcess refusing({"--serial", "PRN-C", "--refuse-frame", "1"});
  ASSERT_EQ(Press(refusing, "E823050020"), ProductionOutcome::Refused);
  ASSERT_EQ(Press(printerB_, "E823050020"), ProductionOutcome::Success);
  EXPECT_EQ(view_.Events.size(), 2u) << "no question for a serial no printer took";
}

// The whole frame went out and its reply was lost: the printer may hold the serial, so no
// other printer gets it without the question, and the same printer gets it without one.
TEST_F(SerialGuard, ALostReplyKeepsTheSerialForThatPrinter) {
  SimulatorProcess lost({"--serial", "PRN-L", "--short-reply-frame", "1"});
  ASSERT_EQ(Press(lost, "E823050050"), ProductionOutcome::ReplyFailed);

  view_.Answers = {false};
  ASSERT_EQ(Press(printerB_, "E823050050", "line-2"), ProductionOutcome::ReusedSerialDeclined);
  EXPECT_EQ(view_.Events.at(1), "question " + Reused("E823050050", "line-1"));
  EXPECT_TRUE(printerB_.TextFrames().empty());

  ASSERT_EQ(Press(lost, "E823050050"), ProductionOutcome::Success);
  EXPECT_THAT(view_.Events, ElementsAre("time 2023-05-30 09:15:02", "summary"));

  std::string error;
  const auto records = records::OpenRecords(location_, error);
  std::vector<std::string> outcomes;
  ASSERT_TRUE(records->ForEachRecord({}, [&](const records::RecordRow& row) {
    outcomes.push_back(row.Run.Outcome);
    return true;
  }));
  EXPECT_THAT(outcomes, ElementsAre("unconfirmed", "reused_serial_declined", "success"));
}

// A frame not written in full cannot have been taken: its serial is free again.
TEST_F(SerialGuard, AFrameNotWrittenWholeGivesItsSerialBack) {
  // A printer that reads nothing more, behind a line the test fills up first.
  SimulatorProcess stalled({"--serial", "PRN-W", "--stop-after-bytes", "1"});
  const fs::path node = stalled.deviceRoot() / "dev/usb/lp0";
  const int filler = ::open(node.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const std::vector<std::uint8_t> block(4096, 0);
  for (int refused = 0; refused < 3;) {
    if (::write(filler, block.data(), block.size()) > 0) {
      refused = 0;
    } else {
      ++refused;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const ProductionOutcome stopped = Press(stalled, "E823050060");
  ::close(filler);
  ASSERT_EQ(stopped, ProductionOutcome::WriteFailed);
  ASSERT_EQ(Press(printerB_, "E823050060"), ProductionOutcome::Success);
  EXPECT_THAT(view_.Events, ElementsAre("time 2023-05-30 09:15:02", "summary"));
}

// At counter 9999 there is no next serial to offer: No says so instead of saying nothing.
TEST_F(SerialGuard, NoAtTheEndOfTheRangeSaysNoSerialOfThePrefixIsLeft) {
  ASSERT_EQ(Press(printerA_, "E823059999"), ProductionOutcome::Success);
  view_.Answers = {false};
  ASSERT_EQ(Press(printerB_, "E823059999", "line-2"), ProductionOutcome::ReusedSerialDeclined);
  EXPECT_EQ(view_.Events.back(), "message 以E82305开头的序列号已全部配置过，请重新设置序列号");
  EXPECT_EQ(form_.SerialText, u"E823059999");
}

TEST_F(SerialGuard, UnreachableRecordsAskBeforeSending) {
  location_ = (folder_.path() / "missing-folder" / "TavrinRecords.db").string();
  ASSERT_EQ(Press(printerA_, "E823050030"), ProductionOutcome::RecordsUnavailableDeclined);
  // With the records' reason: where they are and what the library said.
  EXPECT_THAT(view_.Events,
              ElementsAre("time 2023-05-30 09:15:02",
                          "question " + ToUtf8(production_messages::RecordsUnavailable) +
                              "\n生产记录数据库：" + location_ + ": unable to open database file"));
  EXPECT_TRUE(printerA_.TextFrames().empty());
  EXPECT_EQ(ReadFile(logPath_), "");

  // Yes: configured, logged and summarised as always, then the records warning.
  view_.Answers = {true};
  ASSERT_EQ(Press(printerA_, "E823050030"), ProductionOutcome::SuccessNotRecorded);
  ASSERT_EQ(view_.Events.size(), 4u);
  EXPECT_EQ(view_.Events.at(2), "summary");
  EXPECT_EQ(view_.Events.at(3), "message " + ToUtf8(production_messages::NotRecorded) +
                                    "\n生产记录数据库：" + location_ +
                                    ": unable to open database file");
  EXPECT_EQ(ReadFile(logPath_),
            "[2023-05-30 09:15:02](0001) pt=K20,sn=E823050030,sl=0x1,dl=Chinese,cpt=1,cct=1\r\n");
}

// A full disk, made real for this process alone: with a file size limit every write past
// it fails as on a full disk (EFBIG instead of ENOSPC). The claim fits, the record of the
// success does not; the log line and the summary are still right.
TEST_F(SerialGuard, ASuccessThatCannotBeRecordedIsStillASuccess) {
  // Schema and a first run, so that what the guarded run writes is small and known. A
  // connection kept open keeps the write-ahead file from being folded back and removed, so
  // the guarded run only appends to it: its claim takes two pages, its record four.
  std::string error;
  const std::unique_ptr<records::Records> keepOpen = records::OpenRecords(location_, error);
  ASSERT_TRUE(keepOpen->HighestCounter("E82305").has_value());
  ASSERT_EQ(Press(printerA_, "E823050040"), ProductionOutcome::Success);
  const std::string logBefore = ReadFile(logPath_);
  ASSERT_TRUE(fs::exists(location_ + "-wal"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    // The log stays far below the limit; the write-ahead file goes past it on the guarded
    // run's second transaction (a page is 4096 bytes and a 24-byte frame header).
    std::error_code ignored;
    const auto walSize = fs::file_size(fs::path(location_ + "-wal"), ignored);
    const rlimit limit{walSize + 3 * (4096 + 24), RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const ProductionOutcome outcome = Press(printerB_, "E823050041");
    // The warning names the records and gives the library's reason after them.
    const std::string warning = "message " + ToUtf8(production_messages::NotRecorded) +
                                "\n生产记录数据库：" + location_ + ": ";
    const bool right = outcome == ProductionOutcome::SuccessNotRecorded &&
                       view_.Events.size() == 3 && view_.Events.at(1) == "summary" &&
                       view_.Events.at(2).rfind(warning, 0) == 0 &&
                       view_.Events.at(2).size() > warning.size();
    std::_Exit(right ? 0 : static_cast<int>(outcome) + 10);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "outcome + 10, or 0 when right";
  EXPECT_EQ(
      ReadFile(logPath_),
      logBefore +
          "[2023-05-30 09:15:02](0002) pt=K20,sn=E823050041,sl=0x1,dl=Chinese,cpt=1,cct=1\r\n");
}

}  // namespace
}  // namespace tavrin
