// Runs through the window against the printer simulator on a pseudo-terminal: production
// runs, a failed run's restore, a data import with its count and bar, closing after a run.

#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "support/read_file.h"
#include "support/simulator.h"
#include "ui/shared/dialog_seam.h"
#include "ui/shared/window_language.h"
#include "window_fixture.h"

namespace tavrin::ui::testing {
namespace {

using tavrin::testing::SimulatorProcess;
using tavrin::testing::TempDir;

std::string SerialLineOf(const std::vector<std::uint8_t>& frame) {
  const std::string text(frame.begin(), frame.end());
  const std::string key = "serial number=";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const std::size_t end = text.find("\r\n", at);
  return text.substr(at + key.size(), end - at - key.size());
}

class DeviceWindowTest : public WindowTest {
 protected:
  void StartOn(const SimulatorProcess& simulator, std::string recordsLocation = "none") {
    WindowSettings settings;
    settings.RecordsLocation = std::move(recordsLocation);
    settings.Station = "line-1";
    settings.Link = simulator.LinkSettings();
    settings.LogPath = logDir_.path() / "TavrinLog.txt";
    settings.StartFolder = u"/tmp";
    StartWindow(std::move(settings));
  }

  void Press(int button) { QTest::mouseClick(Button(button), Qt::LeftButton); }

  TempDir logDir_;
};

TEST_F(DeviceWindowTest, TwoRunsSendConsecutiveSerialsAndCountThemselves) {
  SimulatorProcess simulator;
  StartOn(simulator);
  Press(id::Produce);
  clock_.Set({2023, 5, 30, 14, 6, 0});
  Press(id::Produce);

  ASSERT_EQ(seam_.Messages.size(), 2u);
  EXPECT_TRUE(seam_.Messages[0].startsWith(QString::fromUtf8("第1次配置成功!")))
      << seam_.Messages[0].toStdString();
  EXPECT_TRUE(seam_.Messages[1].startsWith(QString::fromUtf8("第2次配置成功!")))
      << seam_.Messages[1].toStdString();
  EXPECT_TRUE(seam_.Messages[0].contains("E823050001"));
  EXPECT_TRUE(seam_.Messages[1].contains("E823050002"));

  const auto frames = simulator.TextFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(SerialLineOf(frames[0]), "E823050001");
  EXPECT_EQ(SerialLineOf(frames[1]), "E823050002");
  EXPECT_EQ(Edit(id::Serial)->text(), "E823050002");
  EXPECT_EQ(Edit(id::DeviceTime)->text(), "2023-05-30 14:06:00");
  EXPECT_FALSE(window_->SerialEdited());
  EXPECT_EQ(window_->Counter().Current(), 3);

  std::ifstream log(logDir_.path() / "TavrinLog.txt");
  std::string first, second;
  std::getline(log, first);
  std::getline(log, second);
  EXPECT_NE(first.find("(0001)"), std::string::npos) << first;
  EXPECT_NE(second.find("sn=E823050002"), std::string::npos) << second;
}

// A restart in the same month begins again at ...0001, which the first printer has: the
// window asks, and after No offers the next serial not yet given.
TEST_F(DeviceWindowTest, AfterARestartTheWindowAsksBeforeGivingASerialAgain) {
  const std::string records = (logDir_.path() / "TavrinRecords.db").string();
  SimulatorProcess first({"--serial", "PRN-A"});
  StartOn(first, records);
  Press(id::Produce);
  ASSERT_EQ(seam_.Messages.size(), 1u);
  window_.reset();

  SimulatorProcess second({"--serial", "PRN-B"});
  StartOn(second, records);
  seam_.YesNoAnswers = {false};
  Press(id::Produce);
  ASSERT_EQ(seam_.Questions.size(), 1u);
  EXPECT_EQ(
      seam_.Questions[0],
      QString::fromUtf8("序列号E823050001已于2023-05-30 14:05:09在line-1配置过，确定再次使用吗？"));
  EXPECT_EQ(seam_.Messages.size(), 1u) << "no message beside the question";
  EXPECT_TRUE(second.TextFrames().empty());
  EXPECT_EQ(Edit(id::Serial)->text(), "E823050002");
  EXPECT_TRUE(window_->SerialEdited());

  Press(id::Produce);
  EXPECT_EQ(seam_.Questions.size(), 1u);
  const auto frames = second.TextFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(SerialLineOf(frames[0]), "E823050002");
}

TEST_F(DeviceWindowTest, ModelChangeAfterARunMakesTheNextRunSendTheShownSerial) {
  SimulatorProcess simulator;
  StartOn(simulator);
  Press(id::Produce);  // sends E823050001 and leaves SerialEdited clear
  ASSERT_FALSE(window_->SerialEdited());
  // The recomposed serial is the text already shown; the write still counts as a change.
  ChooseEntry(id::Model, 2);
  EXPECT_EQ(Edit(id::Serial)->text(), "E823050001");
  EXPECT_TRUE(window_->SerialEdited());
  Press(id::Produce);
  const auto frames = simulator.TextFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(SerialLineOf(frames[1]), "E823050001");
}

TEST_F(DeviceWindowTest, RefusedRunRestoresTheSerialShownBeforeThePress) {
  SimulatorProcess simulator({"--refuse-frame", "2"});
  StartOn(simulator);
  Press(id::Produce);
  ASSERT_EQ(seam_.Messages.size(), 1u);
  clock_.Set({2023, 5, 30, 15, 0, 0});
  Press(id::Produce);  // advances to ...0002, the printer refuses, the field goes back

  ASSERT_EQ(seam_.Messages.size(), 2u);
  EXPECT_EQ(seam_.Messages[1], QString::fromUtf8("设备命令执行失败"));
  EXPECT_EQ(Edit(id::Serial)->text(), "E823050001");
  EXPECT_EQ(Edit(id::DeviceTime)->text(), "2023-05-30 15:00:00");
  EXPECT_EQ(window_->Counter().Current(), 2);
  const auto frames = simulator.TextFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(SerialLineOf(frames[1]), "E823050002");
}

TEST_F(DeviceWindowTest, UnpluggedPrinterRestoresTheSerialAndKeepsTheCount) {
  SimulatorProcess simulator;
  StartOn(simulator);
  Press(id::Produce);
  simulator.Stop();
  Press(id::Produce);
  ASSERT_EQ(seam_.Messages.size(), 2u);
  EXPECT_EQ(seam_.Messages[1], QString::fromUtf8("设备未连接，或PID/VID不正确"));
  EXPECT_EQ(Edit(id::Serial)->text(), "E823050001");
  EXPECT_EQ(window_->Counter().Current(), 2);
  // As at the press: the next run advances the restored serial again.
  EXPECT_FALSE(window_->SerialEdited());
}

// A log with a folder in its place and records in a folder that does not exist: the
// printer is configured (the operator says Yes to the unchecked serial), and each warning
// names where its file is, on a second line that the English window shows in English too.
TEST_F(DeviceWindowTest, TheLogAndRecordsWarningsNameTheirFiles) {
  const std::filesystem::path log = logDir_.path() / "TavrinLog.txt";
  std::filesystem::create_directory(log);
  const std::string records = (logDir_.path() / "missing" / "TavrinRecords.db").string();
  for (const WindowLanguage language : {WindowLanguage::Chinese, WindowLanguage::English}) {
    QStringList problems;
    const auto translators = InstallTranslations(language, problems);
    ASSERT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    SimulatorProcess simulator;
    StartOn(simulator, records);
    seam_.Messages.clear();
    seam_.YesNoAnswers = {true};
    Press(id::Produce);
    ASSERT_EQ(simulator.TextFrames().size(), 1u);
    ASSERT_EQ(seam_.Messages.size(), 3u);  // the summary, then the two warnings
    const QString logPath = QString::fromStdString(log.string());
    const QString recordsPath = QString::fromStdString(records);
    if (language == WindowLanguage::Chinese) {
      EXPECT_EQ(seam_.Messages[1],
                QString::fromUtf8("生产日志写入失败，请检查TavrinLog.txt\n日志文件：") + logPath);
      // Where the records are, then why they refused.
      EXPECT_TRUE(seam_.Messages[2].startsWith(
          QString::fromUtf8("生产记录写入失败，请检查生产记录数据库\n生产记录数据库：") +
          recordsPath + QStringLiteral(": ")))
          << seam_.Messages[2].toStdString();
    } else {
      EXPECT_EQ(
          seam_.Messages[1],
          "The production log could not be written; check TavrinLog.txt\nLog file: " + logPath);
      EXPECT_TRUE(seam_.Messages[2].startsWith(
          "Writing the production record failed; check the production records "
          "database\nProduction records database: " +
          recordsPath + QStringLiteral(": ")))
          << seam_.Messages[2].toStdString();
    }
    window_.reset();
  }
}

class ImportWindowTest : public DeviceWindowTest {
 protected:
  void WriteFile(const std::string& name, std::size_t size) {
    std::ofstream out(folder_.path() / name, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>('a' + i % 26));
  }
  void ChooseFolder() {
    seam_.FolderAnswers.push_back(QString::fromStdString(folder_.path().string()));
    Press(id::Browse);
  }
  void ImportAndWait() {
    Press(id::Import);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->ImportRunning(), 30000);
  }
  // One small job, pressed into an import on `simulator`, which answers it late.
  void StartSlowImport(const SimulatorProcess& simulator) {
    StartOn(simulator);
    WriteFile("slow.xjob", 10);
    ChooseFolder();
    Press(id::Import);
  }

  TempDir folder_;
};

TEST_F(ImportWindowTest, SendsEveryJobWithCountAndBarWhileTheWindowTakesNoInput) {
  SimulatorProcess simulator;
  StartOn(simulator);
  WriteFile("a.xjob", 10);
  WriteFile("b.xjob", 131072);
  WriteFile("c.xjob", 1);
  WriteFile("logo.png", 5);  // another type: passed over
  ChooseFolder();

  bool inputBlockedAtMessage = false;
  QString countAtMessage;
  seam_.OnMessage = [&](const QString&) {
    inputBlockedAtMessage = !Button(id::Produce)->isEnabled() && !Button(id::Import)->isEnabled();
    countAtMessage = Get<QLabel>(id::Count)->text();
  };
  ImportAndWait();

  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], QString::fromUtf8("数据导入成功，文件总数 ： 3"));
  EXPECT_TRUE(inputBlockedAtMessage);
  EXPECT_EQ(countAtMessage, "3");  // the last count arrives before the message
  EXPECT_EQ(Get<QLabel>(id::Count)->text(), "3");
  EXPECT_EQ(Get<QProgressBar>(id::Progress)->value(), 100);
  EXPECT_TRUE(Button(id::Import)->isEnabled());
  EXPECT_EQ(std::filesystem::file_size(simulator.DeviceFile("/data/jobs/b.xjob")), 131072u);
  EXPECT_TRUE(std::filesystem::exists(simulator.DeviceFile("/data/jobs/a.xjob")));
  EXPECT_FALSE(std::filesystem::exists(simulator.DeviceFile("/data/jobs/logo.png")));
}

TEST_F(ImportWindowTest, RefusedFileStopsTheImportWithTheCountSoFar) {
  SimulatorProcess simulator({"--refuse-frame", "2"});
  StartOn(simulator);
  WriteFile("only.xjob", 100);
  WriteFile("second.xjob", 100);
  WriteFile("third.xjob", 100);
  ChooseFolder();
  ImportAndWait();
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], QString::fromUtf8("数据导入出错，已完成个数 ： 1"));
  EXPECT_EQ(Get<QLabel>(id::Count)->text(), "1");
}

// The English window changes what the operator reads and nothing else: the same run sends
// the same frame, logs the same line and imports the same file as the Chinese window.
TEST_F(ImportWindowTest, TheEnglishWindowSendsAndLogsExactlyWhatTheChineseOneDoes) {
  WriteFile("a.xjob", 1000);
  struct Outcome {
    std::vector<std::vector<std::uint8_t>> Frames;
    std::string Log;
    std::string Imported;
    std::vector<QString> Messages;
  };
  const auto runBoth = [this](WindowLanguage language) {
    QStringList problems;
    const auto translators = InstallTranslations(language, problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    const SimulatorProcess simulator;
    const TempDir logs;
    WindowSettings settings;
    settings.Link = simulator.LinkSettings();
    settings.LogPath = logs.path() / "TavrinLog.txt";
    settings.StartFolder = u"/tmp";
    seam_.Messages.clear();
    StartWindow(std::move(settings));
    Check(1019)->setChecked(true);  // the long block and log line, with the splice rows
    Press(id::Produce);
    ChooseFolder();
    ImportAndWait();
    Outcome outcome{
        simulator.TextFrames(), tavrin::testing::ReadFile(logs.path() / "TavrinLog.txt"),
        tavrin::testing::ReadFile(simulator.DeviceFile("/data/jobs/a.xjob")), seam_.Messages};
    window_.reset();
    return outcome;
  };
  const Outcome chinese = runBoth(WindowLanguage::Chinese);
  const Outcome english = runBoth(WindowLanguage::English);

  ASSERT_EQ(chinese.Frames.size(), 2u);  // the configuration and the file sync
  EXPECT_EQ(english.Frames, chinese.Frames);
  EXPECT_FALSE(chinese.Log.empty());
  EXPECT_EQ(english.Log, chinese.Log);
  EXPECT_EQ(english.Imported.size(), 1000u);
  EXPECT_EQ(english.Imported, chinese.Imported);

  ASSERT_EQ(chinese.Messages.size(), 2u);
  EXPECT_TRUE(chinese.Messages[0].startsWith(QString::fromUtf8("第1次配置成功!")));
  ASSERT_EQ(english.Messages.size(), 2u);
  EXPECT_TRUE(english.Messages[0].startsWith("Configuration 1 succeeded!\n\nModel = K20\n"))
      << english.Messages[0].toStdString();
  EXPECT_TRUE(english.Messages[0].contains("\nFixed speed: vertical splice = "));
  EXPECT_EQ(english.Messages[1], "Data import succeeded; files in total: 1");
}

TEST_F(ImportWindowTest, CaptionClockKeepsRunningDuringAnImport) {
  // The printer answers the file late, so the transfer is still waiting when the clock ticks.
  SimulatorProcess simulator({"--late-frame", "1", "--late-ms", "1500"});
  StartSlowImport(simulator);
  clock_.Set({2023, 5, 30, 16, 0, 0});
  QTRY_COMPARE_WITH_TIMEOUT(window_->windowTitle(), QString::fromUtf8("2023年05月30日 16:00:00"),
                            1400);
  EXPECT_TRUE(window_->ImportRunning());
  window_->close();  // refused while the transfer holds the printer
  EXPECT_TRUE(window_->isVisible());
  QTRY_VERIFY_WITH_TIMEOUT(!window_->ImportRunning(), 30000);
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], QString::fromUtf8("数据导入成功，文件总数 ： 1"));
}

// Should the window go while a transfer runs (the application quitting), it goes only
// after the transfer, whose closing message is still shown.
TEST_F(ImportWindowTest, AWindowDestroyedDuringAnImportWaitsForItsEnd) {
  SimulatorProcess simulator({"--late-frame", "1", "--late-ms", "800"});
  StartSlowImport(simulator);
  ASSERT_TRUE(window_->ImportRunning());
  window_.reset();
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], QString::fromUtf8("数据导入成功，文件总数 ： 1"));
  EXPECT_EQ(std::filesystem::file_size(simulator.DeviceFile("/data/jobs/slow.xjob")), 10u);
}

// A printer that takes the frame and never answers keeps a run waiting up to the reply's
// bound: meanwhile the window shows the busy cursor, keeps its caption clock going and
// takes no input, while its controls look as they always do; the message that ends the
// run comes with the plain cursor.
TEST_F(DeviceWindowTest, WhileASilentPrinterIsWaitedOnTheCursorIsBusyAndTheClockRuns) {
  SimulatorProcess simulator({"--silent-frame", "1"});
  StartOn(simulator);
  const QString later = QString::fromUtf8("2023年05月30日 16:00:00");
  bool frameArrived = false;
  std::optional<Qt::CursorShape> cursorWhileWaiting;
  bool inputTakenWhileWaiting = true;
  bool greyedWhileWaiting = true;
  bool captionMovedWhileWaiting = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!seam_.Messages.empty()) return;  // the run has ended
    if (!frameArrived && simulator.FrameLog().size() == 1) {
      frameArrived = true;
      if (const QCursor* cursor = QGuiApplication::overrideCursor()) {
        cursorWhileWaiting = cursor->shape();
      }
      greyedWhileWaiting = !Button(id::Produce)->isEnabled();
      // A click on "浏览文件夹" would open the folder picker.
      QTest::mouseClick(Button(id::Browse), Qt::LeftButton);
      QTest::keyClicks(Edit(id::Serial), QStringLiteral("X"));
      // Text from an input method (a Chinese one commits its words so) or dropped on the
      // field would reach the form the run is using.
      QInputMethodEvent composed;
      composed.setCommitString(QStringLiteral("Y"));
      QCoreApplication::sendEvent(Edit(id::Serial), &composed);
      QMimeData dragged;
      dragged.setText(QStringLiteral("Z"));
      const QPoint middle = Edit(id::Serial)->rect().center();
      QDragEnterEvent enter(middle, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(Edit(id::Serial), &enter);
      QDropEvent drop(QPointF(middle), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(Edit(id::Serial), &drop);
      const QString serial = Edit(id::Serial)->text();
      inputTakenWhileWaiting = !seam_.PickerTitles.empty() || serial.contains(QLatin1Char('X')) ||
                               serial.contains(QLatin1Char('Y')) ||
                               serial.contains(QLatin1Char('Z'));
      clock_.Set({2023, 5, 30, 16, 0, 0});
    }
    if (frameArrived && window_->windowTitle() == later) captionMovedWhileWaiting = true;
  });
  probe.start(20);
  bool plainCursorAtMessage = false;
  seam_.OnMessage = [&](const QString&) {
    plainCursorAtMessage = QGuiApplication::overrideCursor() == nullptr;
  };
  Press(id::Produce);
  probe.stop();

  ASSERT_TRUE(frameArrived);
  EXPECT_EQ(cursorWhileWaiting, Qt::WaitCursor);
  EXPECT_FALSE(inputTakenWhileWaiting);
  EXPECT_FALSE(greyedWhileWaiting);
  EXPECT_TRUE(captionMovedWhileWaiting);
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_EQ(seam_.Messages[0], QString::fromUtf8("设备命令返回失败"));
  EXPECT_TRUE(plainCursorAtMessage);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Button(id::Produce)->isEnabled());
}

// Enter as a keyboard sends it while held down: the press, then pairs of repeated release
// and press, each marked as a repeat, then the release. `target` says where each goes.
void HoldEnter(const std::function<QWidget*()>& target, int repeats) {
  const QString text = QStringLiteral("\r");
  QTest::simulateEvent(target(), true, Qt::Key_Return, Qt::NoModifier, text, false);
  for (int i = 0; i < repeats; ++i) {
    QTest::simulateEvent(target(), false, Qt::Key_Return, Qt::NoModifier, text, true);
    QTest::simulateEvent(target(), true, Qt::Key_Return, Qt::NoModifier, text, true);
  }
  QTest::simulateEvent(target(), false, Qt::Key_Return, Qt::NoModifier, text, false);
}

// A stuck key or a scanner that holds Enter must not configure printer after printer with
// fresh serials: one run per press, and the next deliberate press runs again.
TEST_F(DeviceWindowTest, AHeldEnterRunsOneProductionRun) {
  SimulatorProcess simulator;
  StartOn(simulator);
  Edit(id::Serial)->setFocus();
  const auto serialField = [this] { return static_cast<QWidget*>(Edit(id::Serial)); };
  HoldEnter(serialField, 20);
  ASSERT_EQ(simulator.TextFrames().size(), 1u);
  ASSERT_EQ(seam_.Messages.size(), 1u);
  EXPECT_TRUE(seam_.Messages[0].startsWith(QString::fromUtf8("第1次配置成功!")));

  HoldEnter(serialField, 0);
  const auto frames = simulator.TextFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(SerialLineOf(frames[1]), "E823050002");
  const std::string log = tavrin::testing::ReadFile(logDir_.path() / "TavrinLog.txt");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

// With the real boxes: the repeats of a held Enter reach the summary while it is on screen
// and close it, and the repeats after it start no second run.
TEST_F(DeviceWindowTest, AHeldEnterOnlyClosesTheSummaryOnScreen) {
  SimulatorProcess simulator;
  WindowSettings settings;
  settings.Link = simulator.LinkSettings();
  settings.LogPath = logDir_.path() / "TavrinLog.txt";
  settings.StartFolder = u"/tmp";
  NativeDialogSeam boxes;
  CTavrinDlg window(clock_, boxes, std::move(settings));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* serial = window.ControlAs<QLineEdit>(id::Serial);
  serial->setFocus();

  // The keyboard's target: the box while one is on screen, else the focused field.
  int boxesSeen = 0;
  QPointer<QWidget> lastBox;
  const auto target = [&]() -> QWidget* {
    if (QWidget* box = QApplication::activeModalWidget()) {
      if (box != lastBox) ++boxesSeen;
      lastBox = box;
      return box;
    }
    return serial;
  };
  // The repeats come from timers of their own, so that they also arrive while a box's own
  // loop runs; each schedules the next before it sends. Their context ends with the test,
  // and so does every repeat not yet sent.
  QObject repeats;
  bool holding = true;
  int sentAfterSummary = 0;
  std::function<void()> repeat = [&] {
    if (!holding) return;
    QTimer::singleShot(5, &repeats, repeat);
    if (boxesSeen > 0 && QApplication::activeModalWidget() == nullptr) ++sentAfterSummary;
    const QString text = QStringLiteral("\r");
    QTest::simulateEvent(target(), false, Qt::Key_Return, Qt::NoModifier, text, true);
    QTest::simulateEvent(target(), true, Qt::Key_Return, Qt::NoModifier, text, true);
  };
  QTimer::singleShot(5, &repeats, repeat);
  // Should a box stay open after the key was let go, it still goes, so the test cannot hang.
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    if (holding) return;
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  watchdog.start(1000);
  QTest::simulateEvent(serial, true, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), false);
  // However slow the build: held until the summary came and went, and then a while longer,
  // so that a second run the repeats could start would have begun.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return boxesSeen > 0 && QApplication::activeModalWidget() == nullptr; }, 60000))
      << "the summary was not shown and closed";
  EXPECT_TRUE(QTest::qWaitFor([&] { return sentAfterSummary >= 20; }, 60000));
  holding = false;
  QTest::simulateEvent(target(), false, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                       false);

  EXPECT_EQ(boxesSeen, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the summary was closed by a repeat";
  EXPECT_EQ(simulator.TextFrames().size(), 1u);
  EXPECT_EQ(window.Counter().Current(), 2);
}

TEST_F(DeviceWindowTest, EscapeRightAfterASuccessfulRunEndsTheWindow) {
  SimulatorProcess simulator;
  StartOn(simulator);
  Press(id::Produce);
  ASSERT_EQ(seam_.Messages.size(), 1u);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->result(), QDialog::Rejected);
}

}  // namespace
}  // namespace tavrin::ui::testing
