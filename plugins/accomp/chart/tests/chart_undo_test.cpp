// Undo history bounds and the chart undo records: each record's undo puts the chart stream back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "chart_test_util.h"
#include "zk/accomp/chart/chart_transfer.h"
#include "zk/accomp/chart/chart_undo.h"

namespace zk::accomp {
namespace {

using test::Bytes;

// A readable form of the chart for failure messages.
std::string Describe(const CChordChart& c) {
  // One labelled line for each kind of content. It shows only selected fields, so equal texts do
  // not prove equal charts; Stream makes the full comparison.
  std::string out = "len " + std::to_string(c.GetLength()) + "\nmeters";
  for (const auto& m : c.Meters())
    out += " " + std::to_string(m.measure) + ":" + std::to_string(m.meter.GetBeats()) + "/" +
           std::to_string(m.meter.GetBeatValue()) + "/" + std::to_string(m.meter.GetDivision());
  out += "\nchords";
  for (const auto& e : c.Chords())
    out += " (" + std::to_string(e.pos.measure) + "," + std::to_string(e.pos.slot) + ")" +
           (e.chord.IsNoChord() ? "NC" : std::to_string(e.chord.root.letter) + "t" + std::to_string(e.chord.type));
  out += "\npatterns";
  for (const auto& e : c.Patterns())
    out += " (" + std::to_string(e.pos.measure) + "," + std::to_string(e.pos.slot) + ")id" +
           std::to_string(e.pattern.GetPatternId()) + "l" + std::to_string(e.pattern.length) + "v" +
           std::to_string(e.pattern.velocityOffset);
  out += "\nparts";
  for (const auto& p : c.Parts()) out += " " + std::to_string(p.second);
  out += "\nstaffs";
  for (const auto& st : c.Staffs()) out += " " + std::to_string(st.requestedCount);
  return out + "\n";
}

// Chords and patterns are saved by separate calls, so both go into one buffer. Two charts count as
// the same state in these tests when these bytes are equal.
Bytes Stream(CChordChart& chart) {
  Bytes b;
  ByteArrayStream s(b);
  EXPECT_TRUE(chart.Save(s));
  EXPECT_TRUE(chart.SavePatterns(s));
  return b;
}

// Counts how often it is undone and redone; remembers the order.
class Probe : public ChartUndoAction {
 public:
  // The chart is null because the probe only writes to the log: its id when redone, the negated id
  // when undone. The log must outlive the history that owns the probe.
  Probe(int id, std::vector<int>* log) : ChartUndoAction(nullptr, "probe"), id(id), log(log) {}
  void Undo() override { log->push_back(-id); }
  void Redo() override { log->push_back(id); }
  int id;
  std::vector<int>* log;
};

TEST(UndoHistory, CapacityRedoAndNewRecords) {
  std::vector<int> log;
  // A capacity of 100 lets the list hold 101 records; only the 102nd push drops one.
  UndoHistory h(100);
  for (int i = 1; i <= 101; ++i) h.AddUndo(std::make_unique<Probe>(i, &log));
  EXPECT_EQ(h.UndoCount(), 101u);  // capacity + 1
  h.AddUndo(std::make_unique<Probe>(102, &log));
  EXPECT_EQ(h.UndoCount(), 101u);
  EXPECT_EQ(static_cast<const Probe*>(h.UndoTail())->id, 2);  // the oldest went

  h.Undo();
  h.Undo();
  EXPECT_EQ(log, (std::vector<int>{-102, -101}));
  EXPECT_EQ(h.UndoCount(), 99u);
  EXPECT_EQ(h.RedoCount(), 2u);
  // With 99 records left, two more fill the list to 101 without dropping any, so record 2 is still
  // the tail.
  h.AddUndo(std::make_unique<Probe>(103, &log));
  h.AddUndo(std::make_unique<Probe>(104, &log));  // list full again: 101
  EXPECT_EQ(h.RedoCount(), 0u);                   // a new record empties the redo list
  EXPECT_FALSE(h.CanRedo());
  EXPECT_EQ(h.UndoCount(), 101u);

  // A Redo onto a full list drops the oldest.
  h.Undo();
  // The undo before this left 100 records, so 105 fits as the 101st and discards 104 from the redo
  // list. The next undo and 106 repeat the same count.
  h.AddUndo(std::make_unique<Probe>(105, &log));
  h.Undo();
  EXPECT_EQ(h.UndoCount(), 100u);
  h.AddUndo(std::make_unique<Probe>(106, &log));
  EXPECT_EQ(h.UndoCount(), 101u);
  h.Undo();
  ASSERT_TRUE(h.CanRedo());
  // 100 records + the one redone: 101, nothing dropped; one more push-back does drop.
  h.Redo();
  EXPECT_EQ(h.UndoCount(), 101u);
  EXPECT_EQ(static_cast<const Probe*>(h.UndoHead())->id, 106);
  // The list now holds 2 to 100, 103 and 106, so the tail is 2. Pushing 107 drops it and 3 becomes
  // the tail.
  const int tailBefore = static_cast<const Probe*>(h.UndoTail())->id;
  h.AddUndo(std::make_unique<Probe>(107, &log));
  EXPECT_NE(static_cast<const Probe*>(h.UndoTail())->id, tailBefore);

  h.Clear();
  EXPECT_FALSE(h.CanUndo());
  h.Undo();  // empty: nothing
  h.Redo();
}

// AddUndo empties the redo list, so only PushUndo can set up a full undo list with something left
// to redo. With capacity 2 the list goes from 1, 2 to 1, 2, 9; redoing 3 then drops 1 and leaves
// 2, 9, 3.
TEST(UndoHistory, RedoPushesOntoAFullListDroppingTheOldest) {
  std::vector<int> log;
  UndoHistory h(2);
  for (int i = 1; i <= 3; ++i) h.AddUndo(std::make_unique<Probe>(i, &log));
  h.Undo();                                      // 2 left, 1 redo
  h.PushUndo(std::make_unique<Probe>(9, &log));  // 3 again, redo kept
  ASSERT_EQ(h.UndoCount(), 3u);
  h.Redo();
  EXPECT_EQ(h.UndoCount(), 3u);
  EXPECT_EQ(static_cast<const Probe*>(h.UndoTail())->id, 2);
  EXPECT_EQ(static_cast<const Probe*>(h.UndoHead())->id, 3);
}

class Throws : public ChartUndoAction {
 public:
  Throws() : ChartUndoAction(nullptr, "throws") {}
  void Undo() override { throw std::runtime_error("undo"); }
  void Redo() override { throw std::runtime_error("redo"); }
};

// Redo on an empty list does nothing, so the second throw shows that the record had already moved
// to the redo list when its Undo threw. The sums of 1 rule out a record that is lost or held
// twice.
TEST(UndoHistory, AThrowingRecordSitsInOneListOnly) {
  UndoHistory h(100);
  h.AddUndo(std::make_unique<Throws>());
  EXPECT_THROW(h.Undo(), std::runtime_error);
  EXPECT_EQ(h.UndoCount() + h.RedoCount(), 1u);
  EXPECT_THROW(h.Redo(), std::runtime_error);
  EXPECT_EQ(h.UndoCount() + h.RedoCount(), 1u);
}

// ---- records on a chart

class SelectionView : public UndoViewLink {
 public:
  // The record writes its selection straight into this list. SelectNoPart only counts and leaves
  // the list alone, so a test must clear it before checking what an undo selects.
  std::vector<ChartPos>& SelectedParts() override { return parts; }
  void SelectNoPart() override { ++noPart; }
  std::vector<ChartPos> parts;
  int noPart = 0;
};

struct ChartFixture : ::testing::Test {
  CChordChart chart;
  UndoHistory history{100};
  SelectionView view;

  ChartFixture() {
    // Eight divisions in 4/4 make a slot 120 ticks, so slot 4 is beat 3. The chord at (4, 4) thus
    // starts in mid-measure, where a change of divisions has to move it.
    chart.ChangeMeter(0, Meter(4, 4, 8), -1);
    chart.SetChord(ChartPos(0, 0), test::tableChord(0));
    chart.SetChord(ChartPos(2, 0), test::tableChord(4));
    chart.SetChord(ChartPos(4, 4), test::tableChord(3));
    chart.SetChord(ChartPos(12, 0), test::tableChord(5));
    chart.SetPatternAt(ChartPos(0, 0), test::notePattern(1920));
    // Four measures long, so it fills measures 6 to 9 and ends where measure 10 starts.
    chart.SetPatternAt(ChartPos(6, 0), test::notePattern(960 * 4));
    chart.AddPartMark(0);
    chart.AddPartMark(8);
  }
  template <class R>
  void Add(std::unique_ptr<R> r) {
    // Adding a record does not run it: each test makes its edit itself, before or after filling
    // the record, and hands the record over last.
    history.AddUndo(std::move(r));
  }
};

TEST_F(ChartFixture, DeletingInsideASpanUndoesTheNoChord) {
  const Bytes start = Stream(chart);
  ASSERT_FALSE(chart.IsChordStart(ChartPos(3, 0)));
  auto r = std::make_unique<DeleteChordsAction>(&chart);
  // Measure 3 lies inside the span of the chord that starts at measure 2, so this is the chord
  // sounding there and not one that starts there.
  r->AddChord(chart.GetChordAt(ChartPos(3, 0)), ChartPos(3, 0));
  // Clearing inside a span puts a no-chord at that position. The flag makes the undo take it out
  // again; without it, the saved chord would be written there as a new start.
  r->insertedNoChord = true;
  chart.ClearChordAt(ChartPos(3, 0));
  ASSERT_TRUE(chart.GetChordAt(ChartPos(3, 0)).IsNoChord());
  Add(std::move(r));
  const Bytes end = Stream(chart);
  history.Undo();
  EXPECT_FALSE(chart.IsChordStart(ChartPos(3, 0)));  // removed, not a copy of the longer chord
  EXPECT_EQ(Stream(chart), start);
  history.Redo();
  EXPECT_EQ(Stream(chart), end);
}

// A removed part mark comes back with its own layout style, not the first mark's.
TEST_F(ChartFixture, UndoingARemovedPartMarkKeepsItsStyle) {
  // The fixture's mark at 8 is replaced by one with style 3, so that a style taken from another
  // mark would show.
  chart.RemovePartMark(8);
  chart.AddPartMark(8, 3);
  const Bytes start = Stream(chart);
  auto r = std::make_unique<ChangePartAction>(&chart);
  // The second argument says whether the measure had a mark before the edit. It has to be set
  // before the removal, while the mark and its style can still be read.
  r->Set(8, true);
  chart.RemovePartMark(8);
  Add(std::move(r));
  const Bytes end = Stream(chart);
  history.Undo();
  int number = 0;
  std::int32_t style = -1;
  ASSERT_TRUE(chart.GetPartMarkAt(8, number, style));
  EXPECT_EQ(style, 3);
  EXPECT_EQ(Stream(chart), start);
  history.Redo();
  EXPECT_EQ(Stream(chart), end);
}

TEST_F(ChartFixture, UndoingAPasteThatDoubledDivisionsKeepsChordTimes) {
  const Bytes start = Stream(chart);
  // A copy, because the doubling below changes the chart's own meter list and the old one is
  // needed to work out the chord times.
  const auto meters = std::vector<MeterChange>(chart.Meters().begin(), chart.Meters().end());
  auto r = std::make_unique<InsertChordsAction>(&chart);
  // The doubling writes the meters it changes into the record, which lets the undo bring back the
  // 8 divisions along with the chords.
  ASSERT_TRUE(chart.DoubleMeasureDivisions(4, &r->meterSplits));
  // The paste puts the chart's chords back at their times in the split measure.
  RemeterChart(chart, meters, false, false);
  // The chord at tick 480 of the measure is slot 4 at 120 ticks a slot and slot 8 at 60.
  RemeterChart(chart, r->meterSplits.after, true, false);
  EXPECT_TRUE(chart.IsChordStart(ChartPos(4, 8)));  // the chord on beat 3 moved to slot 8 of 16
  // Slot 9 of 16 is tick 540, halfway between the eighth slots at 480 and 600, so this chord has a
  // place only in the split measure.
  r->AddChord(test::tableChord(1), ChartPos(4, 9));
  chart.SetChord(ChartPos(4, 9), test::tableChord(1));
  Add(std::move(r));
  const Bytes end = Stream(chart);
  history.Undo();
  EXPECT_EQ(chart.GetMeasureDivisions(4), 8);
  EXPECT_TRUE(chart.IsChordStart(ChartPos(4, 4)));
  EXPECT_EQ(Stream(chart), start);
  history.Redo();
  EXPECT_EQ(Stream(chart), end);
}

TEST(ChartUndo, UndoingAPastePastTheSongEndTakesItsMeasuresAway) {
  // Chords and patterns pasted at the last measure run past the end of a song in 3/4 from 10 to 15.
  CChordChart chart;
  UndoHistory history{100};
  SelectionView view;
  chart.SetLength(20);
  // The 3/4 run covers measures 10 to 14 and lies before the paste, so an undo that disturbs
  // meters or chords there would show in the stream.
  chart.ChangeMeter(10, Meter(3, 4, 3), 5);
  chart.SetChord(ChartPos(0, 0), test::tableChord(0));
  chart.SetChord(ChartPos(12, 1), test::tableChord(4));
  chart.SetPatternAt(ChartPos(0, 0), test::notePattern(1920));
  const int last = chart.GetLength() - 1;
  const Bytes start = Stream(chart);
  auto chords = std::make_unique<InsertChordsAction>(&chart);
  // The paste starts at measure 19, the last of 20. Ticks 0, 960 and 1920 reach measures 19, 20
  // and 21, which makes the length 22.
  const TickChordList list{{test::tableChord(1), 0}, {test::tableChord(2), 960}, {test::tableChord(3), 1920}};
  ASSERT_EQ(PasteChordList(chart, list, ChartPos(last, 0), *chords), 3u);
  history.AddUndo(std::move(chords));
  ASSERT_EQ(chart.GetLength(), last + 3);
  const Bytes withChords = Stream(chart);
  auto patterns = std::make_unique<ChangePatternAction>(&chart, &view);
  std::vector<ChartPos> selected;
  // The pattern starts at measure 21 and runs four measures, to the start of 25, so this paste
  // lengthens the chart a second time.
  PastePatternList(chart, TickPatternList{{test::notePattern(960 * 4), 0}}, ChartPos(last + 2, 0), *patterns, selected);
  history.AddUndo(std::move(patterns));
  ASSERT_GT(chart.GetLength(), last + 5);
  const Bytes end = Stream(chart);

  // Each undo must take away only the measures its own paste added: first back to 22, then to 20.
  history.Undo();
  EXPECT_EQ(chart.GetLength(), last + 3);
  EXPECT_EQ(Stream(chart), withChords);
  history.Undo();
  EXPECT_EQ(chart.GetLength(), last + 1);
  EXPECT_EQ(Stream(chart), start);
  history.Redo();
  EXPECT_EQ(Stream(chart), withChords);
  history.Redo();
  EXPECT_EQ(Stream(chart), end);
}

TEST_F(ChartFixture, UndoingDeletedMeasuresFromZeroStartsWithTheSavedChord) {
  const Bytes start = Stream(chart);
  auto r = std::make_unique<ChangeBarsAction>(&chart);
  // The arguments are the first measure, the count and whether the edit adds measures; the last
  // two are -1 when it is not a change of length. The state has to be saved before DeleteMeasures,
  // as the chords at 0 and 2 are gone afterwards.
  r->SaveState(0, 3, false, -1, -1);
  chart.DeleteMeasures(0, 3);
  Add(std::move(r));
  const Bytes end = Stream(chart);
  history.Undo();
  EXPECT_EQ(chart.Chords().front().pos, ChartPos(0, 0));
  EXPECT_FALSE(chart.Chords().front().chord.IsNoChord());
  EXPECT_EQ(Stream(chart), start);
  history.Redo();
  EXPECT_EQ(Stream(chart), end);
}

TEST_F(ChartFixture, ShorteningUndoneBringsTheCutMeasuresBack) {
  chart.SetLength(40);
  // From here on, a meter run, chords, a pattern and a part mark are placed beyond measure 10, so
  // that the cut removes something of each kind.
  chart.ChangeMeter(20, Meter(3, 4, 6), 2);
  chart.SetChord(ChartPos(15, 0), test::tableChord(2));
  chart.SetChord(ChartPos(30, 2), test::tableChord(6));
  chart.SetPatternAt(ChartPos(9, 0), test::notePattern(960 * 3));  // spans the cut
  chart.SetPatternAt(ChartPos(25, 0), test::notePattern(960));
  chart.AddPartMark(20);
  const Bytes start = Stream(chart);
  auto r = std::make_unique<ChangeBarsAction>(&chart);
  // The cut begins at measure 10 and takes 30 measures; the last two arguments are the new length
  // and the old one.
  r->SaveState(10, 30, false, 10, 40);
  chart.SetLength(10);
  Add(std::move(r));
  const Bytes end = Stream(chart);
  history.Undo();
  EXPECT_EQ(chart.GetLength(), 40);
  EXPECT_TRUE(chart.IsChordStart(ChartPos(30, 2)));
  EXPECT_TRUE(chart.IsPatternStart(ChartPos(25, 0)));
  EXPECT_EQ(chart.GetMeasureDivisions(20), 6);
  EXPECT_EQ(Stream(chart), start);
  history.Redo();
  EXPECT_EQ(Stream(chart), end);
}

TEST_F(ChartFixture, PatternMoveDeleteAndLengthSelectWhatTheyRestore) {
  const Bytes start = Stream(chart);
  // Move the pattern of measure 6 to measure 20.
  auto move = std::make_unique<ChangePatternAction>(&chart, &view);
  // With this set, undoing also selects in the view the patterns it puts back.
  move->select = true;
  // A copy of the event, so changing its position leaves the chart's own pattern where it is.
  PatternEvent moved = *chart.FindPatternAt(ChartPos(6, 0));
  moved.pos = ChartPos(20, 0);
  // Only the position is passed, so this has to run while the pattern is still in the chart.
  // SavePlaced gets the whole event and does not need the pattern to be there yet.
  move->SaveRemoved({ChartPos(6, 0)});
  move->SavePlaced({moved});
  chart.RemovePatternAt(ChartPos(6, 0));
  chart.SetPatternAt(moved.pos, moved.pattern);
  Add(std::move(move));
  history.Undo();
  EXPECT_TRUE(chart.IsPatternStart(ChartPos(6, 0)));
  EXPECT_FALSE(chart.IsPatternStart(ChartPos(20, 0)));
  EXPECT_EQ(view.parts, (std::vector<ChartPos>{ChartPos(6, 0)}));
  EXPECT_EQ(Stream(chart), start);

  // Delete.
  auto del = std::make_unique<ChangePatternAction>(&chart, &view);
  // In delete mode the list given to SavePlaced holds the patterns the edit takes away: undoing
  // puts them back and redoing removes them.
  del->deleteMode = true;
  del->select = true;
  del->SavePlaced({*chart.FindPatternAt(ChartPos(0, 0))});
  chart.RemovePatternAt(ChartPos(0, 0));
  Add(std::move(del));
  // The undone move was waiting to be redone until the delete was added.
  EXPECT_FALSE(history.CanRedo());
  // The move's undo left a selection here; clearing it makes sure that the next one comes from
  // undoing the delete.
  view.parts.clear();
  history.Undo();
  EXPECT_EQ(view.parts, (std::vector<ChartPos>{ChartPos(0, 0)}));
  EXPECT_EQ(Stream(chart), start);
  history.Redo();
  EXPECT_EQ(view.noPart, 1);  // nothing selected after the delete
  history.Undo();

  // Length and velocity offset together.
  auto len = std::make_unique<ChangePatternLengthAction>(&chart, &view);
  len->SaveBefore(*chart.FindPatternAt(ChartPos(6, 0)));
  len->lengthAfter = 960;
  len->velocityOffsetAfter = 12;
  // Redo makes the edit itself, from the values set above. SaveAfter must follow it, as it is
  // given the pattern as the chart then holds it.
  len->Redo();
  len->SaveAfter(*chart.FindPatternAt(ChartPos(6, 0)));
  Add(std::move(len));
  EXPECT_EQ(chart.FindPatternAt(ChartPos(6, 0))->pattern.velocityOffset, 12);
  view.parts.clear();
  history.Undo();
  auto p = chart.FindPatternAt(ChartPos(6, 0));
  EXPECT_EQ(p->pattern.length, 960 * 4);
  EXPECT_EQ(p->pattern.velocityOffset, 0);
  EXPECT_EQ(view.parts, (std::vector<ChartPos>{ChartPos(6, 0)}));
  EXPECT_EQ(Stream(chart), start);
}

TEST_F(ChartFixture, RecordsOfAReplacedChartDoNothing) {
  // There is no view here, so undoing has to work without a selection to set.
  auto len = std::make_unique<ChangePatternLengthAction>(&chart, nullptr);
  len->SaveBefore(*chart.FindPatternAt(ChartPos(6, 0)));
  // The new length is only stored and not applied, so the pattern still has 3840 ticks when
  // ClearChartAction saves the chart.
  len->lengthAfter = 480;
  Add(std::move(len));
  auto clear = std::make_unique<ClearChartAction>(&chart);
  clear->SaveState();
  chart.Clear();  // no pattern at (6, 0) now
  const Bytes cleared = Stream(chart);
  history.AddUndo(std::move(clear));
  // This undo and the redo after it run the clear record alone, which brings the chart back and
  // clears it again. The length record stays below it in the list.
  history.Undo();
  history.Redo();
  EXPECT_EQ(Stream(chart), cleared);
  history.Redo();  // nothing left to redo
  history.Undo();  // clear undone
  history.Undo();  // length record on the restored chart
  EXPECT_EQ(chart.FindPatternAt(ChartPos(6, 0))->pattern.length, 960 * 4);
  chart.Clear();
  // The record holds no saved pattern and the cleared chart has none at that position, so its undo
  // must leave the chart as it is.
  history.PushUndo(std::make_unique<ChangePatternLengthAction>(&chart, nullptr));
  history.Undo();  // no event: nothing
  EXPECT_EQ(Stream(chart), cleared);
}

// ---- random edits of every record kind

// Chart edits made the way the editor's commands record them. All meters keep eighth-note slots so
// that a re-placement by time lands on a slot again.
class Editor {
 public:
  Editor(CChordChart& c, UndoHistory& h, SelectionView& v, std::mt19937& rng)
      : chart(c), history(h), view(v), rng(rng) {}

  // Gives 0 to n - 1, and 0 when n is zero or negative, where the distribution would otherwise get
  // a reversed range. All choices draw from one generator, so within one build a seed repeats the
  // same edits.
  int rnd(int n) { return std::uniform_int_distribution<int>(0, std::max(0, n - 1))(rng); }
  ChartPos anyPos() {
    // The measure is drawn first because the number of slots to choose from depends on its
    // divisions.
    const int m = rnd(chart.GetLength());
    return ChartPos(m, rnd(chart.GetMeasureDivisions(m)));
  }
  Chord anyChord() {
    const auto types = ChordMenuTypes();
    return test::tableChord(rnd(7),
                            types.empty() ? 0 : types[static_cast<std::size_t>(rnd(static_cast<int>(types.size())))]);
  }
  Meter anyMeter() {
    // Beats times 8 over the beat value equals the divisions in each entry, for example 6 for both
    // 3/4 and 6/8, so a slot is always 120 ticks.
    static const Meter m[] = {Meter(4, 4, 8), Meter(3, 4, 6), Meter(2, 4, 4), Meter(6, 8, 6), Meter(2, 2, 8)};
    return m[rnd(5)];
  }

  void insertChord() {
    const ChartPos p = anyPos();
    auto r = std::make_unique<InsertChordsAction>(&chart);
    const Chord c = anyChord();
    // A chord that starts here is about to be overwritten, so it is saved for the undo. If none
    // starts here, undoing only has to remove the new one.
    if (chart.IsChordStart(p)) r->AddSecondChord(chart.GetChordAt(p), p);
    r->AddChord(c, p);
    chart.SetChord(p, c);
    history.AddUndo(std::move(r));
  }
  void deleteChord() {
    const ChartPos p = anyPos();
    auto r = std::make_unique<DeleteChordsAction>(&chart);
    if (chart.IsChordStart(p)) {
      r->AddChord(chart.GetChordAt(p), p);
    } else {
      if (chart.GetChordAt(p).IsNoChord()) return;  // nothing to delete
      // The undo takes the inserted no-chord out and does not write this chord back, so an empty
      // one is enough.
      r->AddChord(Chord(), p);
      r->insertedNoChord = true;
    }
    chart.ClearChordAt(p);
    history.AddUndo(std::move(r));
  }
  void moveChord() {
    // Copied so that a chord can be picked by index and stays valid while the chart changes.
    std::vector<ChordEvent> starts(chart.Chords().begin(), chart.Chords().end());
    const ChordEvent from = starts[static_cast<std::size_t>(rnd(static_cast<int>(starts.size())))];
    const ChartPos to = anyPos();
    if (to == from.pos) return;
    auto r = std::make_unique<ReplaceChordsAction>(&chart);
    // The source comes first and the destination second; a chord already starting at the
    // destination goes into the second list, so undoing can restore it.
    r->AddChord(from.chord, from.pos);
    r->AddChord(from.chord, to);
    if (chart.IsChordStart(to)) r->AddSecondChord(chart.GetChordAt(to), to);
    r->Redo();  // the move itself: the same steps
    history.AddUndo(std::move(r));
  }
  void placePattern() {
    auto r = std::make_unique<ChangePatternAction>(&chart, &view);
    r->select = true;
    // The length is 1 to 24 eighth slots, up to 2880 ticks or three 4/4 measures, so patterns
    // often run over others and over the song end.
    const PatternEvent e{test::notePattern(120 * (1 + rnd(24))), anyPos()};
    r->SavePlaced({e});
    chart.SetPatternAt(e.pos, e.pattern);
    history.AddUndo(std::move(r));
  }
  void deletePattern() {
    if (chart.Patterns().empty()) return;
    auto r = std::make_unique<ChangePatternAction>(&chart, &view);
    r->deleteMode = true;
    // Copied out of the chart, as the event is still needed after the pattern has been removed.
    const PatternEvent e = *std::next(chart.Patterns().begin(), rnd(static_cast<int>(chart.Patterns().size())));
    r->SavePlaced({e});
    chart.RemovePatternAt(e.pos);
    history.AddUndo(std::move(r));
  }
  void movePattern() {
    if (chart.Patterns().empty()) return;
    PatternEvent e = *std::next(chart.Patterns().begin(), rnd(static_cast<int>(chart.Patterns().size())));
    const ChartPos from = e.pos;
    e.pos = anyPos();
    // A move onto the start of another pattern is skipped, as is one that goes nowhere. Both leave
    // before a record exists, so the history does not grow.
    if (e.pos == from || chart.IsPatternStart(e.pos)) return;
    auto r = std::make_unique<ChangePatternAction>(&chart, &view);
    r->select = true;
    r->SaveRemoved({from});
    r->SavePlaced({e});
    // As with the chord move, the record performs the edit. Both saves have to come before it,
    // while the pattern is still at its old position.
    r->Redo();
    history.AddUndo(std::move(r));
  }
  void patternLength() {
    if (chart.Patterns().empty()) return;
    const PatternEvent e = *std::next(chart.Patterns().begin(), rnd(static_cast<int>(chart.Patterns().size())));
    auto r = std::make_unique<ChangePatternLengthAction>(&chart, &view);
    r->SaveBefore(e);
    r->lengthAfter = 120 * (1 + rnd(24));
    r->velocityOffsetAfter = static_cast<std::int16_t>(rnd(40) - 20);
    r->Redo();
    // Looked up again because e still holds the old length and velocity offset; the record needs
    // the values the chart has now.
    r->SaveAfter(*chart.FindPatternAt(e.pos));
    history.AddUndo(std::move(r));
  }
  void changeMeter() {
    const int m = rnd(chart.GetLength());
    auto r = std::make_unique<ChangeMeterAction>(&chart);
    // The old meters must be saved before the change and the new ones after it, since both are
    // read from the chart.
    r->SaveOldMeters();
    const Meter meter = anyMeter();
    if (rnd(2) == 0) {
      chart.ChangeMeter(m, meter, -1);
    } else {
      // A bounded run keeps the bar length: the chords after it keep their slots and times.
      const Meter old = chart.GetMeasureMeter(m);
      // Picks a meter with as many eighths as the old one. 4/4 and 2/2 give 4 in this test and get
      // an 8-slot meter; the others get a 6-slot one, which suits 3/4 and 6/8.
      const Meter same = old.GetBeats() * 4 / old.GetBeatValue() == 4 ? (rnd(2) ? Meter(4, 4, 8) : Meter(2, 2, 8))
                                                                      : (rnd(2) ? Meter(3, 4, 6) : Meter(6, 8, 6));
      // 2/4 has 4 eighths and the pick has 6, so the edit is dropped here, before the chart is
      // touched and without a record.
      if (old.GetBeats() * 8 / old.GetBeatValue() != same.GetBeats() * 8 / same.GetBeatValue()) return;
      chart.SetDivisions(m, same, 1 + rnd(3));  // to the end unless the run goes on past the count
    }
    r->SaveNewMeters();
    history.AddUndo(std::move(r));
  }
  void part() {
    const int m = rnd(chart.GetLength());
    auto r = std::make_unique<ChangePartAction>(&chart);
    // Read before the edit, because it decides both what the record stores and whether the mark is
    // removed or added.
    const bool had = chart.HasPartMarkAt(ChartPos(m, 0));
    r->Set(m, had);
    if (had) chart.RemovePartMark(m);
    else chart.AddPartMark(m);
    history.AddUndo(std::move(r));
  }
  void staffs() {
    auto r = std::make_unique<ChangeStaffsAction>(&chart);
    // A new number of measures for the first staff can change how many staffs there are, so the
    // whole list is saved on each side, with the count read anew after the change.
    r->SaveBefore(0, chart.GetStaffCount());
    chart.SetMeasuresPerStaff(0, 1 + rnd(8));
    r->SaveAfter(0, chart.GetStaffCount());
    history.AddUndo(std::move(r));
  }
  void bars() {
    auto r = std::make_unique<ChangeBarsAction>(&chart);
    const int len = chart.GetLength();
    switch (rnd(3)) {
      case 0: {
        const int at = rnd(len + 1), n = 1 + rnd(4);
        r->SaveState(at, n, true, -1, -1);
        if (std::getenv("ZK_UNDO_TRACE")) std::fprintf(stderr, "insert %d %d\n", at, n);
        // A refused insertion leaves the chart alone, and the record is discarded with it.
        if (!chart.InsertMeasures(at, n)) return;
        break;
      }
      case 1: {
        if (len < 3) return;
        // The first measure is at most len - 2 and the count at most len - at - 1, so the last
        // measure always stays. With 10 measures and at = 8, only measure 8 can go.
        const int at = rnd(len - 1), n = 1 + rnd(std::min(4, len - at - 1));
        r->SaveState(at, n, false, -1, -1);
        chart.DeleteMeasures(at, n);
        break;
      }
      default: {
        // Ranges from 6 measures shorter to 2 longer, but not below 2.
        const int to = std::max(2, len + rnd(9) - 6);
        if (to == len) return;
        // The saved range starts at the shorter of the two lengths. Going from 24 to 20 gives 20,
        // 4, false, 20, 24; going from 24 to 26 gives 24, 2, true, 26, 24.
        r->SaveState(std::min(len, to), std::abs(len - to), to > len, to, len);
        if (std::getenv("ZK_UNDO_TRACE")) std::fprintf(stderr, "length %d -> %d\n", len, to);
        chart.SetLength(to);
      }
    }
    history.AddUndo(std::move(r));
  }
  void clearChart() {
    auto r = std::make_unique<ClearChartAction>(&chart);
    r->SaveState();
    chart.Clear();
    history.AddUndo(std::move(r));
    // This method adds two records, and the caller sees the chart only after the second. The state
    // between them is kept here so that undoing the meter change alone can be checked.
    clearedStream = Stream(chart);
    clearedText = Describe(chart);
    // The cleared chart's quarter slots would round eighth-slot chords moved into them later.
    auto m = std::make_unique<ChangeMeterAction>(&chart);
    m->SaveOldMeters();
    chart.ChangeMeter(0, Meter(4, 4, 8), -1);
    m->SaveNewMeters();
    history.AddUndo(std::move(m));
  }

  // Kinds 0 to 10 are the edits in order and any other number clears the chart. An edit may find
  // nothing to do and add no record.
  void any(int kind) {
    switch (kind) {
      case 0: insertChord(); break;
      case 1: deleteChord(); break;
      case 2: moveChord(); break;
      case 3: placePattern(); break;
      case 4: deletePattern(); break;
      case 5: movePattern(); break;
      case 6: patternLength(); break;
      case 7: changeMeter(); break;
      case 8: part(); break;
      case 9: staffs(); break;
      case 10: bars(); break;
      default: clearChart(); break;
    }
  }

  // References only: the chart, history, view and generator belong to the test and must outlive
  // the editor.
  CChordChart& chart;
  UndoHistory& history;
  SelectionView& view;
  std::mt19937& rng;
  Bytes clearedStream;
  std::string clearedText;
};

// Not covered here, as the records cannot put them back exactly:
// - a chord between eighth slots (a paste that split a measure) whose time a later re-placement
//   by time rounds to another slot; the split paste has its own test above;
// - a bounded meter change that alters the bar length: the chart keeps the chords after the run
//   at their slots, the record's undo re-places them by time.
TEST(ChartUndoProperty, RandomEditsUndoToTheStartAndRedoToTheEnd) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    CChordChart chart;
    chart.ChangeMeter(0, Meter(4, 4, 8), -1);
    chart.SetLength(24);
    // Large enough that nothing is dropped: 300 steps with at most 5 clears give no more than 305
    // records. A dropped record would shift the saved states against the undo count.
    UndoHistory history(1000);
    SelectionView view;
    Editor ed(chart, history, view, rng);
    for (int i = 0; i < 30; ++i) ed.insertChord();
    for (int i = 0; i < 6; ++i) ed.placePattern();
    // The chords and patterns just placed become the starting state, so undoing everything stops
    // here and not at the empty chart.
    history.Clear();

    const Bytes start = Stream(chart);
    // Entry k of the three lists belongs to the chart after k records. Entry 0 is the start, which
    // no edit made, so its kind is -1.
    std::vector<Bytes> states{start};
    std::vector<std::string> texts{Describe(chart)};
    std::vector<int> kinds{-1};
    for (int i = 0; i < 300; ++i) {
      const std::size_t before = history.UndoCount();
      // Only each 60th step draws from 12 kinds, which allows kind 11, the clear. More clears
      // would leave too little in the chart for the other edits to work on.
      const int kind = ed.rnd(i % 60 == 59 ? 12 : 11);  // Clear Chart now and then
      ed.any(kind);
      // The state between the two records goes in first; the block below then adds the final one,
      // which keeps one entry for each record.
      if (history.UndoCount() == before + 2) {  // Clear Chart and its meter change
        states.push_back(ed.clearedStream);
        texts.push_back(ed.clearedText);
        kinds.push_back(kind);
      }
      // A step that added no record adds no state either, so the lists stay one longer than the
      // undo count.
      if (history.UndoCount() != before) {
        states.push_back(Stream(chart));
        texts.push_back(Describe(chart));
        kinds.push_back(kind);
      }
    }
    const Bytes end = Stream(chart);
    const std::size_t n = history.UndoCount();
    // k runs from n - 1 down to 0: undoing record k + 1 has to give the state after k records.
    for (std::size_t k = n; k-- > 0;) {
      history.Undo();
      // The text is compared first because its failure message can be read. The byte comparison
      // after it catches what the text leaves out, and stops without printing both buffers.
      ASSERT_EQ(Describe(chart), texts[k]) << "undoing record " << k + 1 << " of kind " << kinds[k + 1] << " from\n"
                                           << texts[k + 1];
      ASSERT_TRUE(Stream(chart) == states[k]) << "undoing record " << k + 1;
    }
    EXPECT_EQ(Stream(chart), start);
    // Redoing climbs back through the same states, so each record is also checked for a redo that
    // matches the original edit after its own undo.
    for (std::size_t k = 1; k <= n; ++k) {
      history.Redo();
      ASSERT_EQ(Describe(chart), texts[k]) << "redoing record " << k << " of kind " << kinds[k];
      ASSERT_TRUE(Stream(chart) == states[k]) << "redoing record " << k;
    }
    EXPECT_EQ(Stream(chart), end);
  }
}

}  // namespace
}  // namespace zk::accomp
