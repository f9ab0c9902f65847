/*
 * Takes the application's font as it stands at the call, so the application object must exist
 * first; the advice is fixed text.
 */
#include "ui/shared/dialog_font.h"

#include <QGuiApplication>

namespace tavrin::ui {

QFont DialogFont() { return QGuiApplication::font(); }

QString MissingFontAdvice() {
  return QStringLiteral(
      "No installed font can draw the window's Chinese texts; they show as empty boxes. Add "
      "the Chinese (Simplified) supplemental fonts (Settings, Apps, Optional features) and "
      "start the program again, or start it with --lang en.");
}

}  // namespace tavrin::ui
