// The production run end to end on Windows: the real locator finds a printer recorded in
// the registry, the real channel opens its device path, a pipe printer answers, and the log
// goes to a fresh folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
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
#include "production/production_log.h"
#include "production/production_run.h"
#include "production/run_counter.h"
#include "recorded_printer.h"
#include "support/read_file.h"
#include "support/startup_block.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr LocalTime PressTime{2023, 5, 30, 9, 15, 2};

using testing::ReadFile;
using testing::RecordingView;

class WindowsProductionRun : public wintest::RecordedPrinterTest {
 protected:
  WindowsProductionRun() : RecordedPrinterTest(u"7A03") {}
  void SetUp() override {
    RecordedPrinterTest::SetUp();
    logPath_ = folder_ / LogFileName;
  }

  ProductionOutcome Press() {
    platform_ = MakeLocatorPlatform(link_);
    ProductionContext context{form_, counter_, clock_, FirstPrinter(*platform_, link_), logPath_};
    return RunProduction(context, view_).Outcome;
  }

  // The frame a start-up form's first run must send, checked against the block by hand.
  static wintest::Bytes StartupFrame() {
    const ConfigurationForm form = StartupForm(PressTime, u"/");
    const ConfigurationFrameResult built =
        BuildConfigurationFrame(form, u"E823050001", u"2023-05-30 09:15:02");
    EXPECT_EQ(built.Message, nullptr);
    const std::string block = testing::StartupBlock();  // with its zero byte
    EXPECT_EQ(block.size(), 171u);
    const auto bytes = built.Frame.view();
    EXPECT_EQ(bytes.size(), block.size() + FrameOverhead);
    if (bytes.size() == block.size() + FrameOverhead) {
      EXPECT_EQ(std::string(bytes.begin() + FramePrefixLength, bytes.end() - 9), block);
    }
    return {bytes.begin(), bytes.end()};
  }

  fs::path logPath_;
  ConfigurationForm form_ = StartupForm(PressTime, u"/");
  RunCounter counter_;
  FixedClock clock_{PressTime};
  std::unique_ptr<LocatorPlatform> platform_;
  RecordingView view_;
};

TEST_F(WindowsProductionRun, ConfiguresTheRecordedPrinterAndLogsTheRun) {
  const wintest::Bytes expected = StartupFrame();
  wintest::PipePrinter printer({{}, expected.size(), wintest::Reply(1, 0x21)});
  ASSERT_NO_FATAL_FAILURE(Record(printer, 7));

  ASSERT_EQ(Press(), ProductionOutcome::Success);
  EXPECT_EQ(printer.Received(), expected);
  EXPECT_EQ(ReadFile(logPath_),
            "[2023-05-30 09:15:02](0001) pt=K20,sn=E823050001,sl=0x1,dl=Chinese,cpt=1,cct=1\r\n");
  EXPECT_THAT(view_.Events, ElementsAre("time 2023-05-30 09:15:02", "summary"));
  ASSERT_EQ(view_.Summaries.size(), 1u);
  EXPECT_THAT(view_.Summaries[0], StartsWith("第1次配置成功!"));
  EXPECT_EQ(counter_.Current(), 2);
}

TEST_F(WindowsProductionRun, ARefusalRestoresTheSerialAndLogsNothing) {
  form_.SerialText = u"E823050001";
  form_.SerialEdited = false;  // a run before sent it: this press advances it
  wintest::PipePrinter printer({{}, StartupFrame().size(), wintest::Reply(0, 0x21)});
  ASSERT_NO_FATAL_FAILURE(Record(printer, 7));

  ASSERT_EQ(Press(), ProductionOutcome::Refused);
  EXPECT_EQ(printer.Frames().size(), 1u);
  EXPECT_THAT(view_.Events,
              ElementsAre("serial E823050002", "time 2023-05-30 09:15:02", "serial E823050001",
                          "message " + ToUtf8(production_messages::Refused)));
  EXPECT_EQ(form_.SerialText, u"E823050001");
  EXPECT_FALSE(form_.SerialEdited);
  EXPECT_FALSE(fs::exists(logPath_));
  EXPECT_EQ(counter_.Current(), 1);
}

TEST_F(WindowsProductionRun, NoRecordedPrinterIsNotConnected) {
  ASSERT_EQ(Press(), ProductionOutcome::NotConnected);
  EXPECT_EQ(view_.Events.back(), "message " + ToUtf8(production_messages::NotConnected));
  EXPECT_TRUE(view_.Summaries.empty());
  EXPECT_FALSE(fs::exists(logPath_));
}

}  // namespace
}  // namespace tavrin
