/*
 * Holds the bevel drawing and placement arithmetic that both displays share, as free functions
 * without state that work only on the geometry passed in.
 */
#include "zk/midi/display_common.h"

#include <QPainter>
#include <QPalette>

namespace zk::midi {

// The lines include their end points, so the frame covers w + 1 by h + 1 pixels: a control 100
// wide passes w = 99.
void drawBevel(QPainter& p, const QPalette& palette, int x, int y, int w, int h, BevelKind kind) {
  if (kind != BevelKind::Lowered && kind != BevelKind::Raised) return;
  const QColor shadow = palette.color(QPalette::Dark);
  const QColor light = palette.color(QPalette::Light);
  const QColor topLeft = kind == BevelKind::Lowered ? shadow : light;
  const QColor bottomRight = kind == BevelKind::Lowered ? light : shadow;
  p.setPen(QPen(topLeft, 1));
  p.drawLine(x, y + h, x, y);
  p.drawLine(x, y, x + w + 1, y);
  p.setPen(QPen(bottomRight, 1));
  p.drawLine(x + w, y + 1, x + w, y + h);
  p.drawLine(x + w, y + h, x, y + h);
}

int alignedTextX(DisplayAlignment a, int left, int right, int textWidth) {
  switch (a) {
    case DisplayAlignment::Left: return left + 1;
    case DisplayAlignment::Right: return right - textWidth - 1;
    case DisplayAlignment::Center: break;
  }
  // In [1, 29) a text 8 wide starts at 1 + (28 - 8) / 2 = 11.
  return left + (right - left - textWidth) / 2;
}

int bevelInset(BevelKind inner, BevelKind outer) {
  // Space takes up room here like a drawn bevel.
  if (inner != BevelKind::None) return 2;
  if (outer != BevelKind::None) return 1;
  return 0;
}

}  // namespace zk::midi
