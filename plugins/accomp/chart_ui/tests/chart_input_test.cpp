// The chart editor's keys and mouse over a chart laid out on a fixed grid: four measures of four
// slots per row, 40 pixels a slot, rows 100 pixels apart; the rhythm band 16..32 pixels below a
// slot's middle line.
#include <gtest/gtest.h>

#include <Qt>

#include "chart_test_util.h"
#include "zk/accomp/chart_ui/chart_edit.h"

namespace zk::accomp {
namespace {

using test::tableChord;

// For example, ChartPos(5, 2) gives x = 40 + 160 + 80 = 280 and y = 50 + 100 = 150, since measure
// 5 is the second measure of the second row.
ChartPoint slotPoint(ChartPos p) { return {40 + (p.measure % 4) * 160 + p.slot * 40, 50 + (p.measure / 4) * 100}; }

struct Window : ChartEditWindow {
  explicit Window(CChordChart& c) : chart(c) {}
  // Takes the nearest slot by squared distance, so a point anywhere, even off the grid, still maps
  // to a slot. On a tie the earlier slot wins, because only a strictly smaller distance replaces
  // it.
  ChartPos HitTest(ChartPoint pt) override {
    ChartPos best(0, 0);
    long bestD = -1;
    for (int m = 0; m < chart.GetLength(); ++m)
      for (int s = 0; s < chart.GetMeasureDivisions(m); ++s) {
        const ChartPoint q = slotPoint(ChartPos(m, s));
        // The 10 pixel shift puts the border between the first two rows at y = 110 instead of 100.
        // A click 12 above or 24 below a slot's middle line therefore stays in its own row.
        const long dx = pt.x - q.x, dy = pt.y - (q.y + 10);  // rows reach down over the band
        const long d = dx * dx + dy * dy;
        if (bestD < 0 || d < bestD) bestD = d, best = ChartPos(m, s);
      }
    return best;
  }
  void MarkChordMenuDefault(int index) override { marked.push_back(index); }
  void ShowChordPopup(ChartPos p, bool byKey) override { popups.emplace_back(p, byKey); }
  CChordChart& chart;
  std::vector<int> marked;
  std::vector<std::pair<ChartPos, bool>> popups;
};

// Playback is always stopped at tick 0. Song locates and audition commands are kept in call order,
// so the tests can compare whole lists and notice an extra call as well as a missing one.
struct Core : ChartCoreLink {
  bool IsPlaying() const override { return false; }
  std::int32_t TicksPerQuarter() const override { return 480; }
  std::int32_t PlaybackTick() const override { return 0; }
  std::int32_t GetParam(std::int32_t) const override { return 0; }
  void LocateSong(std::int32_t t) override { songLocates.push_back(t); }
  bool IsAuditionSource(int s) const override { return s == 0; }
  void SetAuditionSource(int) override {}
  void ShowPatternAt(ChartPos) override {}
  void FocusPatternProperties() override {}
  StyleQuery GetStyleQuery() const override { return {}; }
  void LocateChartPos(ChartPos) override {}
  void SendAuditionCommand(int i, int s) override { auditions.emplace_back(i, s); }
  std::vector<std::int32_t> songLocates;
  std::vector<std::pair<int, int>> auditions;
};

// Each test starts with chords on the first slots of measures 0, 1 and 2 and slot geometry already
// stored, as no paint runs here. Input goes straight to the editor's handlers, and results are
// read from the chart, the editor and the two recording fakes.
class Input : public ::testing::Test {
 protected:
  Input() : win(chart), ed(chart, &win) {
    ed.SetCore(&core);
    chart.SetChord(ChartPos(0, 0), tableChord(0));
    chart.SetChord(ChartPos(1, 0), tableChord(3));
    chart.SetChord(ChartPos(2, 0), tableChord(4));
    layout();
  }
  // The slot points a paint stores; a rebuild of the chart drops them.
  void layout() {
    for (int m = 0; m < chart.GetLength(); ++m)
      for (int s = 0; s < chart.GetMeasureDivisions(m); ++s) {
        const ChartPoint q = slotPoint(ChartPos(m, s));
        chart.SetSlotGeometry(ChartPos(m, s), q.x, q.y, q.y - 20);
      }
  }
  // A click a few pixels above a slot's chord line, off its staff lines.
  void click(ChartPos p, bool shift = false, bool ctrl = false) {
    ChartMouse m;
    // Twelve pixels up matters: a press on the middle line itself locates the song instead of
    // moving the cursor.
    m.point = {slotPoint(p).x, slotPoint(p).y - 12};
    m.shift = shift, m.ctrl = ctrl, m.left = true;
    ed.OnLeftDown(m);
    m.left = false;
    ed.OnLeftUp(m);
  }
  bool key(int k, bool shift = false, bool ctrl = false, bool repeat = false) {
    ChartKey e;
    e.key = k, e.shift = shift, e.ctrl = ctrl, e.repeat = repeat;
    return ed.OnKeyDown(e);
  }
  bool keyUp(int k) {
    ChartKey e;
    e.key = k;
    return ed.OnKeyUp(e);
  }
  ChartPos cursor() const { return chart.GetCursor(); }

  // Declaration order counts: the chart takes the owner's address, the window and editor take the
  // chart, and the editor also holds pointers to the window and core. Members are built top down
  // and destroyed bottom up, so the editor has to stay last.
  test::FakeOwner owner;
  CChordChart chart{&owner};
  Window win;
  Core core;
  ChartEditor ed;
};

TEST_F(Input, ClickOnTheStaffLinesLocatesTheSongAndLeavesTheCursor) {
  ChartMouse m;
  m.point = slotPoint(ChartPos(1, 2));
  m.left = true;
  ed.OnLeftDown(m);
  EXPECT_EQ(cursor(), ChartPos(0, 0));
  ASSERT_EQ(core.songLocates.size(), 1u);
  // A measure is four quarters, 4 * 480 = 1920 ticks, and each slot is one quarter, so measure 1
  // slot 2 is tick 2880.
  EXPECT_EQ(core.songLocates[0], 1920 + 2 * 480);  // at 480 per quarter
}

TEST_F(Input, ClickMovesTheCursor) {
  click(ChartPos(2, 1));
  EXPECT_EQ(cursor(), ChartPos(2, 1));
  EXPECT_TRUE(core.songLocates.empty());
}

TEST_F(Input, ShiftClickSelectsTheRangeToTheCursor) {
  chart.SetCursor(ChartPos(2, 0), false);
  click(ChartPos(2, 0), true);  // on the cursor: nothing
  EXPECT_FALSE(ed.selectionActive);
  EXPECT_TRUE(chart.Selection().empty());
  click(ChartPos(1, 0), true);
  EXPECT_TRUE(ed.selectionActive);
  // The range spans five slots, but only the two that hold chords count as selected.
  EXPECT_EQ(chart.Selection().size(), 2u);
  EXPECT_TRUE(chart.IsChordSelected(ChartPos(1, 0)));
  EXPECT_TRUE(chart.IsChordSelected(ChartPos(2, 0)));
  EXPECT_EQ(cursor(), ChartPos(1, 0));
}

TEST_F(Input, CtrlClicksAddAndRemove) {
  chart.SetCursor(ChartPos(3, 1), false);  // not on a chord
  click(ChartPos(1, 0), false, true);
  click(ChartPos(2, 0), false, true);
  EXPECT_TRUE(ed.selectionActive);
  EXPECT_TRUE(chart.IsChordSelected(ChartPos(1, 0)));
  EXPECT_TRUE(chart.IsChordSelected(ChartPos(2, 0)));
  // Removing one of two selected chords leaves a single one, which ends the selection altogether:
  // the set is emptied and the cursor goes to the chord that was left, (2, 0).
  click(ChartPos(1, 0), false, true);
  EXPECT_FALSE(ed.selectionActive);
  EXPECT_TRUE(chart.Selection().empty());
  EXPECT_EQ(cursor(), ChartPos(2, 0));
}

TEST_F(Input, ArrowsWrapAroundTheSong) {
  chart.SetCursor(chart.GetLastPos(), false);
  key(Qt::Key_Right);
  EXPECT_EQ(cursor(), ChartPos(0, 0));
  key(Qt::Key_Left);
  EXPECT_EQ(cursor(), chart.GetLastPos());
  key(Qt::Key_Home);
  EXPECT_EQ(cursor(), ChartPos(0, 0));
  key(Qt::Key_Right, false, true);  // Ctrl: next chord
  EXPECT_EQ(cursor(), ChartPos(1, 0));
  key(Qt::Key_Down);
  // Down moves a whole row, four measures, and keeps the slot: measure 1 becomes 5.
  EXPECT_EQ(cursor(), ChartPos(5, 0));
  key(Qt::Key_Up, true);  // Shift also moves the song
  EXPECT_EQ(cursor(), ChartPos(1, 0));
  // The single entry, measure 1 at 1920 ticks, also shows that the earlier moves without Shift
  // left the song position alone.
  EXPECT_EQ(core.songLocates, (std::vector<std::int32_t>{1920}));
}

// Shift alters the letter by a semitone in the direction sharpNames selects: D becomes 1 and B
// becomes 10 with flats. E with sharps stays 4 and C with flats stays 0, since no black key lies
// on that side. The key press only marks the menu entry; the popup opens on release, at the
// cursor.
TEST_F(Input, RootLettersMarkTheMenuDefault) {
  struct Case {
    int key;
    bool shift, sharps;
    int pitchClass;
  } cases[] = {{Qt::Key_D, true, false, 1},
               {Qt::Key_E, true, true, 4},
               {Qt::Key_B, true, false, 10},
               {Qt::Key_C, true, false, 0},
               {Qt::Key_G, false, true, 7}};
  for (const auto& c : cases) {
    ed.sharpNames = c.sharps;
    key(c.key, c.shift);
    EXPECT_EQ(win.marked.back(), c.pitchClass) << c.key;
    EXPECT_EQ(ed.popupKeyState, 2);
    keyUp(c.key);
    EXPECT_EQ(ed.popupKeyState, 0);
    EXPECT_EQ(win.popups.back(), std::make_pair(ChartPos(0, 0), true));
  }
  ed.locked = true;
  key(Qt::Key_A);
  // With the editor locked the count stays at one mark per case, so the A key marked nothing.
  EXPECT_EQ(win.marked.size(), std::size(cases));
}

TEST_F(Input, OOnTheFirstChordDoesNothing) {
  key(Qt::Key_O);
  // The held flag is set even though there is no earlier chord to go to, and the release still has
  // to cope with that without moving the cursor or sending a command.
  EXPECT_TRUE(ed.auditionKeyHeld);
  keyUp(Qt::Key_O);
  EXPECT_EQ(cursor(), ChartPos(0, 0));
  EXPECT_TRUE(core.auditions.empty());

  chart.SetCursor(ChartPos(2, 0), false);
  key(Qt::Key_O);
  // While O is held the cursor sits on the previous chord; the release puts it back where it was.
  EXPECT_EQ(cursor(), ChartPos(1, 0));
  key(Qt::Key_O, false, false, true);  // repeats do nothing
  keyUp(Qt::Key_O);
  EXPECT_EQ(cursor(), ChartPos(2, 0));
  EXPECT_EQ(core.auditions, (std::vector<std::pair<int, int>>{{-1, 1}, {-1, 0}, {-1, -1}}));
}

// The root starts at pitch class 0, so a position step shows as an undo record with the root
// unchanged, while a transpose changes the root too. Transposing down wraps from 0 to 11. The
// keypad flag decides what Shift means: on the main key it is just part of typing the plus sign.
TEST_F(Input, PlusAndMinusStepThePositionOrTranspose) {
  struct Case {
    int key;
    bool shift, ctrl, keypad;
    int pitchClass;
    std::size_t records;
  } cases[] = {
      {Qt::Key_Plus, false, false, true, 0, 1},    // keypad +: position step
      {Qt::Key_Plus, true, false, false, 0, 1},    // main "+" typed with Shift: position step
      {Qt::Key_Minus, false, true, false, 11, 1},  // Ctrl: transpose down
      {Qt::Key_Plus, true, false, true, 1, 1},     // keypad with Shift: transpose up
      {Qt::Key_Insert, false, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    chart.SetChord(ChartPos(0, 0), tableChord(0));
    // Cleared after the chord is set, so that the count below covers this key alone.
    ed.History().Clear();
    ChartKey k;
    k.key = c.key, k.shift = c.shift, k.ctrl = c.ctrl, k.keypad = c.keypad;
    ed.OnKeyDown(k);
    EXPECT_EQ(chart.GetChordAt(ChartPos(0, 0)).root.PitchClass(), c.pitchClass) << c.key;
    EXPECT_EQ(ed.History().UndoCount(), c.records) << c.key;
  }
}

TEST_F(Input, LengthDragReleasedWhereItBeganRecordsOneAction) {
  RhythmPattern p = test::notePattern(960);
  chart.SetPatternAt(ChartPos(0, 0), p);
  // The rectangle is set by hand because no paint runs to place it; the mouse point (195, 75)
  // falls in its middle.
  chart.FindPatternAt(ChartPos(0, 0))->pattern.rect = {190, 70, 200, 80};
  ChartMouse m;
  m.point = {195, 75};
  // The move without a button comes first: it turns resize mode on, and the press then picks up
  // the pattern to resize.
  ed.OnMouseMove(m);
  EXPECT_TRUE(ed.resizeMode);
  m.left = true;
  ed.OnLeftDown(m);
  EXPECT_EQ(ed.resizedPattern, ChartPos(0, 0));
  ed.OnLeftUp(m);
  EXPECT_EQ(ed.History().UndoCount(), 1u);
  EXPECT_FALSE(chart.IsValidPos(ed.resizedPattern));
  EXPECT_EQ(chart.GetPatternAt(ChartPos(0, 0))->length, 960);
}

TEST_F(Input, AltClickAtAPatternStartOnTheLastSlotKeepsTheEnd) {
  const ChartPos last = chart.GetLastPos();
  chart.SetPatternAt(last, test::notePattern(240));
  ChartMouse m;
  m.alt = true;
  ChartPos p = last;
  // The position is passed by reference and may be advanced by the call. On the last slot there is
  // no next slot, so it must come back unchanged.
  ed.ClickRhythmTrack(m, p);
  EXPECT_EQ(p, last);
  EXPECT_EQ(ed.History().UndoCount(), 1u);

  // Elsewhere the end moves one slot on.
  chart.SetPatternAt(ChartPos(2, 0), test::notePattern(960));
  p = ChartPos(2, 0);
  ed.ClickRhythmTrack(m, p);
  EXPECT_EQ(p, ChartPos(2, 1));
  // The click at its start cuts the pattern from 960 ticks to 240, half a slot.
  EXPECT_EQ(chart.GetPatternAt(ChartPos(2, 0))->length, 240);
}

TEST_F(Input, RhythmBandClicksSelectParts) {
  chart.SetPatternAt(ChartPos(0, 0), test::notePattern(960));
  chart.SetPatternAt(ChartPos(1, 0), test::notePattern(960));
  chart.SetPatternAt(ChartPos(2, 0), test::notePattern(960));
  // Stores the slot points again after the pattern changes, as the band test below depends on
  // them.
  layout();
  auto bandClick = [&](ChartPos p, bool shift) {
    ChartMouse m;
    // 24 pixels down is the middle of the band, which runs from 16 to 32.
    m.point = {slotPoint(p).x, slotPoint(p).y + 24};
    m.shift = shift, m.left = true;
    ASSERT_TRUE(ed.IsInRhythmBand(m.point));
    ed.OnLeftDown(m);
    m.left = false;
    ed.OnLeftUp(m);
  };
  // The pattern's 960 ticks fill slots 0 and 1 only, yet a click on slot 2 still selects the part
  // that began at slot 0.
  bandClick(ChartPos(0, 2), false);
  EXPECT_TRUE(ed.rhythmMode);
  EXPECT_EQ(ed.selectedParts, (std::vector<ChartPos>{ChartPos(0, 0)}));
  EXPECT_EQ(ed.currentPart, ChartPos(0, 0));
  // Shift extends from the current part to the clicked one and takes in the part at measure 1
  // between them.
  bandClick(ChartPos(2, 1), true);
  EXPECT_EQ(ed.selectedParts, (std::vector<ChartPos>{ChartPos(0, 0), ChartPos(1, 0), ChartPos(2, 0)}));
  // Tab steps with one part selected only.
  ed.selectedParts = {ChartPos(1, 0)};
  key(Qt::Key_Tab);
  EXPECT_EQ(ed.selectedParts, (std::vector<ChartPos>{ChartPos(2, 0)}));
  // A click off the band leaves rhythm mode.
  click(ChartPos(3, 0));
  EXPECT_FALSE(ed.rhythmMode);
  EXPECT_TRUE(ed.selectedParts.empty());
}

// The high byte is the horizontal direction and the low byte the vertical one, with 0xFF for left
// or up and 0x01 for right or down. Near the bottom right corner both apply, giving 0x0101. Points
// well inside the window, or outside it as at x = 300, give -1.
TEST_F(Input, DragScrollCodes) {
  struct Sized : Window {
    using Window::Window;
    ChartPoint ClientSize() override { return {200, 100}; }
  } w(chart);
  ChartEditor e(chart, &w);
  EXPECT_EQ(e.GetDragScrollCode({5, 50}), 0xFF00);
  EXPECT_EQ(e.GetDragScrollCode({195, 95}), 0x0101);
  EXPECT_EQ(e.GetDragScrollCode({100, 5}), 0x00FF);
  EXPECT_EQ(e.GetDragScrollCode({100, 50}), -1);
  EXPECT_EQ(e.GetDragScrollCode({300, 50}), -1);
}

}  // namespace
}  // namespace zk::accomp
