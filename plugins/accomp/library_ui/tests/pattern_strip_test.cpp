/*
 * Draws pattern thumbnails into an off-screen image and compares single pixels with the expected
 * colours, since position and look decide every colour asked for here. The tests build a pattern
 * from strokes, call UpdateLength or set the length by hand, then draw a tick range stretched over
 * 1024 pixels. Drawing also fills the bitmaps kept in the pattern itself, so the order of draws
 * matters where the cache is examined. The last test uses extreme lengths and also renders a strip
 * directly.
 */
#include "zk/accomp/library_ui/pattern_strip.h"

#include <gtest/gtest.h>

namespace zk::accomp {
namespace {

NoteListEntry stroke(std::int32_t tick, int code, std::int32_t duration) {
  NoteListEntry e;
  e.tick = tick;
  e.event.kind = mfx::MfxNote;
  e.event.data1 = static_cast<std::uint8_t>(code);
  e.event.data2 = 100;
  e.event.duration = duration;
  return e;
}

// Takes the pattern by non-const reference because drawing stores rendered bitmaps in it. The
// magenta ground makes a spot left unpainted differ from every expected colour.
QImage drawn(RhythmPattern& p, std::int32_t from, std::int32_t to, int active, int selected, int height = 40) {
  QImage out(1024, height, QImage::Format_RGB32);
  out.fill(Qt::magenta);
  QPainter painter(&out);
  DrawThumbnail(p, painter, from, to, QRect(0, 0, 1024, height), static_cast<std::int16_t>(active),
                static_cast<std::int16_t>(selected));
  return out;
}

TEST(PatternStrip, FourBackgroundsAndTheStrokeColours) {
  RhythmPattern p;
  // At 1024 pixels for 960 ticks the bar ends at x = 512, so x = 200 probes the bar and x = 700
  // the background.
  p.notes.InsertEvent(stroke(0, 17, 480));  // a code-17 bar over the first half
  p.UpdateLength();
  struct Look {
    int active, selected;
    QColor back, bar;
  } looks[] = {{1, 0, QColor(255, 255, 127), QColor(0, 128, 0)},
               {1, 1, QColor(0, 176, 208), QColor(0, 128, 0)},
               {0, 1, QColor(64, 64, 64), QColor(128, 128, 128)},
               {0, 0, QColor(192, 192, 192), QColor(128, 128, 128)}};
  for (const auto& l : looks) {
    const QImage img = drawn(p, 0, 960, l.active, l.selected);
    EXPECT_EQ(QColor(img.pixel(700, 20)), l.back) << l.active << l.selected;
    EXPECT_EQ(QColor(img.pixel(200, 20)), l.bar) << l.active << l.selected;
    EXPECT_EQ(QColor(img.pixel(2, 20)), l.back);  // wide bars start 4 pixels in
  }
}

TEST(PatternStrip, StartAndEndMarksOnlyWhereThePieceMeetsThePatternEnds) {
  RhythmPattern p;
  p.notes.InsertEvent(stroke(0, 8, 100));
  p.notes.InsertEvent(stroke(480, 17, 100));
  p.UpdateLength();
  const QColor white(255, 255, 255), back(255, 255, 127);
  QImage whole = drawn(p, 0, 960, 1, 0);
  EXPECT_EQ(QColor(whole.pixel(0, 0)), white);
  EXPECT_EQ(QColor(whole.pixel(0, 39)), white);
  EXPECT_EQ(QColor(whole.pixel(1023, 0)), white);
  QImage head = drawn(p, 0, 480, 1, 0);
  EXPECT_EQ(QColor(head.pixel(0, 0)), white);
  EXPECT_EQ(QColor(head.pixel(1023, 0)), back);
  QImage tail = drawn(p, 480, 960, 1, 0);
  EXPECT_EQ(QColor(tail.pixel(0, 0)), back);
  EXPECT_EQ(QColor(tail.pixel(1023, 0)), white);
  // The second half stretched over the whole width: its code-17 bar (the top row of ten) now
  // starts near the left.
  EXPECT_EQ(QColor(tail.pixel(30, 2)), QColor(0, 128, 0));
  EXPECT_EQ(QColor(tail.pixel(4, 2)), back);
}

TEST(PatternStrip, CacheIsKeptPerLookAndRenderedAgainForANewHeight) {
  RhythmPattern p;
  p.notes.InsertEvent(stroke(0, 17, 240));
  p.UpdateLength();
  drawn(p, 0, 960, 1, 0);
  ASSERT_TRUE(p.stripBitmaps[2]);
  // The address is kept to prove reuse: drawing the inactive, selected look fills slot 1 and must
  // leave the bitmap in slot 2 alone.
  const StripImage* first = p.stripBitmaps[2].get();
  drawn(p, 0, 960, 0, 1);
  EXPECT_EQ(p.stripBitmaps[2].get(), first);
  EXPECT_TRUE(p.stripBitmaps[1]);
  // A new height drops the bitmaps of all looks, but only the look being drawn is rendered again,
  // so slot 1 stays empty.
  drawn(p, 0, 960, 1, 0, 24);
  EXPECT_EQ(p.stripRect.bottom, 24);
  EXPECT_FALSE(p.stripBitmaps[1]);
  ASSERT_TRUE(p.stripBitmaps[2]);
  EXPECT_EQ(static_cast<QtStripImage*>(p.stripBitmaps[2].get())->image.height(), 24);
  // Copy construction and assignment both leave the bitmaps behind; a copy has to render its own.
  RhythmPattern copy(p);
  for (const auto& b : copy.stripBitmaps) EXPECT_FALSE(b);
  copy = p;
  for (const auto& b : copy.stripBitmaps) EXPECT_FALSE(b);
}

TEST(PatternStrip, EmptyZeroLengthAndFarOffListsDrawWithoutFault) {
  RhythmPattern empty;
  EXPECT_EQ(QColor(drawn(empty, 0, 960, 0, 0).pixel(500, 20)), QColor(192, 192, 192));
  RhythmPattern zero;
  zero.notes.InsertEvent(stroke(0, 17, 0));
  zero.length = 0;
  EXPECT_EQ(QColor(drawn(zero, 0, 960, 1, 0).pixel(500, 20)), QColor(255, 255, 127));
  RhythmPattern far;
  // With one tick per quarter, tick 2000000000 becomes 480e9 at 240 per quarter, far beyond 32
  // bits.
  far.notes.SetTicksPerQuarter(1);
  far.notes.InsertEvent(stroke(0, 0, 5));
  far.notes.InsertEvent(stroke(2000000000, 22, 100000000));
  NoteListEntry wheel;
  wheel.tick = 1000000000;
  wheel.event.kind = mfx::MfxPitchWheel;
  wheel.event.wheel = 8191;
  far.notes.InsertEvent(wheel);
  far.UpdateLength();
  EXPECT_EQ(drawn(far, 0, far.length, 1, 0).width(), 1024);
  // Positions in 64 bits: the wheel at 1e9 of 2.1e9 quarter notes stands at 1024 * 240e9 / 504e9.
  const QImage strip = RenderStrip(far.notes, 40, true, false);
  EXPECT_EQ(QColor(strip.pixel(487, 39)), QColor(0, 0, 0));
  EXPECT_EQ(QColor(strip.pixel(487, 0)), QColor(0, 0, 0));  // full scale reaches the top
}

}  // namespace
}  // namespace zk::accomp
