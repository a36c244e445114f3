#pragma once
// The chart view's editing: mouse, keys, chord input messages, the editor's commands and their
// rules, the rename edit and the dialogs, installed on a view as one handler. The popups, menus,
// clipboard deletes and the selection drag's data come from elsewhere through the hooks below;
// until they are set those calls do nothing.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "zk/accomp/chart_ui/chart_edit.h"
#include "zk/accomp/chart_ui/chart_view.h"

class QMimeData;

namespace zk::accomp {

class InPlaceEdit;

// What a selection drag carries: the song or pattern form under its MIME name, and the selection
// as a Standard MIDI File (empty when it could not be made).
struct SelectionDragForms {
  std::string formMime;
  QByteArray form;
  QByteArray smf;
};

// The drag's data: the form, the MIDI file image and, when the image could be written to file,
// that file as a URL list. Null without a form.
QMimeData* MakeSelectionDragData(const SelectionDragForms& forms, const std::filesystem::path& file);
// A new MIDI file of its own for one selection drag, in the private temporary folder (throws
// FileError when none can be made); removed when the drag ends.
std::filesystem::path SelectionDragFile();

class ChartEditHandler final : public QObject, public ChartViewHandler, public ChartEditWindow {
 public:
  explicit ChartEditHandler(ChartView& view);
  ~ChartEditHandler() override;

  ChartEditor& Editor() { return *editor_; }
  // Runs an edit step on the editor with the view's state (the pattern bars' steps, the frame's
  // focus commands): the state is taken from the view before and given back after.
  void Edit(const std::function<void(ChartEditor&)>& step) { edit(step); }
  // Copies the editor's state out to the view (a popup opened from inside an edit reads it there).
  void PushState() { push(); }
  InPlaceEdit* RenameEdit() const;

  // Hooks of the menus and the clipboard.
  std::function<void(ChartView&, ChartPos, bool byKey)> showChordPopup;
  std::function<void(ChartView&, ChartPos)> showBassPopup;
  std::function<void(ChartView&, ChartPos)> showContextMenu;
  std::function<void(ChartView&, QPoint, ChartPos)> showRhythmContextMenu;
  std::function<void(ChartView&, int index)> markChordMenuDefault;
  std::function<void(ChartView&)> deleteSelection;
  std::function<void(ChartView&)> deleteParts;
  // Fills the forms of a selection drag (patterns: the part selection); false: no drag.
  std::function<bool(ChartView&, bool patterns, SelectionDragForms&)> selectionDragForms;

  // The editor's commands as actions (parented to the view), kept up to date after each change.
  const QList<QAction*>& Actions() const { return actions_; }
  void UpdateActions();

  // How dialogs run (tests and screenshots replace it): true on OK.
  static std::function<bool(ChartDialog&)>& DialogRunner();

  // ChartViewHandler
  bool MousePress(ChartView&, QMouseEvent&) override;
  bool MouseMove(ChartView&, QMouseEvent&) override;
  bool MouseRelease(ChartView&, QMouseEvent&) override;
  bool MouseDoubleClick(ChartView&, QMouseEvent&) override;
  bool KeyPress(ChartView&, QKeyEvent&) override;
  bool KeyRelease(ChartView&, QKeyEvent&) override;
  void FocusChanged(ChartView&, bool in) override;
  bool Message(ChartView&, const ChartMessageEvent&) override;
  bool Command(ChartView&, int id) override;
  bool UpdateCommand(ChartView&, int id, CommandState& state) override;
  bool Timer(ChartView&, QTimerEvent&) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // ChartEditWindow
  void Invalidate() override;
  void Update() override;
  void RefreshScrollSizes() override;
  std::int32_t GetLayoutWidth() override;
  void ScrollToShow(ChartPos pos) override;
  bool RunDialog(ChartDialog& d, ChartPos placeAt) override;
  void ShowStatusPrompt(const std::string& text) override;
  void OpenRenameEdit(ChartPos pos, const std::string& text) override;
  void RepaintPlayMarks(ChartPos old, ChartPos now) override;
  void CountChange() override;
  void RepaintCursor(ChartPos old) override;
  void PostSetChordCursor(ChartPos old) override;
  ChartPos HitTest(ChartPoint client) override;
  ChartPoint ScrollPos() override;
  ChartPoint ClientSize() override;
  int DragDistance() override;
  ChartPoint PointerPos() override;
  void CloseRenameEdit() override;
  void TakeFocus() override;
  void DisableDataTip() override;
  void ShowDataTip(ChartPoint client, ChartPos chordPos) override;
  void CaptureMouse(bool on) override;
  void SetSizeCursor(bool on) override;
  void StartDragScroll(int code) override;
  void StopDragScroll() override;
  void ScrollByCode(int code) override;
  void ScrollPage(int direction) override;
  void PostMouseMove() override;
  void StartSelectionDrag(bool patterns) override;
  void ShowChordPopup(ChartPos pos, bool byKey) override;
  void ShowBassPopup(ChartPos pos) override;
  void ShowContextMenu(ChartPos pos) override;
  void ShowRhythmContextMenu(ChartPoint client, ChartPos pos) override;
  void MarkChordMenuDefault(int index) override;
  void DeleteSelection() override;
  void DeleteParts() override;

  // The view's fields and the editor's are one state: copied in before and out after each call.
  void pull();
  void push();
  // Nothing once the view's document is gone (the editor's chart went with it).
  template <class F>
  void edit(F f) {
    if (!view_.GetDocument()) return;
    pull();
    f(*editor_);
    push();
    UpdateActions();
  }

  class CoreLink;
  class FrameLink;
  ChartView& view_;
  std::unique_ptr<CoreLink> core_;
  std::unique_ptr<FrameLink> frame_;
  std::unique_ptr<ChartEditor> editor_;
  QPointer<InPlaceEdit> renameEdit_;
  QList<QAction*> actions_;
  QTimer scrollTimer_;
  int scrollCode_ = -1;
  struct Tip;
  std::unique_ptr<Tip> tip_;
};

// The extra keys of the view's popup menus while one is tracked: 'O' auditions the previous
// chord on its first press and the menu's chord on release, 'P' the chord at the menu's
// position, Ctrl+Left and Ctrl+Right step the cursor to the previous or next chord. A handled key
// never reaches the menu. One filter exists at a time; it works only while tracking() is true.
class MenuKeyFilter final : public QObject {
 public:
  struct Actions {
    std::function<bool()> tracking;
    std::function<void()> auditionPrevious, auditionMenuChord, auditionAtMenuPos;
    std::function<void(bool left)> stepCursorToChord;
  };
  static void Install(QWidget* menu, Actions actions);
  static void Remove();
  static bool Installed();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QPointer<QWidget> menu_;
  Actions actions_;
};

// Installs the editing handler on a view with a document; returns it (owned by the view).
ChartEditHandler* InstallChartEditing(ChartView& view);
// The view's editing handler; null when none is installed.
ChartEditHandler* ChartEditingOf(const ChartView& view);

}  // namespace zk::accomp
