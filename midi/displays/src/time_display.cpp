/*
 * Formats a time in milliseconds and paints it inside the bevels; only a changed time asks for a
 * repaint, and only of the text rectangle.
 */
#include "zk/midi/time_display.h"

#include <QPainter>
#include <cstdio>

namespace zk::midi {

TTimeDisplay::TTimeDisplay(QWidget* parent) : TBevelDisplay(parent), color_(palette().color(QPalette::Base)) {
  resize(100, 20);
}

void TTimeDisplay::setTime(int ms) {
  if (ms == time_) return;
  time_ = ms;
  ++timeRedraws_;
  update(textRect());
}

QString TTimeDisplay::text() const {
  // Four ints of up to 11 characters, three separators and the terminator fill exactly 48.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", hours(), mins(), secs(), cs());
  return QString::fromLatin1(buf);
}

QRect TTimeDisplay::textRect() const {
  const int b = textInset();
  // Both corners belong to the rectangle: inset 1 in 100 x 20 gives columns 1 to 98, between the
  // bevel lines at 0 and 99.
  return QRect(QPoint(b, b), QPoint(width() - 2 * b, height() - 2 * b));
}

void TTimeDisplay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  const int w = width(), h = height();
  p.fillRect(rect(), color_);
  drawBevel(p, palette(), 0, 0, w - 1, h - 1, bevelOuter());
  drawBevel(p, palette(), 1, 1, w - 3, h - 3, bevelInner());
  const QRect r = textRect();
  p.fillRect(r, color_);
  const QString t = text();
  const QFontMetrics fm(font());
  const int x = alignedTextX(alignment(), r.left(), r.right(), fm.horizontalAdvance(t));
  p.setPen(palette().color(QPalette::Text));
  p.drawText(x, 2 + fm.ascent(), t);
}

}  // namespace zk::midi
