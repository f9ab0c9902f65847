#pragma once
// Dialog units as the dialog template defines them: a horizontal unit is a quarter of the
// dialog font's average character width, a vertical unit an eighth of its character height.

#include <QFont>
#include <QRect>
#include <QSize>

namespace tavrin::ui {

struct DialogBaseUnits {
  int AverageCharWidth = 0;  // pixels
  int CharHeight = 0;        // pixels

  // Rounded to the nearest pixel, as the template's own conversion does.
  int ToPixelsX(int du) const;
  int ToPixelsY(int du) const;
  QRect ToPixels(int x, int y, int w, int h) const;
  QSize ToPixels(int w, int h) const;
};

// The average width is taken over the 52 Latin letters, rounded, which is how the template's
// conversion defines it; a CJK font's own "average width" field would count full-width glyphs.
DialogBaseUnits BaseUnitsOf(const QFont& font);

}  // namespace tavrin::ui
