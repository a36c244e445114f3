// Placement of pasted chord and pattern lists, and the chord menu table.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "chart_test_util.h"
#include "zk/accomp/chart/chart_paste.h"
#include "zk/accomp/chart/chord_menus.h"
#include "zk/accomp/voicing/chord_types.h"

namespace zk::accomp {
namespace {

using test::tableChord;

// A 4/4 chart whose measures have 4 slots of 240 ticks.
struct FourSlotChart : ::testing::Test {
  FourSlotChart() { chart.ChangeMeter(0, Meter(4, 4, 4), chart.GetLength()); }
  CChordChart chart;
};

std::vector<ChartPos> placeChords(CChordChart& chart, const std::vector<std::int32_t>& offsets, ChartPos at,
                                  CChordChart::MeterUndo* splits = nullptr) {
  TickChordList in;
  for (std::size_t i = 0; i < offsets.size(); ++i)
    in.push_back(TickChord{tableChord(static_cast<int>(i % 7)), offsets[i]});
  std::list<ChordEvent> out;
  PlacePastedChords(chart, out, in, at, splits);
  std::vector<ChartPos> pos;
  for (const auto& e : out) pos.push_back(e.pos);
  return pos;
}

TEST_F(FourSlotChart, PastedChordsSnapAndMakeRoom) {
  ASSERT_EQ(chart.GetMeasureDivisions(0), 4);
  struct Case {
    std::vector<std::int32_t> offsets;
    ChartPos at;
    std::vector<ChartPos> expected;
  };
  const Case cases[] = {
      {{0, 60}, {0, 0}, {{0, 0}, {0, 1}}},
      {{0, 60, 120, 180}, {0, 0}, {{0, 0}, {0, 1}, {0, 2}}},  // the fourth cannot pass the third
      {{120}, {0, 0}, {{0, 1}}},                              // halfway goes to the later slot
      {{119}, {0, 0}, {{0, 0}}},
      {{0, 240}, {2, 3}, {{2, 3}, {3, 0}}},  // across the bar line
      {{0, 60}, {0, 3}, {{0, 6}, {0, 7}}},   // a collision in the last slot doubles
  };
  for (const auto& c : cases) {
    CChordChart fresh;
    fresh.ChangeMeter(0, Meter(4, 4, 4), fresh.GetLength());
    EXPECT_EQ(placeChords(fresh, c.offsets, c.at), c.expected) << c.offsets.size() << " at " << c.at.measure;
  }
}

TEST_F(FourSlotChart, FullMeasureDoublesItsDivisionsAndPlacesAgain) {
  CChordChart::MeterUndo splits;
  const auto pos = placeChords(chart, {0, 240, 480, 720, 780}, ChartPos(0, 0), &splits);
  EXPECT_EQ(pos, (std::vector<ChartPos>{{0, 0}, {0, 2}, {0, 4}, {0, 6}, {0, 7}}));
  EXPECT_EQ(chart.GetMeasureDivisions(0), 8);
  EXPECT_EQ(chart.GetMeasureDivisions(1), 4);
  EXPECT_FALSE(splits.before.empty());
  EXPECT_FALSE(splits.after.empty());
}

TEST_F(FourSlotChart, ChordsThatCannotGetASlotAreLeftOut) {
  // Doubled twice to 16 slots of 60 ticks: 835 snaps two slots before the last placed chord and
  // is left out; 900 collides in the last slot of a measure that cannot double again.
  const auto pos = placeChords(chart, {0, 720, 780, 810, 825, 835, 900}, ChartPos(0, 0));
  EXPECT_EQ(chart.GetMeasureDivisions(0), 16);
  EXPECT_EQ(pos, (std::vector<ChartPos>{{0, 0}, {0, 12}, {0, 13}, {0, 14}, {0, 15}}));
}

TEST_F(FourSlotChart, PasteStopsAtTheMeasureLimit) {
  // The song is 40 measures: a paste may lengthen it, but not past 500 measures.
  const std::int32_t bar = 960;
  const auto pos = placeChords(chart, {0, 100 * bar, 499 * bar, 500 * bar, 1000000 * bar}, ChartPos(0, 0));
  EXPECT_EQ(pos, (std::vector<ChartPos>{{0, 0}, {100, 0}, {499, 0}}));
}

TEST_F(FourSlotChart, PatternsPlaceLikeChords) {
  TickPatternList in;
  for (std::int32_t t : {0, 60, 240}) {
    RhythmPattern p;
    p.length = 240;
    in.push_back(TickPattern{p, t});
  }
  std::vector<PatternEvent> out;
  PlacePastedPatterns(chart, out, in, ChartPos(4, 0), nullptr);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].pos, ChartPos(4, 0));
  EXPECT_EQ(out[1].pos, ChartPos(4, 1));
  EXPECT_EQ(out[2].pos, ChartPos(4, 2));  // snapped to slot 1, moved on past the second
}

TEST_F(FourSlotChart, PatternRefsAreOffsetFromTheEarliestAndStable) {
  RhythmPattern p;
  for (int m : {6, 2, 4}) chart.SetPatternAt(ChartPos(m, 0), p);
  std::vector<PatternStartRef> refs;
  for (auto it = chart.PatternsBegin(); it != chart.PatternsEnd(); ++it) refs.push_back(PatternStartRef{it, it->pos});
  // Listed latest first, with a duplicate start that must keep its place after the first.
  std::vector<PatternStartRef> in = {refs[2], refs[0], refs[1], refs[0]};
  in[3].start = refs[0].start;
  std::vector<TickPatternRef> out;
  MakeTickPatternRefList(chart, out, in);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].tick, 0);
  EXPECT_EQ(out[1].tick, 0);
  EXPECT_EQ(out[2].tick, 2 * 960);
  EXPECT_EQ(out[3].tick, 4 * 960);
  EXPECT_EQ(out[0].event, refs[0].event);
  EXPECT_EQ(out[1].event, refs[0].event);
  EXPECT_EQ(out[3].event, refs[2].event);
}

TEST(ChordMenuTable, OrderFollowsTheRootPopup) {
  const auto& order = ChordTypeMenuOrder();
  // Ten column-1 commands, then column 2: popups hold 1 + 1 + 8 + 1 items, six rows are commands.
  ASSERT_EQ(order.size(), 10u + 11u + 6u);
  for (int row = 0; row < kChordMenuRows; ++row) {
    EXPECT_EQ(order[static_cast<std::size_t>(row)].level1, row);
    EXPECT_EQ(order[static_cast<std::size_t>(row)].level2, -1);
  }
  // Every entry's type is the table type of its command id.
  for (const auto& e : order) {
    Chord c;
    c.SetFromMenuIds(56000, e.id);
    EXPECT_EQ(e.type, c.type) << e.id;
    EXPECT_LE(e.level3, -1);
  }
  // "b9" is the fifth item of the 7 row's column-2 popup.
  const ChordTypeMenuEntry* b9 = nullptr;
  for (const auto& e : order)
    if (e.id == 21204) b9 = &e;
  ASSERT_NE(b9, nullptr);
  EXPECT_EQ(b9->level1, 12);
  EXPECT_EQ(b9->level2, 4);
  // maj7 is first found in column 1 although its column-2 command has the same id.
  EXPECT_EQ(FindChordTypeMenuEntry(order[3].type)->level1, 3);
  // The chart's offered types are the distinct types of the same table.
  const auto types = ChordMenuTypes();
  for (const auto& e : order) EXPECT_TRUE(IsChordMenuType(e.type));
  EXPECT_LE(types.size(), order.size());
}

TEST(ChordMenuTable, RootsBassAndKeys) {
  EXPECT_STREQ(ChordMenuRootTexts(true)[1], "C#");
  EXPECT_STREQ(ChordMenuRootTexts(false)[10], "Bb");
  EXPECT_EQ(BassMenuItems(false)[3].id, 56005);
  EXPECT_STREQ(BassMenuItems(true)[12].text, "None");
  for (int p = 0; p <= 12; ++p) {
    EXPECT_EQ(ChordMenuPositionOfCommand(true, ChordMenuRootCommand(true, p)), p);
    EXPECT_EQ(ChordMenuPositionOfCommand(false, ChordMenuRootCommand(false, p)), p);
    EXPECT_EQ(BassMenuItems(true)[static_cast<std::size_t>(p)].id, ChordMenuRootCommand(true, p));
  }
  const std::pair<char32_t, int> keys[] = {{U'm', 1}, {U'7', 2}, {U'j', 3},  {U'b', 5},  {U's', 7},
                                           {U'a', 8}, {U'd', 9}, {U'M', -1}, {U'J', -1}, {U'x', -1}};
  for (auto [ch, row] : keys) EXPECT_EQ(ChordMenuRowForKey(ch), row);
}

}  // namespace
}  // namespace zk::accomp
