/*
 * Carries out the edits of the chord chart: structure, meters, chords, voicing and rhythm
 * patterns. A command typically leaves when the chart is locked, finds its position through
 * Target, asks a dialog if it needs values, changes the chart, and gives the history an action
 * holding the old and new state. It then has the window, and where needed the frame and the core,
 * catch up. The menu position, the chord selection and the current part are shared state that
 * decides what a command works on. Old state must be recorded before the chart changes, because
 * undo depends on it.
 */
#include "zk/accomp/chart_ui/chart_edit.h"

#include <algorithm>
#include <cstdlib>

#include "zk/accomp/chart_ui/chart_dialogs.h"
#include "zk/accomp/voicing/chord_types.h"

namespace zk::accomp {

using namespace chart_cmd;

namespace {
// Stands for no position: no open menu, no current part, or a dialog not tied to a measure.
constexpr ChartPos kNoPos{-1, -1};
}  // namespace

// A null window is replaced by a member that stands in for it and a null history by an owned one,
// so the code below uses window_ and history_ without checks. ownHistory_ must be declared before
// history_, whose initialiser reads it.
ChartEditor::ChartEditor(CChordChart& chart, ChartEditWindow* window, UndoHistory* history)
    : chart_(chart),
      window_(window ? window : &noWindow_),
      ownHistory_(history ? nullptr : std::make_unique<UndoHistory>(100)),
      history_(history ? history : ownHistory_.get()) {}

// A valid menu position wins over the cursor, so a context menu command acts where the menu was
// opened. Callers must still test the result, as both may be invalid.
ChartPos ChartEditor::Target() const {
  const CChordChart& c = Chart();
  if (c.IsValidPos(menuPos)) return menuPos;
  const ChartPos cur = c.GetCursor();
  return c.IsValidPos(cur) ? cur : kNoPos;
}

bool ChartEditor::runDialog(ChartDialog& d, ChartPos placeAt) { return window_->RunDialog(d, placeAt); }

void ChartEditor::refreshRule3(ChartPos from) {
  if (Chart().IsValidPos(menuPos)) return;  // the context menu refreshes
  // Spacing is recomputed before the scroll sizes are refreshed, and the repaint comes last so
  // that it shows the new layout.
  Chart().UpdateStaffSpacing(from);
  window_->RefreshScrollSizes();
  window_->Invalidate();
  window_->Update();
}

// ---------------------------------------------------------------- rules

CommandRule ChartEditor::RuleFor(int id) const {
  const CChordChart& c = Chart();
  const ChartPos cur = c.GetCursor();
  const bool start = c.IsChordStart(cur);
  // Off a chord start a default chord stands in; the start test comes first in the rules that use
  // it.
  const Chord chord = start ? c.GetChordAt(cur) : Chord();
  auto on = [](bool enabled) { return CommandRule{enabled, false}; };
  switch (id) {
    case kTranspose:
    case kEnharmonic:
    case kSmoothToPartEnd:
    case kSmoothToSongEnd: return on(start && !locked);
    case kSmoothSelection: return on(selectionActive && !locked);
    case kRespellRoot: return on(start && !locked && chord.root.accidental != 0);
    case kRespellBass: return on(start && !locked && chord.bass.accidental != 0);
    case kRespellPosition: return on(start && !locked && chord.IsUserChord() && chord.position.accidental != 0);
    case kInsertPartChange: return on(!c.HasPartMarkAt(cur) && !locked);
    case kDeletePartChange: return on(c.HasPartMarkAt(cur) && !locked);
    // The first measure is left out because the song needs a meter to begin with.
    case kDeleteMeterChange: return on(cur.measure > 0 && c.StartsNewMeter(cur.measure) && !locked);
    // With a selection neither name switch is checked, since the command then respells the
    // selected chords instead of choosing a preference.
    case kSharps: return {true, sharpNames && !selectionActive};
    case kFlats: return {true, !sharpNames && !selectionActive};
    case kShowPositionNote: return {true, showPositionNote};
    case kLockChart: return {true, locked};
    case kSongLength:
    case kSetDivision:
    case kLayout:
    case kInsertMeasures:
    case kDeleteMeasures:
    case kMeasuresInStaff:
    case kInsertMeterChange:
    case kNoChord:
    case kRefreshVoicing: return on(!locked);
    // Ids without a case get the default CommandRule. These include kSplitPattern,
    // kPatternProperties and kRenameUserChord, although RunChartCommand can run them.
    default: return {};
  }
}

// ---------------------------------------------------------------- structure commands

void ChartEditor::OnSongLength() {
  if (locked) return;
  CChordChart& c = Chart();
  SongLengthDlg d;
  d.length = static_cast<std::int16_t>(c.GetLength());
  if (!runDialog(d, kNoPos)) return;
  const int n = d.length, o = c.GetLength();
  if (n == o) return;
  auto a = std::make_unique<ChangeBarsAction>(&c);
  // Describes the measures gained or lost at the end of the song. Going from 32 to 24 measures
  // gives start 24, count 8, false; going back gives start 24, count 8, true. It must run before
  // SetLength, while the measures to be cut still exist.
  a->SaveState(std::min(n, o), std::abs(n - o), n > o, n, o);
  history_->AddUndo(std::move(a));
  c.SetLength(n);
  countChange();
  // Selected chords and patterns may lie in measures that are gone, so both selections are dropped
  // before the refresh.
  c.Selection().clear();
  selectionActive = false;
  ClearPatternSelection(true);
  refreshRule3(c.GetCursor());
}

// New measures go in at the target's measure, whatever the position within it.
void ChartEditor::OnInsertMeasures() {
  if (locked) return;
  CChordChart& c = Chart();
  const ChartPos t = Target();
  if (!t.IsValid()) return;
  const int m = t.measure;
  MeasureCountDlg d;
  d.insert = true;
  if (!runDialog(d, ChartPos(m, 0))) return;
  // An insertion the chart would refuse must not leave a record that deletes measures on undo.
  if (c.GetLength() + d.count > CChordChart::kMaxLength) return;
  auto a = std::make_unique<ChangeBarsAction>(&c);
  a->SaveState(m, d.count, true, -1, -1);
  history_->AddUndo(std::move(a));
  c.InsertMeasures(m, d.count);
  countChange();
  ClearPatternSelection(true);
  refreshRule3(ChartPos(m, 0));
}

void ChartEditor::OnDeleteMeasures() {
  if (locked) return;
  CChordChart& c = Chart();
  const ChartPos t = Target();
  if (!t.IsValid()) return;
  const int m = t.measure;
  MeasureCountDlg d;
  d.insert = false;
  if (!runDialog(d, ChartPos(m, 0))) return;
  // Keeps the song's last measure. In a song of 32, deleting 10 from measure 28 (counted from 0)
  // is cut to 3, and on measure 31 the result is 0 and nothing happens.
  const int n = std::min<int>(d.count, c.GetLength() - m - 1);
  if (n <= 0) return;
  auto a = std::make_unique<ChangeBarsAction>(&c);
  a->SaveState(m, n, false, -1, -1);
  history_->AddUndo(std::move(a));
  c.DeleteMeasures(m, n);
  countChange();
  ClearPatternSelection(true);
  refreshRule3(ChartPos(m, 0));
}

// Changes one staff, or that staff and those after it.
void ChartEditor::OnMeasuresInStaff() {
  if (locked) return;
  CChordChart& c = Chart();
  const ChartPos t = Target();
  if (!t.IsValid()) return;
  const int s = c.GetStaffOfMeasure(t.measure);
  if (s < 0 || s >= c.GetStaffCount()) return;
  StaffMeasuresDlg d;
  d.measures = c.Staffs()[static_cast<std::size_t>(s)].measureCount;
  d.applyToEnd = 1;
  if (!runDialog(d, kNoPos)) return;
  // Counts the staffs to record. Applying to the end can change the number of staffs, so k is
  // taken again afterwards: with 8 staffs and s at 2 it is 6 before, and if 5 staffs remain it is
  // 3 after.
  int k = d.applyToEnd ? c.GetStaffCount() - s : 1;
  auto a = std::make_unique<ChangeStaffsAction>(&c);
  a->SaveBefore(s, k);
  if (d.applyToEnd) {
    c.SetMeasuresPerStaff(s, d.measures);
    k = c.GetStaffCount() - s;
  } else {
    c.SetStaffMeasureCount(s, d.measures);
  }
  a->SaveAfter(s, k);
  history_->AddUndo(std::move(a));
  ClearPatternSelection(true);
  countChange();
  // The stored width is renewed before the refresh computes spacing.
  layoutWidth = window_->GetLayoutWidth();
  refreshRule3(t);
}

void ChartEditor::OnInsertMeterChange() {
  if (locked) return;
  CChordChart& c = Chart();
  const ChartPos t = Target();
  if (!t.IsValid()) return;
  const int m = t.measure;
  const Meter old = c.GetMeasureMeter(m);
  MeterDlg d;
  d.beats = static_cast<std::int16_t>(old.GetBeats());
  d.beatValue = static_cast<std::int16_t>(old.GetBeatValue());
  d.division = static_cast<std::int16_t>(old.GetDivision());
  if (!runDialog(d, ChartPos(m, 0))) return;
  const Meter meter(d.beats, d.beatValue, d.division);
  // An unchanged meter leaves no undo record.
  if (meter.IsEqual(old)) return;
  recordMeterChange(t, true, [&](CChordChart& chart) { chart.ChangeMeter(m, meter, -1); });
}

void ChartEditor::OnDeleteMeterChange() {
  if (locked) return;
  CChordChart& c = Chart();
  const ChartPos t = Target();
  if (!t.IsValid()) return;
  const int m = t.measure;
  if (!c.StartsNewMeter(m)) return;
  // Four beats of value 4 with 4 divisions are the starting values, used if GetMeterAt leaves them
  // alone.
  int beats = 4, value = 4, divisions = 4;
  c.GetMeterAt(m, beats, value, divisions);
  recordMeterChange(t, false, [&](CChordChart& chart) { chart.ChangeMeter(m, Meter(beats, value, divisions), -1); });
}

void ChartEditor::OnSetDivision() {
  if (locked) return;
  CChordChart& c = Chart();
  const ChartPos t = Target();
  if (!t.IsValid()) return;
  const int m = t.measure;
  Meter meter = c.GetMeasureMeter(m);
  MeasureDivisionDlg d;
  d.division = static_cast<std::int16_t>(meter.GetDivision());
  d.measures = 1;
  if (!runDialog(d, ChartPos(m, 0))) return;
  if (d.division == meter.GetDivision() || d.measures == 0) return;
  meter.SetDivision(d.division);
  // Just the division differs from the measure's present meter, and it is applied over the number
  // of measures the user entered.
  recordMeterChange(t, true, [&](CChordChart& chart) { chart.SetDivisions(m, meter, d.measures); });
}

// Wraps a meter edit in snapshots of the meters before and after, so the edit itself needs no undo
// code. The callback runs within this call, which is why the callers may capture their locals by
// reference. Relayout also drops the chord selection and renews the layout width; deleting a meter
// change skips both.
void ChartEditor::recordMeterChange(ChartPos t, bool relayout, const std::function<void(CChordChart&)>& change) {
  CChordChart& c = Chart();
  auto a = std::make_unique<ChangeMeterAction>(&c);
  a->SaveOldMeters();
  change(c);
  a->SaveNewMeters();
  history_->AddUndo(std::move(a));
  if (relayout) selectionActive = false;
  ClearPatternSelection(true);
  if (relayout) layoutWidth = window_->GetLayoutWidth();
  countChange();
  refreshRule3(t);
}

void ChartEditor::OnTogglePartChange() {
  if (locked) return;
  CChordChart& c = Chart();
  const ChartPos t = Target();
  if (!t.IsValid()) return;
  // Read before the edit, because it decides the direction and is also what the undo record needs.
  // Both the insert and the delete command come here.
  const bool had = c.HasPartMarkAt(t);
  auto a = std::make_unique<ChangePartAction>(&c);
  a->Set(t.measure, had);
  history_->AddUndo(std::move(a));
  if (had) c.RemovePartMark(t.measure);
  else c.AddPartMark(t.measure);
  if (!c.IsValidPos(menuPos)) {
    window_->Invalidate();
    window_->Update();
  }
}

void ChartEditor::OnLayout() {
  if (locked) return;
  CChordChart& c = Chart();
  LayoutDlg d;
  d.partNumbering = c.GetLayoutStyle();
  // The dialog's 0 means numbers at the first measure in a staff, 1 means at every measure.
  d.measureNumbering = firstMeasureNumbersOnly ? 0 : 1;
  if (!runDialog(d, kNoPos)) return;
  // A negative value means that no button was checked, so the present setting stays.
  if (d.partNumbering >= 0) c.SetLayoutStyle(d.partNumbering);
  if (d.measureNumbering >= 0) firstMeasureNumbersOnly = d.measureNumbering == 0;
  refreshRule3(c.GetCursor());
}

// Starts a copy of the covering pattern at the next bar boundary of that pattern, and reports the
// place through pos. The boundary is counted from the pattern's own start, not from the song's.
void ChartEditor::SplitPatternAt(ChartPos& pos) {
  CChordChart& c = Chart();
  auto it = c.FindPatternAt(pos);
  if (it == c.PatternsEnd()) return;
  RhythmPattern copy = it->pattern;
  const std::int64_t unit = copy.notes.GetBarLength240();
  // Guards the division below against a pattern without bar length.
  if (unit <= 0) return;
  const std::int32_t start = c.PosToTicks240(it->pos);
  std::int64_t offset = c.PosToTicks240(pos) - start;
  // Rounds up to a whole bar. With a unit of 960, an offset of 1000 becomes 1920, while 960 stays
  // 960.
  offset = (offset + unit - 1) / unit * unit;
  if (offset >= it->pattern.length) return;
  auto a = std::make_unique<ChangePatternAction>(&c, undoLink_);
  a->select = false;
  // The copy takes what is left of the pattern: a length of 3840 split at 1920 leaves 1920.
  copy.length = static_cast<std::int32_t>(it->pattern.length - offset);
  pos = c.TicksToPos240(static_cast<std::int32_t>(start + offset));
  a->SavePlaced({PatternEvent{copy, pos}});
  c.SetPatternAt(pos, copy);
  history_->AddUndo(std::move(a));
  window_->Invalidate();
  window_->Update();
}

void ChartEditor::ShowPatternProperties(ChartPos pos) {
  CChordChart& c = Chart();
  // Without a valid position the current part is used.
  if (!c.IsValidPos(pos)) pos = currentPart;
  auto it = c.FindPatternAt(pos);
  if (it == c.PatternsEnd()) return;
  const ChartPos start = it->pos;
  if (start != currentPart) {
    // The core is not told about the cleared part, because SelectPart reports the new one right
    // after. selectedParts is filled last since the clearing empties it.
    ClearPatternSelection(false);
    SelectPart(start);
    selectedParts.assign(1, start);
    window_->Invalidate();
  }
  if (core_) core_->FocusPatternProperties();
}

// ---------------------------------------------------------------- chord edits

void ChartEditor::PutChordAt(const Chord& chord, ChartPos pos) {
  CChordChart& c = Chart();
  if (locked || !c.IsValidPos(pos)) return;
  std::unique_ptr<ChordListUndoAction> a;
  if (c.IsChordStart(pos)) {
    // A no-chord that follows a no-chord adds nothing, so the event is removed and the earlier one
    // extends over it. Position (0, 0) has nothing before it, so it is tested first.
    const bool afterNoChord = pos != ChartPos(0, 0) && c.GetChordAt(c.StepBackward(pos, 1)).IsNoChord();
    if (chord.IsNoChord() && afterNoChord) {
      a = std::make_unique<DeleteChordsAction>(&c);
      a->AddChord(c.GetChordAt(pos), pos);
      c.ClearChordAt(pos);
    } else {
      a = std::make_unique<ReplaceChordsAction>(&c);
      a->AddSecondChord(c.GetChordAt(pos), pos);
      c.SetChord(pos, chord);
      // Read back from the chart, because SetChord may have voiced the chord differently from the
      // one passed in.
      a->AddChord(c.GetChordAt(pos), pos);
    }
  } else {
    a = std::make_unique<InsertChordsAction>(&c);
    c.SetChord(pos, chord);
    a->AddChord(c.GetChordAt(pos), pos);
  }
  history_->AddUndo(std::move(a));
  RefreshPositionLayout(true);
  countChange();
  PostToFrame(FrameNotice::ChangeChords);
}

void ChartEditor::OnNoChord() {
  if (locked) return;
  const ChartPos t = Target();
  // Also stops where a no-chord already covers the target, so no empty step enters the history.
  if (!t.IsValid() || Chart().GetChordAt(t).IsNoChord()) return;
  PutChordAt(Chord(), t);
}

void ChartEditor::OnTranspose() {
  if (locked) return;
  const ChartPos t = Target();
  if (!t.IsValid()) return;
  TransposeDlg d;
  d.steps = 1;
  if (!runDialog(d, t)) return;
  // A selection is transposed wherever the target lies; without one the target must be a chord
  // start.
  if (!selectionActive && !Chart().IsChordStart(t)) return;
  TransposeAt(t, d.steps);
  countChange();
  if (!Chart().IsValidPos(menuPos)) {
    window_->Invalidate();
    window_->Update();
  }
}

// Moves the selection, or the single chord at pos, by n steps; negative n goes down.
void ChartEditor::TransposeAt(ChartPos pos, int n) {
  CChordChart& c = Chart();
  if (locked || !c.IsValidPos(pos)) return;
  auto a = std::make_unique<ReplaceChordsAction>(&c);
  if (selectionActive) {
    auto& sel = c.Selection();
    a->AddChords(std::vector<ChordEvent>(sel.begin(), sel.end()));
    // The selection holds its own copies of the chords. Both the chart's chord and the copy are
    // changed, or later commands on the selection would record stale chords.
    for (auto& e : sel) {
      c.TransposeChordAt(e.pos, n);
      e.chord.Transpose(static_cast<std::int16_t>(n));
      a->AddChord(e.chord, e.pos);
    }
  } else {
    a->AddSecondChord(c.GetChordAt(pos), pos);
    c.TransposeChordAt(pos, n);
    ShowChordStatus(pos, true);
    a->AddChord(c.GetChordAt(pos), pos);
    if (IsAuditionEnabled(3) && core_) core_->SendAuditionCommand(-1, -1);
  }
  history_->AddUndo(std::move(a));
  countChange();
  window_->Invalidate();
  window_->Update();
}

void ChartEditor::OnEnharmonic() {
  CChordChart& c = Chart();
  if (locked) return;
  const ChartPos t = Target();
  // With a selection the target does not matter, so it is tested only without one.
  if (!selectionActive && (!t.IsValid() || !c.IsChordStart(t))) return;
  auto a = std::make_unique<ReplaceChordsAction>(&c);
  if (selectionActive) {
    auto& sel = c.Selection();
    a->AddChords(std::vector<ChordEvent>(sel.begin(), sel.end()));
    for (auto& e : sel) {
      c.RespellEnharmonicAt(e.pos);
      e.chord.RespellEnharmonic();
      a->AddChord(e.chord, e.pos);
    }
  } else {
    a->AddSecondChord(c.GetChordAt(t), t);
    c.RespellEnharmonicAt(t);
    a->AddChord(c.GetChordAt(t), t);
  }
  history_->AddUndo(std::move(a));
  countChange();
  window_->Invalidate();
}

// Respells one note of a chord: 0 root, 1 bass, other values the position note.
void ChartEditor::RespellNoteAt(int which) {
  CChordChart& c = Chart();
  if (locked) return;
  const ChartPos t = Target();
  if (!t.IsValid()) return;
  // The event that covers the target, recorded and changed at its start.
  const ChartPos start = c.GetChordStartPos(t);
  if (!c.IsValidPos(start)) return;
  auto a = std::make_unique<ReplaceChordsAction>(&c);
  Chord chord = c.GetChordAt(start);
  a->AddSecondChord(chord, start);
  // The reference points into the local copy, so the chart does not change until SetChord writes
  // it back.
  NoteName& note = which == 0 ? chord.root : which == 1 ? chord.bass : chord.position;
  note.FlipEnharmonic();
  c.SetChord(start, chord);  // re-voiced around its own position note
  a->AddChord(c.GetChordAt(start), start);
  history_->AddUndo(std::move(a));
  countChange();
  window_->Invalidate();
  window_->Update();
}

void ChartEditor::RespellSelection(int accidental) {
  CChordChart& c = Chart();
  if (locked) return;
  auto a = std::make_unique<ReplaceChordsAction>(&c);
  auto& sel = c.Selection();
  a->AddChords(std::vector<ChordEvent>(sel.begin(), sel.end()));
  for (auto& e : sel) {
    const int acc = e.chord.root.accidental;
    // Skips natural roots and those already spelled as asked. With accidental 1, a root at -1 is
    // respelled while roots at 0 and 1 stay; the unchanged chords are still put in the record.
    if (acc != 0 && acc != accidental) {
      c.RespellEnharmonicAt(e.pos);
      e.chord.RespellEnharmonic();
    }
    a->AddChord(e.chord, e.pos);
  }
  history_->AddUndo(std::move(a));
  countChange();
  window_->Invalidate();
}

// Re-voices the chords after the target one by one. The chord at the target is the anchor and
// stays as it is.
void ChartEditor::smoothFromTarget(bool toPartEnd) {
  CChordChart& c = Chart();
  if (locked) return;
  const ChartPos t = Target();
  if (!t.IsValid()) return;
  auto a = std::make_unique<InsertChordsAction>(&c);
  a->SetSelect(false);
  {
    // The lock covers the walk over the chord list and ends with the block, before the refresh,
    // which works on the chart again. If it is not obtained, nothing is changed or recorded.
    ChartWriteLock w(c.Lock());
    if (!w) return;
    ChartOwner* owner = c.GetOwner();
    auto prev = c.FindChordAt(t);
    const int part = c.GetPartNumberAt(t);
    if (prev != c.ChordsEnd()) {
      // prev steps along behind it, so a chord is voiced after its already adjusted predecessor
      // and the line stays smooth throughout.
      for (auto it = std::next(prev); it != c.ChordsEnd(); prev = it++) {
        if (toPartEnd && c.GetPartNumberAt(it->pos) != part) break;
        const Chord before = it->chord;
        if (owner) owner->VoiceChordAfter(it->chord, prev->chord);
        // Chords whose voicing came out the same are left out of the record.
        if (!it->chord.IsEqual(before)) {
          a->AddSecondChord(before, it->pos);
          a->AddChord(it->chord, it->pos);
        }
      }
    }
  }
  history_->AddUndo(std::move(a));
  RefreshAfterEdit();
}

void ChartEditor::OnSmoothSelection() {
  CChordChart& c = Chart();
  if (locked) return;
  auto a = std::make_unique<InsertChordsAction>(&c);
  {
    ChartWriteLock w(c.Lock());
    if (!w) return;
    ChartOwner* owner = c.GetOwner();
    auto& sel = c.Selection();
    if (!sel.empty()) {
      // Walks the selection in pairs, with the first selected chord as the anchor. Unselected
      // chords between two selected ones are passed over and keep their voicing.
      for (auto prev = sel.begin(), it = std::next(sel.begin()); it != sel.end(); prev = it++) {
        auto chordIt = c.FindChordAt(it->pos);
        auto prevIt = c.FindChordAt(prev->pos);
        // A selected position the chart no longer has a chord for is skipped.
        if (chordIt == c.ChordsEnd() || prevIt == c.ChordsEnd()) continue;
        a->AddSecondChord(chordIt->chord, it->pos);
        if (owner) {
          // The chart's chord and the selection's copy are voiced alike so that they do not drift
          // apart.
          owner->VoiceChordAfter(chordIt->chord, prevIt->chord);
          owner->VoiceChordAfter(it->chord, prev->chord);
        }
        a->AddChord(chordIt->chord, it->pos);
      }
    }
  }
  history_->AddUndo(std::move(a));
  RefreshAfterEdit();
}

void ChartEditor::OnRefreshVoicing() {
  if (locked) return;
  Chart().UpdateChordNames();
  RefreshAfterEdit();
}

// Opens the field with the present type text; the change itself happens in OnCloseEdit.
void ChartEditor::StartUserChordRename(ChartPos pos) {
  if (!Chart().IsValidPos(pos)) return;
  window_->OpenRenameEdit(pos, Chart().GetChordAt(pos).GetTypeText());
  renameOpen = true;
}

// Handles the end of the rename field. The target is looked up now and not remembered from the
// opening, and the name goes to the chord that covers it, at its start.
void ChartEditor::OnCloseEdit(int accepted, const std::string& text) {
  renameOpen = false;
  if (!accepted) return;
  CChordChart& c = Chart();
  const ChartPos t = Target();
  if (!t.IsValid()) return;
  const ChartPos start = c.GetChordStartPos(t);
  if (!c.IsValidPos(start)) return;
  auto a = std::make_unique<ReplaceChordsAction>(&c);
  Chord chord = c.GetChordAt(start);
  a->AddSecondChord(chord, start);
  chord.SetName(text);
  c.SetChord(start, chord);
  a->AddChord(c.GetChordAt(start), start);
  history_->AddUndo(std::move(a));
  window_->Invalidate();
}

void ChartEditor::OnMidiChord(const Chord& chord) {
  if (locked) return;
  // The cursor is read once, so the chord and the status refer to the same place.
  const ChartPos cur = GetCursorPos();
  PutChordAt(chord, cur);
  ShowChordStatus(cur, false);
}

// Builds a chord from played notes, or with bassOnly changes just the bass, then voices it after
// prev and stores it at the cursor.
void ChartEditor::OnSetUserChord(int bassOnly, const ChordNotesBlock& record) {
  if (locked) return;
  CChordChart& c = Chart();
  const ChartPos cur = GetCursorPos();
  if (!c.IsValidPos(cur)) return;
  Chord chord, prev;
  const Chord covering = c.GetChordAt(cur);
  const bool start = c.IsChordStart(cur);
  if (!bassOnly) {
    // Limits the count to the array before the loop below indexes with it.
    const int count = std::clamp<int>(record.count, 0, ChordNotesBlock::kMaxNotes);
    if (count > 0) {
      chord = covering;
      // A user chord that starts here keeps its name and just gets new notes. Otherwise the chord
      // becomes a user chord, named after the menu chord that starts here or, failing that, with
      // the next free number: user3 when the highest so far is 2.
      if (!(chord.IsUserChord() && start)) {
        std::string name;
        if (start && !covering.IsNoChord()) {
          name = PlainChordSuffix(covering.GetTypeText());
        } else {
          name = "user" + std::to_string(c.GetMaxUserChordNumber() + 1);
        }
        chord.SetUserChord();
        chord.SetName(name);
      }
      chord.notes.count = 0;
      for (int i = 0; i < count; ++i) chord.notes.Add(record.notes[static_cast<std::size_t>(i)]);
      chord.root = record.root;
      chord.bass = record.bass;
      // The highest note serves as the position note, so it is set after the notes are in.
      chord.position.SetMidiNote(chord.notes.Highest());
      const int acc = covering.root.accidental;
      // Flips the spelling when the covering chord has a flat root, or a natural one while flat
      // names are preferred.
      if (acc < 0 || (acc == 0 && !sharpNames)) {
        chord.root.FlipEnharmonic();
        chord.bass.FlipEnharmonic();
        chord.position.FlipEnharmonic();
      }
    }
    // A user chord is voiced relative to itself. An empty record leaves chord at its default, and
    // prev is then the chord before the cursor, if there is one.
    if (chord.IsUserChord()) {
      prev = chord;
    } else {
      const ChartPos p = c.GetPrevChordPos(cur);
      if (p != cur) prev = c.GetChordAt(p);
    }
  } else {
    chord = covering;
    // The no-chord test comes before the table lookup, so a row is read just for a menu chord.
    const bool basic = !chord.IsUserChord() && !chord.IsNoChord() && ChordTypeTable::Row(chord.type).basic != 0;
    if (chord.IsUserChord() || basic) {
      chord.bass = record.bass;
    } else {
      // Types not marked basic take no separate bass, so it is cleared.
      chord.bass.letter = kNoLetter;
    }
    prev = chord;
  }
  if (ChartOwner* owner = c.GetOwner()) owner->VoiceChordAfter(chord, prev);
  PutChordAt(chord, cur);
  ShowChordStatus(cur, true);
}

// ---------------------------------------------------------------- cursor

void ChartEditor::SetCursorUnlessPlaying(ChartPos pos) {
  if (core_ && core_->IsPlaying()) return;
  Chart().SetCursor(pos, false);
}

void ChartEditor::MoveCursorTo(ChartPos pos) {
  if (!Chart().IsValidPos(pos)) return;
  const ChartPos old = GetCursorPos();
  SetCursorUnlessPlaying(pos);
  // Sends the position reached and not the one asked for, which may differ during playback.
  if (core_) core_->LocateChartPos(GetCursorPos());
  // The old position goes along so that OnSetChordCursor can repaint the place the cursor left.
  window_->PostSetChordCursor(old);
}

void ChartEditor::OnSetChordCursor(ChartPos old) {
  CChordChart& c = Chart();
  const ChartPos cur = GetCursorPos();
  ShowChordStatus(cur, false);
  if (selectionActive) {
    // Moving off the selected chords ends the selection; moving among them keeps it.
    if (!c.IsChordSelected(cur)) {
      c.Selection().clear();
      selectionActive = false;
    }
    window_->Invalidate();
    window_->ScrollToShow(cur);
  } else {
    window_->RepaintCursor(old);
    // While playback is being followed, the play position steers the scrolling, and the cursor
    // must not pull the view away.
    if (!(core_ && core_->GetParam(kParamFollow) != 0 && core_->IsPlaying())) window_->ScrollToShow(cur);
  }
  if (c.IsChordStart(cur)) {
    const int acc = c.GetChordAt(cur).root.accidental;
    // The name preference follows the chord under the cursor: 1 turns sharps on, another nonzero
    // value turns them off, and a natural root leaves it.
    if (acc != 0) sharpNames = acc == 1;
  }
}

// Gives empty text off a chord start. With the index shown, type 12, root text C, accidental 1 and
// suffix m7, the text begins "[12] C# m7. " and ends with the key prompt.
std::string ChartEditor::ChordStatusText(ChartPos pos) const {
  const CChordChart& c = Chart();
  if (!c.IsValidPos(pos) || !c.IsChordStart(pos)) return {};
  const Chord chord = c.GetChordAt(pos);
  if (chord.IsNoChord()) return "NC.";
  std::string s;
  if (showChordIndex) s += "[" + std::to_string(chord.type) + "] ";
  s += chord.GetRootText();
  s += chord.root.accidental > 0 ? "# " : chord.root.accidental < 0 ? "b " : " ";
  s += chord.IsUserChord() ? chord.GetTypeText() : PlainChordSuffix(chord.GetTypeText());
  s += ". ";
  s += chord.IsUserChord() ? kAuditionKeysPrompt : kPositionKeysPrompt;
  return s;
}

void ChartEditor::ShowChordStatus(ChartPos pos, bool locate) {
  CChordChart& c = Chart();
  if (!c.IsValidPos(pos)) return;
  if (locate && core_) core_->LocateChartPos(pos);
  if (frame_) {
    const Chord chord = c.GetChordAt(pos);
    ChordNotesBlock b;
    b.count = static_cast<std::int16_t>(std::clamp<int>(chord.notes.count, 0, ChordNotesBlock::kMaxNotes));
    for (int i = 0; i < b.count; ++i)
      b.notes[static_cast<std::size_t>(i)] = chord.notes.keys[static_cast<std::size_t>(i)];
    b.root = chord.root;
    b.bass = chord.bass;
    // The block is posted by address, so it is kept in a member; a local would be gone by the time
    // the frame handles the message. A later call overwrites it.
    chordNotesBlock = b;
    frame_->PostSetChordNotes(locked, &chordNotesBlock);
  }
  window_->ShowStatusPrompt(ChordStatusText(pos));
}

// Does nothing while position notes are hidden. recompute is for edits that may alter the space a
// staff needs; otherwise a repaint is enough.
void ChartEditor::RefreshPositionLayout(bool recompute) {
  if (!showPositionNote) return;
  CChordChart& c = Chart();
  if (recompute) {
    const ChartPos cur = c.GetCursor();
    c.UpdateStaffSpacing(cur);
    // A measure without a staff gives a negative index, which is raised to 0.
    c.ClearStaffSelectionFrom(std::max(0, c.GetStaffOfMeasure(cur.measure)));
    window_->RefreshScrollSizes();
  }
  window_->Invalidate();
  window_->Update();
}

// ---------------------------------------------------------------- switches

void ChartEditor::setAccidental(int accidental) {
  if (selectionActive) {
    RespellSelection(accidental);
    return;
  }
  sharpNames = accidental > 0;
  CChordChart& c = Chart();
  const ChartPos cur = c.GetCursor();
  if (!c.IsChordStart(cur) || c.GetChordAt(cur).root.accidental != -accidental) return;
  // The menu position is borrowed so that OnEnharmonic targets the cursor. It must be reset below,
  // or later commands would keep acting on this place and skip their refresh.
  menuPos = cur;
  OnEnharmonic();
  MoveCursorTo(menuPos);
  c.UpdateStaffSpacing(menuPos);
  window_->RefreshScrollSizes();
  menuPos = kNoPos;
  window_->Invalidate();
}

void ChartEditor::OnTogglePositionNote() {
  showPositionNote = !showPositionNote;
  Chart().SetShowPositionMarkers(showPositionNote);
  RefreshAfterEdit();
}

void ChartEditor::OnToggleLock() {
  locked = !locked;
  // Tells the frame the lock state alone; null stands for no new notes.
  if (frame_) frame_->PostSetChordNotes(locked, nullptr);
}

// Full refresh for edits that can touch chords anywhere: it recomputes spacing for the whole
// chart, where refreshRule3 starts at one position.
void ChartEditor::RefreshAfterEdit() {
  CChordChart& c = Chart();
  const ChartPos cur = c.GetCursor();
  ShowChordStatus(cur, true);
  c.UpdateAllStaffSpacing();
  window_->RefreshScrollSizes();
  window_->Invalidate();
  window_->Update();
  // In rhythm mode the view goes to the current part, if it is valid, instead of the cursor.
  window_->ScrollToShow(rhythmMode && c.IsValidPos(currentPart) ? currentPart : cur);
  if (c.IsChordStart(cur)) {
    const int acc = c.GetChordAt(cur).root.accidental;
    if (acc != 0) sharpNames = acc == 1;
  }
  countChange();
}

// ---------------------------------------------------------------- core messages

void ChartEditor::OnChartEnable(bool enabled) {
  chartEnabled = enabled;
  window_->Invalidate();
}

void ChartEditor::OnStartStop(std::int64_t playing) {
  if (playing != 0) {
    following = true;
    return;
  }
  following = false;
  // The cursor follows the stopped position: the view syncs the core's cursor.
}

void ChartEditor::FollowPlayback() {
  if (!core_) return;
  std::int32_t tpq = core_->TicksPerQuarter();
  if (tpq <= 0) tpq = 240;  // a host that gives none counts as 240
  // Converts the core's tick with the core's own resolution, so tick and tpq must come from the
  // same source.
  SetPlayPosition(Chart().TicksToPos(core_->PlaybackTick(), tpq, nullptr));
}

void ChartEditor::SetPlayPosition(ChartPos pos) {
  // Polling with an unchanged position costs no repaint. Otherwise both places are passed on, so
  // the old mark is removed as the new one is drawn.
  if (pos == playPos) return;
  const ChartPos old = playPos;
  playPos = pos;
  window_->RepaintPlayMarks(old, pos);
  if (pos.IsValid() && core_ && core_->GetParam(kParamFollow) != 0) window_->ScrollToShow(pos);
}

// ---------------------------------------------------------------- parts

void ChartEditor::SelectPart(ChartPos pos) {
  // Must run before currentPart changes, because it looks at the part being left.
  DropEmptyCurrentPattern();
  rhythmMode = true;
  currentPart = pos;
  if (core_) core_->ShowPatternAt(currentPart);
}

void ChartEditor::SelectNoPart() {
  rhythmMode = true;
  currentPart = kNoPos;
  if (core_) core_->ShowPatternAt(currentPart);
}

// Leaves rhythm mode with no part selected. With notify false the core is not told, for callers
// that report a new part themselves.
void ChartEditor::ClearPatternSelection(bool notify) {
  DropEmptyCurrentPattern();
  currentPart = kNoPos;
  if (notify && core_) core_->ShowPatternAt(currentPart);
  selectedParts.clear();
  rhythmMode = false;
}

// Removes the current pattern if it has no notes, so leaving an empty part does not keep it in the
// chart. No undo record is made here.
void ChartEditor::DropEmptyCurrentPattern() {
  CChordChart& c = Chart();
  if (!c.IsValidPos(currentPart)) return;
  auto it = c.FindPatternAt(currentPart);
  if (it == c.PatternsEnd() || !it->pattern.notes.IsEmpty()) return;
  const ChartPos emptyStart = it->pos;
  // Collected before the removal, and without the pattern about to go, under either its own start
  // or the current position.
  std::vector<ChartPos> keep;
  for (ChartPos p : selectedParts)
    if (p != currentPart && p != emptyStart) keep.push_back(p);
  c.RemovePatternAt(currentPart);
  selectedParts.clear();
  // Found again by position: the removal rebuilt the pattern list.
  for (ChartPos p : keep) {
    auto found = c.FindPatternAt(p);
    if (found != c.PatternsEnd()) selectedParts.push_back(found->pos);
  }
}

void ChartEditor::stepPart(bool next) {
  if (selectedParts.size() != 1) return;
  CChordChart& c = Chart();
  auto it = c.FindPatternAt(selectedParts.front());
  if (it == c.PatternsEnd()) return;
  ChartPos to;
  if (next) {
    auto n = std::next(it);
    if (n == c.PatternsEnd()) return;
    // Copied as a position, because SelectPart may drop a pattern and so invalidate the iterators.
    to = n->pos;
  } else {
    if (it == c.PatternsBegin()) return;
    to = std::prev(it)->pos;
  }
  // Set before SelectPart so that the cleanup there sees the new part as one to keep.
  selectedParts.front() = to;
  SelectPart(to);
  // The step may have dropped an empty pattern: keep the selection on the new part.
  if (selectedParts.empty()) selectedParts.push_back(to);
  window_->Invalidate();
  window_->ScrollToShow(to);
}

// The pointer leads into the chart's pattern list, so it must not be held across edits that
// rebuild the list.
RhythmPattern* ChartEditor::GetCurrentPartPattern() {
  CChordChart& c = Chart();
  auto it = c.FindPatternAt(currentPart);
  return it == c.PatternsEnd() ? nullptr : &it->pattern;
}

// Writes at the play position, not at the chord cursor.
void ChartEditor::SetPatternAtCursor(RhythmPattern pattern) {
  CChordChart& c = Chart();
  if (locked || !c.IsValidPos(playPos)) return;
  // The length is settled before the pattern is recorded, so undo record and chart hold the same
  // one.
  pattern.UpdateLength();
  auto a = std::make_unique<ChangePatternAction>(&c, undoLink_);
  a->select = false;
  a->SavePlaced({PatternEvent{pattern, playPos}});
  c.SetPatternAt(playPos, pattern);
  history_->AddUndo(std::move(a));
  window_->Invalidate();
  window_->Update();
  window_->ScrollToShow(playPos);
  PostToFrame(FrameNotice::ChangePatterns);
}

void ChartEditor::ReplaceCurrentPartPattern(RhythmPattern pattern) {
  CChordChart& c = Chart();
  if (locked) return;
  auto it = c.FindPatternAt(currentPart);
  if (it == c.PatternsEnd()) return;
  // The new pattern takes the length of the one it replaces, so the part covers the same stretch
  // of the song.
  pattern.length = it->pattern.length;
  const ChartPos start = it->pos;
  auto a = std::make_unique<ChangePatternAction>(&c, undoLink_);
  a->select = false;
  a->SavePlaced({PatternEvent{pattern, start}});
  {
    ChartWriteLock w(c.Lock());
    if (!w) return;
    it->pattern = pattern;
  }
  history_->AddUndo(std::move(a));
  window_->Invalidate();
  window_->Update();
  window_->ScrollToShow(start);
  PostToFrame(FrameNotice::ChangePatterns);
}

// Successive changes to the same part are merged into one undo step: going from 0 to 5 and then to
// 9 leaves a single record from 0 to 9.
void ChartEditor::SetCurrentPartVelocityOffset(std::int16_t offset) {
  CChordChart& c = Chart();
  if (locked) return;
  auto it = c.FindPatternAt(currentPart);
  if (it == c.PatternsEnd() || it->pattern.velocityOffset == offset) return;
  auto* last = dynamic_cast<ChangePatternLengthAction*>(const_cast<ChartUndoAction*>(history_->UndoHead()));
  // Merges only if the newest record is a pure velocity change at the same position; any other
  // edit in between starts a new record.
  const bool joins = last && last->velocityOnly && last->position == it->pos;
  std::unique_ptr<ChangePatternLengthAction> a;
  if (!joins) {
    a = std::make_unique<ChangePatternLengthAction>(&c, undoLink_);
    a->velocityOnly = true;
    a->SaveBefore(*it);
  }
  {
    ChartWriteLock w(c.Lock());
    if (!w) return;
    it->pattern.velocityOffset = offset;
  }
  if (joins) {
    last->SaveAfter(*it);
    // A merged change adds no record, so the redo steps, which no longer fit the chart, are
    // discarded by hand.
    history_->ClearRedo();
  } else {
    a->SaveAfter(*it);
    history_->AddUndo(std::move(a));
  }
  countChange();
}

// Moves the position note one step, down for direction 1 and up for other values. A no-chord and a
// single note have nothing to move.
void ChartEditor::StepPositionNote(int direction, ChartPos pos) {
  CChordChart& c = Chart();
  if (!c.IsValidPos(pos)) return;
  Chord chord = c.GetChordAt(pos);
  if (chord.IsNoChord() || chord.type == ChordTypeTable::kSingleNote) return;
  const int s0 = chord.PositionStaffStep();
  auto a = std::make_unique<InsertChordsAction>(&c);
  a->AddSecondChord(chord, pos);
  if (direction == 1) c.LowerPositionAt(pos);
  else c.RaisePositionAt(pos);
  chord = c.GetChordAt(pos);
  const int s1 = chord.PositionStaffStep();
  a->AddChord(chord, pos);
  history_->AddUndo(std::move(a));
  ShowChordStatus(pos, false);
  // Spacing is recomputed only if the note lies outside steps 0 to 7 before or after. From 3 to 4
  // a repaint is enough; from 7 to 8, or back, the staff may need different room.
  RefreshPositionLayout(s0 < 0 || s0 > 7 || s1 < 0 || s1 > 7);
  countChange();
  // While the note menu is tracking, the frame is not notified of the individual steps.
  if (!noteMenuTracking) PostToFrame(FrameNotice::ChangeChords);
  if (IsAuditionEnabled(3) && core_) core_->SendAuditionCommand(-1, -1);
}

}  // namespace zk::accomp
