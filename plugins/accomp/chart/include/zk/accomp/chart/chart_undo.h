#pragma once
// The chart editor's undo history and its undo records. A record holds copies of the chart
// elements an edit changed and puts the chart back before (Undo) or after (Redo) the edit.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "zk/accomp/chart/chord_chart.h"

namespace zk::accomp {

// What the pattern records need of the chart view: its pattern selection, kept as the start
// positions of the selected pattern events. Records work without a view (null).
class UndoViewLink {
 public:
  virtual ~UndoViewLink() = default;
  virtual std::vector<ChartPos>& SelectedParts() = 0;
  // Leaves the view in rhythm mode with no part selected.
  virtual void SelectNoPart() = 0;
};

class ChartUndoAction {
 public:
  ChartUndoAction(CChordChart* chart, std::string name) : chart(chart), name(std::move(name)) {}
  virtual ~ChartUndoAction() = default;
  ChartUndoAction(const ChartUndoAction&) = delete;
  ChartUndoAction& operator=(const ChartUndoAction&) = delete;
  virtual void Undo() = 0;
  virtual void Redo() = 0;

  CChordChart* chart;
  std::string name;
  // The meter list before the first and after the last measure split of a paste or drop
  // (CChordChart::DoubleMeasureDivisions fills it); empty when nothing was split.
  CChordChart::MeterUndo meterSplits;
  // The song length before and after an edit that lengthened the song (a paste or a drop past
  // its end); -1 when the edit kept the length.
  std::int16_t songLengthBefore = -1, songLengthAfter = -1;

 protected:
  // Puts the song length back to the one before (or after) the edit, when the edit changed it.
  void restoreSongLength(bool after);
};

class UndoHistory {
 public:
  explicit UndoHistory(int capacity) : capacity_(capacity) {}
  UndoHistory(const UndoHistory&) = delete;
  UndoHistory& operator=(const UndoHistory&) = delete;

  void AddUndo(std::unique_ptr<ChartUndoAction> record);
  void PushUndo(std::unique_ptr<ChartUndoAction> record);
  void ClearRedo() { redoList_.clear(); }
  // Both lists; used when the chart is replaced by another.
  void Clear();
  bool CanUndo() const { return !undoList_.empty(); }
  bool CanRedo() const { return !redoList_.empty(); }
  void Undo();
  void Redo();

  std::size_t UndoCount() const { return undoList_.size(); }
  std::size_t RedoCount() const { return redoList_.size(); }
  const ChartUndoAction* UndoHead() const { return undoList_.empty() ? nullptr : undoList_.front().get(); }
  const ChartUndoAction* UndoTail() const { return undoList_.empty() ? nullptr : undoList_.back().get(); }

 private:
  void dropOldest();
  using List = std::list<std::unique_ptr<ChartUndoAction>>;
  List undoList_;  // most recent first
  List redoList_;  // most recently undone first
  int capacity_;
};

class ChangeMeterAction : public ChartUndoAction {
 public:
  explicit ChangeMeterAction(CChordChart* c) : ChartUndoAction(c, "Change meter") {}
  void SaveOldMeters();
  void SaveNewMeters();
  void Undo() override;
  void Redo() override;
  std::vector<MeterChange> newMeters, oldMeters;
  // A meter change can lengthen the song to keep its chords and cut patterns at its end: the
  // length and the pattern list are saved with the meters.
  std::int16_t newLength = -1, oldLength = -1;
  PatternList newPatterns, oldPatterns;

 private:
  void apply(const std::vector<MeterChange>& meters, int length, const PatternList& patterns);
};

class ChangePartAction : public ChartUndoAction {
 public:
  explicit ChangePartAction(CChordChart* c) : ChartUndoAction(c, "Change part") {}
  // Before the change: a mark there is brought back by Undo with its own layout style.
  void Set(int m, bool had) {
    measure = static_cast<std::int16_t>(m);
    hadMark = had;
    int number = 0;
    keptStyle = had && chart->GetPartMarkAt(m, number, style);
  }
  void Undo() override;
  void Redo() override;
  std::int16_t measure = 0;
  bool hadMark = false;
  bool keptStyle = false;
  std::int32_t style = 0;  // of the removed mark
};

class ChangePatternAction : public ChartUndoAction {
 public:
  ChangePatternAction(CChordChart* c, UndoViewLink* v) : ChartUndoAction(c, "Change pattern"), view(v) {}
  void SavePlaced(const std::vector<PatternEvent>& placed);
  // The events that start at the given positions.
  void SaveRemoved(const std::vector<ChartPos>& starts);
  void Undo() override;
  void Redo() override;
  bool deleteMode = false;
  bool select = false;
  UndoViewLink* view;
  std::vector<PatternEvent> placedPatterns, replacedPatterns, removedPatterns;

 private:
  void selectAt(ChartPos pos);
};

class ChangePatternLengthAction : public ChartUndoAction {
 public:
  ChangePatternLengthAction(CChordChart* c, UndoViewLink* v)
      : ChartUndoAction(c, "Change parttern's length"), view(v) {}
  void SaveBefore(const PatternEvent& e);
  void SaveAfter(const PatternEvent& e);
  void Undo() override;
  void Redo() override;
  UndoViewLink* view;
  std::int32_t lengthBefore = 0;
  std::int16_t velocityOffsetBefore = 0;
  std::int32_t lengthAfter = 0;
  std::int16_t velocityOffsetAfter = 0;
  ChartPos position{0, 0};
  bool velocityOnly = false;  // recorded by a velocity-offset change: later ones may join it

 private:
  void apply(std::int32_t length, std::int16_t offset);
};

class ClearChartAction : public ChartUndoAction {
 public:
  explicit ClearChartAction(CChordChart* c) : ChartUndoAction(c, "Clear Chart") {}
  void SaveState();
  void Undo() override;
  void Redo() override;
  ChordList chords;
  PartList partMarks;
  MeterList meters;
  PatternList patterns;
  std::vector<ChartStaff> staffs;
  std::int16_t songLength = 0;
};

// The whole chart before and after it was replaced (an imported chart file).
class ReplaceChartAction : public ChartUndoAction {
 public:
  explicit ReplaceChartAction(CChordChart* c) : ChartUndoAction(c, "Import Chart"), before_(c), after_(c) {}
  void SaveBefore() { before_.SaveState(); }
  void SaveAfter() { after_.SaveState(); }
  // A clear record's Undo puts back the state it saved.
  void Undo() override { before_.Undo(); }
  void Redo() override { after_.Undo(); }

 private:
  ClearChartAction before_, after_;
};

class ChangeStaffsAction : public ChartUndoAction {
 public:
  explicit ChangeStaffsAction(CChordChart* c) : ChartUndoAction(c, "Change staff(s)") {}
  void SaveBefore(int first, int count);
  void SaveAfter(int first, int count);
  void Undo() override;
  void Redo() override;
  std::int16_t firstStaff = 0;
  std::int16_t countBefore = 0;
  std::int16_t countAfter = 0;
  std::vector<std::int16_t> measureCountsBefore, measureCountsAfter;

 private:
  void apply(int count, const std::vector<std::int16_t>& counts);
};

class ChangeBarsAction : public ChartUndoAction {
 public:
  explicit ChangeBarsAction(CChordChart* c) : ChartUndoAction(c, "Change bar(s)") {}
  void SaveState(int firstMeasure, int measureCount, bool insert, int newLength, int oldLength);
  void Undo() override;
  void Redo() override;
  std::int16_t firstMeasure = 0;
  std::int16_t measureCount = 0;
  bool insert = false;
  std::int16_t newLength = -1;
  std::int16_t oldLength = -1;
  std::vector<ChordEvent> removedChords;
  std::vector<PartEntry> removedPartMarks;
  std::vector<PatternEvent> removedPatterns;
  std::int16_t movedPartMark = -1;
  // A chord event started at the end of the deleted range.
  bool chordAtEnd = true;

 private:
  void restoreRemoved(int first);
};

class ChordListUndoAction : public ChartUndoAction {
 public:
  using ChartUndoAction::ChartUndoAction;
  void AddChords(const std::vector<ChordEvent>& events) {
    firstChords.insert(firstChords.end(), events.begin(), events.end());
  }
  void AddChord(const Chord& chord, ChartPos pos) { firstChords.push_back(ChordEvent{chord, pos}); }
  void AddSecondChord(const Chord& chord, ChartPos pos) { secondChords.push_back(ChordEvent{chord, pos}); }
  void SetSelect(bool on) { select = on; }
  bool select = true;
  std::vector<ChordEvent> firstChords, secondChords;
  bool insertedNoChord = false;

 protected:
  void setWithLengthening(const ChordEvent& e);
  void remeterChords(const std::vector<MeterChange>& meters);
};

class DeleteChordsAction : public ChordListUndoAction {
 public:
  explicit DeleteChordsAction(CChordChart* c) : ChordListUndoAction(c, "Delete chord(s)") {}
  void Undo() override;
  void Redo() override;
};

class InsertChordsAction : public ChordListUndoAction {
 public:
  explicit InsertChordsAction(CChordChart* c) : ChordListUndoAction(c, "Insert chord(s)") {}
  void Undo() override;
  void Redo() override;
};

class ReplaceChordsAction : public ChordListUndoAction {
 public:
  explicit ReplaceChordsAction(CChordChart* c) : ChordListUndoAction(c, "Replace chord(s)") {}
  void Undo() override;
  void Redo() override;
};

// Puts a saved meter list back while chords and/or patterns keep their absolute times.
// length: the song length to put back as well (-1: kept).
void RemeterChart(CChordChart& chart, const std::vector<MeterChange>& meters, bool chords, bool patterns,
                  int length = -1);

}  // namespace zk::accomp
