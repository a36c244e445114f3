/*
 * Converts dialog units to pixels from a font's average letter width and height, one base unit
 * being four horizontal or eight vertical dialog units.
 */
#include "zk/frame/dialog_units.h"

#include <QApplication>
#include <QFontMetrics>

#include "zk/numerics.h"

namespace zk::frame {

DialogBaseUnits dialogBaseUnits(const QFont& font) {
  QFontMetrics fm(font);
  // Average width of the 52 letters, rounded as the platform rounds it.
  int w = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Integer steps that round to nearest: a total advance of 390 gives 390 / 26 = 15, then (15 + 1)
  // / 2 = 8.
  return {(w / 26 + 1) / 2, fm.height()};
}

DialogBaseUnits dialogBaseUnits() { return dialogBaseUnits(QApplication::font()); }

int dialogUnitsToPixelsX(int du, const DialogBaseUnits& b) { return zk::MulDiv(du, b.x, 4); }
int dialogUnitsToPixelsY(int du, const DialogBaseUnits& b) { return zk::MulDiv(du, b.y, 8); }

QRect dialogRect(int x, int y, int w, int h, const DialogBaseUnits& b) {
  // Edges are converted rather than sizes, so neighbours that share an edge in units also share it
  // in pixels.
  int left = dialogUnitsToPixelsX(x, b), top = dialogUnitsToPixelsY(y, b);
  return QRect(left, top, dialogUnitsToPixelsX(x + w, b) - left, dialogUnitsToPixelsY(y + h, b) - top);
}

QSize dialogSize(int w, int h, const DialogBaseUnits& b) {
  return QSize(dialogUnitsToPixelsX(w, b), dialogUnitsToPixelsY(h, b));
}

}  // namespace zk::frame
