#include "ui/shared/app_icon.h"

#include <QImage>
#include <QPixmap>
#include <QResource>

// The icon images are compiled into the static ui library, whose resource registration the
// linker would drop unless something refers to it; Q_INIT_RESOURCE cannot sit in a namespace.
static void InitIconResources() { Q_INIT_RESOURCE(tavrin); }

namespace tavrin::ui {

QIcon AppIcon() {
  InitIconResources();
  QIcon icon;
  // Raw RGBA images: no image decoder has to be looked up and run at start-up.
  for (const int size : {16, 24, 32, 48}) {
    const QResource resource(QStringLiteral(":/tavrin/icons/tavrin-%1.rgba").arg(size));
    const QByteArray bytes = resource.uncompressedData();
    const qsizetype bytesPerLine = qsizetype{size} * 4;
    if (bytes.size() != bytesPerLine * size) continue;
    const QImage image(reinterpret_cast<const uchar*>(bytes.constData()), size, size, bytesPerLine,
                       QImage::Format_RGBA8888);
    icon.addPixmap(QPixmap::fromImage(image.copy()));
  }
  return icon;
}

}  // namespace tavrin::ui
