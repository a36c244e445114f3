// The song and pattern forms read from outside data, and pasting them into a chart with undo.
#include <gtest/gtest.h>

#include "chart_test_util.h"
#include "zk/accomp/chart/chart_transfer.h"

namespace zk::accomp {
namespace {

using test::Bytes;
using test::notePattern;
using test::tableChord;

// Low byte first. The casts keep only the low 16 bits, so le16(-1) gives FF FF, which reads back
// as a negative count.
Bytes le16(int v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
Bytes le32(std::int32_t v) {
  // Going through unsigned makes the shifts of a negative offset plain bit moves: -5 becomes FB FF
  // FF FF.
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
          static_cast<std::uint8_t>(u >> 24)};
}
// The record comes from the chord's own Write, so the forms built by hand below follow its layout
// without repeating it.
Bytes chordRecord(const Chord& c) {
  Bytes b;
  ByteArrayStream s(b);
  c.Write(s);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SongForm, OneChordIsCountRecordAndZeroOffset) {
  const Chord c = tableChord(2, 0);
  const Bytes form = WriteSingleChordSongForm(c);
  const Bytes record = chordRecord(c);
  EXPECT_EQ(record.size(), 38u);
  EXPECT_EQ(form, cat({le16(1), record, le32(0)}));
  TickChordList back;
  ASSERT_TRUE(ReadSongForm(form, back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0].chord.IsEqual(c));
}

TEST(SongForm, BadDataIsRefusedWhole) {
  const Bytes rec = chordRecord(tableChord(0));
  // 2 count bytes and two entries of 38 + 4 bytes, 86 in all. The offsets start at 480 on purpose,
  // to show that reading makes them relative.
  const Bytes good = cat({le16(2), rec, le32(480), rec, le32(960)});
  struct Case {
    const char* what;
    Bytes data;
  };
  // Each case breaks one step of the read. Cutting at 20 bytes ends inside the first record, which
  // runs from byte 2 to 40; dropping the last 2 bytes leaves half of the second offset, after one
  // entry that was whole.
  const Case cases[] = {
      {"empty", {}},
      {"half a count", {1}},
      {"negative count", cat({le16(-1), rec, le32(0)})},
      {"count beyond the data", cat({le16(3), rec, le32(0), rec, le32(0)})},
      {"huge count", cat({le16(32767), rec, le32(0)})},
      {"record cut short", Bytes(good.begin(), good.begin() + 20)},
      {"offset cut short", Bytes(good.begin(), good.end() - 2)},
      {"negative offset", cat({le16(1), rec, le32(-5)})},
  };
  for (const auto& c : cases) {
    // The list starts with one entry, so a refused read that emptied it or added the entries read
    // so far would change its size.
    TickChordList out = {TickChord{tableChord(5), 7}};
    EXPECT_FALSE(ReadSongForm(c.data, out)) << c.what;
    EXPECT_EQ(out.size(), 1u) << c.what;
  }
  TickChordList out;
  ASSERT_TRUE(ReadSongForm(good, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].tick, 0);  // relative to the first
  EXPECT_EQ(out[1].tick, 480);
  // A count of zero with nothing after it is valid, unlike data with no count at all.
  EXPECT_TRUE(ReadSongForm(le16(0), out));
}

TEST(PatternForm, RoundTripAndRefusal) {
  TickPatternList in = {TickPattern{notePattern(480, 60), 0}, TickPattern{notePattern(240, 62), 960}};
  const Bytes form = WritePatternForm(in);
  TickPatternList out;
  ASSERT_TRUE(ReadPatternForm(form, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].tick, 960);
  EXPECT_EQ(out[0].pattern.length, 480);
  EXPECT_FALSE(out[1].pattern.notes.IsEmpty());
  // Every seventh prefix, from no bytes up, must be refused and leave no pattern behind, even
  // where the first pattern is complete.
  for (std::size_t cut = 0; cut < form.size(); cut += 7) {
    TickPatternList part;
    EXPECT_FALSE(ReadPatternForm(std::span(form.data(), cut), part)) << cut;
    EXPECT_TRUE(part.empty());
  }
}

struct PasteFixture : ::testing::Test {
  PasteFixture() {
    // In 4/4 a measure is 960 ticks, so with 4 divisions a slot is 240. Measures count from 0,
    // which makes 9 the last one.
    chart.ChangeMeter(0, Meter(4, 4, 4), chart.GetLength());
    chart.SetLength(10);
  }
  CChordChart chart;
};

TEST_F(PasteFixture, ChordPastePastTheEndLengthensAndUndoes) {
  chart.SetChord(ChartPos(9, 0), tableChord(1));
  // From measure 9 the ticks 0, 960 and 2880 land on measures 9, 10 and 12.
  TickChordList chords = {TickChord{tableChord(2), 0}, TickChord{tableChord(3), 960},
                          TickChord{tableChord(4), 3 * 960}};
  auto action = std::make_unique<InsertChordsAction>(&chart);
  EXPECT_EQ(PasteChordList(chart, chords, ChartPos(9, 0), *action), 3u);
  EXPECT_EQ(chart.GetLength(), 13);  // the last pasted measure + 1
  EXPECT_EQ(chart.GetChordAt(ChartPos(12, 0)).root.letter, 4);
  EXPECT_EQ(chart.Selection().size(), 3u);
  ASSERT_EQ(action->secondChords.size(), 1u);  // the chord it replaced
  action->Undo();
  EXPECT_EQ(chart.GetChordAt(ChartPos(9, 0)).root.letter, 1);
  EXPECT_FALSE(chart.IsChordStart(ChartPos(12, 0)));
}

// ChangePatternAction takes a view link; this one only holds a list, as the paste tests do not
// look at the view's selection.
struct NoView : UndoViewLink {
  std::vector<ChartPos>& SelectedParts() override { return parts; }
  void SelectNoPart() override {}
  std::vector<ChartPos> parts;
};

TEST_F(PasteFixture, PatternPasteLengthensToItsEndAndStopsAtTheLimit) {
  NoView view;
  ChangePatternAction action(&chart, &view);
  std::vector<ChartPos> selected;
  TickPatternList patterns = {TickPattern{notePattern(2 * 960), 0}};
  EXPECT_EQ(PastePatternList(chart, patterns, ChartPos(9, 0), action, selected), ChartPos(9, 0));
  EXPECT_EQ(chart.GetLength(), 12);  // ends at measure 11's start: that measure + 1
  EXPECT_EQ(selected, std::vector<ChartPos>{ChartPos(9, 0)});

  // Past 500 measures nothing is placed; a pattern reaching past it is cut at it.
  ChangePatternAction far(&chart, &view);
  std::vector<ChartPos> sel2;
  // From measure 20 the three start at 20, 490 and 620. The second would end at 590 and is cut to
  // the 10 measures left; the third is dropped, so the returned position is that of the last one
  // placed.
  TickPatternList longOnes = {TickPattern{notePattern(960), 0}, TickPattern{notePattern(100 * 960), 470 * 960},
                              TickPattern{notePattern(960), 600 * 960}};
  EXPECT_EQ(PastePatternList(chart, longOnes, ChartPos(20, 0), far, sel2), ChartPos(490, 0));
  EXPECT_EQ(chart.GetLength(), kPasteMeasureLimit);
  EXPECT_EQ(chart.GetPatternAt(ChartPos(490, 0))->length, 10 * 960);
  EXPECT_EQ(sel2.size(), 2u);
}

TEST_F(PasteFixture, TwoPatternsOnOneSlotKeepOnlyTheFirst) {
  chart.ChangeMeter(3, Meter(4, 4, 16), 1);  // cannot double again
  NoView view;
  ChangePatternAction action(&chart, &view);
  std::vector<ChartPos> selected;
  // With 16 divisions a slot is 60 ticks, so a start 10 ticks after slot 15 still belongs to slot
  // 15, and the finest division leaves no free slot to split off.
  TickPatternList patterns = {TickPattern{notePattern(60, 60), 0}, TickPattern{notePattern(60, 64), 10}};
  EXPECT_EQ(PastePatternList(chart, patterns, ChartPos(3, 15), action, selected), ChartPos(3, 15));
  EXPECT_EQ(selected.size(), 1u);
  EXPECT_EQ(action.placedPatterns.size(), 1u);
  ASSERT_NE(chart.GetPatternAt(ChartPos(3, 15)), nullptr);
  EXPECT_EQ(chart.GetPatternAt(ChartPos(3, 15))->notes.IsEmpty(), false);
}

}  // namespace
}  // namespace zk::accomp
