// Chord symbol sizes, cuts and the stacked suffix, drawn into an image.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "zk/accomp/chart/chord_chart.h"
#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/chart_ui/chord_symbol.h"

namespace zk::accomp {
namespace {

// Each test builds chords from letters, accidentals and a suffix, then checks the drawn rectangle,
// the measured size or the ink left in a small image. Make looks the suffix up through
// TypeWithSuffix, and Canvas draws with the base line at y 40 from x 10. The expected positions
// follow from that origin and the 19 px cell height. Text widths come from the live font metrics,
// while root cells are fixed pixel widths.
int TypeWithSuffix(std::string_view suffix) {
  for (int i = 0; i < ChordTypeTable::kCount; ++i)
    if (ChordTypeTable::Row(i).Suffix() == suffix) return i;
  // The failure is not fatal, so the function still returns type 0 and the caller gets a usable
  // chord in a test already marked failed.
  ADD_FAILURE() << "no chord type " << suffix;
  return 0;
}

Chord Make(int letter, int accidental, std::string_view suffix) {
  Chord c;
  c.root.Set(letter, accidental);
  c.type = static_cast<std::int16_t>(TypeWithSuffix(suffix));
  return c;
}

struct Canvas {
  QImage image{200, 60, QImage::Format_RGB32};
  Canvas() { image.fill(Qt::white); }
  QRect Draw(const Chord& c, int limit = 150) {
    // The painter is local to the call, so painting has ended before InkRows reads the pixels.
    QPainter p(&image);
    return DrawChordName(p, 10, 40, limit, c);
  }
  // Rows holding ink in the column range.
  std::pair<int, int> InkRows(int x0, int x1) const {
    // Both stay -1 when the range holds no ink. x1 is exclusive, and rows run downwards, so the
    // first hit fixes top and the last one leaves bottom.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = x0; x < x1; ++x)
        if (qGray(image.pixel(x, y)) < 128) {
          if (top < 0) top = y;
          bottom = y;
        }
    return {top, bottom};
  }
};

TEST(ChordSymbol, SizesOfTheTableCases) {
  Chord userC;
  userC.root.Set(0, 0);
  userC.SetUserChord();
  userC.SetName("Mine");
  Chord noChord;
  Chord cOverE = Make(0, 0, " ");
  cOverE.bass.Set(2, 0);
  Chord cOverC = Make(0, 0, " ");
  cOverC.bass.Set(0, 0);
  // A user chord shows its underlined name after the 12 px C cell, without the extra pixel that
  // table suffixes add.
  const int userWidth = 12 + QFontMetrics(ChartFonts::Get().markUnderline).horizontalAdvance("Mine");

  struct Case {
    const char* what;
    Chord chord;
    QSize size;
  } cases[] = {
      {"C major", Make(0, 0, " "), QSize(12, 19)}, {"F# major", Make(3, 1, " "), QSize(15, 19)},
      {"user chord", userC, QSize(userWidth, 19)}, {"No Chord", noChord, QSize(24, 19)},
      {"C/E", cOverE, QSize(12 + 16, 19)},         {"C with bass C", cOverC, QSize(12, 19)},
  };
  // F# is 15 wide because the F cell takes 10 and the sharp 5. A bass equal to the root adds
  // nothing, so C over C stays at 12.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas canvas;
    const QRect r = canvas.Draw(c.chord);
    EXPECT_EQ(r.size(), c.size);
    // The top is the base line less the cell height: 40 - 19 = 21.
    EXPECT_EQ(r.topLeft(), QPoint(10, 21));
    EXPECT_EQ(MeasureChordName(c.chord), c.size);
  }
  EXPECT_EQ(RootCellWidth(Make(3, 0, " ")), QSize(10, 19));
  EXPECT_EQ(RootCellWidth(Make(0, 0, " ")), QSize(12, 19));
  EXPECT_EQ(RootCellWidth(noChord), QSize(0, 0));
}

TEST(ChordSymbol, RaisedSharpStaysOutOfASuffixedRectangle) {
  Canvas canvas;
  const Chord c = Make(0, 1, "m.7");
  const QRect r = canvas.Draw(c);
  const int suffix = QFontMetrics(ChartFonts::Get().mark).horizontalAdvance("m7");  // "." only lowers the 7
  EXPECT_EQ(r.width(), 12 + suffix + 1);  // the suffix starts at the root cell's edge
  EXPECT_EQ(MeasureChordName(c).width(), r.width());
  // Column 22 is the right edge of the C cell, 10 + 12. A range without ink would give -1 and fail
  // too.
  EXPECT_EQ(canvas.InkRows(22, 27).first >= 19, true);  // the sharp sits 2 px above the cell
}

TEST(ChordSymbol, BassLeftOutWhenLessThanSeventeenPixelsRemain) {
  Chord c = Make(0, 0, " ");
  c.bass.Set(2, 0);
  Canvas a, b;
  // A limit of 29 leaves 17 px after the root, enough for the 16 px bass part; 28 leaves 16 and
  // drops it.
  EXPECT_EQ(a.Draw(c, 12 + 17).width(), 12 + 16);
  EXPECT_EQ(b.Draw(c, 12 + 16).width(), 12);
  EXPECT_EQ(b.InkRows(22, 40).first, -1);
}

TEST(ChordSymbol, StackedSuffixDrawsB13AboveB5) {
  const Chord c = Make(0, 0, ".7[b5/b13]");
  Canvas canvas;
  canvas.Draw(c);
  const QFontMetrics fm(ChartFonts::Get().mark);
  const int start = 10 + 12 + fm.horizontalAdvance("7");
  // b5 and b13 share their start; b13 reaches further right, alone above the base line.
  const int b5End = start + fm.horizontalAdvance("b5");
  const int b13End = start + fm.horizontalAdvance("b13");
  // Fatal on purpose: without this gap the tail range below would be empty and prove nothing.
  ASSERT_GT(b13End, b5End + 1);
  const auto tail = canvas.InkRows(b5End + 1, b13End);  // only "b13" has ink here
  const auto lowered7 = canvas.InkRows(10 + 12, start - 1);
  ASSERT_GE(tail.first, 0);
  EXPECT_LT(tail.second, lowered7.second);  // b13 ends above the lowered 7
  // The stack counts with its wider entry, so the width is the root cell, "7", "b13" and one
  // pixel.
  EXPECT_EQ(MeasureChordName(c).width(), 12 + b13End - (10 + 12) + 1);
}

TEST(ChordSymbol, FontsAtFixedPixelSizes) {
  // The expected sizes agree with points times 96/72, rounded: 8 gives 10.67 and 8.3 gives 11.07,
  // both 11.
  EXPECT_EQ(FontPixelSize(6), 8);
  EXPECT_EQ(FontPixelSize(8.3), 11);
  EXPECT_EQ(FontPixelSize(8), 11);
  EXPECT_EQ(ChartFonts::Get().mark.pixelSize(), 11);
  EXPECT_TRUE(ChartFonts::Get().markUnderline.underline());
  EXPECT_EQ(ChartFonts::Get().tahomaBold.weight(), QFont::Bold);
  EXPECT_EQ(ChartGlyphs::Get().letters.size(), QSize(112, 19));
  EXPECT_EQ(ChartGlyphs::Get().symbols.size(), QSize(81, 10));
}

TEST(ChordSymbol, PlainSuffixes) {
  EXPECT_EQ(PlainChordSuffix(".7[b5]"), "7b5");
  EXPECT_EQ(PlainChordSuffix(" "), "ma");
  EXPECT_EQ(PlainChordSuffix(""), "ma");
  EXPECT_EQ(PlainChordSuffix(".6,9"), "69");
}

// Staffs outside the painted area are laid out with the rectangle alone: it must match.
TEST(ChordSymbol, RectangleWithoutDrawingMatchesTheDrawnOne) {
  Chord user = Make(0, 0, " ");
  user.SetUserChord();
  user.SetName("user3");
  Chord slash = Make(1, -1, "m.7");
  slash.bass.Set(4, -1);
  Chord none;
  none.root.Set(7, 0);
  // The limits include 8, narrower than a C cell, and 15, exactly the F# width, so cut symbols are
  // compared as well as full ones.
  for (const Chord& c :
       {Make(0, 0, " "), Make(3, 1, " "), Make(1, 1, "m.7"), Make(6, -1, ".7[b5/b13]"), user, slash, none})
    for (int limit : {0, 8, 15, 20, 29, 40, 150}) {
      Canvas canvas;
      EXPECT_EQ(ChordNameRect(10, 40, limit, c), canvas.Draw(c, limit)) << c.GetTypeText() << " " << limit;
    }
}

}  // namespace
}  // namespace zk::accomp
