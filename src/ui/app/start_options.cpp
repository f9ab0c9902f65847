#include "ui/app/start_options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "production/files_help.h"
#include "production/production_log.h"
#include "records/records.h"

namespace tavrin::ui {
namespace {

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

// `--line` without its FILE (last, or before another option: the desktop entry's `%f`
// without a file) as `--line=`, which asks for the profile. A profile whose name starts with
// '-' is given as ./-NAME.
QStringList WithLineAsked(QStringList arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& name = arguments[i];
    if (name == QStringLiteral("--")) break;
    const bool line = name == QStringLiteral("--line") || name == QStringLiteral("-line");
    if (line && (i + 1 == arguments.size() || arguments[i + 1].startsWith(QLatin1Char('-')))) {
      arguments[i] = QStringLiteral("--line=");
    }
  }
  return arguments;
}

// The window's options, each with its help text.
struct StartParser {
  StartParser();

  QCommandLineParser Parser;
  // Not addHelpOption: its --help-all promises Qt's own options, which this parse, before
  // the window's application object, does not take.
  const QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Displays this help.")};
  const QCommandLineOption DeviceRoot{
      QStringLiteral("device-root"),
      QStringLiteral("Look the printer up under DIR instead of the real system (the printer "
                     "simulator's folder)."),
      QStringLiteral("DIR")};
  const QCommandLineOption Language{
      QStringLiteral("lang"),
      QStringLiteral("Language of the window: %1. The log and what is sent to the printer "
                     "do not change.")
          .arg(QLatin1String(LanguageNames)),
      QStringLiteral("LANG"), QStringLiteral("zh")};
  const QCommandLineOption SmokeTest{
      QStringLiteral("smoke-test"),
      QStringLiteral("Show the window, close it after one turn of the event loop and exit.")};
  const QCommandLineOption Records{
      QStringLiteral("records"),
      QStringLiteral("Production records: a SQLite file (default TavrinRecords.db, or the "
                     "variable TAVRIN_RECORDS), a postgresql:// connection string, or none."),
      QStringLiteral("WHERE")};
  const QCommandLineOption Station{
      QStringLiteral("station"),
      QStringLiteral("Station name in the production records (default: the host name)."),
      QStringLiteral("NAME")};
  const QCommandLineOption Line{
      QStringLiteral("line"),
      QStringLiteral("Open the line station window instead of the main window: every printer "
                     "plugged in is configured once, with the batch settings and slots of the "
                     "profile FILE (tavrin-cli line --write-profile writes one). Without FILE "
                     "the window asks for the profile, starting in /etc/tavrin/line."),
      QStringLiteral("FILE")};
};

StartParser::StartParser() {
  Parser.setApplicationDescription(
      QStringLiteral("Production configuration and data import for handheld inkjet coders"));
  Parser.addOption(Help);
  Parser.addVersionOption();
  for (const QCommandLineOption* option :
       {&DeviceRoot, &Language, &SmokeTest, &Records, &Station, &Line}) {
    Parser.addOption(*option);
  }
}

// Where the window writes, as the twin's --help says it: the log and the records are found
// from the working folder the program was started in.
QString FilesHelp() {
  return u'\n' +
         QString::fromStdString(tavrin::FilesHelp("each production run", "the runs and imports"));
}

QString HelpText(const QCommandLineParser& parser) { return parser.helpText() + FilesHelp(); }

int Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
  return std::fflush(stream) == 0 ? 0 : 1;
}

int UsageError(const QCommandLineParser& parser, const QString& error) {
  Print(stderr, QStringLiteral("tavrin: %1\n\n%2").arg(error, HelpText(parser)));
  return 2;
}

// The options' values into `options`; the usage error when one cannot be taken.
std::optional<QString> TakeValues(const StartParser& start, StartOptions& options) {
  const QCommandLineParser& parser = start.Parser;
  if (!parser.positionalArguments().isEmpty()) {
    return QStringLiteral("unexpected argument '%1'")
        .arg(parser.positionalArguments().constFirst());
  }
  if (parser.isSet(start.DeviceRoot)) {
    options.DeviceRoot = parser.value(start.DeviceRoot).toStdString();
    if (options.DeviceRoot.empty()) return QStringLiteral("--device-root needs a folder");
  }
  const std::optional<WindowLanguage> chosen = LanguageNamed(parser.value(start.Language));
  if (!chosen) {
    return QStringLiteral("--lang '%1': use %2")
        .arg(parser.value(start.Language), QLatin1String(LanguageNames));
  }
  options.Language = *chosen;
  options.SmokeTest = parser.isSet(start.SmokeTest);
  std::optional<std::string> recordsOption;
  if (parser.isSet(start.Records)) recordsOption = parser.value(start.Records).toStdString();
  options.Records = records::ChooseLocation(recordsOption);
  options.Station = parser.value(start.Station).toStdString();
  if (!records::IsPrintableText(options.Station)) {
    return QStringLiteral("--station: a station name is UTF-8 text without control characters");
  }
  return std::nullopt;
}

// A back end this build lacks is said at once, not found out at the first press.
std::optional<QString> RecordsError(const std::string& location) {
  std::string error;
  records::OpenRecords(location, error);
  if (error.empty()) return std::nullopt;
  return QStringLiteral("--records %1: %2")
      .arg(QString::fromStdString(records::RedactedLocation(location)),
           QString::fromStdString(error));
}

}  // namespace

void SetApplicationNames() {
  QCoreApplication::setApplicationName(QStringLiteral("Tavrin"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TAVRIN_VERSION));
}

std::optional<int> ParseStartOptions(int& argc, char** argv, StartOptions& options) {
  // A plain application object for the parser's texts: --help, --version and a usage
  // error must work without a display.
  const QCoreApplication parsing(argc, argv);
  SetApplicationNames();
  StartParser start;
  if (!start.Parser.parse(WithLineAsked(WithoutToolkitOptions(QCoreApplication::arguments())))) {
    return UsageError(start.Parser, start.Parser.errorText());
  }
  if (start.Parser.isSet(start.Help)) return Print(stdout, HelpText(start.Parser));
  if (start.Parser.isSet(QStringLiteral("version"))) {
    return Print(stdout, QStringLiteral("tavrin %1\n").arg(QStringLiteral(TAVRIN_VERSION)));
  }
  std::optional<QString> error = TakeValues(start, options);
  if (!error) error = RecordsError(options.Records);
  if (error) return UsageError(start.Parser, *error);
  options.ChooseLine = start.Parser.isSet(start.Line) && start.Parser.value(start.Line).isEmpty();
  if (start.Parser.isSet(start.Line) && !options.ChooseLine) {
    // The profile's own mistake, with its line and key; the options were right.
    std::string refused;
    options.Line = ReadLineBatch(
        std::filesystem::path(start.Parser.value(start.Line).toStdU16String()), refused);
    if (!options.Line) {
      Print(stderr, QStringLiteral("tavrin: %1\n").arg(QString::fromStdString(refused)));
      return 2;
    }
  }
  return std::nullopt;
}

}  // namespace tavrin::ui
