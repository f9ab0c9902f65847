/*
 * Measures a font once in BaseUnitsOf, then scales template positions and sizes to pixels in
 * integer arithmetic.
 */
#include "ui/main_window/dialog_units.h"

#include <QFontMetrics>

namespace tavrin::ui {

namespace {
// a * b / c rounded half away from zero, for non-negative a, b and positive c.
int ScaleRounded(int a, int b, int c) { return c > 0 ? (a * b * 2 + c) / (2 * c) : 0; }
}  // namespace

int DialogBaseUnits::ToPixelsX(int du) const { return ScaleRounded(du, AverageCharWidth, 4); }
int DialogBaseUnits::ToPixelsY(int du) const { return ScaleRounded(du, CharHeight, 8); }

// Position and size round separately: at 6 pixels average width, x 3 and w 3 give 5 + 5, though 6
// units give 9.
QRect DialogBaseUnits::ToPixels(int x, int y, int w, int h) const {
  return {ToPixelsX(x), ToPixelsY(y), ToPixelsX(w), ToPixelsY(h)};
}

QSize DialogBaseUnits::ToPixels(int w, int h) const { return {ToPixelsX(w), ToPixelsY(h)}; }

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  static const QString Letters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const int width = metrics.horizontalAdvance(Letters);
  DialogBaseUnits units;
  // width / 26 is twice the average letter width, so adding 1 and halving rounds it: 340 gives 13,
  // then 7.
  units.AverageCharWidth = (width / 26 + 1) / 2;
  units.CharHeight = metrics.height();
  return units;
}

}  // namespace tavrin::ui
