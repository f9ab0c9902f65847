#include "ui/tavrin_app.h"

#include <QTimer>
#include <cstdio>

#include "core/clock.h"
#include "ui/app_icon.h"
#include "ui/control_table.h"
#include "ui/dialog_font.h"
#include "ui/dialog_seam.h"
#include "ui/font_check.h"
#include "ui/system_start.h"
#include "ui/tavrin_dlg.h"

namespace {

// The window's texts in the window's language, for the font check.
QStringList WindowTexts() {
  QStringList texts;
  for (const tavrin::ui::ControlSpec& entry : tavrin::ui::Template102) {
    if (!entry.Text.empty()) {
      texts << QCoreApplication::translate("Window", std::string(entry.Text).c_str());
    }
  }
  return texts;
}

// The smoke run passes when the window was shown with every numbered control in place.
bool WindowComplete(const CTavrinDlg& window) {
  if (!window.isVisible() || window.windowTitle().isEmpty()) return false;
  for (const tavrin::ui::ControlSpec& entry : tavrin::ui::Template102) {
    if (entry.Number != tavrin::ui::NoNumber && window.Control(entry.Number) == nullptr) {
      return false;
    }
  }
  return true;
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

int CTavrinApp::InitInstance(const tavrin::ui::StartOptions& options) {
  tavrin::ui::PrepareToolkit(*this);
  tavrin::ui::NativeDialogSeam seam;
  // Once, before the window, on the texts the window will show; a smoke run must not wait
  // on a box. For the Chinese window before Qt's own Chinese, which would turn the box's
  // button into the script the warning is about.
  const auto checkFont = [&] {
    tavrin::ui::WarnWithoutDrawableFont(tavrin::ui::DialogFont(), WindowTexts(), seam,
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

  tavrin::SystemClock clock;
  tavrin::ui::WindowSettings settings;
  settings.Link.DeviceRoot = options.DeviceRoot;
  settings.RecordsLocation = options.Records;
  settings.Station = options.Station;
  settings.StartFolder = tavrin::ui::DefaultStartFolder();
  CTavrinDlg window(clock, seam, settings);

  bool smokePassed = false;
  if (options.SmokeTest) {
    QTimer::singleShot(0, &window, [&] {
      smokePassed = WindowComplete(window);
      window.reject();
    });
  }
  window.exec();  // what it returns is not looked at
  if (options.SmokeTest) {
    std::fprintf(stderr, "tavrin: smoke test %s\n", smokePassed ? "passed" : "failed");
    return smokePassed ? 0 : 1;
  }
  return 0;
}
