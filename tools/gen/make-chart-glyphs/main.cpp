// Draws the chart's glyph bitmaps: black on white, one cell per glyph at fixed positions.
//   make-chart-glyphs OUTDIR
// letters.png 112 x 19: C..B at 12 L (F 10 wide), "NC" at 84 (24), "/" at 108 (4)
// symbols.png 81 x 10: sharp at 0, flat at 5
// note_accidentals.png 15 x 10: sharp, flat, natural at 0, 5, 10
// clef.png 12 x 32; digits.png 8 x 90: 0..9 stacked, 9 high each
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

QImage blank(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

// Pure black and white: the glyphs are ANDed onto the background.
QImage twoTone(const QImage& in) {
  QImage out = in.convertToFormat(QImage::Format_RGB32);
  // The limit lies between 127 and 128: a gray of 127 turns black and 128 turns white.
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      out.setPixel(x, y, qGray(out.pixel(x, y)) < 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  return out;
}

// The size is in pixels, so the screen's resolution has no effect on it. Where DejaVu Sans is not
// installed, Qt picks another font and the letter shapes change.
QFont font(int px, bool bold) {
  QFont f("DejaVu Sans");
  f.setPixelSize(px);
  f.setBold(bold);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

// Fills a cell 5 wide and 10 high from its top left corner (x, y). Both end points of a line are
// drawn, so columns 0..4 and rows 0..9 are in use.
void sharp(QPainter& p, int x, int y) {
  p.drawLine(x + 1, y + 1, x + 1, y + 9);
  p.drawLine(x + 3, y + 0, x + 3, y + 8);
  p.drawLine(x + 0, y + 4, x + 4, y + 3);
  p.drawLine(x + 0, y + 7, x + 4, y + 6);
}
// Uses columns 0..3 of its cell and leaves column 4 blank.
void flat(QPainter& p, int x, int y) {
  p.drawLine(x + 0, y + 0, x + 0, y + 9);
  p.drawLine(x + 1, y + 5, x + 3, y + 5);
  p.drawLine(x + 3, y + 6, x + 3, y + 7);
  p.drawLine(x + 1, y + 9, x + 2, y + 8);
}
// The stems are staggered, left on rows 0..7 and right on rows 2..9, with crossbars on rows 3 and
// 6.
void natural(QPainter& p, int x, int y) {
  p.drawLine(x + 0, y + 0, x + 0, y + 7);
  p.drawLine(x + 3, y + 2, x + 3, y + 9);
  p.drawLine(x + 0, y + 3, x + 3, y + 3);
  p.drawLine(x + 0, y + 6, x + 3, y + 6);
}

// A failure is reported and returned, not thrown, so main still tries the other images and gives
// exit status 1 at the end.
bool save(const QImage& img, const QString& dir, const char* name) {
  const QString path = dir + "/" + name;
  if (!twoTone(img).save(path, "PNG")) {
    std::fprintf(stderr, "make-chart-glyphs: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-chart-glyphs OUTDIR\n");
    return 2;
  }
  // Has to be set before the QGuiApplication is made, which chooses its platform then; offscreen
  // lets the tool run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  bool ok = true;

  QImage letters = blank(112, 19);
  {
    // The inner block ends the painter before save reads the image.
    QPainter p(&letters);
    p.setPen(Qt::black);
    p.setFont(font(17, true));
    const char* names = "CDEFGAB";
    for (int l = 0; l < 7; ++l) {
      // F starts at 36 like a full cell but is clipped to columns 36..45, which leaves 46 and 47
      // blank before G at 48.
      const int w = l == 3 ? 10 : 12;
      p.drawText(QRect(12 * l, 0, w, 19), Qt::AlignLeft | Qt::AlignBottom, QString(QChar(names[l])));
    }
    p.setFont(font(12, true));
    p.drawText(QRect(84, 0, 24, 19), Qt::AlignHCenter | Qt::AlignBottom, "NC");
    // Two parallel lines a pixel apart make a thicker slash within columns 108..111.
    p.drawLine(110, 2, 108, 17);
    p.drawLine(111, 2, 109, 17);
  }
  ok &= save(letters, dir, "letters.png");

  QImage symbols = blank(81, 10);
  {
    QPainter p(&symbols);
    p.setPen(Qt::black);
    sharp(p, 0, 0);
    flat(p, 5, 0);
  }
  ok &= save(symbols, dir, "symbols.png");

  QImage accidentals = blank(15, 10);
  {
    QPainter p(&accidentals);
    p.setPen(Qt::black);
    sharp(p, 0, 0);
    flat(p, 5, 0);
    natural(p, 10, 0);
  }
  ok &= save(accidentals, dir, "note_accidentals.png");

  QImage clef = blank(12, 32);
  {
    QPainter p(&clef);
    p.setPen(QPen(Qt::black, 1));
    QPainterPath path;
    path.moveTo(6, 30);
    path.cubicTo(9, 30, 8, 26, 6, 26);
    path.lineTo(7, 2);
    path.cubicTo(10, 4, 10, 9, 3, 15);
    path.cubicTo(0, 18, 1, 24, 6, 24);
    path.cubicTo(11, 24, 11, 17, 6, 17);
    path.cubicTo(3, 17, 3, 21, 6, 21);
    p.drawPath(path);
  }
  ok &= save(clef, dir, "clef.png");

  QImage digits = blank(8, 90);
  {
    QPainter p(&digits);
    p.setPen(Qt::black);
    p.setFont(font(11, true));
    // The box is a pixel taller than the 9-pixel cell at both ends, which keeps its centre: digit
    // 3 has rows 26..36 around the cell 27..35.
    for (int d = 0; d < 10; ++d) p.drawText(QRect(0, 9 * d - 1, 8, 11), Qt::AlignCenter, QString::number(d));
  }
  ok &= save(digits, dir, "digits.png");
  return ok ? 0 : 1;
}
