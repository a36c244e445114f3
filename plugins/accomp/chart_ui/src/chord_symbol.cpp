// Chord symbols from glyph cells and suffix text.
#include "zk/accomp/chart_ui/chord_symbol.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "zk/accomp/chart/chord_chart.h"
#include "zk/shared/dialog_font.h"

// Draws and measures chord symbols: a root glyph, an accidental, a suffix in small text and a bass
// after a slash. Glyph strips and fonts are built once, on first use, and shared from then on.
// Drawing and rectangle queries both run through chordName, with or without a painter, so they
// follow the same layout and limit. MeasureChordName repeats the horizontal steps without a limit
// and has to change along with it. The resource call sits in a global function because
// Q_INIT_RESOURCE does not work inside a namespace.
static void initChartGlyphResources() { Q_INIT_RESOURCE(chart_glyphs); }

namespace zk::accomp {

namespace {
constexpr int kSymbolHeight = 19;
constexpr int kNoChordWidth = 24;
constexpr int kAccidentalWidth = 5;
constexpr int kBassWidth = 16;
constexpr int kBassRoom = 17;

QImage load(const char* name) {
  QImage img(QString(":/accomp/chart/glyphs/") + name);
  return img.convertToFormat(QImage::Format_RGB32);
}

// Letter 3 has a 10-pixel cell and the others 12, though the strip keeps a 12-pixel pitch: letter
// 3 is read from x = 36.
int rootWidth(const Chord& c) {
  if (c.IsNoChord()) return kNoChordWidth;
  return c.root.letter == 3 ? 10 : 12;
}

bool blankSuffix(const std::string& t) { return t.empty() || t == " "; }

bool hasBass(const Chord& c) { return !c.BassSuffix().empty() && !c.bass.IsEqual(c.root) && c.bass.HasLetter(); }

// Callers test for zero first, so the second branch means a negative accidental.
int accidentalSource(int accidental) { return accidental > 0 ? 0 : 5; }

// Advance of one suffix character in the mark font; the printable ASCII ones measured once.
int markAdvance(const QFontMetrics& fm, char ch) {
  static const auto table = [] {
    std::array<int, 128> t{};
    const QFontMetrics m(ChartFonts::Get().mark);
    for (int c = 32; c < 127; ++c)
      t[static_cast<std::size_t>(c)] = m.horizontalAdvance(QChar::fromLatin1(static_cast<char>(c)));
    return t;
  }();
  const auto u = static_cast<unsigned char>(ch);
  return u >= 32 && u < 127 ? table[u] : fm.horizontalAdvance(QChar::fromLatin1(ch));
}
}  // namespace

const ChartGlyphs& ChartGlyphs::Get() {
  static const ChartGlyphs glyphs = [] {
    initChartGlyphResources();
    ChartGlyphs g;
    g.letters = load("letters.png");
    g.symbols = load("symbols.png");
    g.noteAccidentals = load("note_accidentals.png");
    g.clef = load("clef.png");
    g.digits = load("digits.png");
    return g;
  }();
  return glyphs;
}

// Points at 96 dpi, rounded to the nearest pixel: 8 gives 10.67 and so 11, 6 gives exactly 8.
int FontPixelSize(double points) { return static_cast<int>(std::lround(points * 96.0 / 72.0)); }

const ChartFonts& ChartFonts::Get() {
  static const ChartFonts fonts = [] {
    auto make = [](const QString& family, double points) {
      QFont f(family);
      f.setPixelSize(FontPixelSize(points));
      return f;
    };
    ChartFonts f;
    // The Windows faces map to the metric-compatible free ones (Tahoma: the shared dialog face).
    QFont::insertSubstitution("Small Fonts", "DejaVu Sans");
    QFont::insertSubstitution("Arial", "Liberation Sans");
    f.small = make(QStringLiteral("Small Fonts"), 6);
    f.tahoma = make(shared::TahomaFamily(), 8.3);
    f.tahomaBold = f.tahoma;
    f.tahomaBold.setWeight(QFont::Bold);
    f.mark = make(QStringLiteral("Arial"), 8);
    f.markUnderline = f.mark;
    f.markUnderline.setUnderline(true);
    return f;
  }();
  return fonts;
}

// Overlays the dark pixels of a cell, unscaled. The raster engine ANDs cell and destination, so
// white leaves the background and black covers it. Other engines get a copy in which pixels of
// gray 128 or more are transparent and darker ones keep their color.
void DrawBitmapCell(QPainter& painter, const QRect& dest, const QImage& bitmap, QPoint source) {
  if (dest.isEmpty() || bitmap.isNull()) return;
  const bool raster = painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster;
  if (raster) {
    const QPainter::CompositionMode mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    painter.drawImage(dest.topLeft(), bitmap, QRect(source, dest.size()));
    painter.setCompositionMode(mode);
    return;
  }
  const QImage cell = bitmap.copy(QRect(source, dest.size()));
  painter.save();
  {
    QImage ink = cell.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < ink.height(); ++y)
      for (int x = 0; x < ink.width(); ++x)
        if (qGray(ink.pixel(x, y)) >= 128) ink.setPixel(x, y, qRgba(0, 0, 0, 0));
    painter.drawImage(dest.topLeft(), ink);
  }
  painter.restore();
}

QSize RootCellWidth(const Chord& chord) {
  if (chord.IsNoChord()) return QSize(0, 0);
  return QSize(rootWidth(chord), kSymbolHeight);
}

namespace {
// Draws when painter is set; the rectangle either way.
QRect chordName(QPainter* painter, int x, int y, int limit, const Chord& chord) {
  // The symbol stands on y: its rectangle covers rows y - 19 to y - 1, and limit counts pixels
  // from x.
  const ChartGlyphs& g = ChartGlyphs::Get();
  const ChartFonts& fonts = ChartFonts::Get();
  int remaining = limit;
  const int w = rootWidth(chord);
  // Cell 7 is the no-chord sign: it starts at 84 and its 24 pixels end at 108, where the slash
  // cell begins.
  const int letter = chord.IsNoChord() ? 7 : chord.root.letter;
  if (painter)
    DrawBitmapCell(*painter, QRect(x, y - kSymbolHeight, w, kSymbolHeight), g.letters, QPoint(12 * letter, 0));
  remaining -= w;
  QRect rect(x, y - kSymbolHeight, w, kSymbolHeight);
  if (chord.IsNoChord()) return rect;

  const std::string t = chord.GetTypeText();
  const bool blank = blankSuffix(t);
  int reached = x + w;
  if (chord.root.accidental != 0) {
    const QRect cell(x + w, y - 21, kAccidentalWidth, 10);
    if (painter) DrawBitmapCell(*painter, cell, g.symbols, QPoint(accidentalSource(chord.root.accidental), 0));
    // The accidental takes width of its own just when no suffix follows: a 12-pixel root then ends
    // at x + 16. A suffix starts at x + w as well and shares those columns with it.
    if (blank) {
      rect.setRight(cell.right());
      remaining -= kAccidentalWidth;
      reached = x + w + kAccidentalWidth;
    }
  }
  const int clipRight = x + limit;
  if (!blank) {
    const QFont& font = chord.IsUserChord() ? fonts.markUnderline : fonts.mark;
    if (painter) {
      painter->save();
      painter->setPen(Qt::black);
      painter->setClipRect(QRect(x, y - 64, std::max(0, limit), 128), Qt::IntersectClip);
      painter->setFont(font);
    }
    const QFontMetrics fm(font);
    // b0 has the descent added and each drawText takes it off again, so unshifted text has its
    // baseline at y - 4.
    const int b0 = y - 4 + fm.descent();
    int p = x + w;
    if (chord.IsUserChord()) {
      const QString name = QString::fromStdString(t);
      if (painter) painter->drawText(QPoint(p, b0 - fm.descent()), name);
      p += fm.horizontalAdvance(name);
      reached = p;
    } else {
      // mark remembers where a bracketed part starts, so that '/' can go back and stack. In
      // "[5/9]" the 5 is drawn at mark, '/' raises b and returns p to mark, the 9 lands above the
      // 5, and ']' restores the line. With height 13 and descent 3, '/' raises by 9 and '.' lowers
      // by 3.
      int b = b0, mark = p;
      for (char ch : t) {
        switch (ch) {
          case '.': b += (fm.height() - fm.descent()) / 3; break;
          case ',': b = b0; break;
          case '-': p += 2; break;
          case '[':
          case ']':
            b = b0;
            mark = p;
            break;
          case '/':
            b -= fm.height() - fm.descent() - 1;
            p = mark;
            break;
          default: {
            if (painter) painter->drawText(QPoint(p, b - fm.descent()), QString(QChar::fromLatin1(ch)));
            p += markAdvance(fm, ch);
            reached = p + 1;
          }
        }
      }
    }
    if (painter) painter->restore();
    // reached is one past the last pixel while QRect::right is the last pixel itself, hence the -
    // 1. The root cell keeps its width even if limit is smaller.
    reached = std::min(reached, clipRight);
    rect.setRight(std::max(rect.right(), reached - 1));
  }

  if (hasBass(chord)) {
    // Slash and bass need 16 pixels plus one spare, or both are left out. With a 12-pixel root, no
    // suffix and limit 40, 28 remain, the bass ends at x + 28, and the 12 left over exceed 5, so
    // its accidental fits. At limit 28 the bass is dropped.
    if (clipRight - reached >= kBassRoom) {
      const int r = reached;
      if (painter) {
        DrawBitmapCell(*painter, QRect(r, y - kSymbolHeight, 4, kSymbolHeight), g.letters, QPoint(108, 0));
        DrawBitmapCell(*painter, QRect(r + 4, y - kSymbolHeight, 12, kSymbolHeight), g.letters,
                       QPoint(12 * chord.bass.letter, 0));
      }
      int right = std::min(r + kBassWidth, clipRight);
      rect.setRight(std::max(rect.right(), right - 1));
      if (chord.bass.accidental != 0 && clipRight - (r + kBassWidth) > kAccidentalWidth) {
        const QRect cell(right, y - 21, kAccidentalWidth, 10);
        if (painter) DrawBitmapCell(*painter, cell, g.symbols, QPoint(accidentalSource(chord.bass.accidental), 0));
        rect.setRight(cell.right());
      }
    }
  }
  return rect;
}

}  // namespace

QRect DrawChordName(QPainter& painter, int x, int y, int limit, const Chord& chord) {
  return chordName(&painter, x, y, limit, chord);
}

QRect ChordNameRect(int x, int y, int limit, const Chord& chord) { return chordName(nullptr, x, y, limit, chord); }

// A 12-pixel root with an accidental, no suffix, and a bass with an accidental gives 12 + 5 + 16 +
// 5 = 38.
QSize MeasureChordName(const Chord& chord) {
  int cx = rootWidth(chord);
  if (chord.IsNoChord()) return QSize(cx, kSymbolHeight);
  const std::string t = chord.GetTypeText();
  if (blankSuffix(t)) {
    if (chord.root.accidental != 0) cx += kAccidentalWidth;
  } else if (chord.IsUserChord()) {
    cx += QFontMetrics(ChartFonts::Get().markUnderline).horizontalAdvance(QString::fromStdString(t));
  } else {
    const QFontMetrics fm(ChartFonts::Get().mark);
    // Positions count from the start of the suffix. '.' and ',' shift text vertically and add no
    // width; end is one past the last character, as reached is in chordName.
    int p = 0, mark = 0, end = 0;
    for (char ch : t) {
      switch (ch) {
        case '.':
        case ',': break;
        case '-': p += 2; break;
        case '[':
        case ']': mark = p; break;
        case '/': p = mark; break;
        default: p += markAdvance(fm, ch); end = p + 1;
      }
    }
    cx += end;
  }
  if (hasBass(chord)) cx += kBassWidth + (chord.bass.accidental != 0 ? kAccidentalWidth : 0);
  return QSize(cx, kSymbolHeight);
}

}  // namespace zk::accomp
