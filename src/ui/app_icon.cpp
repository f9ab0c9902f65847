#include "ui/app_icon.h"

#include <QtGlobal>

// The icon images are compiled into the static ui library, whose resource registration the
// linker would drop unless something refers to it; Q_INIT_RESOURCE cannot sit in a namespace.
static void InitIconResources() { Q_INIT_RESOURCE(tavrin); }

namespace tavrin::ui {

QIcon AppIcon() {
  InitIconResources();
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 256}) {
    icon.addFile(QStringLiteral(":/tavrin/icons/tavrin-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace tavrin::ui
