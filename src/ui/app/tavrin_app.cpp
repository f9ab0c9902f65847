#include "ui/app/tavrin_app.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "core/clock.h"
#include "ui/app/line_choice.h"
#include "ui/app/system_close.h"
#include "ui/app/system_start.h"
#include "ui/line_window/line_tiles.h"
#include "ui/line_window/line_window.h"
#include "ui/main_window/control_table.h"
#include "ui/main_window/tavrin_dlg.h"
#include "ui/shared/app_icon.h"
#include "ui/shared/dialog_font.h"
#include "ui/shared/dialog_seam.h"
#include "ui/shared/font_check.h"

namespace {

// The window's texts in the window's language, for the font check.
QStringList WindowTexts() {
  QStringList texts;
  for (const tavrin::ui::ControlRow& entry : tavrin::ui::Template102) {
    if (!entry.Text.empty()) {
      texts << QCoreApplication::translate("Window", std::string(entry.Text).c_str());
    }
  }
  return texts;
}

// The smoke run passes when the window was shown with every numbered control in place.
bool WindowComplete(const CTavrinDlg& window) {
  if (!window.isVisible() || window.windowTitle().isEmpty()) return false;
  for (const tavrin::ui::ControlRow& entry : tavrin::ui::Template102) {
    if (entry.Number != tavrin::ui::NoNumber && window.Control(entry.Number) == nullptr) {
      return false;
    }
  }
  return true;
}

// After a window's event loop: with --smoke-test, what its one turn found, as the exit status.
int SmokeEnd(bool smokeTest, bool passed) {
  if (!smokeTest) return 0;
  std::fprintf(stderr, "tavrin: smoke test %s\n", passed ? "passed" : "failed");
  return passed ? 0 : 1;
}

// The line station window until it closes; a smoke run closes it after one turn.
int RunLineWindow(const tavrin::ui::StartOptions& options, const tavrin::Clock& clock,
                  tavrin::ui::SystemCloses& closes) {
  tavrin::ui::LineWindowSettings settings;
  settings.Batch = *options.Line;
  settings.Link.DeviceRoot = options.DeviceRoot;
  settings.RecordsLocation = options.Records;
  settings.Station = options.Station;
  tavrin::ui::LineWindow window(std::move(settings), clock);
  window.show();
  // A signal or the session's end is a close: the runs in progress end first.
  closes.Reach(
      {&window, [&window] { window.close(); }, [&window] { return window.StationRunning(); }});
  bool smokePassed = false;
  if (options.SmokeTest) {
    QTimer::singleShot(0, &window, [&] {
      smokePassed = window.isVisible() && !window.windowTitle().isEmpty() &&
                    window.Tiles().Tiles().size() == options.Line->Slots.size();
      window.close();
    });
  }
  QApplication::exec();
  return SmokeEnd(options.SmokeTest, smokePassed);
}

// Closes the modal dialog open, as its cancel would.
void RejectOpenDialog() {
  if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
}

// --line without FILE: the profile chosen in the dialog into `options`. A cancel or a profile
// that cannot be used ends the program as a bad --line FILE does (2), with the reason on
// standard error and, for a profile chosen, in a box as well: started from the desktop
// entry, nobody reads standard error. The system's request to end (SIGTERM, the session's
// end) cancels the dialog; a smoke run cancels it after one turn.
std::optional<int> ChooseLine(tavrin::ui::StartOptions& options, tavrin::ui::DialogSeam& seam,
                              tavrin::ui::SystemCloses& closes) {
  QWidget asking;  // stands for the dialog, which the toolkit makes and ends itself
  closes.Reach({&asking, RejectOpenDialog, [] { return false; }});
  if (options.SmokeTest) QTimer::singleShot(0, &asking, RejectOpenDialog);
  tavrin::ui::LineChoice choice =
      tavrin::ui::ChooseLineBatch(seam, QString::fromUtf8(tavrin::ui::LineProfilesFolder));
  if (choice.Cancelled) {
    std::fprintf(stderr,
                 "tavrin: no line profile was chosen: the line station window does not "
                 "open (tavrin --line FILE opens one without asking)\n");
    return 2;
  }
  if (!choice.Batch) {
    std::fprintf(stderr, "tavrin: %s\n", choice.Refused.c_str());
    if (!options.SmokeTest) seam.ShowMessage(nullptr, QString::fromStdString(choice.Refused));
    return 2;
  }
  options.Line = std::move(choice.Batch);
  return std::nullopt;
}

}  // namespace

void tavrin::ui::PrepareToolkit(QApplication& app) {
  RegisterForRestart();
  // The toolkit draws in the platform's native style by default; message boxes take the
  // dialog font so that their Chinese texts render everywhere.
  app.setFont(DialogFont());
  // The toolkit keeps its per-user settings under this name; the program itself keeps none.
  app.setOrganizationName(QString::fromUtf8(SettingsName));
}

CTavrinApp::CTavrinApp(int& argc, char** argv) : QApplication(argc, argv) {
  tavrin::ui::SetApplicationNames();
  setWindowIcon(tavrin::ui::AppIcon());
  setDesktopFileName(QStringLiteral("tavrin"));
}

int CTavrinApp::InitInstance(tavrin::ui::StartOptions options) {
  // First: from here on SIGTERM and the like close the window instead of ending the program.
  tavrin::ui::SystemCloses closes;
  tavrin::ui::PrepareToolkit(*this);
  tavrin::ui::NativeDialogSeam seam;
  // Once, before the window, on the texts the window will show; a smoke run must not wait
  // on a box. For the Chinese window before Qt's own Chinese, which would turn the box's
  // button into the script the warning is about.
  const auto checkFont = [&] {
    tavrin::ui::WarnWithoutDrawableFont(
        tavrin::ui::DialogFont(),
        options.Line || options.ChooseLine ? tavrin::ui::LineWindowTexts() : WindowTexts(), seam,
        !options.SmokeTest);
  };
  const bool chinese = options.Language == tavrin::ui::WindowLanguage::Chinese;
  if (chinese) checkFont();
  QStringList problems;
  const auto translators = tavrin::ui::InstallTranslations(options.Language, problems);
  for (const QString& problem : problems) {
    std::fprintf(stderr, "tavrin: %s\n", problem.toLocal8Bit().constData());
  }
  if (!chinese) checkFont();

  if (options.ChooseLine) {
    if (const std::optional<int> ended = ChooseLine(options, seam, closes)) return *ended;
  }
  tavrin::SystemClock clock;
  if (options.Line) return RunLineWindow(options, clock, closes);
  tavrin::ui::WindowSettings settings;
  settings.Link.DeviceRoot = options.DeviceRoot;
  settings.RecordsLocation = options.Records;
  settings.Station = options.Station;
  settings.StartFolder = tavrin::ui::DefaultStartFolder();
  CTavrinDlg window(clock, seam, settings);
  // A signal or the session's end is a close, after the run in progress.
  closes.Reach(
      {&window, [&window] { window.CloseForSystem(); }, [&window] { return window.Busy(); }});

  bool smokePassed = false;
  if (options.SmokeTest) {
    QTimer::singleShot(0, &window, [&] {
      smokePassed = WindowComplete(window);
      window.reject();
    });
  }
  window.exec();  // what it returns is not looked at
  return SmokeEnd(options.SmokeTest, smokePassed);
}
