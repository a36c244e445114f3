#include "zk/midi/time_display.h"

#include <QPainter>
#include <cstdio>

namespace zk::midi {

TTimeDisplay::TTimeDisplay(QWidget* parent) : QWidget(parent), color_(palette().color(QPalette::Base)) {
  resize(100, 20);
}

void TTimeDisplay::setTime(int ms) {
  if (ms == time_) return;
  time_ = ms;
  cs_ = ms % 1000 / 10;
  secs_ = ms / 1000 % 60;
  mins_ = ms / 60000 % 60;
  hours_ = ms / 3600000;
  ++timeRedraws_;
  update(textRect());
}

QString TTimeDisplay::text() const {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", hours_, mins_, secs_, cs_);
  return QString::fromLatin1(buf);
}

void TTimeDisplay::setBevelInner(BevelKind k) {
  if (k == bevelInner_) return;
  bevelInner_ = k;
  update();
}

void TTimeDisplay::setBevelOuter(BevelKind k) {
  if (k == bevelOuter_) return;
  bevelOuter_ = k;
  update();
}

void TTimeDisplay::setBorderStyle(DisplayBorder b) {
  if (b == border_) return;
  border_ = b;
  update();
}

void TTimeDisplay::setAlignment(DisplayAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  update();
}

void TTimeDisplay::setColor(const QColor& c) {
  if (c == color_) return;
  color_ = c;
  update();
}

QRect TTimeDisplay::textRect() const {
  const int b = bevelInset(bevelInner_, bevelOuter_);
  return QRect(QPoint(b, b), QPoint(width() - 2 * b, height() - 2 * b));
}

void TTimeDisplay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  const int w = width(), h = height();
  p.fillRect(rect(), color_);
  drawBevel(p, palette(), 0, 0, w - 1, h - 1, bevelOuter_);
  drawBevel(p, palette(), 1, 1, w - 3, h - 3, bevelInner_);
  const QRect r = textRect();
  p.fillRect(r, color_);
  const QString t = text();
  const QFontMetrics fm(font());
  const int x = alignedTextX(alignment_, r.left(), r.right(), fm.horizontalAdvance(t));
  p.setPen(palette().color(QPalette::Text));
  p.drawText(x, 2 + fm.ascent(), t);
}

}  // namespace zk::midi
