// The undo history and the chart's undo records.
#include "zk/accomp/chart/chart_undo.h"

#include <algorithm>
#include <iterator>

namespace zk::accomp {

// Opens the chart's private lists and length to the undo records, which replace whole lists
// instead of editing event by event. Callers change them under the write lock, run normalizeLocked
// before releasing it, and call afterNormalize once their own lock scope has closed.
struct ChartUndoAccess {
  static ChordList& chords(CChordChart& c) { return c.chords_; }
  static PatternList& patterns(CChordChart& c) { return c.patterns_; }
  static MeterList& meters(CChordChart& c) { return c.meters_; }
  static PartList& parts(CChordChart& c) { return c.parts_; }
  static std::vector<ChartStaff>& staffs(CChordChart& c) { return c.staffs_; }
  static std::int16_t& length(CChordChart& c) { return c.songLength_; }
  static void normalizeLocked(CChordChart& c) { c.normalizeLocked(); }
  static void afterNormalize(CChordChart& c) { c.afterNormalize(); }
  static void placeTicks(CChordChart& c, const std::vector<std::int64_t>& ticks,
                         std::vector<std::pair<std::size_t, ChartPos>>& out) {
    c.placeTicks(ticks, ChartPos(0, 0), out);
  }
};

using A = ChartUndoAccess;

// ---- history

void UndoHistory::dropOldest() {
  // New records enter at the front, so the back holds the oldest. A negative capacity counts as 0.
  if (!undoList_.empty() && undoList_.size() > static_cast<std::size_t>(std::max(0, capacity_))) undoList_.pop_back();
}

void UndoHistory::AddUndo(std::unique_ptr<ChartUndoAction> record) {
  PushUndo(std::move(record));
  // Records waiting for redo describe a chart without the new edit, so a fresh edit discards them.
  // PushUndo alone leaves them in place.
  ClearRedo();
}

void UndoHistory::PushUndo(std::unique_ptr<ChartUndoAction> record) {
  if (!record) return;
  dropOldest();
  undoList_.push_front(std::move(record));
}

void UndoHistory::Clear() {
  undoList_.clear();
  redoList_.clear();
}

void UndoHistory::Undo() {
  if (undoList_.empty()) return;
  // Moved first, so a throwing record sits in one list only.
  redoList_.splice(redoList_.begin(), undoList_, undoList_.begin());
  redoList_.front()->Undo();
}

void UndoHistory::Redo() {
  if (redoList_.empty()) return;
  // Redo makes the undo list grow just as a new record does, so the same trimming applies before
  // the move.
  dropOldest();
  undoList_.splice(undoList_.begin(), redoList_, redoList_.begin());
  undoList_.front()->Redo();
}

// ---- re-metering

void RemeterChart(CChordChart& chart, const std::vector<MeterChange>& meters, bool chords, bool patterns, int length) {
  {
    // The inner block releases this lock before afterNormalize runs. Without the lock the chart
    // stays as it was.
    ChartWriteLock w(chart.Lock());
    if (!w) return;
    // The chords stay in their list nodes (a chord carries its voicing: no copies, no large
    // allocations under the lock); only their positions are worked out again.
    std::vector<std::int64_t> ticks;
    ChordList held;
    TickPatternList tickPatterns;
    if (chords) {
      // Absolute ticks; the list is in position order.
      auto& list = A::chords(chart);
      ticks.reserve(list.size());
      // Ticks must be taken while the old meters still stand, because they decide what a position
      // means. If measures shrink from 960 to 720 ticks, a chord opening measure 3 at tick 2880
      // then opens measure 4.
      for (const auto& e : list) ticks.push_back(chart.PosToTicks240(e.pos));
      held.splice(held.end(), list);
    }
    if (patterns) {
      auto& list = A::patterns(chart);
      const std::vector<PatternEvent> events(list.begin(), list.end());
      chart.MakeTickPatternList(tickPatterns, events);
      if (!list.empty()) {
        const std::int32_t first = chart.PosToTicks240(list.front().pos);
        // The tick list counts from its first pattern, so that pattern's absolute tick is added
        // back to every entry.
        for (auto& t : tickPatterns) t.tick += first;
      }
    }
    A::meters(chart).assign(meters.begin(), meters.end());
    // A length of 0 or less keeps the present song length.
    if (length > 0) A::length(chart) = static_cast<std::int16_t>(std::min<int>(length, CChordChart::kMaxLength));
    // With the patterns cleared and the chords held aside, the rebuild below does not meet
    // positions that belong to the old meters.
    if (patterns) A::patterns(chart).clear();
    A::normalizeLocked(chart);  // the measure index of the restored meters
    if (chords) {
      std::vector<std::pair<std::size_t, ChartPos>> placed;
      placed.reserve(ticks.size());
      A::placeTicks(chart, ticks, placed);
      // Each placed entry names its chord by index into ticks, which matches the order of held.
      // This vector gives direct access by that index, and its iterators stay valid while nodes
      // are spliced away.
      std::vector<ChordList::iterator> nodes;
      nodes.reserve(held.size());
      for (auto it = held.begin(); it != held.end(); ++it) nodes.push_back(it);
      auto& list = A::chords(chart);
      list.clear();  // what the index rebuild put into the empty list
      for (const auto& [i, pos] : placed) {
        nodes[i]->pos = pos;
        // A chord for which placeTicks returned no position stays in held and is destroyed with
        // it.
        list.splice(list.end(), held, nodes[i]);
      }
    }
    if (patterns) {
      std::vector<PatternEvent> placed;
      // Placing needs the new measure index, so it comes after the first normalizing; the second
      // one below then covers the refilled lists.
      chart.PlacePatterns(placed, tickPatterns);
      A::patterns(chart).assign(std::make_move_iterator(placed.begin()), std::make_move_iterator(placed.end()));
    }
    A::normalizeLocked(chart);
  }
  A::afterNormalize(chart);
}

// ---- meter

void ChangeMeterAction::SaveOldMeters() {
  // Call this before the meter change and SaveNewMeters after it; each takes its meters, length
  // and patterns under one read lock so that they belong together.
  ChartReadLock r(chart->Lock());
  oldMeters.assign(chart->Meters().begin(), chart->Meters().end());
  oldLength = static_cast<std::int16_t>(chart->GetLength());
  oldPatterns = chart->Patterns();
}
void ChangeMeterAction::SaveNewMeters() {
  ChartReadLock r(chart->Lock());
  newMeters.assign(chart->Meters().begin(), chart->Meters().end());
  newLength = static_cast<std::int16_t>(chart->GetLength());
  newPatterns = chart->Patterns();
}
void ChangeMeterAction::apply(const std::vector<MeterChange>& meters, int length, const PatternList& patterns) {
  {
    ChartWriteLock w(chart->Lock());
    if (!w) return;
    // Only the chords are moved by tick here. The patterns come back from the saved list instead,
    // which also restores any that the change cut or dropped. RemeterChart takes the write lock
    // again, so the lock must allow nesting on one thread.
    RemeterChart(*chart, meters, true, false, length);
    A::patterns(*chart) = patterns;
    A::normalizeLocked(*chart);
  }
  A::afterNormalize(*chart);
}
void ChangeMeterAction::Undo() { apply(oldMeters, oldLength, oldPatterns); }
void ChangeMeterAction::Redo() { apply(newMeters, newLength, newPatterns); }

// ---- part mark

void ChangePartAction::Undo() {
  // hadMark tells which way the edit went: if a mark stood here, the edit removed it and undo adds
  // it again, with its style when one was kept. Otherwise the edit added the mark and undo removes
  // it.
  if (hadMark && keptStyle) chart->AddPartMark(measure, style);
  else if (hadMark) chart->AddPartMark(measure);
  else chart->RemovePartMark(measure);
}
void ChangePartAction::Redo() {
  if (hadMark) chart->RemovePartMark(measure);
  else chart->AddPartMark(measure);
}

// ---- patterns

void ChangePatternAction::SavePlaced(const std::vector<PatternEvent>& placed) {
  // In delete mode placedPatterns holds the patterns being deleted, so there is nothing replaced
  // to save. Otherwise the patterns with notes found at the target positions are kept for undo,
  // which requires calling this before the chart changes.
  if (!deleteMode) {
    for (const auto& e : placed) {
      auto it = chart->FindPatternAt(e.pos);
      if (it != chart->PatternsEnd() && !it->pattern.notes.IsEmpty()) replacedPatterns.push_back(*it);
    }
  }
  placedPatterns = placed;
}

void ChangePatternAction::SaveRemoved(const std::vector<ChartPos>& starts) {
  for (ChartPos p : starts) {
    auto it = chart->FindPatternAt(p);
    // The lookup can return a pattern with a different start, so the position is compared and only
    // a pattern starting exactly at p is recorded.
    if (it != chart->PatternsEnd() && it->pos == p) removedPatterns.push_back(*it);
  }
}

void ChangePatternAction::selectAt(ChartPos pos) {
  if (!select || !view) return;
  auto it = chart->FindPatternAt(pos);
  if (it != chart->PatternsEnd()) view->SelectedParts().push_back(it->pos);
}

void ChangePatternAction::Undo() {
  if (select && view) view->SelectedParts().clear();
  if (deleteMode) {
    for (const auto& e : placedPatterns) {
      chart->SetPatternAt(e.pos, e.pattern);
      selectAt(e.pos);
    }
    return;
  }
  for (const auto& e : placedPatterns) chart->RemovePatternAt(e.pos);
  // The order matters: the pasted patterns go first, then the old meters return, and only then are
  // the replaced and removed patterns set, so their saved positions are read in the old meters.
  // The song length is restored last.
  if (!meterSplits.before.empty()) RemeterChart(*chart, meterSplits.before, false, true);
  for (const auto& e : replacedPatterns) chart->SetPatternAt(e.pos, e.pattern);
  for (const auto& e : removedPatterns) {
    chart->SetPatternAt(e.pos, e.pattern);
    selectAt(e.pos);
  }
  restoreSongLength(false);
}

void ChangePatternAction::Redo() {
  if (select && view) view->SelectedParts().clear();
  if (deleteMode) {
    for (const auto& e : placedPatterns) chart->RemovePatternAt(e.pos);
  } else {
    for (const auto& e : removedPatterns) chart->RemovePatternAt(e.pos);
    // Redo runs the other way round: the song gets its longer length and its split meters before
    // the placed patterns are set, so that their positions exist.
    restoreSongLength(true);
    if (!meterSplits.after.empty()) RemeterChart(*chart, meterSplits.after, false, true);
    for (const auto& e : placedPatterns) {
      chart->SetPatternAt(e.pos, e.pattern);
      selectAt(e.pos);
    }
  }
  if (view && view->SelectedParts().empty()) view->SelectNoPart();
}

void ChangePatternLengthAction::SaveBefore(const PatternEvent& e) {
  position = e.pos;
  lengthBefore = e.pattern.length;
  velocityOffsetBefore = e.pattern.velocityOffset;
}
void ChangePatternLengthAction::SaveAfter(const PatternEvent& e) {
  lengthAfter = e.pattern.length;
  velocityOffsetAfter = e.pattern.velocityOffset;
}

void ChangePatternLengthAction::apply(std::int32_t length, std::int16_t offset) {
  auto it = chart->FindPatternAt(position);
  if (it == chart->PatternsEnd()) return;  // gone: nothing to do
  // The start is copied now because Normalize may rework the pattern list and leave the iterator
  // dangling.
  const ChartPos start = it->pos;
  {
    // The lock covers just the two field writes and is released before Normalize is called.
    ChartWriteLock w(chart->Lock());
    if (!w) return;
    it->pattern.length = length;
    it->pattern.velocityOffset = offset;
  }
  chart->Normalize();
  if (view) {
    view->SelectedParts().clear();
    view->SelectedParts().push_back(start);
  }
}
void ChangePatternLengthAction::Undo() { apply(lengthBefore, velocityOffsetBefore); }
void ChangePatternLengthAction::Redo() { apply(lengthAfter, velocityOffsetAfter); }

void ChartUndoAction::restoreSongLength(bool after) {
  const int n = after ? songLengthAfter : songLengthBefore;
  // An unset length is negative and is skipped, so records whose edit did not change the song
  // length leave it alone.
  if (n > 0 && chart->GetLength() != n) chart->SetLength(n);
}

// ---- clear

void ClearChartAction::SaveState() {
  // Everything Undo puts back is copied under one read lock, so the lists and the length describe
  // the same moment. It must run before the chart is cleared.
  ChartReadLock r(chart->Lock());
  chords = chart->Chords();
  partMarks = chart->Parts();
  meters = chart->Meters();
  patterns = chart->Patterns();
  staffs = chart->Staffs();
  songLength = static_cast<std::int16_t>(chart->GetLength());
}

void ClearChartAction::Undo() {
  {
    ChartWriteLock w(chart->Lock());
    if (!w) return;
    // The saved lists are assigned rather than moved, so the record can be undone again after a
    // redo.
    A::chords(*chart) = chords;
    A::parts(*chart) = partMarks;
    A::staffs(*chart) = staffs;
    A::meters(*chart) = meters;
    A::patterns(*chart) = patterns;
    A::length(*chart) = songLength;
    A::normalizeLocked(*chart);
  }
  A::afterNormalize(*chart);
}
void ClearChartAction::Redo() { chart->Clear(); }

// ---- staffs

namespace {
// The requested counts: the last staff shows fewer measures than it asks for at the song end.
std::vector<std::int16_t> measureCounts(const CChordChart& chart, int first, int count) {
  std::vector<std::int16_t> out;
  const auto& staffs = chart.Staffs();
  // An index outside the staff list yields 1, so the result has exactly count entries and lines up
  // with the indices in apply.
  for (int i = first; i < first + count; ++i)
    out.push_back(i >= 0 && i < static_cast<int>(staffs.size()) ? staffs[static_cast<std::size_t>(i)].requestedCount
                                                                : std::int16_t{1});
  return out;
}
}  // namespace

void ChangeStaffsAction::SaveBefore(int first, int count) {
  firstStaff = static_cast<std::int16_t>(first);
  countBefore = static_cast<std::int16_t>(count);
  measureCountsBefore = measureCounts(*chart, first, count);
}
void ChangeStaffsAction::SaveAfter(int first, int count) {
  // Both save calls write firstStaff and the later one wins, so they must be given the same first
  // staff.
  firstStaff = static_cast<std::int16_t>(first);
  countAfter = static_cast<std::int16_t>(count);
  measureCountsAfter = measureCounts(*chart, first, count);
}

void ChangeStaffsAction::apply(int count, const std::vector<std::int16_t>& counts) {
  {
    ChartWriteLock w(chart->Lock());
    if (!w) return;
    auto& staffs = A::staffs(*chart);
    // The loop ends at the shorter of count and the saved list. An index past the present staffs
    // appends a new one; for example, with 3 staffs, first 2 and count 2, staff 2 is changed and a
    // fourth is added.
    for (int i = firstStaff; i < firstStaff + count && i - firstStaff < static_cast<int>(counts.size()); ++i) {
      if (i < 0) continue;
      const int n = counts[static_cast<std::size_t>(i - firstStaff)];
      if (i < static_cast<int>(staffs.size())) {
        staffs[static_cast<std::size_t>(i)].SetMeasureCount(n, true);
      } else {
        ChartStaff s;
        s.SetMeasureCount(n, true);
        staffs.push_back(s);
      }
    }
    A::normalizeLocked(*chart);
  }
  A::afterNormalize(*chart);
}
void ChangeStaffsAction::Undo() { apply(countBefore, measureCountsBefore); }
void ChangeStaffsAction::Redo() { apply(countAfter, measureCountsAfter); }

// ---- bars

void ChangeBarsAction::SaveState(int first, int count, bool ins, int newLen, int oldLen) {
  firstMeasure = static_cast<std::int16_t>(first);
  measureCount = static_cast<std::int16_t>(count);
  insert = ins;
  newLength = static_cast<std::int16_t>(newLen);
  oldLength = static_cast<std::int16_t>(oldLen);
  // The meter list is kept for every kind: the chart may hold entries past the song's end, which
  // a shortening drops, and re-inserted measures take the meter before them.
  meterSplits.after.assign(chart->Meters().begin(), chart->Meters().end());
  const int end = first + count;
  const std::int32_t t0 = chart->PosToTicks240(ChartPos(first, 0));
  if (insert) {
    // A pattern over the insertion point grows with it; its length is kept for the undo.
    for (const auto& e : chart->Patterns()) {
      const std::int64_t s = chart->PosToTicks240(e.pos);
      // Only a pattern that starts before the insertion point and ends after it counts: with the
      // point at 3840, one from 2880 with length 1920 ends at 4800 and is saved, while one ending
      // at 3840 is not.
      if (s < t0 && s + e.pattern.length > t0) removedPatterns.push_back(e);
    }
    return;
  }

  for (const auto& p : chart->Parts())
    if (p.second >= first && p.second < end) removedPartMarks.push_back(p);
  // A removed part mark carries over to the first measure after the range if that has no mark of
  // its own. The measure is remembered so that Undo can take the extra mark away.
  if (!removedPartMarks.empty() && !chart->HasPartMarkAt(ChartPos(end, 0)))
    movedPartMark = static_cast<std::int16_t>(end);

  ChartWriteLock w(chart->Lock());
  if (!w) return;
  for (const auto& e : chart->Chords())
    if (e.pos.measure >= first && e.pos.measure < end) removedChords.push_back(e);
  // False means the measure after the range has no chord start of its own, so a No Chord found
  // there during undo was put in by the deletion and may be dropped.
  chordAtEnd = end >= chart->GetLength() || chart->IsChordStart(ChartPos(end, 0));
  for (const auto& e : chart->Patterns()) {
    const std::int64_t s = chart->PosToTicks240(e.pos);
    const bool inside = e.pos.measure >= first && e.pos.measure < end;
    const bool spans = s < t0 && s + e.pattern.length > t0;
    if (inside || spans) removedPatterns.push_back(e);
  }
}

void ChangeBarsAction::restoreRemoved(int first) {
  {
    // The lists are in position order and the range is open again, so each saved block goes in as
    // a whole before the first entry at or after first.
    ChartWriteLock w(chart->Lock());
    if (!w) return;
    auto& parts = A::parts(*chart);
    if (!removedPartMarks.empty()) {
      auto it = std::find_if(parts.begin(), parts.end(), [&](const PartEntry& p) { return p.second >= first; });
      parts.insert(it, removedPartMarks.begin(), removedPartMarks.end());
    }
    if (!meterSplits.after.empty()) A::meters(*chart).assign(meterSplits.after.begin(), meterSplits.after.end());
    auto& chords = A::chords(*chart);
    if (!removedChords.empty()) {
      auto it = std::find_if(chords.begin(), chords.end(), [&](const ChordEvent& e) { return e.pos.measure >= first; });
      if (it != chords.end() && it->pos == ChartPos(0, 0) && it->chord.IsNoChord()) it = chords.erase(it);
      // The No Chord that opened the song after a deletion from 0 now stands at the range's end.
      if (first == 0 && !chordAtEnd && it != chords.end() && it->pos == ChartPos(measureCount, 0) &&
          it->chord.IsNoChord())
        it = chords.erase(it);
      chords.insert(it, removedChords.begin(), removedChords.end());
    }
    auto& patterns = A::patterns(*chart);
    if (!removedPatterns.empty()) {
      auto q =
          std::find_if(patterns.begin(), patterns.end(), [&](const PatternEvent& e) { return e.pos.measure >= first; });
      if (q != patterns.begin()) {
        auto before = std::prev(q);
        // The pattern that crossed into the range may have been cut at its edge. The shortened
        // piece is erased because the saved, full-length one is inserted in its place.
        if (before->pos == removedPatterns.front().pos && before->pos.measure < first) patterns.erase(before);
      }
      if (q != patterns.end()) {
        const auto& last = removedPatterns.back();
        const std::int64_t endTick = std::int64_t{chart->PosToTicks240(last.pos)} + last.pattern.length;
        const ChartPos endPos =
            chart->TicksToPos240(static_cast<std::int32_t>(std::min<std::int64_t>(endTick, INT32_MAX)));
        // The last saved pattern may also reach past the range. If it ends at 5760, a pattern with
        // the same id at 4800 is taken for its remaining piece and erased, so the two do not
        // overlap.
        if (last.pattern.GetPatternId() == q->pattern.GetPatternId() && q->pos < endPos) q = patterns.erase(q);
      }
      patterns.insert(q, removedPatterns.begin(), removedPatterns.end());
    }
    A::normalizeLocked(*chart);
  }
  A::afterNormalize(*chart);
}

void ChangeBarsAction::Undo() {
  if (oldLength != -1) {
    // The length comes back first, so that the cut-off measures exist when their contents are
    // inserted. Going back from 12 to 16 measures restores from measure 12.
    chart->SetLength(oldLength);
    // A shortening puts back what it cut off, as a deletion's undo does.
    restoreRemoved(oldLength > newLength ? newLength : firstMeasure);
    return;
  }
  if (insert) {
    chart->DeleteMeasures(firstMeasure, measureCount);
    // Deleting the inserted measures does not by itself give a stretched pattern its former
    // length, so the saved patterns and meters are put back too.
    restoreRemoved(firstMeasure);
    return;
  }
  chart->InsertMeasures(firstMeasure, measureCount);
  // With first 4 and count 2, the carried mark stands at measure 4 after the deletion and at 6
  // once the measures are inserted again. It is removed there before the original marks return.
  if (movedPartMark != -1) chart->RemovePartMark(firstMeasure + measureCount);
  restoreRemoved(firstMeasure);
}

void ChangeBarsAction::Redo() {
  if (newLength != -1) chart->SetLength(newLength);
  else if (insert) chart->InsertMeasures(firstMeasure, measureCount);
  else chart->DeleteMeasures(firstMeasure, measureCount);
}

// ---- chord lists

void ChordListUndoAction::setWithLengthening(const ChordEvent& e) {
  // A saved chord can lie past the present song end: one in measure 20 of a 16-measure song first
  // lengthens it to 21.
  if (e.pos.measure >= chart->GetLength()) chart->SetLength(e.pos.measure + 1);
  chart->SetChord(e.pos, e.chord);
}

void DeleteChordsAction::Undo() {
  if (insertedNoChord && firstChords.size() == 1) {
    chart->ClearChordAt(firstChords.front().pos);
  } else {
    for (const auto& e : firstChords) setWithLengthening(e);
  }
  if (select) chart->Selection().assign(firstChords.begin(), firstChords.end());
}

void DeleteChordsAction::Redo() {
  for (const auto& e : firstChords) chart->ClearChordAt(e.pos);
  if (select) chart->Selection().clear();
}

void InsertChordsAction::Undo() {
  for (const auto& e : firstChords) chart->ClearChordAt(e.pos);
  for (const auto& e : secondChords) chart->SetChord(e.pos, e.chord);
  // The replaced chords are already back, so RemeterChart carries them by tick along with the
  // others. The song is shortened only afterwards.
  if (!meterSplits.before.empty()) RemeterChart(*chart, meterSplits.before, true, false);
  restoreSongLength(false);
  if (select) chart->Selection().assign(secondChords.begin(), secondChords.end());
}

void InsertChordsAction::Redo() {
  for (const auto& e : secondChords) chart->ClearChordAt(e.pos);
  // Length and meters come before the chords, whose positions are those of the chart after the
  // insertion.
  restoreSongLength(true);
  if (!meterSplits.after.empty()) RemeterChart(*chart, meterSplits.after, true, false);
  for (const auto& e : firstChords) setWithLengthening(e);
  if (select) chart->Selection().assign(firstChords.begin(), firstChords.end());
}

void ReplaceChordsAction::Undo() {
  // firstChords holds two equal halves: the chords at their old places, then the chords at their
  // new ones. With 6 entries, undo clears 3 to 5 and sets 0 to 2 again, and redo does the reverse.
  // secondChords are those that stood at the destination.
  const std::size_t n = firstChords.size(), half = n / 2;
  if (select) chart->Selection().clear();
  // Counting down with the decrement inside the test visits n - 1 to half and cannot wrap below
  // zero.
  for (std::size_t i = n; i-- > half;) chart->ClearChordAt(firstChords[i].pos);
  for (const auto& e : secondChords) chart->SetChord(e.pos, e.chord);
  if (!meterSplits.before.empty()) RemeterChart(*chart, meterSplits.before, true, false);
  for (std::size_t i = half; i-- > 0;) {
    setWithLengthening(firstChords[i]);
    if (select) chart->Selection().push_back(firstChords[i]);
  }
  restoreSongLength(false);
}

void ReplaceChordsAction::Redo() {
  const std::size_t n = firstChords.size(), half = n / 2;
  if (select) chart->Selection().clear();
  for (std::size_t i = 0; i < half; ++i) chart->ClearChordAt(firstChords[i].pos);
  restoreSongLength(true);
  if (!meterSplits.after.empty()) RemeterChart(*chart, meterSplits.after, true, false);
  // The chords at the destination are cleared after the re-metering and before the second half is
  // set, so a new chord is not wiped out again.
  for (const auto& e : secondChords) chart->ClearChordAt(e.pos);
  for (std::size_t i = half; i < n; ++i) {
    setWithLengthening(firstChords[i]);
    if (select) chart->Selection().push_back(firstChords[i]);
  }
}

}  // namespace zk::accomp
