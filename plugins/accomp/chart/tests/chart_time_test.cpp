/*
 * Checks the time side of a chord chart: converting between ticks and measure and slot positions,
 * and what happens to meters, chords, patterns and the song length when measures are inserted,
 * deleted or given another meter. The tests rely on how a new chart starts out: 40 measures of 4/4
 * with four slots each, which at 240 ticks per quarter makes 960 ticks a measure and 240 a slot. A
 * test usually makes one edit and then reads positions back, often through PosToTicks, so most of
 * the expected values follow from these numbers.
 */
#include <gtest/gtest.h>

#include "chart_test_util.h"

namespace zk::accomp {
namespace {

using test::tableChord;

TEST(ChordChartTime, TicksAndPositions) {
  CChordChart chart;
  std::int32_t rem = -1;
  // One measure and two slots: 960 + 2 * 240 = 1440. Tick 1500 falls in the same slot with 60 left
  // over.
  EXPECT_EQ(chart.PosToTicks(ChartPos(1, 2), 240), 1440);
  EXPECT_EQ(chart.TicksToPos(1500, 240, &rem), ChartPos(1, 2));
  EXPECT_EQ(rem, 60);
  EXPECT_EQ(chart.PosToTicks(ChartPos(1, 2), 480), 2880);
  EXPECT_EQ(chart.TicksToPos(-5, 240, &rem), ChartPos(0, 0));
  // Past the song: counted in the last meter. No ticks per quarter counts as 240.
  EXPECT_EQ(chart.TicksToPos(45 * 960, 240, nullptr), ChartPos(45, 0));
  EXPECT_EQ(chart.PosToTicks(ChartPos(1, 0), 0), 960);

  // From measure 2 to the end of the song a measure is now 720 ticks, so measure 3 starts at 2 *
  // 960 + 720 = 2640.
  chart.ChangeMeter(2, Meter(3, 4, 3), -1);
  EXPECT_EQ(chart.PosToTicks(ChartPos(3, 0), 240), 2640);
  EXPECT_EQ(chart.TicksToPos(2640 + 250, 240, &rem), ChartPos(3, 1));
  EXPECT_EQ(rem, 10);
  // A step of 37 meets many different remainders, and the range crosses the meter change. The
  // position's ticks plus the remainder must give back the tick.
  for (std::int32_t t = 0; t < 20000; t += 37) {
    const ChartPos p = chart.TicksToPos(t, 240, &rem);
    EXPECT_EQ(chart.PosToTicks(p, 240) + rem, t) << t;
  }
}

TEST(ChordChartTime, TheSpanOfAPositionHoldsExactlyItsTicks) {
  // Meter changes, a last slot longer than the others (7/8 over 16 slots), slots of one tick and
  // ticks past the song: every tick of a span converts to its position, the ticks either side not.
  struct Case {
    std::int32_t tpq;
    Meter second;
  };
  // At 240 per quarter a 7/8 measure has 840 ticks; 16 slots of 52 make 832, so the last slot is
  // 60 long. In the third case a measure of 3 ticks has more slots than ticks.
  for (const Case& c : {Case{240, Meter(7, 8, 16)}, Case{480, Meter(3, 4, 3)}, Case{24, Meter(1, 32, 16)}}) {
    CChordChart chart;
    chart.SetLength(6);
    chart.ChangeMeter(2, c.second, 2);
    // Goes one 4/4 measure beyond the end, so spans past the song are tested as well.
    const std::int32_t end = chart.PosToTicks(ChartPos(6, 0), c.tpq) + 4 * c.tpq;
    for (std::int32_t t = 0; t < end; ++t) {
      CChordChart::TickSpan span;
      const ChartPos p = chart.TicksToPosSpan(t, c.tpq, span);
      ASSERT_EQ(p, chart.TicksToPos(t, c.tpq, nullptr)) << t;
      // A span includes its first tick and excludes its last. With 480 per quarter, tick 500 of
      // the first measure lies in slot 1, whose span is 480 to 960.
      ASSERT_LE(span.from, t) << t;
      ASSERT_GT(span.to, t) << t;
      ASSERT_EQ(chart.TicksToPos(std::int32_t(span.from), c.tpq, nullptr), p) << t;
      ASSERT_EQ(chart.TicksToPos(std::int32_t(span.to - 1), c.tpq, nullptr), p) << t;
      ASSERT_NE(chart.TicksToPos(std::int32_t(span.to), c.tpq, nullptr), p) << t;
      // The span at tick 0 has no tick before it to compare with.
      if (span.from > 0) ASSERT_NE(chart.TicksToPos(std::int32_t(span.from - 1), c.tpq, nullptr), p) << t;
    }
  }
}

TEST(ChordChartTime, SlotsNeverShrinkToNothing) {
  // A 1/32 bar at 24 per quarter is 3 ticks over 16 slots.
  CChordChart chart;
  chart.ChangeMeter(0, Meter(1, 32, 16), -1);
  std::int32_t rem = 0;
  for (std::int32_t t = 0; t < 200; ++t) {
    const ChartPos p = chart.TicksToPos(t, 24, &rem);
    ASSERT_GE(p.slot, 0);
    ASSERT_LT(p.slot, 16);
  }
  // Dividing 3 ticks by 16 gives 0, so the slot length is held at 1 or more; a zero would break
  // any division by it.
  EXPECT_GE(chart.GetSlotTicks(0, 24), 1);
  // The limits for meters read from a stream, tested on both sides: 32 beats pass and 33 don't, 16
  // divisions pass while 0 and 17 don't. Beat values of 0 and 3 are refused.
  EXPECT_FALSE(IsValidStoredMeter(4, 0, 4));
  EXPECT_FALSE(IsValidStoredMeter(4, 3, 4));
  EXPECT_FALSE(IsValidStoredMeter(33, 4, 4));
  EXPECT_FALSE(IsValidStoredMeter(4, 4, 0));
  EXPECT_FALSE(IsValidStoredMeter(4, 4, 17));
  EXPECT_TRUE(IsValidStoredMeter(32, 32, 16));
  EXPECT_TRUE(IsValidStoredMeter(1, 1, 1));
}

TEST(ChordChartTime, Stepping) {
  CChordChart chart;
  EXPECT_EQ(chart.StepForward(ChartPos(0, 3), 1), ChartPos(1, 0));
  // Stepping may reach the position just behind the last measure, but a start further out, as in
  // the last check, is returned unchanged.
  EXPECT_EQ(chart.StepForward(ChartPos(39, 3), 1), ChartPos(40, 0));
  // Nine slots from slot 1 make 10, which is two measures of four and slot 2. The next check goes
  // the same way back.
  EXPECT_EQ(chart.StepForward(ChartPos(0, 1), 9), ChartPos(2, 2));
  EXPECT_EQ(chart.StepForward(ChartPos(2, 2), -9), ChartPos(0, 1));
  EXPECT_EQ(chart.StepBackward(ChartPos(1, 0), 1), ChartPos(0, 3));
  EXPECT_EQ(chart.StepBackward(ChartPos(0, 0), 1), ChartPos(0, 3));
  EXPECT_EQ(chart.StepForward(ChartPos(50, 0), 1), ChartPos(50, 0));
}

TEST(ChordChartTime, DeletingMeasuresKeepsTheMeterThatRunsOn) {
  CChordChart chart;
  chart.ChangeMeter(5, Meter(3, 4, 3), 4);  // 3/4 over 5..8
  chart.SetChord(ChartPos(6, 1), tableChord(4));
  chart.AddPartMark(4);
  // Removes measures 4 and 5, including the one where 3/4 began. Old measures 6 to 8 become 4 to 6
  // and must still be 3/4, so the meter change has to move to the first measure that is left. The
  // part mark at 4 stays although its measure is removed.
  chart.DeleteMeasures(4, 2);
  EXPECT_EQ(chart.GetLength(), 38);
  for (int m : {4, 5, 6}) EXPECT_TRUE(chart.GetMeasureMeter(m).IsEqual(Meter(3, 4, 3))) << m;
  EXPECT_TRUE(chart.GetMeasureMeter(3).IsEqual(Meter(4, 4, 4)));
  EXPECT_TRUE(chart.GetMeasureMeter(7).IsEqual(Meter(4, 4, 4)));
  EXPECT_TRUE(chart.IsChordStart(ChartPos(4, 1)));
  EXPECT_TRUE(chart.HasPartMarkAt(ChartPos(4, 0)));
}

TEST(ChordChartTime, PatternsAreCutAtTheNextPattern) {
  CChordChart chart;
  // Two measures long, so it would cover measure 4 until the next pattern is placed there and cuts
  // it to 960.
  chart.SetPatternAt(ChartPos(3, 0), test::notePattern(2 * 960));
  chart.SetPatternAt(ChartPos(4, 0), test::notePattern(960));
  EXPECT_EQ(chart.Patterns().front().pattern.length, 960);
  EXPECT_TRUE(chart.IsPatternStart(ChartPos(4, 0)));
  EXPECT_EQ(chart.FindPatternAt(ChartPos(3, 3)), chart.PatternsBegin());
  EXPECT_EQ(chart.FindPatternAt(ChartPos(5, 0)), chart.PatternsEnd());

  // A pattern shorter than a slot links its slot; a length below 1 counts as 1.
  RhythmPattern tiny = test::notePattern(10);
  tiny.length = -7;
  chart.SetPatternAt(ChartPos(8, 2), tiny);
  EXPECT_EQ(chart.GetPatternAt(ChartPos(8, 2))->length, 1);
  EXPECT_EQ(chart.GetPatternAt(ChartPos(8, 3)), nullptr);
}

TEST(ChordChartTime, DraggingAPatternEnd) {
  CChordChart chart;
  chart.SetPatternAt(ChartPos(3, 0), test::notePattern(960));
  chart.SetPatternAt(ChartPos(5, 0), test::notePattern(960));
  // Each measure is 400 wide for 960 ticks, so a slot takes 100. Resizing converts the mouse
  // position through these rectangles and needs them set first.
  chart.SetMeasureRect(3, MeterRect{100, 0, 500, 40});
  chart.SetMeasureRect(4, MeterRect{500, 0, 900, 40});
  auto first = chart.PatternsBegin();
  // (310 - 100) / 400 of 960 is 504 ticks, which snaps to 480.
  chart.ResizePattern(ChartPos(3, 0), ChartPoint{310, 10}, first, true);  // just past half: snaps to 480
  EXPECT_EQ(first->pattern.length, 480);
  EXPECT_EQ(chart.FindPatternAt(ChartPos(3, 1)), first);
  EXPECT_EQ(chart.FindPatternAt(ChartPos(3, 2)), chart.PatternsEnd());
  // Ten units in are 24 ticks, less than a slot, so the length is raised to 240.
  chart.ResizePattern(ChartPos(3, 0), ChartPoint{110, 10}, first, true);  // at least one slot
  EXPECT_EQ(first->pattern.length, 240);
  // Without snapping, the point is held at 899, the last unit inside the measure. That gives 960 +
  // 957 = 1917 ticks, just short of the next pattern at measure 5.
  chart.ResizePattern(ChartPos(4, 0), ChartPoint{2000, 10}, first, false);  // held at the measure's right edge
  EXPECT_EQ(first->pattern.length, 960 + 960 * 399 / 400);
  EXPECT_EQ(chart.FindPatternAt(ChartPos(4, 3)), first);
}

TEST(ChordChartTime, InsertAndDeleteMovePatterns) {
  CChordChart chart;
  chart.SetPatternAt(ChartPos(2, 0), test::notePattern(3 * 960));  // 2..4
  chart.SetPatternAt(ChartPos(10, 0), test::notePattern(960));
  // The new measures fall inside the first pattern, which grows from three measures to five, while
  // the second moves from 10 to 12.
  ASSERT_TRUE(chart.InsertMeasures(3, 2));
  EXPECT_EQ(chart.GetLength(), 42);
  EXPECT_EQ(chart.Patterns().front().pattern.length, 5 * 960);
  EXPECT_EQ(chart.Patterns().back().pos, ChartPos(12, 0));
  // The pattern now covers measures 2 to 6 and loses the first of them, so four are left, starting
  // where the cut was made.
  chart.DeleteMeasures(1, 2);  // the first now starts inside the range
  EXPECT_EQ(chart.Patterns().front().pos, ChartPos(1, 0));
  EXPECT_EQ(chart.Patterns().front().pattern.length, 4 * 960);
  EXPECT_EQ(chart.Patterns().back().pos, ChartPos(10, 0));
}

TEST(ChordChartTime, SongLengthStaysInRange) {
  CChordChart chart;
  // 40 + 32728 would be 32768, one more than a signed 16-bit measure number can hold. The refusal
  // must leave the length alone.
  EXPECT_FALSE(chart.InsertMeasures(0, 32767 - 40 + 1));
  EXPECT_EQ(chart.GetLength(), 40);
  EXPECT_TRUE(chart.InsertMeasures(0, 32767 - 40));
  EXPECT_EQ(chart.GetLength(), 32767);
  EXPECT_FALSE(chart.InsertMeasures(100, 1));

  // Measure 32767 would need a song of 32768 measures, so the splice is refused as a whole.
  std::vector<ChordEvent> events{ChordEvent{tableChord(1), ChartPos(32767, 0)}};
  EXPECT_FALSE(chart.SpliceChords(events, chart.ChordsEnd()));
  EXPECT_EQ(chart.GetLength(), 32767);

  chart.SetCursor(ChartPos(300, 0), false);
  chart.SetChord(ChartPos(200, 0), tableChord(2));
  // Shortening drops the chord at measure 200 and brings the cursor back to the last measure, 99.
  chart.SetLength(100);
  EXPECT_EQ(chart.GetLength(), 100);
  EXPECT_EQ(chart.GetCursor(), ChartPos(99, 0));
  EXPECT_EQ(chart.Chords().size(), 1u);
  chart.SetLength(0);
  EXPECT_EQ(chart.GetLength(), 1);
}

TEST(ChordChartTime, DoublingDivisions) {
  CChordChart chart;
  chart.ChangeMeter(3, Meter(4, 4, 16), 1);
  // Measure 3 already has 16 divisions, the most a measure can have.
  EXPECT_FALSE(chart.DoubleMeasureDivisions(3));
  chart.ChangeMeter(5, Meter(4, 4, 8), 1);
  CChordChart::MeterUndo undo;
  EXPECT_TRUE(chart.DoubleMeasureDivisions(5, &undo));
  EXPECT_EQ(chart.GetMeasureDivisions(5), 16);
  EXPECT_EQ(chart.GetMeasureDivisions(6), 4);
  EXPECT_FALSE(undo.before.empty());
  EXPECT_FALSE(undo.after.empty());
  // The last measure grows the song by one.
  EXPECT_TRUE(chart.DoubleMeasureDivisions(39));
  EXPECT_EQ(chart.GetLength(), 41);
  EXPECT_EQ(chart.GetMeasureDivisions(39), 8);
  EXPECT_EQ(chart.GetMeasureDivisions(40), 4);
}

TEST(ChordChartTime, ChordsNearestOneSlotGoToNeighboursOrDoubleTheMeasure) {
  CChordChart chart;
  // Ticks 970 and 1010 are both nearest to slot 0 of measure 1, so the second chord moves on to
  // the free slot after it.
  TickChordList two{{tableChord(1), 960 + 10}, {tableChord(2), 960 + 50}};
  std::vector<ChordEvent> out;
  chart.PlaceChords(out, two, ChartPos(0, 0));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].pos, ChartPos(1, 0));
  EXPECT_EQ(out[1].pos, ChartPos(1, 1));

  // Both near the last slot of a measure: that measure doubles.
  TickChordList crowded{{tableChord(1), 3 * 960 + 720}, {tableChord(2), 3 * 960 + 730}};
  out.clear();
  chart.PlaceChords(out, crowded, ChartPos(0, 0));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(chart.GetMeasureDivisions(3), 8);
  EXPECT_EQ(out[0].pos, ChartPos(3, 6));
  EXPECT_EQ(out[1].pos, ChartPos(3, 7));
}

TEST(ChordChartTime, ChangingTheMeterKeepsChordsAndPatternsInTime) {
  CChordChart chart;
  chart.SetChord(ChartPos(4, 0), tableChord(4));
  chart.SetChord(ChartPos(6, 0), tableChord(5));
  chart.SetChord(ChartPos(9, 2), tableChord(1));
  chart.SetPatternAt(ChartPos(8, 0), test::notePattern(960));
  // Four measures of 480 ticks take the time of two old ones. Old measure 6 began at tick 5760,
  // which is now 4 * 960 + 4 * 480, the start of measure 8.
  chart.ChangeMeter(4, Meter(2, 4, 2), 4);  // 2/4 over 4..7
  EXPECT_EQ(chart.GetLength(), 40);
  EXPECT_TRUE(chart.IsChordStart(ChartPos(4, 0)));
  EXPECT_TRUE(chart.IsChordStart(ChartPos(8, 0)));  // was at the start of measure 6
  EXPECT_EQ(chart.GetChordAt(ChartPos(8, 0)).root.letter, 5);
  EXPECT_TRUE(chart.IsChordStart(ChartPos(9, 2)));
  EXPECT_EQ(chart.PosToTicks(ChartPos(8, 0), 240), 4 * 960 + 4 * 480);
  ASSERT_EQ(chart.Patterns().size(), 1u);
  // The pattern keeps its tick, 7680, rather than its measure number. The chord at measure 9 slot
  // 2, behind the changed measures, is expected at the same measure and slot as before.
  EXPECT_EQ(chart.PosToTicks(chart.Patterns().front().pos, 240), 8 * 960);
}

}  // namespace
}  // namespace zk::accomp
