/*
 * Checks the meter's tick arithmetic and text parsing, and the ordering and packing of chart
 * positions. The cases are tables of inputs with expected results, so the rounding and fallback
 * rules can be read from the rows.
 */
#include "zk/accomp/core/meter.h"

#include <gtest/gtest.h>

namespace zk::accomp {
namespace {

TEST(Meter, TicksPerBarAndSlot) {
  struct Case {
    Meter m;
    int tpq;
    std::int64_t bar, beat, division;
  };
  // Each length is rounded down by itself. 7/16 at 90 ticks per quarter has a bar of 157.5, so
  // 157, and a beat of 22.5, so 22; seven beats make only 154.
  const Case cases[] = {
      {Meter(6, 8, 6), 240, 720, 120, 120}, {Meter(3, 4, 3), 240, 720, 240, 240},  {Meter(4, 4, 4), 240, 960, 240, 240},
      {Meter(7, 16, 7), 90, 157, 22, 22},   {Meter(4, 4, 3), 480, 1920, 480, 640},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.m.GetTicksPerBar(c.tpq), c.bar);
    EXPECT_EQ(c.m.GetTicksPerBeat(c.tpq), c.beat);
    EXPECT_EQ(c.m.GetTicksPerDivision(c.tpq), c.division);
  }
  EXPECT_EQ(Meter(6, 8, 6).GetMeasureTicks(), 720);
  EXPECT_EQ(Meter(4, 4, 3).GetDivisionTicks(), 320);
}

TEST(Meter, FromText) {
  struct Case {
    const char* text;
    int beats, value, divisions;
  };
  // A bad half falls back to 4 without spoiling the other: "x/2" gives 4 beats of value 2.
  const Case cases[] = {{"", 4, 4, 4},     {"0/0", 4, 4, 4}, {"12/8", 12, 8, 8}, {"3/4", 3, 4, 4},
                        {"6/8x", 6, 8, 8}, {"x/2", 4, 2, 2}, {"-3/4", 4, 4, 4},  {"99999999999/4", 4, 4, 4}};
  for (const auto& c : cases) {
    const Meter m = Meter::FromText(c.text);
    EXPECT_EQ(m.GetBeats(), c.beats) << c.text;
    EXPECT_EQ(m.GetBeatValue(), c.value) << c.text;
    EXPECT_EQ(m.GetDivision(), c.divisions) << c.text;
  }
}

TEST(ChartPos, OrderAndPacking) {
  EXPECT_LT(ChartPos(0, 3), ChartPos(1, 0));
  EXPECT_LT(ChartPos(1, 0), ChartPos(1, 1));
  EXPECT_FALSE(ChartPos().IsValid());
  EXPECT_EQ(ChartPos::Unpack(ChartPos(12, 3).Pack()), ChartPos(12, 3));
  EXPECT_EQ(ChartPos::Unpack(ChartPos().Pack()), ChartPos());
  // The first component lies in the low 16 bits, so packed numbers do not sort like positions.
  EXPECT_EQ(ChartPos(5, 2).Pack() & 0xFFFF, 5u);
}

}  // namespace
}  // namespace zk::accomp
