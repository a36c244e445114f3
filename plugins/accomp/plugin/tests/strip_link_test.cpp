// The strip window's view of a core: the placed pattern covering a chart position, its
// repetitions along the measures, and the defaults before playing.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "zk/accomp/engine/strip_link.h"

using namespace zk;
using namespace zk::accomp;

namespace {

class StripLinkTest : public test::TwoPatternChartFixture {
 protected:
  CoreStripLink link{core};
};

TEST_F(StripLinkTest, PatternCoveringAPosition) {
  struct Case {
    ChartPos pos;
    int key;  // 0: none
    std::int32_t start;
  } cases[] = {
      {ChartPos(0, 0), 17, 0},    {ChartPos(0, 3), 17, 0},  {ChartPos(1, 0), 0, 0},
      {ChartPos(2, 1), 18, 1920}, {ChartPos(-1, -1), 0, 0}, {ChartPos(9, 0), 0, 0},
  };
  for (const auto& c : cases) {
    std::int32_t start = -5;
    auto p = link.FindPatternAt(c.pos, start);
    EXPECT_EQ(p ? p->notes.events()[0].event.data1 : 0, c.key) << c.pos.measure << ":" << c.pos.slot;
    EXPECT_EQ(start, c.start) << c.pos.measure << ":" << c.pos.slot;
  }
}

TEST_F(StripLinkTest, RepetitionsAndDefaults) {
  auto p = test::OneBarPattern(17);
  EXPECT_EQ(link.RepetitionStart(*p, 100), 0);
  EXPECT_EQ(link.RepetitionStart(*p, 1500), 960);
  EXPECT_EQ(link.GetTicksPerQuarter(), 240);
  EXPECT_EQ(link.GetSongPosition(), 0);
  EXPECT_FALSE(link.IsPlaying());
  link.Locate(480);  // no host: nothing happens
}

}  // namespace
