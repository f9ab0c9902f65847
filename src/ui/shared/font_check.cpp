/*
 * Collects the characters the font cannot draw and, if there are any, warns on standard error
 * before the optional box, which blocks until dismissed.
 */
#include "ui/shared/font_check.h"

#include <QFontMetrics>
#include <QSet>
#include <cstdio>

#include "ui/shared/dialog_font.h"
#include "ui/shared/dialog_seam.h"

namespace tavrin::ui {

QString UndrawableCharacters(const QFont& font, const QStringList& texts) {
  const QFontMetrics metrics(font);
  QString missing;
  QSet<char32_t> seen;
  for (const QString& text : texts) {
    for (const char32_t c : text.toUcs4()) {
      // Control characters and the space need no glyph; working in UCS-4 keeps a surrogate pair
      // together as one character.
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
  QString warning = MissingFontAdvice();
  std::fprintf(stderr, "tavrin: %s\n", warning.toUtf8().constData());
  std::fflush(stderr);
  if (showBox) seam.ShowMessage(nullptr, warning);
  return warning;
}

}  // namespace tavrin::ui
