/*
 * Supplies the texts and the picture of an about box. aboutContent hands out one shared object
 * that carries a pointer to drawLoops, so nothing is painted until a caller invokes that pointer
 * with a painter and the band to fill.
 */
#include "zk/cyclet/about.h"

#include <QPainter>

namespace zk::cyclet {

namespace {

// A bar of notes repeated around a loop arrow.
void drawLoops(QPainter& p, const QRectF& band) {
  const QColor accent(0xe8, 0x8a, 0x1a);
  const QColor pale(255, 255, 255, 70);
  const qreal barWidth = band.width() / 3;
  for (int bar = 0; bar < 3; ++bar) {
    const QRectF b(band.left() + bar * barWidth + 4, band.top() + 8, barWidth - 8, band.height() - 30);
    p.setPen(QPen(pale, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(b);
    // Each step lifts a note by 6 pixels: a 1 puts its top 12 pixels above the frame's bottom, a 6
    // puts it 42 above.
    const int keys[] = {1, 4, 2, 5, 1, 3, 2, 6};
    for (int i = 0; i < 8; ++i)
      p.fillRect(QRectF(b.left() + 4 + i * (b.width() - 8) / 8, b.bottom() - 6 - keys[i] * 6, (b.width() - 8) / 10, 5),
                 bar == 1 ? accent : QColor(0xd0, 0xd8, 0xea));
  }
  p.setPen(QPen(accent, 2.5, Qt::SolidLine, Qt::RoundCap));
  const QRectF arc(band.left() + 20, band.bottom() - 26, band.width() - 40, 20);
  // Qt counts arc angles in sixteenths of a degree, so this runs from 200 to 340 degrees, the
  // lower part of the ellipse.
  p.drawArc(arc, 200 * 16, 140 * 16);
  const QPointF tip(arc.right() - 6, arc.center().y() + 6);
  p.drawLine(tip, tip + QPointF(-9, -1));
  p.drawLine(tip, tip + QPointF(-3, -8));
}

}  // namespace

const shared::AboutContent& aboutContent() {
  static const shared::AboutContent c{
      QStringLiteral("Cyclet"),
      QStringLiteral("Loop-pattern MIDI effect"),
      &drawLoops,
      QStringLiteral("About Cyclet plug-in"),
      {QStringLiteral("Plays a stored MIDI pattern in a loop, each repetition on a bar line of the song."),
       QStringLiteral("Written by the Zentrik MIDI tools team.")},
  };
  return c;
}

}  // namespace zk::cyclet
