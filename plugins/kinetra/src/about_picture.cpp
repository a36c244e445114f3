/*
 * Paints the picture for the about box, a rising row of bars under a curve with its dashed
 * diagonal, and hands it out as a function pointer together with the box's texts in one shared
 * record.
 */
#include "zk/kinetra/about_picture.h"

#include <QPainter>
#include <QPainterPath>

namespace zk::kinetra {

namespace {

// A transfer curve bending over a row of velocity bars.
void drawCurveArt(QPainter& p, const QRectF& band) {
  const QRectF area = band.adjusted(24, 6, -24, -6);
  const int bars = 16;
  // The bars share the width equally. Each leaves 1 pixel free on its left and 2 on its right, so
  // a step of 3 pixels or less would leave no bar.
  const qreal step = area.width() / bars;
  for (int i = 0; i < bars; ++i) {
    const qreal v = (i + 1.0) / bars;
    // Heights run from about 30% of the area for the first bar to 100% for the last.
    const qreal h = area.height() * (0.25 + 0.75 * v);
    p.fillRect(QRectF(area.left() + i * step + 1, area.bottom() - h, step - 3, h), QColor(0, 64 + 8 * i, 40 + 4 * i));
  }
  QPainterPath curve(area.bottomLeft());
  curve.cubicTo(QPointF(area.left() + area.width() * 0.2, area.top()),
                QPointF(area.left() + area.width() * 0.6, area.top()), area.topRight());
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 255, 0), 2));
  p.drawPath(curve);
  p.setPen(QPen(QColor(0, 128, 0), 1, Qt::DashLine));
  p.drawLine(area.bottomLeft(), area.topRight());
}

}  // namespace

const shared::AboutContent& aboutContent() {
  static const shared::AboutContent c{
      QStringLiteral("Kinetra Lite"),
      QStringLiteral("Velocity MIDI effect"),
      &drawCurveArt,
      QStringLiteral("About Kinetra Lite plug-in"),
      {QStringLiteral("Remaps note velocities through a compressor, expander, enhancer or a free curve."),
       QStringLiteral("Written by the Zentrik MIDI tools team.")},
  };
  return c;
}

}  // namespace zk::kinetra
