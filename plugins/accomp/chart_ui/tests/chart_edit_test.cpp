// The chart editor's commands over a chart: structure commands, chord edits, switches, the part
// selection and the core's messages, with the window, core and frame replaced by recorders.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "chart_test_util.h"
#include "zk/accomp/chart_ui/chart_commands.h"
#include "zk/accomp/chart_ui/chart_dialogs.h"
#include "zk/accomp/chart_ui/chart_edit.h"
#include "zk/accomp/voicing/chord_types.h"

namespace zk::accomp {
namespace {

using test::tableChord;
using test::userChord;

// Drives the chart editor without a real window, core or frame. The three links are replaced by
// recorders: they answer the editor's questions from plain fields that a test sets, and keep what
// it sends them. A command usually runs from the cursor through a scripted dialog into the chart
// and the undo history, and the tests then look at the chart, the number of records and the
// recorded calls. Undo is judged by comparing the saved bytes from before the edit with those
// after it.
struct Window : ChartEditWindow {
  // Answers a dialog: fills it and returns true for OK.
  std::function<bool(ChartDialog&)> answer;
  // Keeps where the dialog was asked to appear, then lets the test answer. With no answer set, the
  // dialog counts as cancelled.
  bool RunDialog(ChartDialog& d, ChartPos at) override {
    ++dialogs;
    placedAt = at;
    return answer ? answer(d) : false;
  }
  void Invalidate() override { ++invalidates; }
  void ShowStatusPrompt(const std::string& t) override { prompts.push_back(t); }
  void RepaintPlayMarks(ChartPos o, ChartPos n) override { marks.emplace_back(o, n); }
  void PostSetChordCursor(ChartPos old) override { cursorPosts.push_back(old); }
  void OpenRenameEdit(ChartPos p, const std::string& t) override { renamePos = p, renameText = t; }
  void CountChange() override { ++changes; }
  int dialogs = 0, invalidates = 0, changes = 0;
  ChartPos placedAt, renamePos;
  std::string renameText;
  std::vector<std::string> prompts;
  std::vector<std::pair<ChartPos, ChartPos>> marks;
  std::vector<ChartPos> cursorPosts;
};

// The playback state is set through plain fields; calls that would move or sound the performers
// are kept in lists. Parameter 120 reads follow and other ids read 0.
struct Core : ChartCoreLink {
  bool IsPlaying() const override { return playing; }
  std::int32_t TicksPerQuarter() const override { return tpq; }
  std::int32_t PlaybackTick() const override { return tick; }
  std::int32_t GetParam(std::int32_t id) const override { return id == 120 ? follow : 0; }
  void LocateSong(std::int32_t t) override { songLocates.push_back(t); }
  bool IsAuditionSource(int s) const override { return s == source; }
  void SetAuditionSource(int s) override { source = s; }
  void ShowPatternAt(ChartPos p) override { shown.push_back(p); }
  void FocusPatternProperties() override {}
  StyleQuery GetStyleQuery() const override { return {}; }
  void LocateChartPos(ChartPos p) override { located.push_back(p); }
  void SendAuditionCommand(int i, int s) override { auditions.emplace_back(i, s); }
  bool playing = false;
  std::int32_t tpq = 480, tick = 0, follow = 0;
  int source = 0;
  std::vector<std::int32_t> songLocates;
  std::vector<ChartPos> shown, located;
  std::vector<std::pair<int, int>> auditions;
};

struct Frame : ChartFrameLink {
  bool IsAuditionEnabled(int) const override { return audition; }
  // A null block still counts as a post but leaves lastBlock as it was.
  void PostSetChordNotes(bool l, const ChordNotesBlock* b) override {
    ++notes;
    lastLocked = l;
    if (b) lastBlock = *b;
  }
  void Post(FrameNotice n) override { posted.push_back(n); }
  bool audition = true;
  int notes = 0;
  bool lastLocked = false;
  ChordNotesBlock lastBlock;
  std::vector<FrameNotice> posted;
};

// A chart of default length with an editor linked to the window and the core. The frame is left
// out, and a test that needs it calls SetFrame. The editor is declared last so that it is
// destroyed before the chart and the links it points to.
class Editor : public ::testing::Test {
 protected:
  Editor() {
    chart_ = std::make_unique<CChordChart>(&owner);
    ed = std::make_unique<ChartEditor>(*chart_, &win);
    ed->SetCore(&core);
  }
  CChordChart& chart() { return *chart_; }
  template <class D>
  void answer(std::function<void(D&)> fill) {
    // The fill function is captured by value because the answer outlives this call. A dialog of
    // another type is cancelled, so a command that opens the wrong one changes nothing and the
    // test notices.
    win.answer = [fill](ChartDialog& d) {
      auto* typed = dynamic_cast<D*>(&d);
      if (!typed) return false;
      fill(*typed);
      return true;
    };
  }
  // Chart and patterns together, so that comparing two results also catches a pattern that an undo
  // failed to restore.
  test::Bytes stream() {
    test::Bytes b;
    ByteArrayStream s(b);
    chart().Save(s);
    chart().SavePatterns(s);
    return b;
  }
  // C at (0,0), F at (1,0), G at (2,0), No Chord at (3,0).
  void fourChords() {
    chart().SetChord(ChartPos(0, 0), tableChord(0));
    chart().SetChord(ChartPos(1, 0), tableChord(3));
    chart().SetChord(ChartPos(2, 0), tableChord(4));
    chart().SetChord(ChartPos(3, 0), Chord());
  }
  // Counts what can be undone now, so an undo lowers it again.
  std::size_t records() const { return ed->History().UndoCount(); }

  test::FakeOwner owner;
  std::unique_ptr<CChordChart> chart_;
  Window win;
  Core core;
  Frame frame;
  std::unique_ptr<ChartEditor> ed;
};

// ---------------------------------------------------------------- structure commands

TEST_F(Editor, SongLengthUnchangedRecordsNothing) {
  // The dialog is accepted with its length untouched: OK alone makes neither a record nor a
  // counted change.
  answer<SongLengthDlg>([](SongLengthDlg&) {});
  ed->OnSongLength();
  EXPECT_EQ(win.dialogs, 1);
  EXPECT_EQ(records(), 0u);
  EXPECT_EQ(win.changes, 0);
}

TEST_F(Editor, ShorteningPullsTheCursorBackAndRecordsTheCut) {
  chart().SetCursor(ChartPos(30, 0), false);
  answer<SongLengthDlg>([](SongLengthDlg& d) {
    EXPECT_EQ(d.length, 40);
    d.length = 10;
  });
  ed->OnSongLength();
  EXPECT_EQ(chart().GetLength(), 10);
  // Cursor measure 30 no longer exists in a song of 10 measures, so the cursor goes to the last
  // one, 9.
  EXPECT_EQ(chart().GetCursor(), ChartPos(9, 0));
  ASSERT_EQ(records(), 1u);
  auto* a = dynamic_cast<const ChangeBarsAction*>(ed->History().UndoHead());
  ASSERT_NE(a, nullptr);
  // The cut is recorded as the measures removed: from 10 on, 40 - 10 = 30 of them.
  EXPECT_EQ(a->firstMeasure, 10);
  EXPECT_EQ(a->measureCount, 30);
  EXPECT_FALSE(a->insert);
  EXPECT_EQ(a->newLength, 10);
  EXPECT_EQ(a->oldLength, 40);
  EXPECT_EQ(win.changes, 1);
}

// Measures run from 0 to 39 and the last one is never removed. From 38 a count of 5 shrinks to 1,
// giving 39 measures; from 39 nothing is left to delete and no record is made; from 10 all 3 go,
// giving 37.
TEST_F(Editor, DeleteMeasuresKeepsTheLastMeasure) {
  struct Case {
    int measure, count, lengthAfter;
    std::size_t records;
  } cases[] = {{38, 5, 39, 1}, {39, 5, 40, 0}, {10, 3, 37, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.measure);
    // Set on the chart directly, past the editor, so that each case starts at 40 measures; the
    // history is emptied to count only this case's record.
    chart().SetLength(40);
    ed->History().Clear();
    chart().SetCursor(ChartPos(c.measure, 0), false);
    answer<MeasureCountDlg>([&](MeasureCountDlg& d) {
      EXPECT_FALSE(d.insert);
      d.count = static_cast<std::int16_t>(c.count);
    });
    ed->OnDeleteMeasures();
    EXPECT_EQ(win.placedAt, ChartPos(c.measure, 0));
    EXPECT_EQ(chart().GetLength(), c.lengthAfter);
    EXPECT_EQ(records(), c.records);
  }
}

TEST_F(Editor, InsertMeasuresUndoes) {
  fourChords();
  const auto before = stream();
  // The cursor stands inside measure 1, but the new measures go in at that measure's start. F at
  // (1,0) therefore moves too, to (3,0).
  chart().SetCursor(ChartPos(1, 2), false);
  answer<MeasureCountDlg>([](MeasureCountDlg& d) { d.count = 2; });
  ed->OnInsertMeasures();
  EXPECT_EQ(chart().GetLength(), 42);
  EXPECT_TRUE(chart().IsChordStart(ChartPos(3, 0)));  // F moved on by two
  ed->History().Undo();
  EXPECT_EQ(stream(), before);
}

TEST_F(Editor, MeterChanges) {
  chart().SetCursor(ChartPos(3, 0), false);
  // The same meter records nothing.
  answer<MeterDlg>([](MeterDlg&) {});
  ed->OnInsertMeterChange();
  EXPECT_EQ(records(), 0u);
  // 3/4 from measure 3.
  answer<MeterDlg>([](MeterDlg& d) { d.beats = 3, d.division = 3; });
  ed->OnInsertMeterChange();
  EXPECT_EQ(records(), 1u);
  EXPECT_EQ(chart().GetMeasureMeter(3).GetBeats(), 3);
  EXPECT_EQ(chart().GetMeasureMeter(10).GetBeats(), 3);
  EXPECT_TRUE(ed->RuleFor(chart_cmd::kDeleteMeterChange).enabled);
  // Measure 5 continues it: delete does nothing there.
  chart().SetCursor(ChartPos(5, 0), false);
  EXPECT_FALSE(ed->RuleFor(chart_cmd::kDeleteMeterChange).enabled);
  // Called although its rule is disabled, to show that the command itself also refuses a measure
  // where no meter starts.
  ed->OnDeleteMeterChange();
  EXPECT_EQ(records(), 1u);
  // At 3: 4/4 again from there on.
  chart().SetCursor(ChartPos(3, 0), false);
  // Removing the change lets the meter before it run on, here 4/4, up to the end of the song.
  ed->OnDeleteMeterChange();
  EXPECT_EQ(records(), 2u);
  EXPECT_EQ(chart().GetMeasureMeter(3).GetBeats(), 4);
  EXPECT_EQ(chart().GetMeasureMeter(10).GetBeats(), 4);
}

TEST_F(Editor, ExtendingTheSongContinuesTheLastMeter) {
  // A 16-measure song in 3/4 from measure 8, extended to 17: directly, after inserting two
  // measures and deleting them again, and after inserting two and undoing that.
  for (int path = 0; path < 3; ++path) {
    SCOPED_TRACE(path);
    // Each path gets its own chart and history. The new editor has no core link, and these
    // commands work without one.
    chart_ = std::make_unique<CChordChart>(&owner);
    ed = std::make_unique<ChartEditor>(*chart_, &win);
    answer<SongLengthDlg>([](SongLengthDlg& d) { d.length = 16; });
    ed->OnSongLength();
    chart().SetCursor(ChartPos(8, 0), false);
    answer<MeterDlg>([](MeterDlg& d) { d.beats = 3, d.division = 3; });
    ed->OnInsertMeterChange();
    if (path > 0) {
      chart().SetCursor(ChartPos(4, 0), false);
      answer<MeasureCountDlg>([](MeasureCountDlg& d) { d.count = 2; });
      ed->OnInsertMeasures();
      ASSERT_EQ(chart().GetLength(), 18);
      if (path == 1) {
        chart().SetCursor(ChartPos(4, 0), false);
        // The answer given for the insertion is still set and serves here too, since both commands
        // use the same dialog type: two measures are deleted again.
        ed->OnDeleteMeasures();
      } else {
        ed->History().Undo();
      }
    }
    ASSERT_EQ(chart().GetLength(), 16);
    answer<SongLengthDlg>([](SongLengthDlg& d) { d.length = 17; });
    ed->OnSongLength();
    // The added measure 16 continues the 3/4 from measure 8 without starting a meter of its own.
    // The list keeps its two entries, the 4/4 at 0 and the 3/4 at 8.
    EXPECT_EQ(chart().GetMeasureMeter(16).GetBeats(), 3);
    EXPECT_FALSE(chart().StartsNewMeter(16));
    EXPECT_EQ(chart().Meters().size(), 2u);
    // Undone, the song is 16 measures again and no meter change lies past its end.
    ed->History().Undo();
    EXPECT_EQ(chart().GetLength(), 16);
    // A meter entry left behind at 16 by the undone extension would show up now, when the song
    // grows over that place again.
    answer<SongLengthDlg>([](SongLengthDlg& d) { d.length = 20; });
    ed->OnSongLength();
    for (int m = 8; m < 20; ++m) EXPECT_EQ(chart().GetMeasureMeter(m).GetBeats(), 3) << m;
  }
}

// A meter does start at measure 0, yet it cannot be deleted, because there is no earlier meter to
// take its place.
TEST_F(Editor, DeleteMeterChangeIsDisabledAtMeasureZero) {
  chart().SetCursor(ChartPos(0, 0), false);
  answer<MeterDlg>([](MeterDlg& d) { d.beats = 3, d.division = 3; });
  ed->OnInsertMeterChange();
  ASSERT_TRUE(chart().StartsNewMeter(0));
  EXPECT_FALSE(ed->RuleFor(chart_cmd::kDeleteMeterChange).enabled);
}

// Zero measures and an unchanged division each leave the chart alone. The third case sets 8
// divisions on two measures from the cursor, 2 and 3, and measure 4 keeps its own. It has to come
// last, as it alters the division the second case compares with.
TEST_F(Editor, SetDivisionNeedsANewDivisionAndMeasures) {
  const int current = chart().GetMeasureDivisions(2);
  chart().SetCursor(ChartPos(2, 0), false);
  struct Case {
    int division, measures;
    std::size_t records;
  } cases[] = {{8, 0, 0}, {current, 3, 0}, {8, 2, 1}};
  for (const auto& c : cases) {
    answer<MeasureDivisionDlg>([&](MeasureDivisionDlg& d) {
      EXPECT_EQ(d.measures, 1);
      d.division = static_cast<std::int16_t>(c.division), d.measures = static_cast<std::int16_t>(c.measures);
    });
    ed->OnSetDivision();
    EXPECT_EQ(records(), c.records);
  }
  EXPECT_EQ(chart().GetMeasureDivisions(2), 8);
  EXPECT_EQ(chart().GetMeasureDivisions(3), 8);
  EXPECT_EQ(chart().GetMeasureDivisions(4), current);
}

TEST_F(Editor, PartChangeTogglesWithoutCountingAChange) {
  // The mark belongs to the measure: with the cursor at (4,1) it is put at (4,0). Each toggle can
  // be undone, but neither is reported to the window as a change.
  chart().SetCursor(ChartPos(4, 1), false);
  EXPECT_TRUE(ed->RuleFor(chart_cmd::kInsertPartChange).enabled);
  EXPECT_FALSE(ed->RuleFor(chart_cmd::kDeletePartChange).enabled);
  ed->OnTogglePartChange();
  EXPECT_TRUE(chart().HasPartMarkAt(ChartPos(4, 0)));
  EXPECT_FALSE(ed->RuleFor(chart_cmd::kInsertPartChange).enabled);
  EXPECT_TRUE(ed->RuleFor(chart_cmd::kDeletePartChange).enabled);
  ed->OnTogglePartChange();
  EXPECT_FALSE(chart().HasPartMarkAt(ChartPos(4, 0)));
  EXPECT_EQ(records(), 2u);
  EXPECT_EQ(win.changes, 0);
}

TEST_F(Editor, LayoutSetsStyleAndNumbering) {
  chart().AddPartMark(2);
  // Both groups open at 0. Setting both to 1 gives layout style 1 and turns
  // firstMeasureNumbersOnly off, and no undo record is made for it.
  answer<LayoutDlg>([](LayoutDlg& d) {
    EXPECT_EQ(d.partNumbering, 0);
    EXPECT_EQ(d.measureNumbering, 0);
    d.partNumbering = 1, d.measureNumbering = 1;
  });
  ed->OnLayout();
  EXPECT_EQ(chart().GetLayoutStyle(), 1);
  EXPECT_FALSE(ed->firstMeasureNumbersOnly);
  EXPECT_EQ(records(), 0u);
}

TEST_F(Editor, SplitPatternAtWholeUnits) {
  // Notes over 4 bars of 4/4: unit 3840; the event is 8 measures long.
  auto place = [&] {
    while (chart().PatternsBegin() != chart().PatternsEnd()) chart().RemovePatternAt(chart().PatternsBegin()->pos);
    RhythmPattern p = test::notePattern(3840);
    // Twice the unit of the notes, so the event has a single inner boundary at tick 3840, where
    // measure 4 starts at 960 ticks a measure.
    p.length = 7680;
    chart().SetPatternAt(ChartPos(0, 0), p);
    ed->History().Clear();
  };
  place();
  // Measure 2 is tick 1920, which is inside the first unit. The split moves up to the next unit
  // boundary, 3840, and the position passed in is changed to match: (4,0).
  ChartPos at(2, 0);
  ed->SplitPatternAt(at);
  EXPECT_EQ(at, ChartPos(4, 0));
  ASSERT_TRUE(chart().IsPatternStart(ChartPos(4, 0)));
  EXPECT_EQ(chart().GetPatternAt(ChartPos(4, 0))->length, 3840);
  EXPECT_EQ(chart().GetPatternAt(ChartPos(0, 0))->length, 3840);
  EXPECT_EQ(records(), 1u);
  EXPECT_EQ(win.changes, 0);

  place();
  // Measure 5 is tick 4800. The next boundary is 7680, the end of the event, so nothing is left to
  // split off.
  at = ChartPos(5, 0);
  ed->SplitPatternAt(at);
  EXPECT_EQ(records(), 0u);
  EXPECT_EQ(chart().GetPatternAt(ChartPos(0, 0))->length, 7680);

  place();
  const auto before = stream();
  // The pattern already starts here, so the split leaves the stored bytes alike but still makes a
  // record.
  at = ChartPos(0, 0);
  ed->locked = true;  // split does not look at the lock
  ed->SplitPatternAt(at);
  EXPECT_EQ(records(), 1u);
  EXPECT_EQ(stream(), before);
}

TEST_F(Editor, LockedStructureCommandsDoNothing) {
  fourChords();
  chart().SetCursor(ChartPos(3, 0), false);
  ed->locked = true;
  // Dialogs would be accepted, so a command that ignored the lock would go through with its edit
  // instead of being stopped by a cancel.
  win.answer = [](ChartDialog&) { return true; };
  const auto before = stream();
  const std::pair<const char*, std::function<void()>> commands[] = {
      {"length", [&] { ed->OnSongLength(); }},
      {"insert", [&] { ed->OnInsertMeasures(); }},
      {"delete", [&] { ed->OnDeleteMeasures(); }},
      {"staff", [&] { ed->OnMeasuresInStaff(); }},
      {"meter", [&] { ed->OnInsertMeterChange(); }},
      {"unmeter", [&] { ed->OnDeleteMeterChange(); }},
      {"division", [&] { ed->OnSetDivision(); }},
      {"part", [&] { ed->OnTogglePartChange(); }},
      {"layout", [&] { ed->OnLayout(); }},
      {"no chord", [&] { ed->OnNoChord(); }},
      {"transpose", [&] { ed->OnTranspose(); }},
      {"smooth", [&] { ed->OnSmoothToSongEnd(); }},
      {"midi", [&] { ed->OnMidiChord(tableChord(2)); }},
      {"put", [&] { ed->PutChordAt(tableChord(1), ChartPos(5, 0)); }},
  };
  for (const auto& [name, run] : commands) {
    SCOPED_TRACE(name);
    run();
    // The lock is checked before the dialog opens, so the user is not asked for values that cannot
    // be used. The counts run over all commands, and the scoped name tells which one broke them.
    EXPECT_EQ(win.dialogs, 0);
    EXPECT_EQ(records(), 0u);
  }
  EXPECT_EQ(stream(), before);
  for (int id : {chart_cmd::kTranspose, chart_cmd::kEnharmonic, chart_cmd::kSmoothToPartEnd,
                 chart_cmd::kInsertPartChange, chart_cmd::kNoChord})
    EXPECT_FALSE(ed->RuleFor(id).enabled) << id;
  // The lock command shows its state while the other commands tested here are disabled.
  EXPECT_TRUE(ed->RuleFor(chart_cmd::kLockChart).checked);
}

// ---------------------------------------------------------------- chord edits

TEST_F(Editor, NoChordAfterNoChordRemovesTheEvent) {
  fourChords();
  chart().SetChord(ChartPos(3, 1), tableChord(5));  // right after the No Chord at (3,0)
  const auto before = stream();
  // Writing No Chord here would repeat the No Chord at (3,0), so the chord event is taken out
  // instead. Position (3,1) then falls in the span of (3,0) and still reads as No Chord, which is
  // why the record is named as a deletion.
  chart().SetCursor(ChartPos(3, 1), false);
  ed->OnNoChord();
  EXPECT_FALSE(chart().IsChordStart(ChartPos(3, 1)));
  EXPECT_TRUE(chart().GetChordAt(ChartPos(3, 1)).IsNoChord());
  ASSERT_EQ(records(), 1u);
  EXPECT_EQ(ed->History().UndoHead()->name, "Delete chord(s)");
  ed->History().Undo();
  EXPECT_EQ(stream(), before);
}

TEST_F(Editor, PutChordReplacesAtTheStartAndInsertsMidSpan) {
  fourChords();
  ed->SetFrame(&frame);
  // A chord already starts at (0,0), so it is replaced. Position (1,2) below lies inside the span
  // of F, where a new event is inserted and F keeps its start.
  ed->PutChordAt(Chord(), ChartPos(0, 0));
  EXPECT_EQ(ed->History().UndoHead()->name, "Replace chord(s)");
  EXPECT_TRUE(chart().GetChordAt(ChartPos(0, 0)).IsNoChord());

  // Taken after the first edit, because only the second one is undone below.
  const auto before = stream();
  ed->PutChordAt(tableChord(1), ChartPos(1, 2));
  EXPECT_EQ(ed->History().UndoHead()->name, "Insert chord(s)");
  EXPECT_TRUE(chart().IsChordStart(ChartPos(1, 2)));
  EXPECT_EQ(frame.posted, (std::vector<FrameNotice>{FrameNotice::ChangeChords, FrameNotice::ChangeChords}));
  EXPECT_EQ(win.changes, 2);
  ed->History().Undo();
  EXPECT_EQ(stream(), before);
}

TEST_F(Editor, TransposeByZeroStillRecords) {
  fourChords();
  chart().SetCursor(ChartPos(1, 0), false);
  answer<TransposeDlg>([](TransposeDlg& d) { d.steps = 0; });
  ed->OnTranspose();
  EXPECT_EQ(win.placedAt, ChartPos(1, 0));
  // An accepted dialog makes a record even when the steps are 0 and the chord sounds the same.
  ASSERT_EQ(records(), 1u);
  EXPECT_EQ(ed->History().UndoHead()->name, "Replace chord(s)");
}

TEST_F(Editor, TransposeAuditionsOnlyWithAFrameThatAllowsIt) {
  for (bool withFrame : {false, true}) {
    SCOPED_TRACE(withFrame);
    // Sets the chords anew in each round; otherwise the second round would start from the D of the
    // first one and end at 4.
    fourChords();
    core.auditions.clear();
    ed->SetFrame(withFrame ? &frame : nullptr);
    ed->TransposeAt(ChartPos(0, 0), 2);
    EXPECT_EQ(chart().GetChordAt(ChartPos(0, 0)).root.PitchClass(), 2);
    // The chord is transposed either way; without a frame to ask for permission, nothing is sent
    // to be heard.
    EXPECT_EQ(core.auditions.size(), withFrame ? 1u : 0u);
  }
}

TEST_F(Editor, SelectionTransposeUndoes) {
  fourChords();
  const auto before = stream();
  // The selection holds copies of the events, each with its position, and not references into the
  // chart. The editor has to update them along with the chart, which the check of the front entry
  // confirms.
  for (int m : {0, 2}) chart().Selection().push_back(ChordEvent{chart().GetChordAt(ChartPos(m, 0)), ChartPos(m, 0)});
  ed->selectionActive = true;
  // With an active selection, the position given does not limit the edit: C goes to 2 and G from 7
  // to 9, while the unselected F stays at 5.
  ed->TransposeAt(ChartPos(0, 0), 2);
  EXPECT_EQ(chart().GetChordAt(ChartPos(0, 0)).root.PitchClass(), 2);
  EXPECT_EQ(chart().GetChordAt(ChartPos(1, 0)).root.PitchClass(), 5);  // not selected
  EXPECT_EQ(chart().GetChordAt(ChartPos(2, 0)).root.PitchClass(), 9);
  EXPECT_EQ(chart().Selection().front().chord.root.PitchClass(), 2);
  ed->History().Undo();
  EXPECT_EQ(stream(), before);
  ed->History().Redo();
  EXPECT_EQ(chart().GetChordAt(ChartPos(2, 0)).root.PitchClass(), 9);
}

TEST_F(Editor, RespellSelectionToSharps) {
  // C, D sharp, F sharp and B flat. Only the last has to change, to A sharp, but the record covers
  // the whole selection.
  const Chord spelled[] = {tableChord(0), tableChord(1, 0, 1), tableChord(3, 0, 1), tableChord(6, 0, -1)};
  for (int i = 0; i < 4; ++i) chart().SetChord(ChartPos(i, 0), spelled[i]);
  for (int i = 0; i < 4; ++i)
    chart().Selection().push_back(ChordEvent{chart().GetChordAt(ChartPos(i, 0)), ChartPos(i, 0)});
  ed->selectionActive = true;
  ed->OnSharps();
  auto* a = dynamic_cast<const ChordListUndoAction*>(ed->History().UndoHead());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->firstChords.size(), 8u);                                     // four before, four after
  const std::pair<int, int> expected[] = {{0, 0}, {1, 1}, {3, 1}, {5, 1}};  // C, D#, F#, A#
  for (int i = 0; i < 4; ++i) {
    const Chord c = chart().GetChordAt(ChartPos(i, 0));
    EXPECT_EQ(std::make_pair(c.root.letter, c.root.accidental), expected[i]) << i;
    EXPECT_EQ(chart().Selection().size(), 4u);
  }
}

TEST_F(Editor, SharpsAndFlatsWithoutASelection) {
  chart().SetChord(ChartPos(0, 0), tableChord(6, 0, -1));  // Bb
  chart().SetCursor(ChartPos(0, 0), false);
  ed->sharpNames = false;
  EXPECT_TRUE(ed->RuleFor(chart_cmd::kFlats).checked);
  // The names are already flat and so is the chord, so there is no step to undo. OnSharps then
  // changes both the naming and the chord, in one record.
  ed->OnFlats();  // already flat: nothing to respell
  EXPECT_EQ(records(), 0u);
  ed->OnSharps();
  EXPECT_TRUE(ed->sharpNames);
  EXPECT_EQ(chart().GetChordAt(ChartPos(0, 0)).root.letter, 5);  // A#
  EXPECT_EQ(records(), 1u);
  // The command leaves no menu position behind, so a later one does not act on an old place.
  EXPECT_FALSE(chart().IsValidPos(ed->menuPos));
  // A selection may mix both spellings, so neither item is checked while one is active, whatever
  // sharpNames says.
  ed->selectionActive = true;
  EXPECT_FALSE(ed->RuleFor(chart_cmd::kSharps).checked);
  EXPECT_FALSE(ed->RuleFor(chart_cmd::kFlats).checked);
}

// Voices a chord after another by moving its position note up a step; counts the calls.
struct SmoothingOwner : test::FakeOwner {
  void VoiceChordAfter(Chord& c, const Chord&) override {
    ++after;
    // Octave 6 marks a chord that was voiced again; an untouched table chord has 5.
    c.position.octave = 6;
  }
  int after = 0;
};

// Smoothing begins after the chord at the cursor and stops before the part mark at measure 3. With
// the cursor at (0,0) that takes in the chords at 1 and 2, and the chord at 3 keeps its octave of
// 5.
TEST_F(Editor, SmoothToPartEndStopsAtTheNextMark) {
  SmoothingOwner smoothing;
  CChordChart chart2(&smoothing);
  ChartEditor e2(chart2, &win);
  for (int m = 0; m < 6; ++m) chart2.SetChord(ChartPos(m, 0), tableChord(m % 7));
  chart2.AddPartMark(3);
  e2.OnSmoothToPartEnd();  // cursor (0,0): chords at 1 and 2
  auto* a = dynamic_cast<const ChordListUndoAction*>(e2.History().UndoHead());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->firstChords.size(), 2u);
  EXPECT_EQ(a->secondChords.size(), 2u);
  EXPECT_FALSE(a->select);
  EXPECT_EQ(chart2.GetChordAt(ChartPos(3, 0)).position.octave, 5);

  // With no chord after the target: an empty record.
  chart2.SetCursor(ChartPos(39, 0), false);
  chart2.SetChord(ChartPos(39, 0), tableChord(2));
  e2.OnSmoothToSongEnd();
  a = dynamic_cast<const ChordListUndoAction*>(e2.History().UndoHead());
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->firstChords.empty());
  EXPECT_EQ(e2.History().UndoCount(), 2u);
}

TEST_F(Editor, StatusTexts) {
  Chord fs = tableChord(3, 0, 1);
  // F# minor seventh: the first table row whose suffix is "m7".
  for (int i = 0; i <= ChordTypeTable::kCount; ++i)
    if (PlainChordSuffix(ChordTypeTable::Row(i).Suffix()) == "m7") {
      // A chord's type is the index of its row in the table, so the row found by suffix can be
      // stored directly.
      fs.type = static_cast<std::int16_t>(i);
      break;
    }
  chart().SetChord(ChartPos(0, 0), fs);
  chart().SetChord(ChartPos(1, 0), Chord());
  chart().SetChord(ChartPos(2, 0), userChord("user3", {60, 64, 67}));
  EXPECT_EQ(ed->ChordStatusText(ChartPos(0, 0)), std::string("F# m7. ") + kPositionKeysPrompt);
  EXPECT_EQ(ed->ChordStatusText(ChartPos(1, 0)), "NC.");
  EXPECT_EQ(ed->ChordStatusText(ChartPos(2, 0)), std::string("C user3. ") + kAuditionKeysPrompt);
  // No chord starts at (2,1). The text is for chord starts alone, even though the chord from (2,0)
  // still applies there.
  EXPECT_EQ(ed->ChordStatusText(ChartPos(2, 1)), "");
  // The prompt goes to the window with or without a frame. The notes go to the frame, so the two
  // rounds make a single post.
  for (bool withFrame : {false, true}) {
    ed->SetFrame(withFrame ? &frame : nullptr);
    ed->ShowChordStatus(ChartPos(2, 0), true);
    EXPECT_EQ(win.prompts.back(), std::string("C user3. ") + kAuditionKeysPrompt);
  }
  EXPECT_EQ(frame.notes, 1);
  EXPECT_EQ(frame.lastBlock.count, 3);
  EXPECT_EQ(frame.lastBlock.notes[2], 67);
}

TEST_F(Editor, CursorStaysWhilePlayingButThePerformersAreRelocated) {
  chart().SetCursor(ChartPos(2, 0), false);
  core.playing = true;
  // During playback the requested place is dropped: the cursor stays at (2,0), and that is also
  // where the performers are sent. Once stopped, the same call moves both to (5,1).
  ed->MoveCursorTo(ChartPos(5, 1));
  EXPECT_EQ(chart().GetCursor(), ChartPos(2, 0));
  ASSERT_EQ(core.located.size(), 1u);
  EXPECT_EQ(core.located[0], ChartPos(2, 0));
  // The post carries the cursor from before the call, here equal to the one after it.
  EXPECT_EQ(win.cursorPosts, (std::vector<ChartPos>{ChartPos(2, 0)}));
  core.playing = false;
  ed->MoveCursorTo(ChartPos(5, 1));
  EXPECT_EQ(chart().GetCursor(), ChartPos(5, 1));
  EXPECT_EQ(core.located.back(), ChartPos(5, 1));
}

TEST_F(Editor, UserChordFromKeyboardNotes) {
  fourChords();
  // No chord starts here, so a new event is inserted; editing the chord in force would have
  // changed F at (1,0).
  chart().SetCursor(ChartPos(1, 2), false);  // inside F's span
  ChordNotesBlock b;
  b.count = 9;  // more than the record holds: seven are taken
  for (int i = 0; i < 7; ++i) b.notes[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(60 + i);
  b.root.SetMidiNote(60);
  b.bass.SetMidiNote(60);
  ed->OnSetUserChord(0, b);
  const Chord c = chart().GetChordAt(ChartPos(1, 2));
  ASSERT_TRUE(chart().IsChordStart(ChartPos(1, 2)));
  EXPECT_TRUE(c.IsUserChord());
  // The count is cut to the seven notes the record can hold, 60 to 66, and the last of them, 66,
  // becomes the position note.
  EXPECT_EQ(c.notes.count, 7);
  EXPECT_EQ(c.GetTypeText(), "user1");
  EXPECT_EQ(c.position.MidiNote(), 66);

  // No notes: No Chord at the cursor.
  ed->OnSetUserChord(0, ChordNotesBlock{});
  EXPECT_TRUE(chart().GetChordAt(ChartPos(1, 2)).IsNoChord());

  // A MIDI chord on a locked chart is dropped.
  ed->locked = true;
  const auto n = records();
  ed->OnMidiChord(tableChord(4));
  EXPECT_EQ(records(), n);
}

TEST_F(Editor, RenameAppliesTheTextOnlyWhenAccepted) {
  chart().SetChord(ChartPos(0, 0), userChord("user1"));
  ed->StartUserChordRename(ChartPos(0, 0));
  EXPECT_EQ(win.renameText, "user1");
  // -1 means the edit was accepted. Closing sends a second result with 0 and empty text, which
  // must not wipe the name just set or add a record.
  ed->OnCloseEdit(-1, "Riff");
  EXPECT_EQ(chart().GetChordAt(ChartPos(0, 0)).GetTypeText(), "Riff");
  ed->OnCloseEdit(0, "");  // the close after Enter changes nothing
  EXPECT_EQ(records(), 1u);
  ed->History().Undo();
  EXPECT_EQ(chart().GetChordAt(ChartPos(0, 0)).GetTypeText(), "user1");
}

// ---------------------------------------------------------------- messages, parts, steps

TEST_F(Editor, PlayPositionMarks) {
  ed->OnSetBbCursor(ChartPos(2, 1));
  ed->OnSetBbCursor(ChartPos(2, 1));
  ed->OnSetBbCursor(ChartPos(3, 0));
  // Three messages but two repaints, as the repeated position is skipped. Each repaint gets the
  // old and the new place, so both can be redrawn.
  ASSERT_EQ(win.marks.size(), 2u);
  EXPECT_EQ(win.marks[1], std::make_pair(ChartPos(2, 1), ChartPos(3, 0)));
}

TEST_F(Editor, FollowTimerCountsAMissingTicksPerQuarterAs240) {
  ed->OnStartStop(1);
  EXPECT_TRUE(ed->following);
  // With no resolution from the core, 240 ticks a quarter are assumed: a 4/4 measure is 960 ticks
  // and tick 1920 is measure 2. At 480 a measure has 1920 ticks, so tick 5760 is measure 3.
  core.tpq = 0;
  core.tick = 960 * 2;  // two 4/4 measures at 240
  ed->FollowPlayback();
  EXPECT_EQ(ed->playPos, ChartPos(2, 0));
  core.tpq = 480;
  core.tick = 1920 * 3;
  ed->FollowPlayback();
  EXPECT_EQ(ed->playPos, ChartPos(3, 0));
  ed->OnStartStop(0);
  EXPECT_FALSE(ed->following);
}

TEST_F(Editor, SelectingAnotherPartDropsAnEmptyPatternAndKeepsTheOthers) {
  chart().SetPatternAt(ChartPos(0, 0), test::notePattern(960));
  chart().SetPatternAt(ChartPos(2, 0), test::notePattern(960));
  RhythmPattern empty;
  empty.length = 960;
  chart().SetPatternAt(ChartPos(4, 0), empty);
  chart().SetPatternAt(ChartPos(6, 0), test::notePattern(960));
  // The current part is the empty one. Leaving it for another removes it from the chart and from
  // the selection, so no selected position points to a missing pattern.
  ed->selectedParts = {ChartPos(0, 0), ChartPos(2, 0), ChartPos(4, 0)};
  ed->currentPart = ChartPos(4, 0);
  ed->SelectPart(ChartPos(6, 0));
  EXPECT_FALSE(chart().IsPatternStart(ChartPos(4, 0)));
  EXPECT_EQ(ed->selectedParts, (std::vector<ChartPos>{ChartPos(0, 0), ChartPos(2, 0)}));
  // The new part becomes the current one and is shown, but is not added to the selected parts.
  EXPECT_EQ(ed->currentPart, ChartPos(6, 0));
  EXPECT_EQ(core.shown.back(), ChartPos(6, 0));
}

TEST_F(Editor, NextAndPreviousPart) {
  chart().SetPatternAt(ChartPos(0, 0), test::notePattern(960));
  chart().SetPatternAt(ChartPos(2, 0), test::notePattern(960));
  ed->selectedParts = {ChartPos(0, 0)};
  ed->SelectPrevPart();  // none before the first
  EXPECT_EQ(ed->selectedParts, (std::vector<ChartPos>{ChartPos(0, 0)}));
  ed->SelectNextPart();
  // Stepping replaces the selection instead of adding to it, and at either side without a
  // neighbour it stays as it is.
  EXPECT_EQ(ed->selectedParts, (std::vector<ChartPos>{ChartPos(2, 0)}));
  EXPECT_EQ(ed->currentPart, ChartPos(2, 0));
}

TEST_F(Editor, PositionStepRecordsNothingOnNoChordOrRootOnly) {
  Chord rootOnly = tableChord(0, 67);
  chart().SetChord(ChartPos(0, 0), Chord());
  chart().SetChord(ChartPos(1, 0), rootOnly);
  chart().SetChord(ChartPos(2, 0), tableChord(2));
  // No Chord has no position note to move, and the root-only chord does not take a step either.
  // Both calls end without a record, so the single record below belongs to the chord at (2,0).
  ed->StepPositionNote(2, ChartPos(0, 0));
  ed->StepPositionNote(2, ChartPos(1, 0));
  EXPECT_EQ(records(), 0u);
  ed->StepPositionNote(2, ChartPos(2, 0));
  EXPECT_EQ(records(), 1u);
  EXPECT_EQ(win.changes, 1);
}

TEST_F(Editor, PatternAtThePlayPositionUndoes) {
  const auto before = stream();
  RhythmPattern p = test::notePattern(1920);
  // Until playback has set a position, the pattern has no place to go and the call is ignored.
  ed->SetPatternAtCursor(p);  // no play position yet
  EXPECT_EQ(records(), 0u);
  ed->playPos = ChartPos(3, 0);
  ed->SetFrame(&frame);
  ed->SetPatternAtCursor(p);
  EXPECT_TRUE(chart().IsPatternStart(ChartPos(3, 0)));
  EXPECT_EQ(frame.posted.back(), FrameNotice::ChangePatterns);
  ed->History().Undo();
  EXPECT_EQ(stream(), before);
}

// The performers run on other threads and read the chart under its reader lock; the editor calls
// into them (locate, audition) only while it does not hold the writer lock.
struct PerformerCore : Core {
  explicit PerformerCore(CChordChart& c) : chart(c) {}
  // Counts a call that arrives under the chart's writer lock before recording it. A performer
  // thread waiting for its reader lock could otherwise block the editor that waits for the
  // performer.
  void LocateChartPos(ChartPos p) override {
    std::lock_guard lock(performerMutex);
    underWriter += chart.Lock().IsWriter();
    Core::LocateChartPos(p);
  }
  void SendAuditionCommand(int i, int s) override {
    std::lock_guard lock(performerMutex);
    underWriter += chart.Lock().IsWriter();
    Core::SendAuditionCommand(i, s);
  }
  CChordChart& chart;
  std::mutex performerMutex;
  int underWriter = 0;
};

// One thread reads the chart all the time while the test thread edits it. The edits include
// locating and auditioning, and each of those calls checks the lock on its way into the
// performers.
TEST_F(Editor, PerformerCallsNeverUnderTheWriterLockWhileAReaderRuns) {
  PerformerCore pc(chart());
  ed->SetCore(&pc);
  ed->SetFrame(&frame);
  fourChords();
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::thread reader([&] {
    while (!stop) {
      {
        // The inner block ends the lock before GetCursorTicks is called and gives the writer a gap
        // between rounds. The ticks run below 9600, ten 4/4 measures at 240, which covers the
        // eight measures being edited.
        ChartReadLock r(chart().Lock());
        (void)chart().GetChordAt(chart().TicksToPos240(static_cast<std::int32_t>(reads % 9600)));
      }
      (void)chart().GetCursorTicks();
      ++reads;
    }
  });
  // The edits start once the reader runs (a loaded machine may not schedule it before they end).
  while (reads.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 50; ++i) {
    // Walks over measures 0 to 7 and divisions 0 to 3, so the edits both replace chords and insert
    // new ones.
    const ChartPos p(i % 8, i % 4);
    ed->MoveCursorTo(p);
    ed->PutChordAt(tableChord(i % 7), p);
    ed->TransposeAt(p, 1);
    ed->StepPositionNote(2, p);
    ed->ShowChordStatus(p, true);
  }
  // Must be set before the join, since the reader loops until it sees it.
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  // The 50 cursor moves alone give 50 locates; more than that shows that the edits send the
  // performers to their place as well.
  EXPECT_GT(pc.located.size(), 50u);
  EXPECT_FALSE(pc.auditions.empty());
  EXPECT_EQ(pc.underWriter, 0);
}

TEST_F(Editor, ActionsCarryTheIdsAndFollowTheRules) {
  QObject owner;
  // The actions know nothing but their ids; triggering one runs the command on the editor through
  // this callback.
  const QList<QAction*> actions = CreateChartActions(&owner, [&](int id) { RunChartCommand(*ed, id); });
  auto find = [&](int id) {
    for (QAction* a : actions)
      if (ChartActionId(a) == id) return a;
    return static_cast<QAction*>(nullptr);
  };
  ASSERT_NE(find(chart_cmd::kNoChord), nullptr);
  EXPECT_EQ(find(chart_cmd::kSongLength)->statusTip(), "Set total number of measures in song");
  // Gives Transpose a chord at the cursor to work on, so that later its being disabled comes from
  // the lock.
  chart().SetChord(ChartPos(0, 0), tableChord(0));
  auto rule = [&](int id) { return ed->RuleFor(id); };
  UpdateChartActions(actions, rule);
  EXPECT_TRUE(find(chart_cmd::kTranspose)->isEnabled());
  EXPECT_FALSE(find(chart_cmd::kLockChart)->isChecked());
  find(chart_cmd::kLockChart)->trigger();
  // The actions keep the state they were last given, so the rules have to be applied again after
  // the lock changes. Transpose then turns off, while Sharps stays usable on a locked chart.
  UpdateChartActions(actions, rule);
  EXPECT_TRUE(ed->locked);
  EXPECT_TRUE(find(chart_cmd::kLockChart)->isChecked());
  EXPECT_FALSE(find(chart_cmd::kTranspose)->isEnabled());
  EXPECT_TRUE(find(chart_cmd::kSharps)->isEnabled());
}

}  // namespace
}  // namespace zk::accomp
