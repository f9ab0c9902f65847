// The system's requests to end the program (SIGTERM, SIGINT, SIGHUP, the session's end) are
// a close of its window: a run in progress finishes and has its log line and its record
// before the program exits 0. The real programs against the simulator's printers, and the
// window's side of it in this process.

#include "ui/app/system_close.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "records/records.h"
#include "support/read_file.h"
#include "support/simulator.h"
#include "window_fixture.h"

namespace tavrin::ui::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrin::testing::PrinterState;
using tavrin::testing::ReadFile;
using tavrin::testing::SimulatorProcess;
using tavrin::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A program of the project in the background in `folder`, its two streams into files there.
class Started {
 public:
  Started(const std::string& program, std::vector<std::string> args, const fs::path& folder)
      : err_(folder / ".stderr") {
    const fs::path out = folder / ".stdout";
    std::string path = program;
    std::vector<char*> argv{path.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(folder.c_str()) != 0) {
        ::_exit(127);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Started() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  void Signal(int number) const { ASSERT_EQ(::kill(pid_, number), 0); }
  // The exit code; -1 when it ended by a signal, or had not ended within `bound`.
  int Wait(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(20ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Err() const { return ReadFile(err_); }

 private:
  fs::path err_;
  pid_t pid_ = -1;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The serial in each text frame a printer received: what it stores.
std::vector<std::string> StoredSerials(const PrinterState& printer) {
  std::vector<std::string> serials;
  for (const auto& frame : printer.TextFrames()) {
    const std::string text(frame.begin(), frame.end());
    const std::size_t at = text.find("serial number=");
    serials.push_back(at == std::string::npos ? "" : text.substr(at + 14, 10));
  }
  return serials;
}

// Each run of the records file in `folder` as "outcome serial".
std::vector<std::string> RecordedRuns(const fs::path& folder) {
  std::string error;
  const auto records = records::OpenRecords((folder / "TavrinRecords.db").string(), error);
  EXPECT_NE(records, nullptr) << error;
  std::vector<std::string> rows;
  if (records == nullptr) return rows;
  EXPECT_TRUE(records->ForEachRecord({}, [&](const records::RecordRow& row) {
    if (row.Kind == records::RecordRow::Type::Run)
      rows.push_back(row.Run.Outcome + " " + row.Run.Serial);
    return true;
  })) << records->LastError();
  return rows;
}

// What a printer stored is in the log and the records, once each.
void ExpectLoggedAndRecorded(const PrinterState& printer, const fs::path& folder) {
  const std::vector<std::string> stored = StoredSerials(printer);
  ASSERT_EQ(stored.size(), 1u);
  const std::string log = ReadFile(folder / "TavrinLog.txt");
  EXPECT_THAT(log, HasSubstr("sn=" + stored[0] + ","));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  EXPECT_THAT(RecordedRuns(folder), ElementsAre("success " + stored[0]));
}

struct CloseSignal {
  const char* Name;
  int Number;
};

void PrintTo(const CloseSignal& row, std::ostream* out) { *out << row.Name; }

class LineWindowProgram : public ::testing::TestWithParam<CloseSignal> {};

TEST_P(LineWindowProgram, ClosesAfterTheRunInProgressWithItsLogLineAndRecord) {
  TempDir folder;
  std::ofstream(folder.path() / "line.toml", std::ios::binary)
      << "serial = \"E823050001\"\n[slots]\n1 = \"1-1\"\n";
  const auto simulator = SimulatorProcess::WithControl();
  // The printer answers late, so that the request comes while its run waits for the reply.
  simulator->Plug(
      "a", {"--serial", "PRN-A", "--usb-port", "1-1", "--late-frame", "1", "--late-ms", "1500"});
  const PrinterState printer(simulator->stateDir() / "a");
  Started window(TAVRIN_WINDOW_PATH,
                 {"--line", "line.toml", "--device-root", simulator->deviceRoot().string(),
                  "--records", "TavrinRecords.db"},
                 folder.path());
  ASSERT_TRUE(WaitFor([&] { return printer.TextFrames().size() == 1; }, 20s)) << window.Err();

  window.Signal(GetParam().Number);
  ASSERT_EQ(window.Wait(60s), 0) << window.Err();
  ExpectLoggedAndRecorded(printer, folder.path());
}

INSTANTIATE_TEST_SUITE_P(Signals, LineWindowProgram,
                         ::testing::Values(CloseSignal{"Sigterm", SIGTERM},
                                           CloseSignal{"Sigint", SIGINT},
                                           CloseSignal{"Sighup", SIGHUP}),
                         [](const auto& row) { return std::string(row.param.Name); });

// tavrin --line without FILE, asking for its profile: a request to end is a cancel of the
// dialog, and the program ends as on a cancel, opening no window. One that comes before the
// dialog is shown reaches it at its first turn.
TEST_P(LineWindowProgram, EndsWhileTheProfileIsAskedForAsOnACancel) {
  TempDir folder;
  Started window(TAVRIN_WINDOW_PATH, {"--line", "--records", "none"}, folder.path());
  std::this_thread::sleep_for(1s);
  window.Signal(GetParam().Number);
  ASSERT_EQ(window.Wait(20s), 2) << window.Err();
  EXPECT_THAT(window.Err(), HasSubstr("tavrin: no line profile was chosen"));
}

// The main window, button 1 pressed at its start (tavrin_pressing): the run finishes, its
// summary goes to standard error instead of a box nobody would dismiss, and the program ends.
TEST(MainWindowProgram, SigtermDuringARunClosesAfterItWithItsLogLineAndRecord) {
  TempDir folder;
  SimulatorProcess simulator({"--late-frame", "1", "--late-ms", "1500"});
  const PrinterState printer(simulator.stateDir());
  Started window(
      TAVRIN_PRESSING_PATH,
      {"--device-root", simulator.deviceRoot().string(), "--records", "TavrinRecords.db"},
      folder.path());
  ASSERT_TRUE(WaitFor([&] { return printer.TextFrames().size() == 1; }, 20s)) << window.Err();

  window.Signal(SIGTERM);
  ASSERT_EQ(window.Wait(60s), 0) << window.Err();
  ExpectLoggedAndRecorded(printer, folder.path());
  EXPECT_THAT(window.Err(), HasSubstr("tavrin: 第1次配置成功!"));
}

// The window's side, in this process: requests reach the window given, and only it.
class SystemClosesTest : public ::testing::Test {
 protected:
  QWidget widget_;
  int closes_ = 0;
  bool busy_ = false;
  ClosingWindow Window() {
    return {&widget_, [this] { ++closes_; }, [this] { return busy_; }};
  }
};

TEST_F(SystemClosesTest, EachSignalIsACloseOfTheWindow) {
  SystemCloses closes;
  closes.Reach(Window());
  int expected = 0;
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    ASSERT_EQ(::raise(number), 0);
    ++expected;
    QTRY_COMPARE_WITH_TIMEOUT(closes_, expected, 5000);
  }
}

TEST_F(SystemClosesTest, ARequestBeforeTheWindowReachesItAtTheNextTurn) {
  SystemCloses closes;
  ASSERT_EQ(::raise(SIGTERM), 0);
  // Served before there is a window: kept.
  QTest::qWait(100);
  closes.Reach(Window());
  EXPECT_EQ(closes_, 0);
  QTRY_COMPARE_WITH_TIMEOUT(closes_, 1, 5000);
}

TEST_F(SystemClosesTest, TheSignalsAreTheSystemsAgainOnceItIsGone) {
  struct sigaction before {};
  ::sigaction(SIGTERM, nullptr, &before);
  {
    SystemCloses closes;
    struct sigaction during {};
    ::sigaction(SIGTERM, nullptr, &during);
    EXPECT_NE(during.sa_handler, before.sa_handler);
  }
  struct sigaction after {};
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(SystemClosesTest, TheSessionsEndIsHeldOffOnlyByRunsInProgress) {
  SystemCloses closes;
  closes.Reach(Window());
  EXPECT_FALSE(closes.SessionEnding());
  EXPECT_EQ(closes_, 1);
  busy_ = true;
  EXPECT_TRUE(closes.SessionEnding());
  EXPECT_EQ(closes_, 2);
}

TEST_F(SystemClosesTest, AWindowGoneIsNotReached) {
  SystemCloses closes;
  {
    QWidget gone;
    closes.Reach({&gone, [this] { ++closes_; }, [] { return true; }});
  }
  EXPECT_FALSE(closes.SessionEnding());
  closes.CloseRequested();
  EXPECT_EQ(closes_, 0);
}

class MainWindowClose : public WindowTest {
 protected:
  void StartOn(const SimulatorProcess& simulator) {
    WindowSettings settings;
    settings.Link = simulator.LinkSettings();
    settings.LogPath = logDir_.path() / "TavrinLog.txt";
    settings.StartFolder = u"/tmp";
    StartWindow(std::move(settings));
  }
  TempDir logDir_;
};

TEST_F(MainWindowClose, WithoutARunTheWindowEndsAtOnce) {
  StartWindow();
  window_->CloseForSystem();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->result(), QDialog::Rejected);
}

TEST_F(MainWindowClose, DuringARunTheWindowEndsAfterItWithoutWaitingForItsSummary) {
  SimulatorProcess simulator({"--late-frame", "1", "--late-ms", "800"});
  StartOn(simulator);
  QObject scope;  // the timer goes with the test
  bool visibleAfterRequest = false;
  QTimer::singleShot(200, &scope, [&] {
    window_->CloseForSystem();
    visibleAfterRequest = window_->isVisible();
  });
  QTest::mouseClick(Button(id::Produce), Qt::LeftButton);  // returns after the run
  EXPECT_TRUE(visibleAfterRequest) << "the run held the window";
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->result(), QDialog::Rejected);
  EXPECT_TRUE(seam_.Messages.empty()) << "the summary went to standard error";
  EXPECT_THAT(ReadFile(logDir_.path() / "TavrinLog.txt"), HasSubstr("sn=E823050001,"));
  EXPECT_EQ(simulator.TextFrames().size(), 1u);
}

TEST_F(MainWindowClose, AQuestionAskedWhileClosingIsAnsweredNo) {
  StartWindow();
  // Nobody is left to answer once the system closes the window: No, the default.
  window_->CloseForSystem();
  EXPECT_FALSE(window_->AskYesNo(ProductionQuestion::ReusedSerial, u"确定再次使用吗？"));
  EXPECT_TRUE(seam_.Questions.empty());
}

}  // namespace
}  // namespace tavrin::ui::testing
