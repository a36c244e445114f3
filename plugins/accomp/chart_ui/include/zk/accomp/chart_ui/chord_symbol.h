#pragma once
// The one way of drawing and measuring a chord symbol (root letter, accidental, suffix with raised
// and lowered parts, slash bass), the glyph bitmaps and the module-wide fonts it draws with.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>

#include "zk/accomp/voicing/chord.h"

namespace zk::accomp {

// Glyph bitmaps, black on white, loaded once from the module's resources.
struct ChartGlyphs {
  QImage letters;          // 112 x 19
  QImage symbols;          // 81 x 10
  QImage noteAccidentals;  // 15 x 10
  QImage clef;             // 12 x 32
  QImage digits;           // 8 x 90, 9 high each
  static const ChartGlyphs& Get();
};

// Pixel height of a font size in points at 96 dots per inch, as the chart's fonts are sized.
int FontPixelSize(double points);

// The module-wide fonts at fixed pixel sizes, independent of the screen.
struct ChartFonts {
  QFont small;          // 6 pt, 8 px
  QFont tahoma;         // 8.3 pt, 11 px
  QFont tahomaBold;     // the same, weight 700
  QFont mark;           // 8 pt, 11 px: chord suffixes
  QFont markUnderline;  // user chord names
  static const ChartFonts& Get();
};

// Copies dest's size from bitmap at source with source-AND: black glyph pixels darken, white ones
// leave the background. A printer gets the black pixels only.
void DrawBitmapCell(QPainter& painter, const QRect& dest, const QImage& bitmap, QPoint source);

// Draws the symbol with its bottom on y from x; returns the rectangle used.
QRect DrawChordName(QPainter& painter, int x, int y, int limit, const Chord& chord);
// The rectangle DrawChordName would return, without drawing.
QRect ChordNameRect(int x, int y, int limit, const Chord& chord);
QSize MeasureChordName(const Chord& chord);
// Width of the root letter cell: 12, 10 for F, 0 for No Chord.
QSize RootCellWidth(const Chord& chord);

}  // namespace zk::accomp
