#include "ui/tavrin_app.h"

#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>

#include "core/clock.h"
#include "records/records.h"
#include "ui/app_icon.h"
#include "ui/control_table.h"
#include "ui/dialog_font.h"
#include "ui/dialog_seam.h"
#include "ui/tavrin_dlg.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct Options {
  std::string deviceRoot = "/";
  bool smokeTest = false;
  std::optional<std::string> records;
  std::string station;
};

bool ParseOptions(const QStringList& arguments, Options& options) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Production configuration and data import for handheld inkjet coders"));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption deviceRoot(
      QStringLiteral("device-root"),
      QStringLiteral("Look the printer up under DIR instead of the real system (the printer "
                     "simulator's folder)."),
      QStringLiteral("DIR"));
  const QCommandLineOption smokeTest(
      QStringLiteral("smoke-test"),
      QStringLiteral("Show the window, close it after one turn of the event loop and exit."));
  const QCommandLineOption records(
      QStringLiteral("records"),
      QStringLiteral("Production records: a SQLite file (default TavrinRecords.db, or the "
                     "variable TAVRIN_RECORDS), a postgresql:// connection string, or none."),
      QStringLiteral("WHERE"));
  const QCommandLineOption station(
      QStringLiteral("station"),
      QStringLiteral("Station name in the production records (default: the host name)."),
      QStringLiteral("NAME"));
  parser.addOption(deviceRoot);
  parser.addOption(smokeTest);
  parser.addOption(records);
  parser.addOption(station);
  parser.process(arguments);  // exits with a message on a bad option, --help, --version
  if (parser.isSet(deviceRoot)) {
    options.deviceRoot = parser.value(deviceRoot).toStdString();
    if (options.deviceRoot.empty()) {
      std::fprintf(stderr, "tavrin: --device-root needs a folder\n");
      return false;
    }
  }
  options.smokeTest = parser.isSet(smokeTest);
  if (parser.isSet(records)) options.records = parser.value(records).toStdString();
  options.station = parser.value(station).toStdString();
  // A back end this build lacks is said at once, not found out at the first press.
  std::string error;
  const std::string location = tavrin::records::ChooseLocation(options.records);
  tavrin::records::OpenRecords(location, error);
  if (!error.empty()) {
    std::fprintf(stderr, "tavrin: records %s: %s\n",
                 tavrin::records::RedactedLocation(location).c_str(), error.c_str());
    return false;
  }
  options.records = location;
  return true;
}

// The smoke run passes when the window was shown with every numbered control in place.
bool WindowComplete(const CTavrinDlg& window) {
  if (!window.isVisible() || window.windowTitle().isEmpty()) return false;
  for (const tavrin::ui::ControlSpec& entry : tavrin::ui::kTemplate102) {
    if (entry.number != tavrin::ui::kNoNumber && window.Control(entry.number) == nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace

void tavrin::ui::PrepareToolkit(QApplication& app) {
#ifdef _WIN32
  // Restart support only: no autosave, no reopened files, no recovery.
  RegisterApplicationRestart(nullptr, 0);
#endif
  // The toolkit draws in the platform's native style by default; message boxes take the
  // dialog font so that their Chinese texts render everywhere.
  app.setFont(DialogFont());
  // The toolkit keeps its per-user settings under this name; the program itself keeps none.
  app.setOrganizationName(QString::fromUtf8(kSettingsName));
}

CTavrinApp::CTavrinApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Tavrin"));
  setApplicationVersion(QStringLiteral(TAVRIN_VERSION));
  setWindowIcon(tavrin::ui::AppIcon());
  setDesktopFileName(QStringLiteral("tavrin"));
}

int CTavrinApp::InitInstance() {
  Options options;
  if (!ParseOptions(arguments(), options)) return 2;

  tavrin::ui::PrepareToolkit(*this);

  tavrin::SystemClock clock;
  tavrin::ui::NativeDialogSeam seam;
  tavrin::ui::WindowSettings settings;
  settings.link.deviceRoot = options.deviceRoot;
  settings.recordsLocation = *options.records;
  settings.station = options.station;
  settings.startFolder = tavrin::ui::DefaultStartFolder();
  CTavrinDlg window(clock, seam, settings);

  bool smokePassed = false;
  if (options.smokeTest) {
    QTimer::singleShot(0, &window, [&] {
      smokePassed = WindowComplete(window);
      window.reject();
    });
  }
  window.exec();  // what it returns is not looked at
  if (options.smokeTest) {
    std::fprintf(stderr, "tavrin: smoke test %s\n", smokePassed ? "passed" : "failed");
    return smokePassed ? 0 : 1;
  }
  return 0;
}
