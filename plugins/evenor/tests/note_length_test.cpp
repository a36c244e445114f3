/*
 * Checks the length arithmetic on its own, with test clocks of chosen resolution and tempo. It
 * covers finding a note value for a tick count, giving a note its duration, converting a setting
 * between the three units and finding the upper end of a range. Most groups are repeated with a
 * null clock, where fixed fallbacks replace the conversions.
 */
#include "zk/evenor/note_length.h"

#include <gtest/gtest.h>

#include "test_clock.h"

namespace zk::evenor {
namespace {

using test::TestClock;

TEST(NoteValueForTicks, PicksLongestValueNotLonger) {
  struct Case {
    std::int32_t ticks, index, remainder;
  };
  // Index order is not length order: 59 ticks gives entry 1 (40 ticks, 19 over), while 60 gives
  // entry 0. Below the shortest value the answer stays entry 1 and the remainder goes negative, as
  // in 30 - 40 = -10.
  for (const Case c : {Case{1919, 8, 959},
                       {1920, 10, 0},
                       {30, 1, -10},
                       {40, 1, 0},
                       {59, 1, 19},
                       {60, 0, 0},
                       {480, 6, 0},
                       {479, 7, 159},
                       {100000, 10, 98080},
                       {-5, 1, -45}}) {
    // A value that no case expects, so a remainder left unwritten would be caught even where 0 is
    // right.
    std::int32_t remainder = 12345;
    EXPECT_EQ(NoteValueForTicks(c.ticks, &remainder), c.index) << c.ticks;
    EXPECT_EQ(remainder, c.remainder) << c.ticks;
  }
  // The remainder is optional.
  EXPECT_EQ(NoteValueForTicks(1920), 10);
}

TEST(NoteValueTable, AscendingListMatchesTable) {
  // Strictly ascending, so two entries of equal length would fail too.
  for (std::size_t i = 1; i < kNotesByLength.size(); ++i)
    EXPECT_LT(kNoteValues[kNotesByLength[i - 1]].ticks, kNoteValues[kNotesByLength[i]].ticks);
  EXPECT_STREQ(kNoteValues[6].name, "1/4 Note");
  EXPECT_STREQ(kNoteValues[10].name, "Whole Note");
}

TEST(NoteDuration, NotesScaleToHostResolution) {
  TestClock clock960(960);
  // Entry 5 scales from 160 ticks at 480 per quarter: 160 * 960 / 480 = 320.
  EXPECT_EQ(NoteDuration({5, kNotes}, &clock960, 0, 7), 320);
  TestClock clock480(480);
  EXPECT_EQ(NoteDuration({10, kNotes}, &clock480, 5000, 7), 1920);
  // An index out of the table is clamped wherever it is used.
  EXPECT_EQ(NoteDuration({99, kNotes}, &clock480, 0, 7), 1920);
  // -3 is clamped to entry 0, which is 60 ticks long.
  EXPECT_EQ(LengthInTicks({-3, kNotes}, &clock480), 60);
}

TEST(NoteDuration, MillisecondsFollowTempoFromEachNoteStart) {
  TestClock steady(480, {{0, 120.0}});
  // At 120 bpm 500 ms is one quarter, so with a steady tempo the start time makes no difference.
  for (std::int32_t t : {0, 1, 777, 96000}) EXPECT_EQ(NoteDuration({500, kMilliseconds}, &steady, t, 7), 480) << t;

  // 120 bpm up to tick 960, then 60 bpm.
  TestClock change(480, {{0, 120.0}, {960, 60.0}});
  EXPECT_EQ(NoteDuration({500, kMilliseconds}, &change, 0, 7), 480);
  EXPECT_EQ(NoteDuration({500, kMilliseconds}, &change, 960, 7), 240);
  EXPECT_EQ(NoteDuration({500, kMilliseconds}, &change, 720, 7), 360);  // 250 ms before, 250 ms after
}

TEST(NoteDuration, WithoutTempoClock) {
  EXPECT_EQ(NoteDuration({6, kNotes}, nullptr, 0, 7), 120);
  // With no tempo to convert by, the note keeps the duration passed in last, here 7.
  EXPECT_EQ(NoteDuration({500, kMilliseconds}, nullptr, 0, 7), 7);
  EXPECT_EQ(NoteDuration({333, kTicks}, nullptr, 0, 7), 333);
}

TEST(NoteDuration, NeverNegative) {
  TestClock clock(480);
  EXPECT_EQ(NoteDuration({-50, kTicks}, &clock, 0, 7), 0);
  TestClock zeroResolution(0);  // MulDiv answers -1 on a zero divisor
  EXPECT_EQ(NoteDuration({3, kNotes}, &zeroResolution, 0, 7), 0);
  // The failed conversion still ends on a usable entry, the shortest one.
  EXPECT_EQ(LengthAsNoteIndex({100, kTicks}, &zeroResolution), 1);
}

TEST(Lengths, ConvertBetweenUnits) {
  TestClock clock(480);  // 120 bpm: 1 tick = 1.0417 ms
  const Setting quarter{6, kNotes};
  EXPECT_EQ(LengthInTicks(quarter, &clock), 480);
  EXPECT_EQ(LengthInMs(quarter, &clock), 500);
  EXPECT_EQ(LengthAsNoteIndex(quarter, &clock), 6);
  EXPECT_EQ(LengthInTicks({500, kMilliseconds}, &clock), 480);
  EXPECT_EQ(LengthInMs({240, kTicks}, &clock), 250);
  // 250 ms is 240 ticks at this tempo, exactly entry 4.
  EXPECT_EQ(LengthAsNoteIndex({250, kMilliseconds}, &clock), 4);
  TestClock fine(960);
  // 960 ticks at 960 per quarter is one quarter note, so the resolution is taken into account
  // before the table is searched.
  EXPECT_EQ(LengthAsNoteIndex({960, kTicks}, &fine), 6);
}

TEST(Lengths, WithoutTempoClock) {
  EXPECT_EQ(LengthInTicks({5, kNotes}, nullptr), 120);
  EXPECT_EQ(LengthInTicks({700, kMilliseconds}, nullptr), 120);
  EXPECT_EQ(LengthInTicks({700, kTicks}, nullptr), 700);
  EXPECT_EQ(LengthInMs({700, kMilliseconds}, nullptr), 700);
  // Ticks can't become milliseconds without a tempo, and the answer is 0. The same gap makes a
  // note index fall back to the default, while a setting already in notes keeps its index.
  EXPECT_EQ(LengthInMs({700, kTicks}, nullptr), 0);
  EXPECT_EQ(LengthAsNoteIndex({700, kTicks}, nullptr), kDefaultNoteIndex);
  EXPECT_EQ(LengthAsNoteIndex({9, kNotes}, nullptr), 9);
}

TEST(RangeMax, PerUnits) {
  TestClock clock(480);
  EXPECT_EQ(RangeMax(kNotes, &clock), 10);
  // The sliders end at a whole note: 4 * 480 = 1920 ticks, or 2000 ms at 120 bpm. Without a clock
  // both end at 1000.
  EXPECT_EQ(RangeMax(kTicks, &clock), 1920);
  EXPECT_EQ(RangeMax(kMilliseconds, &clock), 2000);
  EXPECT_EQ(RangeMax(kNotes, nullptr), 10);
  EXPECT_EQ(RangeMax(kTicks, nullptr), 1000);
  EXPECT_EQ(RangeMax(kMilliseconds, nullptr), 1000);
}

}  // namespace
}  // namespace zk::evenor
