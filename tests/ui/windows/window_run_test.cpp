// Runs through the window on Windows, a production run and a data import: the real locator
// finds a printer that the registry records, the real channel opens its device path, and a
// pipe printer answers.

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/configuration_form.h"
#include "device/acl_frame.h"
#include "device_records.h"
#include "pipe_printer.h"
#include "production/configuration_frame.h"
#include "production/production_run.h"
#include "support/read_file.h"
#include "ui/app/system_start.h"
#include "window_fixture.h"

namespace tavrin::ui::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrin::testing::ReadFile;

// The vendor and product ids here must agree with the 1209 and 7A05 that StartFor puts into the
// settings, or the locator would look for another device.
constexpr wchar_t DeviceFolder[] = L"USB\\VID_1209&PID_7A05";

class WindowsRunTest : public WindowTest {
 protected:
  void SetUp() override {
    if (!wintest::UnderWine()) GTEST_SKIP() << "device records are planted under Wine only";
    // Clears records and files that a run stopped before its TearDown may have left. The process
    // id in the folder's name keeps test programs running at the same time apart.
    wintest::RemovePlanted(DeviceFolder);
    folder_ =
        fs::temp_directory_path() / ("tavrin-window-run-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder_);
    ASSERT_TRUE(fs::create_directories(folder_));
  }
  void TearDown() override {
    // The window goes first, so that it no longer uses the device record or the log folder when
    // they are removed.
    window_.reset();
    wintest::RemovePlanted(DeviceFolder);
    std::error_code ignored;
    // The path is still empty when SetUp skipped the test. The error code keeps a failed removal
    // from throwing.
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  // The order matters: the pipe has to be ready before its path is recorded as the device path,
  // and the record has to exist before the window looks for a printer.
  void StartFor(const wintest::PipePrinter& printer) {
    ASSERT_TRUE(printer.Ready());
    const std::u16string pipe = printer.Path();
    ASSERT_TRUE(wintest::Plant({std::wstring(DeviceFolder) + L"\\TAVRIN-WINDOW",
                                std::wstring(pipe.begin(), pipe.end()), true, 3}));
    WindowSettings settings;
    settings.Link.VendorIdText = u"1209";
    settings.Link.ProductIdText = u"7A05";
    settings.Link.Timeouts = ChannelTimeouts{2000ms, 2000ms};
    settings.LogPath = folder_ / "TavrinLog.txt";
    settings.StartFolder = DefaultStartFolder();
    StartWindow(std::move(settings));
  }

  // The frame the start-up window's first run sends.
  static wintest::Bytes FirstFrame() {
    // Received() is compared with this byte for byte, so the serial and the time text must be
    // those the window itself uses on its first run; the time is StartTime written out.
    const ConfigurationFrameResult built = BuildConfigurationFrame(
        StartupForm(StartTime, u"D:\\"), u"E823050001", u"2023-05-30 14:05:09");
    EXPECT_EQ(built.Message, nullptr);
    const auto bytes = built.Frame.view();
    return {bytes.begin(), bytes.end()};
  }

  fs::path folder_;
};

TEST_F(WindowsRunTest, ButtonOneConfiguresTheRecordedPrinter) {
  const wintest::Bytes expected = FirstFrame();
  // The printer answers once it has taken as many bytes as the expected frame has. The 1 in the
  // reply means accepted; the refusal test differs in sending 0.
  wintest::PipePrinter printer({{}, expected.size(), wintest::Reply(1, 0x21)});
  StartFor(printer);

  QTest::mouseClick(Button(id::Produce), Qt::LeftButton);

  EXPECT_EQ(printer.Received(), expected);
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_TRUE(seam_.Messages[0].startsWith(QString::fromUtf8("第1次配置成功!")))
      << seam_.Messages[0].toStdString();
  EXPECT_EQ(Edit(id::Serial)->text(), "E823050001");
  // The serial field shows E823050001 after a success and after a refusal alike; this flag is what
  // tells the two outcomes apart.
  EXPECT_FALSE(window_->SerialEdited());
  EXPECT_EQ(ReadFile(folder_ / "TavrinLog.txt"),
            "[2023-05-30 14:05:09](0001) pt=K20,sn=E823050001,sl=0x1,dl=Chinese,cpt=1,cct=1\r\n");
}

TEST_F(WindowsRunTest, APrinterThatRefusesLeavesTheSerialToBeSentAgain) {
  const wintest::Bytes expected = FirstFrame();
  wintest::PipePrinter printer({{}, expected.size(), wintest::Reply(0, 0x21)});
  StartFor(printer);

  QTest::mouseClick(Button(id::Produce), Qt::LeftButton);

  EXPECT_EQ(printer.Received(), expected);
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], QString::fromStdU16String(production_messages::Refused));
  EXPECT_EQ(Edit(id::Serial)->text(), "E823050001");
  EXPECT_TRUE(window_->SerialEdited());
  // SetUp made the folder empty, so the file's absence shows that a refused run logs nothing.
  EXPECT_FALSE(fs::exists(folder_ / "TavrinLog.txt"));
}

// A printer that takes the frame and never answers: while the run waits for the reply's
// bound, the window shows the busy cursor and its caption clock keeps going.
TEST_F(WindowsRunTest, WhileASilentPrinterIsWaitedOnTheCursorIsBusyAndTheClockRuns) {
  const wintest::Bytes expected = FirstFrame();
  wintest::PipePrinter printer({{}, expected.size(), {}});
  StartFor(printer);
  // The clock starts at 14:05:09, so the window can show this caption only if it updates after the
  // probe has moved the clock.
  const QString later = QString::fromUtf8("2023年05月30日 16:00:00");
  // Stays empty if the probe never fires during the wait, and an empty optional doesn't equal
  // Qt::WaitCursor, so that case fails too.
  std::optional<Qt::CursorShape> cursorWhileWaiting;
  bool captionMovedWhileWaiting = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!seam_.Messages.empty()) return;  // the run has ended
    // The first tick reads the cursor and moves the clock; the later ones just watch the caption.
    // ArrowCursor stands for no override cursor at all.
    if (!cursorWhileWaiting) {
      const QCursor* cursor = QGuiApplication::overrideCursor();
      cursorWhileWaiting = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
      clock_.Set({2023, 5, 30, 16, 0, 0});
    }
    if (window_->windowTitle() == later) captionMovedWhileWaiting = true;
  });
  // The click returns only when the run has ended, so the wait has to be observed from a timer.
  // That works only while the run keeps events flowing; 50 ms against a bound of 2000 ms leaves
  // room for some 40 ticks.
  probe.start(50);
  QTest::mouseClick(Button(id::Produce), Qt::LeftButton);
  probe.stop();

  EXPECT_EQ(cursorWhileWaiting, Qt::WaitCursor);
  EXPECT_TRUE(captionMovedWhileWaiting);
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], QString::fromStdU16String(production_messages::ReplyFailed));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(printer.Received(), expected);
}

TEST_F(WindowsRunTest, ButtonFourSendsTheFolderJobsThenSyncs) {
  const fs::path jobs = folder_ / "jobs";
  ASSERT_TRUE(fs::create_directories(jobs));
  wintest::Bytes content(3000);
  for (std::size_t i = 0; i < content.size(); ++i) {
    // The cast wraps at 256: byte 0 is 5, byte 20 is 265 - 256 = 9. As 13 is odd, all 256 byte
    // values occur, zeros and line ends among them, which is why the file is written in binary
    // mode.
    content[i] = static_cast<std::uint8_t>(i * 13 + 5);
  }
  std::ofstream(jobs / "label.xjob", std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()),
             static_cast<std::streamsize>(content.size()));
  std::ofstream(jobs / "notes.txt") << "another type: passed over";

  // The expected file frame is put together by hand from the head, the unchanged content and the
  // end mark, and the printer must receive all of it as one frame.
  const FrameResult head =
      BuildFileFrameHead(u"/data/jobs/label.xjob", static_cast<std::uint32_t>(content.size()));
  ASSERT_EQ(head.Status, FrameStatus::Ok);
  wintest::Bytes fileFrame(head.Frame.view().begin(), head.Frame.view().end());
  fileFrame.insert(fileFrame.end(), content.begin(), content.end());
  fileFrame.insert(fileFrame.end(), FrameEnd.begin(), FrameEnd.end());
  const AclFrame sync = BuildFileSyncFrame();
  // Two exchanges are scripted: the whole file frame is answered first, then the sync frame with a
  // reply of its own.
  wintest::PipePrinter printer(
      {{}, fileFrame.size(), wintest::Reply(1, 0x41), 0ms, {{sync.Size, wintest::Reply(1, 0x43)}}});
  StartFor(printer);

  // The answer has to be queued before the click on Browse, which takes it in place of a real
  // picker.
  seam_.FolderAnswers.push_back(QString::fromStdWString(jobs.wstring()));
  QTest::mouseClick(Button(id::Browse), Qt::LeftButton);
  ASSERT_EQ(Edit(id::LocalFolder)->text().toStdWString(), jobs.wstring());
  QTest::mouseClick(Button(id::Import), Qt::LeftButton);
  // The import goes on after the click has returned. This handles events until it ends, for 30
  // seconds at most; the checks below need the finished state.
  QTRY_VERIFY_WITH_TIMEOUT(!window_->ImportRunning(), 30000);

  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], QString::fromUtf8("数据导入成功，文件总数 ： 1"));
  EXPECT_EQ(Get<QLabel>(id::Count)->text(), "1");
  EXPECT_EQ(Get<QProgressBar>(id::Progress)->value(), 100);
  const std::vector<wintest::Bytes> frames = printer.Frames();
  // Two frames also show that notes.txt was not sent, and their order that the sync follows the
  // file.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], fileFrame);
  EXPECT_EQ(frames[1], wintest::Bytes(sync.view().begin(), sync.view().end()));
}

// An option after the colon, as in windows:fontengine=freetype, is not part of the platform's
// name, so this holds under Wine as well.
TEST(WindowsPlatform, IsTheOneTheWindowRunsOn) {
  EXPECT_EQ(QGuiApplication::platformName(), "windows");
}

}  // namespace
}  // namespace tavrin::ui::testing
