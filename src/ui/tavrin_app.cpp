#include "ui/tavrin_app.h"

#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

#include "core/clock.h"
#include "records/records.h"
#include "ui/app_icon.h"
#include "ui/control_table.h"
#include "ui/dialog_font.h"
#include "ui/dialog_seam.h"
#include "ui/font_check.h"
#include "ui/system_start.h"
#include "ui/tavrin_dlg.h"

namespace {

void SetApplicationNames() {
  QCoreApplication::setApplicationName(QStringLiteral("Tavrin"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TAVRIN_VERSION));
}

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

// The arguments without the toolkit's own options (-platform, -style, ...), which the
// window's application object takes later: this parse must neither refuse nor read them.
QStringList WithoutToolkitOptions(const QStringList& arguments) {
  static const QStringList withValue = {QStringLiteral("platform"),
                                        QStringLiteral("platformpluginpath"),
                                        QStringLiteral("platformtheme"),
                                        QStringLiteral("plugin"),
                                        QStringLiteral("qwindowgeometry"),
                                        QStringLiteral("qwindowicon"),
                                        QStringLiteral("qwindowtitle"),
                                        QStringLiteral("style"),
                                        QStringLiteral("stylesheet"),
                                        QStringLiteral("display"),
                                        QStringLiteral("session"),
                                        QStringLiteral("name"),
                                        QStringLiteral("title")};
  static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                    QStringLiteral("nograb"), QStringLiteral("dograb"),
                                    QStringLiteral("sync")};
  QStringList kept;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString name = arguments[i];
    if (i == 0 || !name.startsWith(QLatin1Char('-'))) {
      kept << name;
      continue;
    }
    name.remove(0, name.startsWith(QStringLiteral("--")) ? 2 : 1);
    if (flags.contains(name)) continue;
    if (withValue.contains(name)) {
      ++i;  // the option's value
      continue;
    }
    if (const qsizetype eq = name.indexOf(QLatin1Char('='));
        eq > 0 && withValue.contains(name.left(eq))) {
      continue;
    }
    kept << arguments[i];
  }
  return kept;
}

}  // namespace

std::optional<int> tavrin::ui::ParseStartOptions(int& argc, char** argv, StartOptions& options) {
  // A plain application object for the parser's texts: --help, --version and a usage
  // error must work without a display.
  const QCoreApplication parsing(argc, argv);
  SetApplicationNames();
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Production configuration and data import for handheld inkjet coders"));
  // Not addHelpOption: its --help-all promises Qt's own options, which this parse, before
  // the window's application object, does not take.
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Displays this help."));
  parser.addOption(help);
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption deviceRoot(
      QStringLiteral("device-root"),
      QStringLiteral("Look the printer up under DIR instead of the real system (the printer "
                     "simulator's folder)."),
      QStringLiteral("DIR"));
  const QCommandLineOption language(
      QStringLiteral("lang"),
      QStringLiteral("Language of the window: %1. The log and what is sent to the printer "
                     "do not change.")
          .arg(QLatin1String(LanguageNames)),
      QStringLiteral("LANG"), QStringLiteral("zh"));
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
  parser.addOption(language);
  parser.addOption(smokeTest);
  parser.addOption(records);
  parser.addOption(station);

  const auto usageError = [&parser](const QString& error) {
    std::fprintf(stderr, "tavrin: %s\n\n%s", error.toLocal8Bit().constData(),
                 parser.helpText().toLocal8Bit().constData());
    return 2;
  };
  if (!parser.parse(WithoutToolkitOptions(QCoreApplication::arguments()))) {
    return usageError(parser.errorText());
  }
  if (parser.isSet(help)) {
    std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (parser.isSet(version)) {
    std::printf("%s %s\n", "tavrin", TAVRIN_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!parser.positionalArguments().isEmpty()) {
    return usageError(
        QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));
  }
  if (parser.isSet(deviceRoot)) {
    options.DeviceRoot = parser.value(deviceRoot).toStdString();
    if (options.DeviceRoot.empty())
      return usageError(QStringLiteral("--device-root needs a folder"));
  }
  const std::optional<WindowLanguage> chosen = LanguageNamed(parser.value(language));
  if (!chosen) {
    return usageError(QStringLiteral("--lang '%1': use %2")
                          .arg(parser.value(language), QLatin1String(LanguageNames)));
  }
  options.Language = *chosen;
  options.SmokeTest = parser.isSet(smokeTest);
  std::optional<std::string> recordsOption;
  if (parser.isSet(records)) recordsOption = parser.value(records).toStdString();
  options.Records = tavrin::records::ChooseLocation(recordsOption);
  options.Station = parser.value(station).toStdString();
  // A back end this build lacks is said at once, not found out at the first press.
  std::string error;
  tavrin::records::OpenRecords(options.Records, error);
  if (!error.empty()) {
    return usageError(
        QStringLiteral("--records %1: %2")
            .arg(QString::fromStdString(tavrin::records::RedactedLocation(options.Records)),
                 QString::fromStdString(error)));
  }
  return std::nullopt;
}

void tavrin::ui::PrepareToolkit(QApplication& app) {
  RegisterForRestart();
  // The toolkit draws in the platform's native style by default; message boxes take the
  // dialog font so that their Chinese texts render everywhere.
  app.setFont(DialogFont());
  // The toolkit keeps its per-user settings under this name; the program itself keeps none.
  app.setOrganizationName(QString::fromUtf8(SettingsName));
}

CTavrinApp::CTavrinApp(int& argc, char** argv) : QApplication(argc, argv) {
  SetApplicationNames();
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
