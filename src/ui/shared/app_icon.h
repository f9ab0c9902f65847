#pragma once

#include <QIcon>

namespace tavrin::ui {

// The window's icon in its 16, 24, 32 and 48 pixel images. The 256 pixel image is the
// program file's icon on Windows and the desktop entry's on Linux, not the window's.
QIcon AppIcon();

}  // namespace tavrin::ui
