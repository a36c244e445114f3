#pragma once
// Pages laid out in dialog units: a horizontal unit is a quarter of the font's average character
// width, a vertical unit an eighth of its height.
#include <QFont>
#include <QRect>
#include <QSize>

namespace zk::frame {

struct DialogBaseUnits {
  int x = 0;  // average character width in pixels
  int y = 0;  // character height in pixels
};

DialogBaseUnits dialogBaseUnits(const QFont& font);
// Of the application font.
DialogBaseUnits dialogBaseUnits();

int dialogUnitsToPixelsX(int du, const DialogBaseUnits& b);
int dialogUnitsToPixelsY(int du, const DialogBaseUnits& b);
QRect dialogRect(int x, int y, int w, int h, const DialogBaseUnits& b);
QSize dialogSize(int w, int h, const DialogBaseUnits& b);

}  // namespace zk::frame
