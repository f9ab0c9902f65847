#pragma once
// The dialog font: the system's dialog font on Windows; elsewhere a sans font that has the
// Chinese glyphs of the window's texts, at the template's 9 points. Each system has its own
// in platform/<os>/.

#include <QFont>
#include <QString>

namespace tavrin::ui {

QFont DialogFont();

// What the operator can do when no installed font draws the window's Chinese texts, in
// English (the one script every font has): the package to install, or on Windows the
// optional Chinese fonts.
QString MissingFontAdvice();

}  // namespace tavrin::ui
