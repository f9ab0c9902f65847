#include "ui/font_check.h"

#include <QFontMetrics>
#include <QSet>
#include <cstdio>

#include "ui/dialog_seam.h"

namespace tavrin::ui {

QString UndrawableCharacters(const QFont& font, const QStringList& texts) {
  const QFontMetrics metrics(font);
  QString missing;
  QSet<char32_t> seen;
  for (const QString& text : texts) {
    for (const char32_t c : text.toUcs4()) {
      if (c <= u' ' || seen.contains(c)) continue;
      seen.insert(c);
      if (!metrics.inFontUcs4(c)) missing += QString::fromUcs4(&c, 1);
    }
  }
  return missing;
}

QString WarnWithoutDrawableFont(const QFont& font, const QStringList& texts, DialogSeam& seam,
                                bool showBox) {
  const QString missing = UndrawableCharacters(font, texts);
  if (missing.isEmpty()) return {};
#ifdef _WIN32
  QString warning = QStringLiteral(
      "No installed font can draw the window's Chinese texts; they show as empty boxes. Add "
      "the Chinese (Simplified) supplemental fonts (Settings, Apps, Optional features) and "
      "start the program again, or start it with --lang en.");
#else
  QString warning =
      QStringLiteral(
          "No installed font can draw the window's Chinese texts; they show as empty boxes. "
          "Install the package %1 (sudo apt-get install %1) and start the program again, "
          "or start it with --lang en.")
          .arg(QLatin1String(FontPackage));
#endif
  std::fprintf(stderr, "tavrin: %s\n", warning.toUtf8().constData());
  std::fflush(stderr);
  if (showBox) seam.ShowMessage(nullptr, warning);
  return warning;
}

}  // namespace tavrin::ui
