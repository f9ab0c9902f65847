#pragma once
// The dialog font: the system's dialog font on Windows; elsewhere a sans font that has the
// Chinese glyphs of the window's texts, at the template's 9 points.

#include <QFont>

namespace tavrin::ui {

QFont DialogFont();

}  // namespace tavrin::ui
