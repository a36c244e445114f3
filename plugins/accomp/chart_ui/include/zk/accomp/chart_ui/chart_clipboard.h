#pragma once
// The chart view's clipboard, drag and drop and popup menus: Copy, Cut, Paste, Delete and Select
// All on the chord selection or the selected patterns, the drop target, the data of a selection
// drag, and the chord, bass and context menus opened by the editor's input.
#include <QMimeData>
#include <memory>
#include <span>
#include <vector>

#include "zk/accomp/chart_ui/chart_menus.h"
#include "zk/accomp/chart_ui/chart_view.h"

namespace zk::accomp {

struct SelectionDragForms;

class ChartEditHandler;

class ChartClipboard final : public ChartViewHandler, public ChartMenuHost {
 public:
  // edit may be null (no editor: the menus' cursor moves go straight to the chart).
  ChartClipboard(ChartView& view, ChartEditHandler* edit);
  ~ChartClipboard() override;

  ChartMenus& Menus() { return *menus_; }
  // The menu fields the editor set on the view before it opens a popup.
  void PullMenuState();

  // The selection as transfer data: the song form (or in rhythm mode the pattern form) and, for
  // chords, the Standard MIDI File.
  QMimeData* SelectionData();
  // The selection's forms for a drag from the view; false when there is nothing to drag.
  bool SelectionForms(SelectionDragForms& forms);
  void Copy();
  void Cut();
  void Paste();
  void SelectAll();
  void DeleteSelection();
  void DeleteParts();
  // Pastes; a form that does not read changes nothing. False then.
  bool PasteChords(std::span<const std::uint8_t> data, ChartPos pos, bool fromMidi);
  bool PastePatterns(std::span<const std::uint8_t> data, ChartPos pos);
  bool MoveChords(std::span<const std::uint8_t> data, ChartPos pos);
  // A MIDI file dropped on the chart: its chords as user chords at pos (the cursor when pos is
  // not in the chart), one undoable step; a file that cannot be read is reported.
  bool DropMidiFile(const QString& path, ChartPos pos);
  bool MovePatterns(std::span<const std::uint8_t> data, ChartPos pos);

  // ChartViewHandler
  bool Command(ChartView&, int id) override;
  bool UpdateCommand(ChartView&, int id, CommandState& state) override;
  bool DragEnter(ChartView&, QDragEnterEvent&) override;
  bool DragMove(ChartView&, QDragMoveEvent&) override;
  bool DragLeave(ChartView&, QDragLeaveEvent&) override;
  bool Drop(ChartView&, QDropEvent&) override;
  void Paint(ChartView&, QPainter&) override;

  // ChartMenuHost
  QWidget* MenuParent() override;
  CChordChart& MenuChart() override;
  UndoHistory& MenuUndo() override;
  bool SharpNames() const override;
  bool ShowPositionNote() const override;
  bool SelectionActive() const override;
  bool Locked() const override;
  QPoint SlotScreenPoint(ChartPos pos) override;
  QRect ChordScreenBox(ChartPos pos) override;
  void MoveCursorTo(ChartPos pos) override;
  void ShowChordStatus(ChartPos pos, bool locate) override;
  void RefreshPositionLayout(bool resetSpacing) override;
  void UpdateScrollSizes() override;
  void InvalidateView() override;
  void CountChange() override;
  void PostChangeChords() override;
  void ShowStatusPrompt(const std::string& text) override;
  void ResetStatusPrompt() override;
  void SendAuditionCommand(int index, int state) override;
  bool IsAuditionEnabled(int kind) const override;
  void StepPositionNote(bool raise) override;
  bool ClipboardOffersSong() const override;
  bool ClipboardOffersPatterns() const override;
  void RunMenuCommand(int id, ChartPos pos) override;
  void MenuStateChanged(const ChartMenus& menus) override;

 private:
  std::vector<std::uint8_t> writeSelection();
  bool writeSelectionSmf(std::vector<std::uint8_t>& out);
  void pasteChordsInto(const TickChordList& chords, ChartPos pos, ChordListUndoAction& action);
  void pastePatternsInto(const TickPatternList& patterns, ChartPos pos, ChangePatternAction& action);
  void deleteChords(ChordListUndoAction& action);
  std::vector<PatternList::iterator> selectedIterators();
  bool readChords(std::span<const std::uint8_t> data, bool fromMidi, TickChordList& out);

  ChartView& view_;
  ChartEditHandler* edit_;
  std::unique_ptr<ChartMenus> menus_;
};

// Installs the clipboard, drop target and menus on a view (after the editing handler, whose
// popup and delete hooks it sets). Owned by the view.
ChartClipboard* InstallChartClipboard(ChartView& view, ChartEditHandler* edit);

}  // namespace zk::accomp
