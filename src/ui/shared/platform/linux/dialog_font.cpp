/*
 * Builds the dialog font from a list of families and names the package to install when none can
 * draw the texts.
 */
#include "ui/shared/dialog_font.h"

#include <QStringList>

namespace tavrin::ui {

namespace {

// The package that brings the dialog font on Debian.
constexpr char FontPackage[] = "fonts-wqy-microhei";

}  // namespace

QFont DialogFont() {
  QFont font;
  // Qt tries these in order; the style hint below matters only when none is installed.
  font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Droid Sans Fallback")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(9);
  return font;
}

QString MissingFontAdvice() {
  // One arg call fills both places marked %1.
  return QStringLiteral(
             "No installed font can draw the window's Chinese texts; they show as empty boxes. "
             "Install the package %1 (sudo apt-get install %1) and start the program again, "
             "or start it with --lang en.")
      .arg(QLatin1String(FontPackage));
}

}  // namespace tavrin::ui
