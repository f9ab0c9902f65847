#pragma once
// Without a font that has the Chinese glyphs every text of the window is a row of empty
// boxes, and nothing on the screen can say why. Checked once at start-up.

#include <QFont>
#include <QString>
#include <QStringList>

namespace tavrin::ui {

class DialogSeam;

// The characters of `texts` that no installed font can draw in `font` (its fallbacks
// included), each once, in order of appearance.
QString UndrawableCharacters(const QFont& font, const QStringList& texts);

// When the window's texts cannot be drawn: one line on standard error and, when
// `showBox`, one message box, both with MissingFontAdvice. Returns the warning, empty when
// every text can be drawn.
QString WarnWithoutDrawableFont(const QFont& font, const QStringList& texts, DialogSeam& seam,
                                bool showBox);

}  // namespace tavrin::ui
