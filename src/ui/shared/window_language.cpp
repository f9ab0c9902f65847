/*
 * Maps a language name to its translator, loads that from Qt's files or from the compiled-in
 * array, and installs it. A failed load adds a line to the problems and returns an empty list, so
 * the window can still start.
 */
#include "ui/shared/window_language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>

// The compiled English translation, made from translations/tavrin_en.ts at build time.
extern const unsigned char tavrin_en_qm[];
// Byte count of the array above, which QTranslator reads in place without copying; the array lasts
// as long as the program.
extern const unsigned int tavrin_en_qm_size;

namespace tavrin::ui {

namespace {

// Qt's own translation ships with Qt (Debian: qt6-translations-l10n, qtbase_zh_CN.qm); on
// Windows windeployqt puts it beside the program, merged into qt_zh_CN.qm.
bool LoadQtChinese(QTranslator& translator) {
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  const QStringList folders = {
      QLibraryInfo::path(QLibraryInfo::TranslationsPath),
      QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
  for (const QString& folder : folders) {
    // In each folder qtbase goes before qt, so qtbase_zh_CN.qm wins over qt_zh_CN.qm there.
    for (const QString& name : {QStringLiteral("qtbase"), QStringLiteral("qt")}) {
      if (translator.load(chinese, name, QStringLiteral("_"), folder)) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<WindowLanguage> LanguageNamed(const QString& name) {
  // The match is exact and case-sensitive: "ZH" gives nullopt.
  if (name == QLatin1String("zh") || name == QLatin1String("zh_CN")) return WindowLanguage::Chinese;
  if (name == QLatin1String("en")) return WindowLanguage::English;
  return std::nullopt;
}

std::vector<std::unique_ptr<QTranslator>> InstallTranslations(WindowLanguage language,
                                                              QStringList& problems) {
  std::vector<std::unique_ptr<QTranslator>> installed;
  auto translator = std::make_unique<QTranslator>();
  if (language == WindowLanguage::Chinese) {
    if (!LoadQtChinese(*translator)) {
      problems << QStringLiteral(
          "Qt's Chinese translation qtbase_zh_CN.qm was not found (Debian package "
          "qt6-translations-l10n): message boxes and the folder picker stay in English");
      return installed;
    }
  } else if (!translator->load(tavrin_en_qm, static_cast<int>(tavrin_en_qm_size))) {
    problems << QStringLiteral("the English texts of the window are missing from this build");
    return installed;
  }
  // Qt keeps only the raw pointer. Moving the unique_ptr leaves the object where it is, so the
  // pointer stays valid while the caller holds the list.
  QCoreApplication::installTranslator(translator.get());
  installed.push_back(std::move(translator));
  return installed;
}

}  // namespace tavrin::ui
