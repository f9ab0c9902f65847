#include "ui/dialog_font.h"

#include <QGuiApplication>
#include <QStringList>

namespace tavrin::ui {

QFont DialogFont() {
#ifdef _WIN32
  return QGuiApplication::font();
#else
  QFont font;
  font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Droid Sans Fallback")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(9);
  return font;
#endif
}

}  // namespace tavrin::ui
