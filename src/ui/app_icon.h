#pragma once

#include <QIcon>

namespace tavrin::ui {

// The application icon in its 16, 24, 32, 48 and 256 pixel images.
QIcon AppIcon();

}  // namespace tavrin::ui
