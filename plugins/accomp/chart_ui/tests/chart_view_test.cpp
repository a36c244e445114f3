// The chart view: layout widths, slot marks, meters, cut chord symbols, the rhythm band, part
// marks, position notes, the play mark, hit testing, notifications and the undo commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QPrinter>
#include <QScrollBar>
#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/files.h"
#include "zk/accomp/chart_ui/chord_symbol.h"
#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/chart_ui/mem_dc.h"

namespace zk::accomp {
namespace {

// Drives a real ChartView over a real ChordChartDoc: a test edits the chart model, renders the
// view into a QImage, then checks pixels and the geometry that layout stored in the chart. Slot
// points, chord rects and band rects come from that layout, so a test paints before it reads them.
// Messages between view and frame are queued, so their effects show after processEvents. The print
// tests set up their own document and view and compare page images, page ranges or the written
// PDF. The last group covers the lifetimes of document, view and undo history.
int TypeWithSuffix(std::string_view suffix) {
  for (int i = 0; i < ChordTypeTable::kCount; ++i)
    if (ChordTypeTable::Row(i).Suffix() == suffix) return i;
  ADD_FAILURE() << "no chord type " << suffix;
  return 0;
}

// A suffix that is not in the chord type table adds a test failure and falls back to row 0, so a
// typo shows up as a failed test and not as a crash. The default suffix, a single space, is looked
// up like any other.
Chord Make(int letter, int accidental, std::string_view suffix = " ") {
  Chord c;
  c.root.Set(letter, accidental);
  c.type = static_cast<std::int16_t>(TypeWithSuffix(suffix));
  return c;
}

// Gray staff lines count; black ink is darker than them.
bool Dark(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 160; }
// The stricter limit leaves out the gray staff lines, so ink counts see symbols and text but not
// the staff they stand on.
bool Black(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 100; }
// The channels are tested one by one because gray value cannot tell red from black: pure red has a
// qGray of 255 * 11 / 32 = 87, which also passes Black and Dark.
bool Red(const QImage& img, int x, int y) {
  const QRgb c = img.pixel(x, y);
  return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
}
int InkIn(const QImage& img, QRect r) {
  int n = 0;
  // QImage::pixel must not be asked for points outside the image. A rectangle wholly outside
  // becomes empty, its right and bottom lie before its left and top, and the count stays 0.
  r = r.intersected(img.rect());
  // QRect's bottom and right are the last row and column inside it, hence <= in both loops.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += Black(img, x, y);
  return n;
}

// Stands in for the frame that receives the view's posted messages. It keeps the messages in order
// of arrival and, from those with a payload, the root letter of the chord.
struct Records : QObject {
  bool event(QEvent* e) override {
    // Other events, such as deferred deletes or timers, still need QObject's own handling.
    if (e->type() != ChartMessageEvent::eventType()) return QObject::event(e);
    auto* m = static_cast<ChartMessageEvent*>(e);
    messages.push_back(m->message);
    // The cast throws std::bad_any_cast if a payload is not a Chord, so a post with another
    // payload type would need its own branch here.
    if (m->payload.has_value()) payloads.push_back(std::any_cast<Chord>(m->payload).root.letter);
    return true;
  }
  std::vector<CoreMessage> messages;
  std::vector<int> payloads;
};

class ChartViewTest : public ::testing::Test {
 protected:
  // Passing &doc works because doc is declared before view: members are built in that order and
  // destroyed in reverse, so the view goes while its document still exists.
  ChartViewTest() : view(&doc) {
    view.resize(1200, 800);
    view.show();
    view.OnInitialUpdate();
  }
  CChordChart& chart() { return doc.GetChart(); }
  // Resets the view before rendering, so changes of size, meter or measures per staff reach the
  // layout. Tests that change just the play mark call Render directly.
  QImage Paint() {
    view.ResetView();
    return view.Render();
  }
  ChordChartDoc doc;
  ChartView view;
};

TEST_F(ChartViewTest, LayoutWidthFollowsTheSmallestSlotShare) {
  // With the default meter the share is large enough for the width to rest at 300, the value
  // checked next. The finer meter below then pushes the width up.
  EXPECT_GE(chart().GetMinSlotShare(), 4000);
  EXPECT_EQ(view.GetLayoutWidth(), 300);
  // The last argument is the number of measures to change, -1 meaning from the given measure
  // onward.
  chart().ChangeMeter(0, Meter(4, 4, 16), -1);
  chart().SetMeasuresPerStaff(0, 8);
  // Eight measures of 16 slots make 128 slots on a staff, and 100000 / 128 = 781.25 is cut to 781.
  EXPECT_EQ(chart().GetMinSlotShare(), 781);
  // This comes to 12 pixels for each of the 128 slots.
  EXPECT_EQ(view.GetLayoutWidth(), 1536);
  // A client narrower than the layout scrolls; the staves then keep the layout's width.
  view.resize(600, 400);
  Paint();
  // At 600 pixels the client is narrower than the layout, so the staff width is 1536 - 52 = 1484
  // and not 600 - 52.
  EXPECT_EQ(view.drawRect.width(), 1536 - 52);
  view.resize(1800, 400);
  Paint();
  // Guards the next check: had the viewport been 1536 or narrower, the wide case would not be
  // tested at all.
  EXPECT_GT(view.viewport()->width(), 1536);
  EXPECT_EQ(view.drawRect.width(), view.viewport()->width() - 52);
}

TEST_F(ChartViewTest, LongSlashesOnBeatsShortOnesBetween) {
  // Eight slots in 4/4 give two to a beat, so the even slots fall on beats and the odd ones
  // between them.
  chart().ChangeMeter(0, Meter(4, 4, 8), -1);
  const QImage img = Paint();
  for (int i = 0; i < 8; ++i) {
    const ChartPoint pt = chart().GetSlotPoint(ChartPos(1, i));
    // A slot that has not been laid out reports -1, and the pixel reads below would then leave the
    // image.
    ASSERT_GT(pt.x, 0);
    EXPECT_EQ(chart().IsOnBeat(ChartPos(1, i)), i % 2 == 0) << i;
    // The long slash reaches (x-4, y+4); the short one stops at (x-2, y+2).
    EXPECT_TRUE(Dark(img, pt.x + 3, pt.y - 3)) << i;
    // Three pixels out lies beyond the end of the short slash but still on the long one, so this
    // one pixel tells the two apart.
    EXPECT_EQ(Dark(img, pt.x - 3, pt.y + 3), i % 2 == 0) << i;
  }
}

TEST_F(ChartViewTest, TwelveEightCentresTheEightAndTakesSixteenPixels) {
  // Measure 4 opens staff 1: no clef, the meter at the staff's left edge.
  chart().ChangeMeter(4, Meter(12, 8, 12), -1);
  // Measure 8 opens staff 2. Changing it to 3/4 ends the 12/8 stretch and gives a one-digit meter
  // to compare with.
  chart().ChangeMeter(8, Meter(3, 4, 3), -1);
  const QImage img = Paint();
  const int x0 = view.drawRect.x();
  // The first slot stands 12 pixels after the meter, and the meter takes 8 pixels a digit: 16 for
  // the two digits of 12, and 8 for 3/4 on the next line.
  EXPECT_EQ(chart().GetSlotPoint(ChartPos(4, 0)).x, x0 + 12 + 16);
  EXPECT_EQ(chart().GetSlotPoint(ChartPos(8, 0)).x, x0 + 12 + 8);
  const int y0 = chart().GetStaffTop(1, true);
  EXPECT_GT(InkIn(img, QRect(x0 + 2, y0, 16, 9)), 0);     // 12
  // The 8 is one digit in a column two digits wide, so it moves right by (16 - 8) / 2 = 4 and
  // leaves the first four columns of the lower half blank.
  EXPECT_EQ(InkIn(img, QRect(x0 + 2, y0 + 9, 4, 9)), 0);  // 8 moved right by 4
  EXPECT_GT(InkIn(img, QRect(x0 + 6, y0 + 9, 8, 9)), 0);
}

TEST_F(ChartViewTest, ChordBeforeANextSlotChordIsCutTheCursorsNever) {
  // Sixteen slots to a measure bring neighbours so close that the long symbol would run into the
  // chord in the next slot.
  chart().ChangeMeter(0, Meter(4, 4, 16), -1);
  const Chord longChord = Make(0, 0, ".7[b5/b13]");
  chart().SetChord(ChartPos(1, 0), longChord);
  chart().SetChord(ChartPos(1, 1), Make(3, 1));
  // The cursor must stand away from the long chord here, since the chord under the cursor is
  // exempt from cutting.
  chart().SetCursor(ChartPos(2, 0), false);
  Paint();
  // The uncut width of the symbol, measured without the chart, serves as the reference for both
  // cases.
  const int full = MeasureChordName(longChord).width();
  // Reads the rect anew on each call. It reflects the latest paint, so a cursor move shows here
  // after another Paint.
  auto width = [&] {
    const ChordRect r = chart().GetChordRect(ChartPos(1, 0));
    return r.right - r.left;
  };
  EXPECT_LT(width(), full);
  // It ends before the next chord's symbol starts.
  EXPECT_LE(chart().GetChordRect(ChartPos(1, 0)).right, chart().GetChordRect(ChartPos(1, 1)).left);
  chart().SetCursor(ChartPos(1, 0), false);
  Paint();
  // Nothing changed but the cursor, yet the symbol has its full width again although the next slot
  // still holds a chord.
  EXPECT_EQ(width(), full);
}

TEST_F(ChartViewTest, RhythmTrackTextWithoutPatterns) {
  const QImage img = Paint();
  const MeterRect band = chart().GetMeasureRect(0);
  ASSERT_GT(band.right, band.left);
  EXPECT_EQ(band.bottom - band.top, 16);
  // The sampled area starts a little inside the band so that its border lines do not count as
  // text. More than 20 black pixels means lettering and not a stray line.
  EXPECT_GT(InkIn(img, QRect(band.left + 1, band.top + 2, 60, 12)), 20);
  view.showRhythmTrack = false;
  const QImage without = Paint();
  // The band rect was copied before the track was hidden, so this looks at the very place where
  // the text stood.
  EXPECT_EQ(InkIn(without, QRect(band.left + 1, band.top + 2, 60, 12)), 0);
}

TEST_F(ChartViewTest, PatternStripsEndAtMeasureEndsAndCarryALengthHandle) {
  chart().ChangeMeter(4, Meter(3, 4, 3), 1);  // measure 4 alone in 3/4
  // Sets a length without any notes, as the strip's extent is what matters here and it follows
  // from the length.
  auto place = [&](ChartPos at, int length) {
    RhythmPattern p;
    p.length = length;
    chart().SetPatternAt(at, p);
  };
  place(ChartPos(3, 0), 1920);  // two 4/4 bars: measure 3, then 4 (3/4) and a quarter of 5
  place(ChartPos(6, 0), 240);   // shorter than a bar: one piece
  place(ChartPos(9, 0), 30);    // narrower than the drag width
  const QImage img = Paint();
  auto band = [&](int m) { return chart().GetMeasureRect(m); };
  auto pattern = [&](ChartPos at) -> const RhythmPattern& { return chart().FindPatternAt(at)->pattern; };

  const RhythmPattern& two = pattern(ChartPos(3, 0));
  // A pattern split over several measures keeps two places: startPoint is the corner of its first
  // piece, while rect, checked next, lies at the end of its last piece.
  EXPECT_EQ(two.startPoint, (PatternPoint{band(3).left, band(3).top}));
  // A 4/4 bar is 960 ticks and the 3/4 bar 720, so 1920 - 960 - 720 = 240 ticks reach into measure
  // 5, a quarter of its width.
  const int end5 = band(5).left + (band(5).right - band(5).left) * 240 / 960;
  EXPECT_EQ(two.rect.right, end5);
  EXPECT_EQ(two.rect.top, band(5).top);
  // The band is 16 pixels high, so 8 down is its middle, away from the top and bottom borders.
  const int mid = band(4).top + 8;
  EXPECT_NE(img.pixel(band(4).right - 3, mid), img.pixel(end5 + 6, mid));  // strip, then the empty band

  const RhythmPattern& one = pattern(ChartPos(6, 0));
  // 240 of 960 ticks is a quarter of the measure.
  const int w6 = (band(6).right - band(6).left) / 4;
  EXPECT_EQ(one.rect.right, band(6).left + w6);
  // The rect is the length handle at the strip's right end, not the whole strip. It takes 10
  // pixels, or half the strip if that is less: a strip of 30 gives 10, one of 12 gives 6.
  EXPECT_EQ(one.rect.right - one.rect.left, std::min(10, w6 / 2));

  const RhythmPattern& tiny = pattern(ChartPos(9, 0));
  // 30 of 960 ticks is 1/32 of the measure, just a few pixels. The handle is widened to the
  // platform's drag distance so that it can still be grabbed.
  EXPECT_GE(tiny.rect.right - tiny.rect.left, QApplication::startDragDistance());
}

TEST_F(ChartViewTest, PartMarkLabelsAndRects) {
  struct Case {
    int number;
    std::int32_t style;
    const char* label;
  };
  // Style 0 labels parts with numbers and style 1 with letters. The count starts at 1, so number 1
  // gives "1" or "A".
  for (const Case& c :
       {Case{1, 0, "1"}, Case{2, 0, "2"}, Case{3, 0, "3"}, Case{1, 1, "A"}, Case{2, 1, "B"}, Case{3, 1, "C"}})
    EXPECT_EQ(PartMarkLabel(c.number, c.style).toStdString(), c.label);
  // Measure 4 opens the second staff, so this mark has to fit between two staffs.
  chart().AddPartMark(4);
  Paint();
  for (const auto& p : chart().Parts()) {
    EXPECT_GT(p.first.rect.right, p.first.rect.left) << p.second;
    // The second member of a part is its measure. The mark must end above the top line of the
    // staff that holds this measure, or it would overlap the notes.
    EXPECT_LT(p.first.rect.bottom, chart().GetStaffTop(chart().GetStaffOfMeasure(p.second), true)) << p.second;
  }
}

TEST_F(ChartViewTest, PositionNoteAboveTheStaffDrawsLedgerLines) {
  Chord c = Make(0, 0);
  c.position.Set(0, 0);
  c.position.octave = 7;  // C7: two ledger lines above the top line
  // The top line of a five-line staff is step 8 and lines are two steps apart, so step 12 needs
  // ledger lines at 10 and 12. If this value changed, the pixel rows below would be wrong.
  ASSERT_EQ(c.PositionStaffStep(), 12);
  chart().SetChord(ChartPos(4, 0), c);
  chart().UpdateAllStaffSpacing();
  const QImage img = Paint();
  const ChartPoint pt = chart().GetSlotPoint(ChartPos(4, 0));
  const int t = chart().GetStaffTop(1, true);
  // Staff lines are 4 pixels apart, so the two ledger lines lie at t - 4 and t - 8. The sample is
  // taken 7 pixels to the right of the slot point.
  for (int j = 0; j < 2; ++j) EXPECT_TRUE(Dark(img, pt.x + 7, t - 4 * j - 4)) << j;
  // A third line would lie here, so this checks that the drawing stops after two.
  EXPECT_FALSE(Dark(img, pt.x + 7, t - 12));
  view.showPositionNote = false;
  const QImage off = Paint();
  EXPECT_FALSE(Dark(off, pt.x + 7, t - 4));
}

TEST_F(ChartViewTest, PlayMarkArrivesAsAQueuedMessage) {
  // The slot point is read before any message is posted, so a layout has to exist by then.
  Paint();
  const ChartPoint pt = chart().GetSlotPoint(ChartPos(2, 1));
  view.PostToView(CoreMessage::SetBbCursor, 2, 1);
  // A direct call would have set the position already. Posting lets the sender return before the
  // view touches its own state.
  EXPECT_FALSE(view.playPos.IsValid());  // queued, not called
  QCoreApplication::processEvents();
  EXPECT_EQ(view.playPos, ChartPos(2, 1));
  const QImage img = view.Render();
  // The mark recolours the slot's slash: the sample is a point on the slash itself.
  EXPECT_TRUE(Red(img, pt.x + 3, pt.y - 3));
  view.PostToView(CoreMessage::SetBbCursor, 2, 2);
  QCoreApplication::processEvents();
  const QImage moved = view.Render();
  EXPECT_FALSE(Red(moved, pt.x + 3, pt.y - 3));
  // Leaving the slot must restore the black slash and not just erase the red. The Red check before
  // it is needed because a red pixel would also count as Black.
  EXPECT_TRUE(Black(moved, pt.x + 3, pt.y - 3));
}

TEST_F(ChartViewTest, FrameNotificationsAreCopiedAndDroppedWithTheirReceiver) {
  view.PostToFrame(CoreMessage::ChangeChords);  // no frame: nothing
  auto* frame = new Records;
  view.SetFrame(frame);
  Chord c = Make(4, 0);
  view.PostToFrame(CoreMessage::MidiChord, 0, 0, c);
  c.root.Set(1, 0);  // the posted copy keeps E
  QCoreApplication::processEvents();
  // The post made before a frame was set must not be held back and delivered later, so exactly one
  // message is here.
  ASSERT_EQ(frame->messages.size(), 1u);
  EXPECT_EQ(frame->payloads, std::vector<int>{4});
  view.PostToFrame(CoreMessage::ChangeChords);
  // The frame belongs to the test and not to the view. Qt removes the events still queued for an
  // object when that object is destroyed.
  delete frame;
  QCoreApplication::processEvents();  // the queued event went with its receiver
  // The view must have noticed that its frame is gone. A plain pointer kept from SetFrame would be
  // dangling at this call.
  view.PostToFrame(CoreMessage::ChangeChords);
  // There is no value to compare: getting here without a crash is the result.
  SUCCEED();
}

TEST_F(ChartViewTest, HitTestMapsPointsToSlots) {
  chart().ChangeMeter(0, Meter(4, 4, 8), -1);
  Paint();
  // Every slot point maps back to its slot.
  for (int m = 0; m < 12; ++m)
    for (int i = 0; i < 8; ++i) {
      const ChartPoint pt = chart().GetSlotPoint(ChartPos(m, i));
      EXPECT_EQ(view.HitTest(QPoint(pt.x, pt.y), true), ChartPos(m, i)) << m << "," << i;
    }
  // Measure 4 opens staff 1, so this height selects the staff with measures 4 to 7.
  const int y = chart().GetSlotPoint(ChartPos(4, 0)).y;
  // Left of the staff the x is clamped to its first slot, even when negative. Right of it, the hit
  // goes to the last slot of its last measure, (7, 7).
  EXPECT_EQ(view.HitTest(QPoint(2, y), true), ChartPos(4, 0));
  EXPECT_EQ(view.HitTest(QPoint(-40, y), true), ChartPos(4, 0));
  EXPECT_EQ(view.HitTest(QPoint(view.drawRect.right() + 20, y), true), ChartPos(7, 7));
  // In the band: the slot under x by the band's width.
  const MeterRect band = chart().GetMeasureRect(5);
  // The extra pixel makes up for the rounding down. In a band 290 wide, 290 * 5 / 8 is cut to 181,
  // which still belongs to slot 4 as 181 * 8 / 290 is below 5; 182 falls into slot 5.
  const int x = band.left + (band.right - band.left) * 5 / 8 + 1;
  EXPECT_EQ(view.HitTest(QPoint(x, band.top + 4), true), ChartPos(5, 5));
  // A chord symbol wins over the slot under it.
  chart().SetChord(ChartPos(6, 3), Make(2, 0));
  Paint();
  // The rect exists because of the paint after SetChord. The point tried is near the symbol's top
  // left corner and not at the slot point.
  const ChordRect r = chart().GetChordRect(ChartPos(6, 3));
  EXPECT_EQ(view.HitTest(QPoint(r.left + 2, r.top + 5), false), ChartPos(6, 3));
}

TEST_F(ChartViewTest, StaffsOutsideTheClipAreLaidOutAsIfPainted) {
  chart().ChangeMeter(0, Meter(4, 4, 8), -1);
  // Spreads chords over different slots, roots, accidentals and widths. Measure 9, for instance,
  // gets letter 2, accidental -1 and the suffix "m.7" at slot 1.
  for (int m = 0; m < 40; m += 3) chart().SetChord(ChartPos(m, m % 8), Make(m % 7, m % 3 - 1, m % 2 ? "m.7" : " "));
  chart().AddPartMark(20);
  // Takes a snapshot of bands, slot points, chord rects and part marks as plain tuples, so two
  // layouts can be compared in one step. The -1 and 0 entries just fill up the tuple.
  auto geometry = [&] {
    std::vector<std::tuple<int, int, int, int, int>> g;
    for (int m = 0; m < 40; ++m) {
      const MeterRect band = chart().GetMeasureRect(m);
      g.emplace_back(m, band.left, band.top, band.right, -1);
      for (int i = 0; i < 8; ++i) {
        const ChartPoint pt = chart().GetSlotPoint(ChartPos(m, i));
        const ChordRect r = chart().GetChordRect(ChartPos(m, i));
        g.emplace_back(pt.x, pt.y, r.left, r.right, r.top);
      }
    }
    for (const auto& p : chart().Parts()) g.emplace_back(p.first.rect.left, p.first.rect.top, p.first.rect.right, 0, 0);
    return g;
  };
  view.resize(1200, 2000);  // every staff painted
  Paint();
  const auto painted = geometry();
  chart().Normalize();  // drops the layout
  view.resize(1200, 100);
  Paint();
  // Proves that the short window left some staffs without a layout. Without this, the final
  // comparison could pass with LayOutStaff doing nothing.
  EXPECT_NE(geometry(), painted);
  // Covers the staffs already painted too, so laying a staff out a second time must not move
  // anything.
  for (int s = 0; s < chart().GetStaffCount(); ++s) view.LayOutStaff(s);
  EXPECT_EQ(geometry(), painted);
}

// A paint lays out the staffs it shows; a staff out of view is laid out when a hit test or the
// cursor needs it.
TEST_F(ChartViewTest, APaintLaysOutTheStaffsInViewOnly) {
  // At four measures to a staff this gives the 500 staffs asserted below.
  chart().SetLength(2000);
  // Measure 1601 is the second one on staff 400, because 1601 / 4 = 400 with remainder 1.
  chart().SetChord(ChartPos(1601, 2), Make(2, 0));
  Paint();
  const int staffs = chart().GetStaffCount();
  ASSERT_EQ(staffs, 500);
  // IsStaffSelected tells here whether a staff has been laid out: it holds for the first staff
  // after the paint and not for the last.
  EXPECT_TRUE(chart().IsStaffSelected(0));
  EXPECT_FALSE(chart().IsStaffSelected(staffs - 1));
  EXPECT_EQ(chart().GetSlotPoint(ChartPos(1999, 0)).x, -1);

  // Scrolled to staff 400 without a paint: the hit test lays it out and finds its slots.
  view.verticalScrollBar()->setValue(chart().GetStaffTop(400, false));
  // Staff tops are chart coordinates while HitTest takes viewport coordinates, so the scroll
  // offset is subtracted.
  const int y = chart().GetStaffTop(400, true) - view.ScrollPos().y() + 8;
  const ChartPos hit = view.HitTest(QPoint(view.drawRect.x() + 1, y), true);
  // The x lies one pixel inside the left edge of the staff, which gives its first measure: 400 * 4
  // = 1600.
  EXPECT_EQ(hit.measure, 1600);
  EXPECT_TRUE(chart().IsStaffSelected(400));
  // The view's own GetSlotPoint answers in chart coordinates, so the scroll offset comes off again
  // before the hit test.
  const QPoint slot = view.GetSlotPoint(ChartPos(1601, 2));
  EXPECT_EQ(view.HitTest(slot - view.ScrollPos(), false), ChartPos(1601, 2));

  // The cursor far away is drawn where its staff lies, not at the chart's corner.
  chart().SetCursor(ChartPos(1999, 1), false);
  // The view is still scrolled to staff 400, so staff 499 is laid out for the sake of the cursor
  // and not because it is visible.
  view.Render();
  EXPECT_TRUE(chart().IsStaffSelected(staffs - 1));
  EXPECT_GT(chart().GetSlotPoint(ChartPos(1999, 1)).y, chart().GetStaffTop(staffs - 1, false));
}

TEST_F(ChartViewTest, StaffAskedForNoMeasuresPaintsAndHitTests) {
  // The view counts a staff of 0 measures as 1; the model keeps at least one too.
  chart().SetMeasuresPerStaff(0, 0);
  const QImage img = Paint();
  EXPECT_FALSE(img.isNull());
  // A valid position shows that points can still be turned into slots after a request for zero
  // measures.
  EXPECT_TRUE(view.HitTest(QPoint(500, 40), false).IsValid());
}

TEST_F(ChartViewTest, UndoRedoCommandsFollowTheListsAndTheLock) {
  // Nothing has been recorded yet, so there is nothing to undo.
  EXPECT_FALSE(view.UpdateCommand(kCmdUndo).enabled);
  // The test makes the edit itself and hands the view a record of it. Undoing the record must take
  // the mark at measure 8 away again.
  auto r = std::make_unique<ChangePartAction>(&chart());
  r->Set(8, false);
  chart().AddPartMark(8);
  view.RecordEdit(std::move(r));
  // Recording an edit also counts as a change of the document.
  EXPECT_EQ(doc.ChangeCount(), 1);
  EXPECT_TRUE(view.UpdateCommand(kCmdUndo).enabled);
  view.locked = true;
  EXPECT_FALSE(view.UpdateCommand(kCmdUndo).enabled);
  // The command must refuse by itself while locked. A shortcut or a direct call can arrive without
  // anyone having asked UpdateCommand first.
  view.OnCommand(kCmdUndo);
  EXPECT_TRUE(chart().HasPartMarkAt(ChartPos(8, 0)));
  view.locked = false;
  view.OnCommand(kCmdUndo);
  EXPECT_FALSE(chart().HasPartMarkAt(ChartPos(8, 0)));
  EXPECT_TRUE(view.UpdateCommand(kCmdRedo).enabled);
  view.locked = true;
  EXPECT_FALSE(view.UpdateCommand(kCmdRedo).enabled);
  view.locked = false;
  view.OnCommand(kCmdRedo);
  EXPECT_TRUE(chart().HasPartMarkAt(ChartPos(8, 0)));
}

TEST_F(ChartViewTest, ReplacingTheChartEmptiesTheUndoListsClearChartStaysUndoable) {
  chart().SetChord(ChartPos(3, 0), Make(4, 0));
  auto clear = std::make_unique<ClearChartAction>(&chart());
  // The state has to be saved before Clear. Saved afterwards, it would hold the empty chart and
  // undo would bring nothing back.
  clear->SaveState();
  chart().Clear();
  view.RecordEdit(std::move(clear));
  view.OnUndo();
  EXPECT_TRUE(chart().IsChordStart(ChartPos(3, 0)));
  // The redo record left by the undo is what the replacement below has to remove, so its presence
  // is checked first.
  EXPECT_TRUE(view.undo.CanRedo());

  // Loading through the core's song chart (document stream, song, import) replaces the chart: the
  // records of the earlier chart go. Emptying the document in place (the frame's Clear Chart,
  // which records itself first) keeps them.
  auto other = doc.Chart().CreateEmpty();
  doc.Chart().TakeContents(*other, false);
  EXPECT_FALSE(view.undo.CanRedo());
  EXPECT_FALSE(view.undo.CanUndo());
  auto part = std::make_unique<ChangePartAction>(&chart());
  part->Set(2, false);
  view.RecordEdit(std::move(part));
  // Unlike TakeContents above, this empties the same chart in place, and the record made just
  // before must survive.
  doc.DeleteContents();
  EXPECT_EQ(view.undo.UndoCount(), 1u);
}

TEST_F(ChartViewTest, InstalledHandlersGetInputCommandsAndThePaint) {
  struct Handler : ChartViewHandler {
    // Returning true through the comma operator marks the key as handled, so the view does not go
    // on with it.
    bool KeyPress(ChartView&, QKeyEvent& e) override { return keys.push_back(e.key()), true; }
    // Counts and claims its own id alone. The increment gives a nonzero value, which makes the
    // result true; for another id the right side is not evaluated.
    bool Command(ChartView&, int id) override { return id == 40009 && ++commands; }
    // The single = is meant: it enables the command and yields true in one expression.
    bool UpdateCommand(ChartView&, int id, CommandState& s) override { return id == 40009 && (s.enabled = true); }
    void Paint(ChartView&, QPainter&) override { ++paints; }
    std::vector<int> keys;
    int commands = 0, paints = 0;
  };
  auto owned = std::make_unique<Handler>();
  // The view takes ownership with the move, but the handler object itself stays where it is, so
  // this reference is good for as long as the view keeps it.
  Handler& h = *owned;
  view.AddHandler(std::move(owned));
  QKeyEvent key(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
  QCoreApplication::sendEvent(&view, &key);
  EXPECT_EQ(h.keys, std::vector<int>{Qt::Key_C});
  EXPECT_TRUE(view.OnCommand(40009));
  // An id that no handler claims is reported as not handled, and its state, checked below, stays
  // disabled.
  EXPECT_FALSE(view.OnCommand(40010));
  EXPECT_EQ(h.commands, 1);
  EXPECT_TRUE(view.UpdateCommand(40009).enabled);
  EXPECT_FALSE(view.UpdateCommand(40010).enabled);
  view.Render();
  EXPECT_EQ(h.paints, 1);
}

TEST(MemDC, ImageAtTheClipAndStraightToAPrinter) {
  QImage target(100, 60, QImage::Format_RGB32);
  target.fill(Qt::white);
  {
    // The enclosing block ends the MemDC before the target is read, so its drawing has reached the
    // image by then.
    MemDC dc(&target, QRect(40, 20, 30, 20));
    EXPECT_TRUE(dc.IsMemoryMode());
    dc.Painter().fillRect(QRect(0, 0, 100, 60), Qt::black);  // target coordinates, clipped
  }
  // The clip covers columns 40 to 69 and rows 20 to 39. The first two checks are its inner
  // corners, the next two lie just outside, although the fill asked for the whole image.
  EXPECT_EQ(qGray(target.pixel(40, 20)), 0);
  EXPECT_EQ(qGray(target.pixel(69, 39)), 0);
  EXPECT_EQ(qGray(target.pixel(39, 20)), 255);
  EXPECT_EQ(qGray(target.pixel(70, 40)), 255);

  const auto path = std::filesystem::temp_directory_path() / "zk_chart_print_test.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path.string()));
  {
    // For a printer the drawing goes straight to the device. The block ends this use before the
    // view prints on the same printer.
    MemDC dc(&printer, QRect(0, 0, 10, 10));
    EXPECT_FALSE(dc.IsMemoryMode());
  }
  ChordChartDoc doc;
  doc.GetChart().SetChord(ChartPos(1, 0), Make(4, 0));
  ChartView view(&doc);
  view.resize(600, 300);
  view.OnInitialUpdate();
  view.Print(printer);
  EXPECT_GT(std::filesystem::file_size(path), 500u);
  // This view was neither shown nor rendered, so the chord's rect comes from the layout that
  // printing did.
  EXPECT_GT(doc.GetChart().GetChordRect(ChartPos(1, 0)).right, 0);
  std::filesystem::remove(path);
}

// The number of pages of a PDF file Qt wrote (its page objects are not compressed).
int PdfPageCount(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = zk::readFile(path);
  const std::string text(bytes.begin(), bytes.end());
  int pages = 0;
  // The search text is also the start of "/Type /Pages", the type of the page tree nodes.
  // Comparing 12 characters leaves those out of the count.
  for (std::size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
    if (text.compare(at, 12, "/Type /Pages") != 0) ++pages;
  return pages;
}

TEST(ChartPrint, ALongChartFillsSeveralPagesAtThePageWidth) {
  ChordChartDoc doc;
  CChordChart& chart = doc.GetChart();
  // At four measures to a staff this makes 30 staffs, too many for one page.
  chart.SetLength(120);
  for (int m = 0; m < 120; ++m) chart.SetChord(ChartPos(m, 0), Make(m % 7, 0));
  ChartView view(&doc);
  view.resize(640, 300);
  view.OnInitialUpdate();
  view.Render();

  // The process id keeps test runs going on at the same time from writing to the same file.
  const auto path = std::filesystem::temp_directory_path() / ("zk_chart_pages_" + std::to_string(::getpid()) + ".pdf");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path.string()));
  // The printable area in device pixels. The layout's scale turns chart pixels into these units,
  // so the products below can be compared with it.
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const ChartPrintLayout layout = view.GetPrintLayout(page.size());
  ASSERT_GT(layout.pages.size(), 1u);
  // The chart's width fills the page width and no more.
  EXPECT_LE(layout.width * layout.scale, page.width() + 0.5);
  EXPECT_GE(layout.width * layout.scale, page.width() - 0.5);
  // Pages follow each other, each within a page's height, and break between staffs.
  std::vector<int> staffEnds;
  // The lower edge of each staff, its rhythm band included. A page break is allowed at these
  // heights and would cut through notes or a strip elsewhere.
  for (int s = 0; s < chart.GetStaffCount(); ++s)
    staffEnds.push_back(chart.GetStaffTop(s, false) + chart.GetStaffHeight(s) + view.bandHeight);
  int expectedTop = 0;
  for (std::size_t i = 0; i < layout.pages.size(); ++i) {
    const auto [top, bottom] = layout.pages[i];
    // Starting exactly where the page before ended means no row is printed twice or skipped.
    EXPECT_EQ(top, expectedTop) << i;
    EXPECT_LE((bottom - top) * layout.scale, page.height() + 0.5) << i;
    // The last page is left out, since it ends with the chart and need not stop at a staff's edge.
    if (i + 1 < layout.pages.size())
      EXPECT_TRUE(std::find(staffEnds.begin(), staffEnds.end(), bottom) != staffEnds.end()) << i;
    expectedTop = bottom;
  }
  // Together with the unbroken sequence of pages, this shows that no staff is lost at the end.
  EXPECT_GE(layout.pages.back().second, staffEnds.back());

  EXPECT_EQ(view.Print(printer), static_cast<int>(layout.pages.size()));
  // Counted in the file itself, so a page announced but not written, or an extra blank one, would
  // show.
  EXPECT_EQ(PdfPageCount(path), static_cast<int>(layout.pages.size()));
  std::filesystem::remove(path);

  // A short chart is one page.
  ChordChartDoc small;
  ChartView one(&small);
  one.resize(640, 300);
  one.OnInitialUpdate();
  EXPECT_EQ(one.GetPrintLayout(page.size()).pages.size(), 1u);
}

// A printed page shows the song alone: it is the same whatever the cursor, the chord and pattern
// selections, the menu frame and the play mark, and holds no red. The screen still shows them.
TEST(ChartPrint, PagesLeaveOutTheCursorTheSelectionsAndThePlayMark) {
  ChordChartDoc doc;
  CChordChart& chart = doc.GetChart();
  for (int m = 0; m < 6; ++m) chart.SetChord(ChartPos(m, 0), Make(m % 7, 0));
  chart.SetChord(ChartPos(1, 2), Make(4, 0, "m"));
  RhythmPattern pattern;
  NoteListEntry note;
  note.event.kind = mfx::MfxNote;
  note.event.data1 = 60;
  note.event.data2 = 90;
  note.event.duration = 120;
  pattern.notes.InsertEvent(note);
  // Called after the note is inserted, so that the length takes it into account before copies go
  // into the chart.
  pattern.UpdateLength();
  chart.SetPatternAt(ChartPos(0, 0), pattern);
  chart.SetPatternAt(ChartPos(2, 0), pattern);
  ChartView view(&doc);
  view.resize(640, 300);
  view.show();
  view.OnInitialUpdate();
  // Computed once and used for both images, so a difference between them cannot come from another
  // scale or page range.
  const ChartPrintLayout layout = view.GetPrintLayout(QSize(1600, 2200));
  ASSERT_EQ(layout.pages.size(), 1u);
  auto page = [&] {
    QImage img(1600, 2200, QImage::Format_RGB32);
    // A new QImage has undefined pixels. Without the fill, two equal pages could compare as
    // different.
    img.fill(Qt::white);
    QPainter p(&img);
    view.PrintPage(p, layout, 0);
    return img;
  };
  // The baseline has the cursor in a measure without chords, with no selection, menu position or
  // play mark set.
  chart.SetCursor(ChartPos(7, 3), false);
  const QImage plain = page();

  // On screen this would do more than draw a cursor, because the chord under it is not cut. The
  // page must ignore that as well.
  chart.SetCursor(ChartPos(1, 2), false);
  chart.Selection() = {ChordEvent{chart.GetChordAt(ChartPos(0, 0)), ChartPos(0, 0)},
                       ChordEvent{chart.GetChordAt(ChartPos(3, 0)), ChartPos(3, 0)}};
  view.selectionActive = true;
  view.SelectPart(ChartPos(2, 0));
  view.menuPos = ChartPos(4, 1);
  view.SetPlayPosition(ChartPos(1, 1));
  const QImage marked = page();
  EXPECT_TRUE(marked == plain);
  int red = 0;
  for (int y = 0; y < marked.height(); y += 2)
    for (int x = 0; x < marked.width(); x += 2) red += Red(marked, x, y);
  // Equality alone would also hold if both pages had the same red mark, so red is looked for
  // separately.
  EXPECT_EQ(red, 0);

  // The selections go while the cursor, menu position and play mark stay, and the page must still
  // match the baseline.
  view.rhythmMode = false;
  view.selectionActive = false;
  chart.Selection().clear();
  EXPECT_TRUE(page() == plain);
  // The view itself still marks the play position.
  const QImage screen = view.Render();
  const ChartPoint slot = chart.GetSlotPoint(ChartPos(1, 1));
  EXPECT_TRUE(Red(screen, slot.x + 3, slot.y - 3));
}

TEST(ChartPrint, PrintAndPreviewAreViewCommands) {
  ChordChartDoc doc;
  ChartView view(&doc);
  view.OnInitialUpdate();
  int dialogs = 0;
  // Replaces the modal dialogs, which would block the test. False answers as if the user had
  // cancelled.
  view.runPrintDialog = [&](QDialog&) { return ++dialogs, false; };
  EXPECT_TRUE(view.UpdateCommand(kCmdPrint).enabled);
  EXPECT_TRUE(view.UpdateCommand(kCmdPrintPreview).enabled);
  // The command counts as handled even though the dialog was declined.
  EXPECT_TRUE(view.OnCommand(kCmdPrint));
  EXPECT_TRUE(view.OnCommand(kCmdPrintPreview));
  EXPECT_EQ(dialogs, 2);
  // Without a document there is nothing to print, so the command is disabled.
  ChartView empty(nullptr);
  EXPECT_FALSE(empty.UpdateCommand(kCmdPrint).enabled);
}

// The host closes the window when it shows another page; the chart's history stays with the
// document and reaches the next view.
TEST(ChartViewDoc, TheUndoHistoryOutlivesItsView) {
  ChordChartDoc doc;
  doc.GetChart().SetLength(8);
  auto first = std::make_unique<ChartView>(&doc);
  first->resize(300, 200);
  first->OnInitialUpdate();
  doc.GetChart().AddPartMark(3);
  auto mark = std::make_unique<ChangePartAction>(&doc.GetChart());
  mark->Set(3, false);
  first->RecordEdit(std::move(mark));
  // This record refers to a view and not just to the chart. It goes through UndoLink, so it can
  // outlive the first view.
  auto patterns = std::make_unique<ChangePatternAction>(&doc.GetChart(), &first->UndoLink());
  patterns->select = true;
  first->RecordEdit(std::move(patterns), false, true);
  // Closes the view that made both records while they wait in the document's history.
  first.reset();

  ChartView second(&doc);
  second.resize(300, 200);
  second.OnInitialUpdate();
  EXPECT_TRUE(second.UpdateCommand(kCmdUndo).enabled);
  second.OnUndo();  // the pattern record reaches the view that is open now, not the closed one
  int number = 0;
  std::int32_t style = 0;
  // Undo runs from the newest record back, so the first one took the pattern record and the part
  // mark must still be there.
  ASSERT_TRUE(doc.GetChart().GetPartMarkAt(3, number, style));
  second.OnUndo();
  EXPECT_FALSE(doc.GetChart().GetPartMarkAt(3, number, style));
  // Both records have moved to the redo side, so undo is used up and redo is offered.
  EXPECT_FALSE(second.UpdateCommand(kCmdUndo).enabled);
  EXPECT_TRUE(second.UpdateCommand(kCmdRedo).enabled);
}

TEST(ChartViewDoc, FirstChartViewOfTwo) {
  ChordChartDoc doc;
  ChartView first(&doc), second(&doc);
  // With two views open, the document answers with the one that was built first.
  EXPECT_EQ(doc.GetChartView(), &first);
}

TEST(ChartViewDoc, ADocumentGoneBeforeItsViewLeavesTheViewEmpty) {
  auto doc = std::make_unique<ChordChartDoc>();
  ChartView view(doc.get());
  view.resize(300, 200);
  view.OnInitialUpdate();
  auto r = std::make_unique<ChangePartAction>(&doc->GetChart());
  r->Set(3, false);
  view.RecordEdit(std::move(r));
  // The undo record made above refers to the chart that is destroyed here. The view must drop its
  // pointer to the document and reach neither one afterwards.
  doc.reset();
  EXPECT_EQ(view.GetDocument(), nullptr);
  EXPECT_FALSE(view.UpdateCommand(kCmdUndo).enabled);
  // Must do nothing, as the disabled state alone does not stop a caller from sending the command.
  view.OnCommand(kCmdUndo);
  EXPECT_FALSE(view.Render().isNull());
  EXPECT_FALSE(view.HitTest(QPoint(50, 50), false).IsValid());
}

TEST(ChartViewDoc, ViewWithoutDocumentPaints) {
  ChartView view(nullptr);
  view.resize(200, 100);
  // OnInitialUpdate was not called either, so painting may not depend on it.
  EXPECT_FALSE(view.Render().isNull());
  EXPECT_FALSE(view.HitTest(QPoint(10, 10), false).IsValid());
}

}  // namespace
}  // namespace zk::accomp
