#include "ui/app_icon.h"

namespace tavrin::ui {

QIcon AppIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 256}) {
    icon.addFile(QStringLiteral(":/tavrin/icons/tavrin-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace tavrin::ui
