// Chord and pattern edits change the chart in place. A pattern edit used to rebuild the chart;
// after each edit the chart must be what it was with that rebuild: the saved bytes, the slot index,
// the staff spacing; after a pattern edit also what a rebuild of the saved bytes gives.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "chart_test_util.h"
#include "zk/accomp/chart/chart_transfer.h"

namespace zk::accomp {
namespace {

using test::Bytes;

// Voices as a real voicer may: each voicing moves the position note an octave toward the fifth,
// so a chord takes more than one voicing to come to rest, and its staff spacing moves with it.
class DriftingOwner : public test::FakeOwner {
 public:
  void VoiceChord(Chord& c) override {
    test::FakeOwner::VoiceChord(c);
    if (c.IsUserChord() || c.IsNoChord()) return;
    if (c.position.octave < 5) ++c.position.octave;
    else if (c.position.octave > 5) --c.position.octave;
  }
};

// The chord menu offers types 0 to 2 only: chords of the other types become user chords.
struct ShortChordMenu {
  ShortChordMenu() : saved(ChordMenuTypes()) { SetChordMenuTypes({0, 1, 2}); }
  ~ShortChordMenu() { SetChordMenuTypes(saved); }
  std::vector<std::int16_t> saved;
};

Bytes saved(CChordChart& chart) {
  Bytes out;
  ByteArrayStream s(out);
  EXPECT_TRUE(chart.Save(s) && chart.SavePatterns(s));
  return out;
}

// Per slot the start of its pattern and chord; per staff its measures and spacing; the cursor.
std::string indexOf(CChordChart& chart) {
  std::ostringstream out;
  auto at = [](ChartPos p) { return std::to_string(p.measure) + "." + std::to_string(p.slot); };
  for (int m = 0; m < chart.GetLength(); ++m) {
    for (int s = 0; s < static_cast<int>(chart.Measures()[static_cast<std::size_t>(m)].slots.size()); ++s) {
      const auto p = chart.FindPatternAt(ChartPos(m, s));
      const auto c = chart.FindChordAt(ChartPos(m, s));
      out << (p == chart.PatternsEnd() ? "-" : at(p->pos)) << "/" << (c == chart.ChordsEnd() ? "-" : at(c->pos)) << " ";
    }
    out << "|";
  }
  out << "\n";
  for (const auto& st : chart.Staffs())
    out << st.firstMeasure << "+" << st.measureCount << ":" << st.spaceAbove << "," << st.spaceBelow << ","
        << st.baseHeight << " ";
  out << "\ncursor " << at(chart.GetCursor()) << " " << chart.GetCursorTicks() << " " << chart.GetCurrentChordTicks();
  return out.str();
}

// Two charts take the same edits; the second is rebuilt after each pattern edit. A third reads
// the first's saved bytes.
struct Twins {
  test::FakeOwner ownerA, ownerB, ownerC;
  CChordChart a{&ownerA}, b{&ownerB};

  // Each owner voices with the value from now on; the charts' chords keep their voicing until a
  // pass over them.
  void setBassGap(std::int32_t value) {
    for (test::FakeOwner* o : {&ownerA, &ownerB, &ownerC}) o->params.SetValue(kParamBassGap, value, false);
  }

  template <class Edit>
  void apply(Edit edit, bool rebuilt) {
    edit(a);
    edit(b);
    if (rebuilt) b.Normalize();
  }

  void expectAlike(const std::string& where, bool rebuilt) {
    const Bytes bytes = saved(a);
    ASSERT_EQ(bytes, saved(b)) << where;
    ASSERT_EQ(indexOf(a), indexOf(b)) << where;
    if (!rebuilt) return;
    CChordChart c(&ownerC);
    Bytes copy = bytes;
    ByteArrayStream in(copy);
    ASSERT_TRUE(c.Load(in) && c.LoadPatterns(in, nullptr)) << where;
    ASSERT_EQ(saved(c), bytes) << where << ": a reload changes the saved chart";
  }
};

TEST(ChartIncrementalEdits, EveryEditLeavesWhatARebuildMakes) {
  const ShortChordMenu menu;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    std::mt19937 rng(seed);
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Twins t;
    t.apply(
        [&](CChordChart& c) {
          c.SetLength(30);
          c.ChangeMeter(7, Meter(3, 4, 6), 5);
          c.ChangeMeter(19, Meter(6, 8, 2), -1);
          c.SetMeasuresPerStaff(0, 3 + static_cast<int>(seed % 3));
        },
        true);
    t.expectAlike("seed " + std::to_string(seed) + " setup", true);
    std::unique_ptr<InsertChordsAction> chordPasteA, chordPasteB;
    std::unique_ptr<ChangePatternAction> patternPasteA, patternPasteB;
    for (int step = 0; step < 60; ++step) {
      const int m = below(t.a.GetLength());
      const ChartPos pos(m, below(t.a.GetMeasureDivisions(m)));
      const int kind = below(11);
      bool rebuilt = kind <= 2 || kind == 7;
      switch (kind) {
        case 0:
        case 1: {
          RhythmPattern p = test::notePattern(960);
          p.length = below(4) == 0 ? below(200) - 20 : 1 + below(6000);
          t.apply([&](CChordChart& c) { c.SetPatternAt(pos, p); }, true);
          break;
        }
        case 2:
          // Without a pattern there the edit does nothing.
          rebuilt = t.a.FindPatternAt(pos) != t.a.PatternsEnd();
          t.apply([&](CChordChart& c) { c.RemovePatternAt(pos); }, rebuilt);
          break;
        case 3:
        case 4: {
          Chord ch = test::tableChord(below(7), below(7), below(3) - 1);
          ch.position.octave = static_cast<std::int16_t>(1 + below(8));
          t.apply([&](CChordChart& c) { c.SetChord(pos, ch); }, false);
          break;
        }
        case 5: t.apply([&](CChordChart& c) { c.ClearChordAt(pos); }, false); break;
        case 6: {
          TickChordList list;
          for (int i = 0, tick = 0; i < 1 + below(6); ++i, tick += 120 * (1 + below(8))) {
            Chord ch = test::tableChord(below(7), below(7));
            ch.position.octave = static_cast<std::int16_t>(1 + below(8));
            list.push_back(TickChord{ch, tick});
          }
          chordPasteA = std::make_unique<InsertChordsAction>(&t.a);
          chordPasteB = std::make_unique<InsertChordsAction>(&t.b);
          PasteChordList(t.a, list, pos, *chordPasteA);
          PasteChordList(t.b, list, pos, *chordPasteB);
          break;
        }
        case 7: {
          TickPatternList list;
          for (int i = 0, tick = 0; i < 1 + below(4); ++i, tick += 240 * (1 + below(8))) {
            RhythmPattern p = test::notePattern(960, static_cast<std::uint8_t>(60 + i));
            p.length = 240 * (1 + below(8));
            list.push_back(TickPattern{p, tick});
          }
          patternPasteA = std::make_unique<ChangePatternAction>(&t.a, nullptr);
          patternPasteB = std::make_unique<ChangePatternAction>(&t.b, nullptr);
          std::vector<ChartPos> selected;
          PastePatternList(t.a, list, pos, *patternPasteA, selected);
          PastePatternList(t.b, list, pos, *patternPasteB, selected);
          rebuilt = !patternPasteA->placedPatterns.empty();
          if (rebuilt) t.b.Normalize();
          break;
        }
        case 8: {
          const int n = below(11) - 5;
          t.apply([&](CChordChart& c) { c.TransposeChordAt(pos, n); }, false);
          break;
        }
        case 9:
          // Nothing changes until a pattern edit passes over every chord with the new value.
          t.setBassGap(4 + below(4));
          break;
        default:
          if (chordPasteA && below(2) == 0) {
            chordPasteA->Undo();
            chordPasteB->Undo();
            chordPasteA.reset();
          } else if (patternPasteA) {
            rebuilt = !patternPasteA->placedPatterns.empty();
            patternPasteA->Undo();
            patternPasteB->Undo();
            patternPasteA.reset();
            if (rebuilt) t.b.Normalize();
          }
          break;
      }
      t.expectAlike("seed " + std::to_string(seed) + " step " + std::to_string(step) + " kind " + std::to_string(kind),
                    rebuilt);
      if (HasFatalFailure()) return;
    }
  }
}

// A chord edit voices its chord once and leaves its naming; each pattern edit, as the rebuild it
// replaces, voices and names once more every chord that would still change, and only those.
TEST(ChartIncrementalEdits, PatternEditsPassOverTheChordsARebuildWouldChange) {
  const ShortChordMenu menu;
  DriftingOwner owner;
  CChordChart chart(&owner);
  chart.SetMeasuresPerStaff(0, 4);
  Chord low = test::tableChord(0, 1);
  low.position.octave = 1;
  chart.SetChord(ChartPos(5, 0), low);
  chart.SetChord(ChartPos(6, 2), test::tableChord(3, 5));
  auto octave = [&] { return chart.GetChordAt(ChartPos(5, 0)).position.octave; };
  EXPECT_EQ(octave(), 2);
  EXPECT_FALSE(chart.GetChordAt(ChartPos(6, 2)).IsUserChord());

  chart.SetPatternAt(ChartPos(0, 0), test::notePattern(960));
  EXPECT_EQ(octave(), 3);
  EXPECT_TRUE(chart.GetChordAt(ChartPos(6, 2)).IsUserChord());
  const int spaced = chart.GetStaffSpaceAbove(1);
  chart.RemovePatternAt(ChartPos(0, 0));
  EXPECT_EQ(octave(), 4);
  EXPECT_LT(chart.GetStaffSpaceAbove(1), spaced);
  chart.SetChord(ChartPos(30, 0), low);
  for (int i = 0; i < 3; ++i) chart.SetPatternAt(ChartPos(i, 0), test::notePattern(960));
  EXPECT_EQ(octave(), 5);
  EXPECT_EQ(chart.GetChordAt(ChartPos(30, 0)).position.octave, 5);

  // A read chart has had one pass per rebuild; a pattern edit makes one more.
  chart.SetChord(ChartPos(7, 0), low);
  Bytes bytes = saved(chart);
  DriftingOwner readOwner;
  CChordChart read(&readOwner);
  ByteArrayStream in(bytes);
  ASSERT_TRUE(read.Load(in) && read.LoadPatterns(in, nullptr));
  EXPECT_EQ(read.GetChordAt(ChartPos(7, 0)).position.octave, 4);
  read.RemovePatternAt(ChartPos(1, 0));
  EXPECT_EQ(read.GetChordAt(ChartPos(7, 0)).position.octave, 5);
}

// A pattern edit leaves the laid-out geometry and the staffs' layout marks as a rebuild does:
// every staff is laid out again; a chord edit keeps them.
TEST(ChartIncrementalEdits, PatternEditsDropTheLayout) {
  CChordChart chart;
  chart.SetMeasuresPerStaff(0, 4);
  auto layOut = [&] {
    for (int m = 0; m < chart.GetLength(); ++m) {
      chart.SetMeasureRect(m, MeterRect{m, 1, m + 10, 20});
      chart.SetSlotGeometry(ChartPos(m, 1), 100 + m, 7, 3);
    }
    for (int s = 0; s < chart.GetStaffCount(); ++s) chart.SetStaffSelected(s, true);
  };
  layOut();
  chart.SetChord(ChartPos(9, 0), test::tableChord(2));
  EXPECT_EQ(chart.GetSlotPoint(ChartPos(30, 1)), (ChartPoint{130, 7}));
  EXPECT_TRUE(chart.IsStaffSelected(7));

  for (auto edit : {0, 1}) {
    layOut();
    if (edit == 0) chart.SetPatternAt(ChartPos(12, 0), test::notePattern(960));
    else chart.RemovePatternAt(ChartPos(12, 0));
    for (int m : {0, 12, 39}) {
      EXPECT_EQ(chart.GetSlotPoint(ChartPos(m, 1)), ChartPoint{}) << edit << " " << m;
      EXPECT_EQ(chart.GetSlotStaffTop(ChartPos(m, 1)), -1);
      EXPECT_EQ(chart.GetMeasureRect(m).right, MeterRect{}.right);
    }
    for (int s = 0; s < chart.GetStaffCount(); ++s) EXPECT_FALSE(chart.IsStaffSelected(s)) << s;
    // Geometry set again after the edit holds; the rest of its measure starts over.
    chart.SetSlotGeometry(ChartPos(20, 0), 5, 6, 7);
    EXPECT_EQ(chart.GetSlotPoint(ChartPos(20, 0)), (ChartPoint{5, 6}));
    EXPECT_EQ(chart.GetSlotPoint(ChartPos(20, 1)), ChartPoint{});
  }
}

// Spacing set by hand, a transposition or a change of the position markers stays until a chord
// edit on or before that staff, or a pattern edit, works the staff out again, as a walk over the
// chords from the edited staff on does.
TEST(ChartIncrementalEdits, StaleSpacingIsWorkedOutByTheNextEdit) {
  CChordChart chart;
  chart.SetMeasuresPerStaff(0, 2);
  Chord low = test::tableChord(0);
  low.position.octave = 3;
  for (int m : {1, 5, 9}) chart.SetChord(ChartPos(m, 0), low);
  const int spaced = chart.GetStaffSpaceAbove(2);
  ASSERT_GT(spaced, 4);

  chart.SetStaffSpaceAbove(2, 0);
  chart.SetStaffSpaceAbove(4, 0);
  chart.SetChord(ChartPos(9, 1), test::tableChord(3));  // staff 4: staff 2 stays
  EXPECT_EQ(chart.GetStaffSpaceAbove(2), 4);
  EXPECT_EQ(chart.GetStaffSpaceAbove(4), spaced);
  chart.SetChord(ChartPos(0, 1), test::tableChord(3));  // staff 0: every stale staff after it
  EXPECT_EQ(chart.GetStaffSpaceAbove(2), spaced);

  chart.SetStaffSpaceAbove(4, 0);
  chart.SetPatternAt(ChartPos(0, 0), test::notePattern(960));
  EXPECT_EQ(chart.GetStaffSpaceAbove(4), spaced);

  chart.SetShowPositionMarkers(false);
  chart.SetChord(ChartPos(0, 2), test::tableChord(1));
  for (int s : {0, 2, 4, 10}) EXPECT_EQ(chart.GetStaffSpaceAbove(s), 4) << s;
  chart.SetShowPositionMarkers(true);
  chart.RemovePatternAt(ChartPos(0, 0));
  EXPECT_EQ(chart.GetStaffSpaceAbove(2), spaced);
}

}  // namespace
}  // namespace zk::accomp
