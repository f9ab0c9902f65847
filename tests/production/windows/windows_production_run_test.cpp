// The production run end to end on Windows: the real locator finds a printer recorded in
// the registry, the real channel opens its device path, a pipe printer answers, and the log
// goes to a fresh folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../recording_view.h"
#include "core/clock.h"
#include "core/configuration_form.h"
#include "core/text.h"
#include "device/acl_frame.h"
#include "device/device_link.h"
#include "device_records.h"
#include "pipe_printer.h"
#include "production/configuration_frame.h"
#include "production/production_log.h"
#include "production/production_run.h"
#include "production/run_counter.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr wchar_t kDeviceFolder[] = L"USB\\VID_1209&PID_7A03";
constexpr LocalTime kPress{2023, 5, 30, 9, 15, 2};

constexpr char kStartupBlock[] =
    "product name=K20\r\n"
    "serial number=E823050001\r\n"
    "system time=2023-05-30 09:15:02\r\n"
    "language setting=Chinese\r\n"
    "language default=Chinese\r\n"
    "printed times=0\r\n"
    "battery charge times=0\r\n";

std::string ReadFile(const fs::path& path) {
  if (!fs::is_regular_file(path)) return {};
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using testing::RecordingView;

class WindowsProductionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wintest::UnderWine()) GTEST_SKIP() << "device records are planted under Wine only";
    wintest::RemovePlanted(kDeviceFolder);
    folder_ = fs::temp_directory_path() /
              ("tavrin-production-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    ASSERT_TRUE(fs::create_directories(folder_));
    logPath_ = folder_ / kLogFileName;
    link_.vendorIdText = u"1209";
    link_.productIdText = u"7A03";
    link_.timeouts = ChannelTimeouts{1000ms, 1000ms};
  }
  void TearDown() override {
    wintest::RemovePlanted(kDeviceFolder);
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  // Records a printer whose device path is the pipe printer's.
  void Record(const wintest::PipePrinter& printer) {
    ASSERT_TRUE(printer.Ready());
    const std::u16string pipe = printer.Path();
    ASSERT_TRUE(wintest::Plant({std::wstring(kDeviceFolder) + L"\\TAVRIN-RUN",
                                std::wstring(pipe.begin(), pipe.end()), true, 7}));
  }

  ProductionOutcome Press() {
    platform_ = MakeLocatorPlatform(link_);
    ProductionContext context{form_, counter_, clock_, *platform_, link_, logPath_};
    return RunProduction(context, view_);
  }

  // The frame a start-up form's first run must send, checked against the block by hand.
  static wintest::Bytes StartupFrame() {
    const ConfigurationForm form = StartupForm(kPress, u"/");
    const ConfigurationFrameResult built =
        BuildConfigurationFrame(form, u"E823050001", u"2023-05-30 09:15:02");
    EXPECT_EQ(built.message, nullptr);
    const std::string block(kStartupBlock, sizeof kStartupBlock);  // with its zero byte
    EXPECT_EQ(block.size(), 171u);
    const auto bytes = built.frame.view();
    EXPECT_EQ(bytes.size(), block.size() + kFrameOverhead);
    if (bytes.size() == block.size() + kFrameOverhead) {
      EXPECT_EQ(std::string(bytes.begin() + kFramePrefixLength, bytes.end() - 9), block);
    }
    return {bytes.begin(), bytes.end()};
  }

  fs::path folder_;
  fs::path logPath_;
  ConfigurationForm form_ = StartupForm(kPress, u"/");
  RunCounter counter_;
  FixedClock clock_{kPress};
  DeviceLinkSettings link_ = DefaultDeviceLinkSettings();
  std::unique_ptr<LocatorPlatform> platform_;
  RecordingView view_{form_};
};

TEST_F(WindowsProductionRun, ConfiguresTheRecordedPrinterAndLogsTheRun) {
  const wintest::Bytes expected = StartupFrame();
  wintest::PipePrinter printer({{}, expected.size(), wintest::Reply(1, 0x21)});
  Record(printer);

  ASSERT_EQ(Press(), ProductionOutcome::Success);
  EXPECT_EQ(printer.Received(), expected);
  EXPECT_EQ(ReadFile(logPath_),
            "[2023-05-30 09:15:02](0001) pt=K20,sn=E823050001,sl=0x1,dl=Chinese,cpt=1,cct=1\r\n");
  EXPECT_THAT(view_.events, ElementsAre("time 2023-05-30 09:15:02", "summary"));
  ASSERT_EQ(view_.summaries.size(), 1u);
  EXPECT_THAT(view_.summaries[0], StartsWith("第1次配置成功!"));
  EXPECT_EQ(counter_.Current(), 2);
}

TEST_F(WindowsProductionRun, ARefusalRestoresTheSerialAndLogsNothing) {
  form_.SerialText = u"E823050001";
  form_.SerialEdited = false;  // a run before sent it: this press advances it
  wintest::PipePrinter printer({{}, StartupFrame().size(), wintest::Reply(0, 0x21)});
  Record(printer);

  ASSERT_EQ(Press(), ProductionOutcome::Refused);
  EXPECT_EQ(printer.Frames().size(), 1u);
  EXPECT_THAT(view_.events,
              ElementsAre("serial E823050002", "time 2023-05-30 09:15:02", "serial E823050001",
                          "message " + ToUtf8(production_messages::kRefused)));
  EXPECT_EQ(form_.SerialText, u"E823050001");
  EXPECT_FALSE(form_.SerialEdited);
  EXPECT_FALSE(fs::exists(logPath_));
  EXPECT_EQ(counter_.Current(), 1);
}

TEST_F(WindowsProductionRun, NoRecordedPrinterIsNotConnected) {
  ASSERT_EQ(Press(), ProductionOutcome::NotConnected);
  EXPECT_EQ(view_.events.back(), "message " + ToUtf8(production_messages::kNotConnected));
  EXPECT_TRUE(view_.summaries.empty());
  EXPECT_FALSE(fs::exists(logPath_));
}

}  // namespace
}  // namespace tavrin
