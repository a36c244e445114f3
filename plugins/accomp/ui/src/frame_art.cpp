// The frame's pictures.
#include "zk/accomp/ui/frame_art.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace zk::accomp::ui {

namespace {

// Paints the frame's small pictures in code, so no image files are loaded: toolbar icons, the
// keyboard bar's buttons, a strip of mark glyphs and the about picture. Each picture function
// builds its image afresh, paints it from back to front and returns it by value, with no state
// shared between calls. The two functions that choose by id return a null pixmap for an id they
// don't know.
QPixmap blank(int w, int h) {
  QPixmap p(w, h);
  p.fill(Qt::transparent);
  return p;
}

// Text takes the painter's current pen, so callers set the colour first. The font stays changed on
// the painter afterwards.
void letter(QPainter& p, const QRectF& r, const QString& text, int pixelSize, bool bold = true) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  p.setFont(f);
  p.drawText(r, Qt::AlignCenter, text);
}

// A tiny keyboard of three white keys.
void miniKeys(QPainter& p) {
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  // A one-pixel outline makes this cover x 1 to 15, so the lines at 6 and 11 cut it into thirds.
  p.drawRect(1, 4, 14, 10);
  p.drawLine(6, 4, 6, 14);
  p.drawLine(11, 4, 11, 14);
  p.setBrush(Qt::black);
  p.drawRect(4, 4, 3, 5);
  p.drawRect(9, 4, 3, 5);
}

}  // namespace

QPixmap ToolbarImage(int command) {
  QPixmap pm = blank(16, 16);
  QPainter p(&pm);
  // Without smoothing, one-pixel lines fall on whole pixels and stay sharp at this size.
  p.setRenderHint(QPainter::Antialiasing, false);
  switch (command) {
    case 40018:  // sharp names
      p.setPen(QColor(0, 0, 128));
      letter(p, QRectF(0, 0, 16, 16), QStringLiteral("#"), 14);
      break;
    case 40019:  // flat names
      p.setPen(QColor(0, 0, 128));
      letter(p, QRectF(0, 0, 16, 16), QStringLiteral("b"), 14);
      break;
    case 40027:  // chart lock
      p.setPen(Qt::black);
      p.setBrush(QColor(200, 160, 40));
      p.drawRect(3, 7, 10, 7);
      p.setBrush(Qt::NoBrush);
      // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock, so this draws
      // just the upper half of the ellipse.
      p.drawArc(QRect(5, 2, 6, 9), 0, 180 * 16);
      break;
    case 40025:  // chord position note
      p.setPen(Qt::black);
      p.setBrush(Qt::black);
      p.drawEllipse(QRect(3, 9, 6, 5));
      p.drawLine(8, 11, 8, 2);
      p.drawLine(8, 2, 12, 5);
      break;
    case 40024: {  // chart audition: a speaker
      p.setPen(Qt::black);
      p.setBrush(QColor(90, 90, 90));
      const QPointF cone[] = {{2, 6}, {5, 6}, {9, 2}, {9, 14}, {5, 10}, {2, 10}};
      p.drawPolygon(cone, 6);
      p.setBrush(Qt::NoBrush);
      // Starting 60 degrees below three o'clock and spanning 120 gives a wave that bulges to the
      // right.
      p.drawArc(QRect(8, 4, 5, 8), -60 * 16, 120 * 16);
      p.drawArc(QRect(8, 2, 7, 12), -60 * 16, 120 * 16);
      break;
    }
    case 40029:  // instant / buffered: a lightning bolt
      p.setPen(Qt::black);
      p.setBrush(QColor(240, 200, 0));
      {
        const QPointF bolt[] = {{9, 1}, {3, 9}, {7, 9}, {5, 15}, {13, 6}, {9, 6}, {11, 1}};
        p.drawPolygon(bolt, 7);
      }
      break;
    case 41803:  // keyboard bar
      miniKeys(p);
      break;
    case 41804:  // chord bank bar
      p.setPen(Qt::black);
      p.setBrush(QColor(255, 255, 220));
      p.drawRect(1, 1, 13, 13);
      p.setPen(QColor(128, 0, 0));
      letter(p, QRectF(1, 1, 14, 14), QStringLiteral("C7"), 8);
      break;
    case 41807:  // pattern bank bar
      p.setPen(Qt::black);
      for (int i = 0; i < 4; ++i) {
        p.setBrush(i % 2 ? QColor(0, 128, 0) : QColor(0, 90, 160));
        // The heights are 4, 6, 8 and 10, and each top is 14 minus the height, so the bars share
        // one base line.
        p.drawRect(1 + i * 4, 14 - (i + 2) * 2, 2, (i + 2) * 2);
      }
      break;
    default: p.end(); return QPixmap();
  }
  return pm;
}

// The 5 by 7 cells start at x 15, 39, 57 and 69. drawMark in the keyboard bar cuts out the same
// offsets, so both places must change together.
QImage MarkGlyphs() {
  QImage img(80, 7, QImage::Format_RGB32);
  img.fill(Qt::white);
  auto put = [&](int x0, const char* rows[7], QRgb ink, QRgb ground) {
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 5; ++x) img.setPixel(x0 + x, y, rows[y][x] == '#' ? ink : ground);
  };
  const char* top[7] = {"#####", ".###.", "..#..", ".....", "..#..", ".###.", "#####"};
  const char* bass[7] = {"####.", "#...#", "####.", "#...#", "#...#", "####.", "....."};
  // This swaps the pointer for row 3 and has to come before the put calls, which read the rows at
  // once.
  top[3] = "..#..";
  put(15, top, qRgb(0, 0, 0), qRgb(255, 255, 255));
  put(39, top, qRgb(255, 255, 255), qRgb(0, 0, 0));
  put(57, bass, qRgb(0, 0, 0), qRgb(255, 255, 255));
  put(69, bass, qRgb(255, 255, 255), qRgb(0, 0, 0));
  return img;
}

QPixmap KbdButtonBitmap(int id) {
  const bool down = id == 1227 || id == 1229;
  const bool play = id == 1228 || id == 1229;
  if (id < 1226 || id > 1229) return QPixmap();
  QPixmap pm(22, 20);
  pm.fill(QColor(212, 208, 200));
  QPainter p(&pm);
  const QColor light(255, 255, 255), dark(128, 128, 128);
  // Light above and left looks raised; swapping the two pens makes the button look pressed.
  p.setPen(down ? dark : light);
  p.drawLine(0, 0, 21, 0);
  p.drawLine(0, 0, 0, 19);
  p.setPen(down ? light : dark);
  p.drawLine(21, 0, 21, 19);
  p.drawLine(0, 19, 21, 19);
  // A pressed picture shifts by one pixel: the triangle's first corner goes from 7,5 to 8,6.
  const int o = down ? 1 : 0;
  p.setRenderHint(QPainter::Antialiasing, true);
  if (play) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 140, 0));
    const QPointF tri[] = {{7.0 + o, 5.0 + o}, {16.0 + o, 10.0 + o}, {7.0 + o, 15.0 + o}};
    p.drawPolygon(tri, 3);
  } else {
    p.setPen(QColor(160, 0, 0));
    letter(p, QRectF(o, o, 22, 20), QStringLiteral("C"), 13);
  }
  return pm;
}

QPixmap AboutPicture() {
  QPixmap pm(kAboutPictureWidth, kAboutPictureHeight);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  QLinearGradient sky(0, 0, 0, kAboutPictureHeight);
  sky.setColorAt(0, QColor(36, 22, 12));
  sky.setColorAt(0.6, QColor(120, 62, 24));
  sky.setColorAt(1, QColor(30, 16, 8));
  // A new pixmap has undefined contents, so this fill must cover all of it before anything else is
  // drawn.
  p.fillRect(pm.rect(), sky);
  // A guitar's sound hole with six strings across it.
  const QPointF hole(330, 175);
  p.setPen(QPen(QColor(230, 190, 120), 6));
  p.setBrush(QColor(15, 8, 4));
  p.drawEllipse(hole, 78, 78);
  p.setPen(QPen(QColor(210, 170, 100), 2));
  p.drawEllipse(hole, 90, 90);
  for (int s = 0; s < 6; ++s) {
    // The strings lie at 130, 148 and so on to 220, centred on the hole's 175.
    const double y = 130 + s * 18;
    // Widths fall from 2.75 for the first string to 1.0 for the last.
    p.setPen(QPen(QColor(235, 235, 225), 1.0 + (5 - s) * 0.35));
    p.drawLine(QPointF(0, y), QPointF(kAboutPictureWidth, y));
  }
  // The product name and line.
  QFont title(QStringLiteral("DejaVu Serif"));
  title.setPixelSize(44);
  title.setBold(true);
  p.setFont(title);
  p.setPen(QColor(250, 220, 150));
  p.drawText(QRectF(24, 28, 420, 56), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Strumvale"));
  QFont line(QStringLiteral("DejaVu Sans"));
  line.setPixelSize(15);
  p.setFont(line);
  p.setPen(QColor(240, 230, 210));
  p.drawText(QRectF(26, 84, 420, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("guitar accompaniment plug-in"));
  line.setPixelSize(12);
  // The painter holds its own copy of the font, so a new size needs another setFont.
  p.setFont(line);
  p.setPen(QColor(220, 200, 170));
  p.drawText(QRectF(26, 300, 420, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Zentrik  \u2022  Lite edition"));
  p.drawText(QRectF(26, 318, 420, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Press a key or click to close"));
  return pm;
}

}  // namespace zk::accomp::ui
