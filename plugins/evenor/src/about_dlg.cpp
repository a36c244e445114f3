/*
 * Supplies the texts and the picture that the shared about box and credits dialog show for Evenor.
 * The content holds a pointer to the drawing function, so the shared code calls back here to paint
 * the band.
 */
#include "zk/evenor/about_dlg.h"

#include <QPainter>

namespace zk::evenor {

namespace {

// A staff with a row of equal bars: notes evened out to one length.
void drawEvenBars(QPainter& p, const QRectF& band) {
  const QColor accent(0xe8, 0x8a, 0x1a);
  p.setPen(QPen(QColor(255, 255, 255, 60), 1));
  for (int i = 0; i < 5; ++i)
    p.drawLine(QPointF(band.left(), band.top() + 20 + i * 10), QPointF(band.right(), band.top() + 20 + i * 10));
  const QRectF area(band.left() + 14, band.top() + 10, band.width() - 28, 64);
  const int count = 12;
  const qreal step = area.width() / count;
  for (int i = 0; i < count; ++i) {
    // Since 37 leaves 2 modulo 5, the steps run 0, 2, 4, 1, 3 and repeat. The largest rise is 32
    // of the area's 64 pixels, so a bar 16 high stays inside it.
    const qreal rise = (i * 37 % 5) * area.height() / 8;
    p.fillRect(QRectF(area.left() + i * step, area.top() + rise, step * 0.6, area.height() / 4), accent);
  }
}

}  // namespace

const shared::AboutContent& aboutContent() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const shared::AboutContent c{
      QStringLiteral("Evenor"),
      QStringLiteral("Note-length MIDI effect"),
      &drawEvenBars,
      QStringLiteral("About Evenor plug-in"),
      {QStringLiteral("Gives every note one length: a note value, ticks or milliseconds."),
       QStringLiteral("Written by the Zentrik MIDI tools team.")},
  };
  return c;
}

}  // namespace zk::evenor
