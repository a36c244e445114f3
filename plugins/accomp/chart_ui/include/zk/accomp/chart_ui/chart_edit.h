#pragma once
// The chart editor's edits, apart from the window: structure commands, chord edits, the part
// selection, the edit steps the pattern bars call, the messages of the core, and the enable and
// check rules of the commands as pure functions of the editor's state. The chart view owns one
// editor and supplies the window through ChartEditWindow; the core, the performers and the frame
// come in through ChartCoreLink and ChartFrameLink, both optional.
#include <functional>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zk/accomp/chart/chart_undo.h"
#include "zk/accomp/chart/chord_chart.h"

namespace zk::accomp {

class ChartDialog;

// Command ids of the chart view.
namespace chart_cmd {
inline constexpr int kSongLength = 40002;
inline constexpr int kSetDivision = 40003;
inline constexpr int kLayout = 40004;
inline constexpr int kInsertMeasures = 40005;
inline constexpr int kDeleteMeasures = 40006;
inline constexpr int kRenameUserChord = 40007;
inline constexpr int kMeasuresInStaff = 40008;
inline constexpr int kTranspose = 40009;
inline constexpr int kEnharmonic = 40010;
inline constexpr int kNoChord = 40011;
inline constexpr int kInsertPartChange = 40013;
inline constexpr int kInsertMeterChange = 40014;
inline constexpr int kDeletePartChange = 40015;
inline constexpr int kDeleteMeterChange = 40016;
inline constexpr int kSplitPattern = 40017;
inline constexpr int kSharps = 40018;
inline constexpr int kFlats = 40019;
inline constexpr int kShowPositionNote = 40025;
inline constexpr int kLockChart = 40027;
inline constexpr int kSmoothToPartEnd = 40030;
inline constexpr int kSmoothToSongEnd = 40031;
inline constexpr int kSmoothSelection = 40032;
inline constexpr int kRefreshVoicing = 40033;
inline constexpr int kRespellRoot = 40041;
inline constexpr int kRespellPosition = 40042;
inline constexpr int kRespellBass = 40043;
inline constexpr int kPatternProperties = 40051;
inline constexpr int kFocusChart = 33098;
inline constexpr int kFocusRhythmTrack = 33099;
inline constexpr int kPromptPositionKeys = 40183;
inline constexpr int kPromptAuditionKeys = 40184;
}  // namespace chart_cmd

inline constexpr const char* kPositionKeysPrompt = "Press '+','-' to change Chord Position, 'P','O' for audition";
inline constexpr const char* kAuditionKeysPrompt = "Press 'P','O' for audition";

// Messages the view posts to its frame.
enum class FrameNotice { ChangeChords, ChangePatterns };

// The count, seven keys, root and bass of a chord as the frame's keyboard shows them and as the
// keyboard bar hands them in ("SVCW_SET_USERCHORD").
struct ChordNotesBlock {
  static constexpr int kMaxNotes = 7;
  std::int16_t count = 0;
  std::array<std::int16_t, kMaxNotes> notes{-1, -1, -1, -1, -1, -1, -1};
  NoteName root, bass;
};

// The core and the performer pair as the editor uses them (chords are voiced through the chart's
// owner). Calls into the performers take the
// performer's own lock inside the implementation; the editor never makes them while it holds the
// chart's writer lock.
class ChartCoreLink {
 public:
  virtual ~ChartCoreLink() = default;
  virtual bool IsPlaying() const = 0;
  virtual std::int32_t TicksPerQuarter() const = 0;
  virtual std::int32_t PlaybackTick() const = 0;
  virtual std::int32_t GetParam(std::int32_t id) const = 0;
  virtual void LocateSong(std::int32_t tick) = 0;
  virtual bool IsAuditionSource(int source) const = 0;
  virtual void SetAuditionSource(int source) = 0;
  virtual void ShowPatternAt(ChartPos pos) = 0;
  virtual void FocusPatternProperties() = 0;
  virtual StyleQuery GetStyleQuery() const = 0;
  // The performer pair.
  virtual void LocateChartPos(ChartPos pos) = 0;
  virtual void SendAuditionCommand(int index, int state) = 0;
};

// The plug-in's frame window.
class ChartFrameLink {
 public:
  virtual ~ChartFrameLink() = default;
  virtual bool IsAuditionEnabled(int kind) const = 0;
  // block null: only the lock state.
  virtual void PostSetChordNotes(bool locked, const ChordNotesBlock* block) = 0;
  virtual void Post(FrameNotice notice) = 0;
};

// What the edits need of the window. The defaults do nothing, so the editor runs without one.
class ChartEditWindow {
 public:
  virtual ~ChartEditWindow() = default;
  virtual void Invalidate() {}
  virtual void Update() {}
  // Scroll sizes from the view's total size.
  virtual void RefreshScrollSizes() {}
  virtual std::int32_t GetLayoutWidth() { return 0; }
  virtual void ScrollToShow(ChartPos) {}
  // Runs a dialog; true on OK. The view places it and runs it modally.
  virtual bool RunDialog(ChartDialog&, ChartPos /*placeAt: invalid for unplaced*/) { return false; }
  virtual void ShowStatusPrompt(const std::string&) {}
  // Opens the rename edit over the chord at pos.
  virtual void OpenRenameEdit(ChartPos, const std::string& /*text*/) {}
  // The slot marks of the play position: repaint the old one, draw the new one red.
  virtual void RepaintPlayMarks(ChartPos /*old*/, ChartPos /*now*/) {}
  // Counts one edit on the document.
  virtual void CountChange() {}
  // After a cursor move: erase the old highlight and draw the new one.
  virtual void RepaintCursor(ChartPos /*old*/) {}
  // Posts "SVCW_SETCHORDCURSOR" with the previous cursor to the view.
  virtual void PostSetChordCursor(ChartPos old) { (void)old; }

  // ---- input: geometry and the window's own pieces
  virtual ChartPos HitTest(ChartPoint /*client*/) { return ChartPos(-1, -1); }
  virtual ChartPoint ScrollPos() { return {0, 0}; }
  virtual ChartPoint ClientSize() { return {0, 0}; }
  virtual int DragDistance() { return 4; }
  // The pointer's position in client coordinates.
  virtual ChartPoint PointerPos() { return {0, 0}; }
  virtual void CloseRenameEdit() {}
  // The view takes the focus when another window has it.
  virtual void TakeFocus() {}
  virtual void DisableDataTip() {}
  virtual void ShowDataTip(ChartPoint /*client*/, ChartPos /*chordPos*/) {}
  // Mouse capture and confinement for a length drag; the horizontal sizing pointer.
  virtual void CaptureMouse(bool /*on*/) {}
  virtual void SetSizeCursor(bool /*on*/) {}
  virtual void StartDragScroll(int /*code*/) {}
  virtual void StopDragScroll() {}
  // Scrolls a line in each direction the drag-scroll code names.
  virtual void ScrollByCode(int /*code*/) {}
  // Page Up (-1) and Page Down (+1).
  virtual void ScrollPage(int /*direction*/) {}
  virtual void PostMouseMove() {}
  // Drags the chord selection (patterns: the part selection) out of the view.
  virtual void StartSelectionDrag(bool /*patterns*/) {}
  // Popups and menus (they come with the menus; until then nothing).
  virtual void ShowChordPopup(ChartPos, bool /*byKey*/) {}
  virtual void ShowBassPopup(ChartPos) {}
  virtual void ShowContextMenu(ChartPos) {}
  virtual void ShowRhythmContextMenu(ChartPoint, ChartPos) {}
  virtual void MarkChordMenuDefault(int /*index*/) {}
  // Clipboard deletes.
  virtual void DeleteSelection() {}
  virtual void DeleteParts() {}
};

// A key as the editor sees it: a Qt key code with its modifiers.
struct ChartKey {
  int key = 0;
  bool shift = false, ctrl = false, alt = false;
  bool repeat = false;  // an auto-repeat, not a first press
  bool keypad = false;
};

// A mouse event in client coordinates.
struct ChartMouse {
  ChartPoint point;
  bool shift = false, ctrl = false, alt = false;
  bool left = false;  // the left button is held
};

// The pitch class of a root letter (0 C .. 6 B) with an accidental (-1, 0, +1), kept inside the
// letter's range (no E sharp).
int RootPitchClass(int letter, int accidental);

struct CommandRule {
  bool enabled = true;
  bool checked = false;
  friend bool operator==(const CommandRule&, const CommandRule&) = default;
};

class ChartEditor : public UndoViewLink {
 public:
  // history: the undo history to record into (null: the editor's own); window may be null.
  ChartEditor(CChordChart& chart, ChartEditWindow* window, UndoHistory* history = nullptr);
  ChartEditor(const ChartEditor&) = delete;
  ChartEditor& operator=(const ChartEditor&) = delete;

  void SetCore(ChartCoreLink* core) { core_ = core; }
  void SetFrame(ChartFrameLink* frame) { frame_ = frame; }
  ChartCoreLink* Core() const { return core_; }
  ChartFrameLink* Frame() const { return frame_; }
  CChordChart& Chart() { return chart_; }
  const CChordChart& Chart() const { return chart_; }
  UndoHistory& History() { return *history_; }
  const UndoHistory& History() const { return *history_; }
  // The part selection the pattern records restore (default: the editor's own).
  void SetUndoLink(UndoViewLink* link) { undoLink_ = link ? link : this; }

  // ---- view state
  bool locked = false;
  ChartPos menuPos{-1, -1};
  bool selectionActive = false;
  bool rhythmMode = false;
  bool sharpNames = true;
  bool showPositionNote = true;
  std::int32_t showChordIndex = 0;
  bool firstMeasureNumbersOnly = true;
  bool layoutDrawn = false;
  bool chartEnabled = true;
  bool focusFlag = false;
  bool noteMenuTracking = false;
  bool following = false;  // the follow timer runs
  std::int32_t layoutWidth = 0;
  ChartPos currentPart{-1, -1};
  std::vector<ChartPos> selectedParts;
  ChartPos playPos{-1, -1};
  ChordNotesBlock chordNotesBlock;

  // ---- input state
  bool leftButtonDown = false;
  ChartPoint mouseDownPoint;
  bool selectionByClick = false;
  bool doubleClicked = false;
  ChartPos ctrlClickPos{-1, -1};
  bool resizeMode = false;
  ChartPos resizedPattern{-1, -1};  // start of the pattern whose length is dragged
  std::unique_ptr<ChangePatternLengthAction> resizeAction;
  bool menuTracking = false;
  bool renameOpen = false;
  std::int16_t popupKeyState = 0;
  bool openOnDefault = false;
  std::int16_t menuDefaultIndex = -1;
  bool auditionKeyHeld = false;
  std::int32_t bandHeight = 16;

  // ---- input
  // True when the key was one of the view's.
  bool OnKeyDown(const ChartKey& k);
  bool OnKeyUp(const ChartKey& k);
  void OnLeftDown(const ChartMouse& m);
  void OnLeftUp(const ChartMouse& m);
  void OnDoubleClick(const ChartMouse& m);
  void OnRightUp(const ChartMouse& m);
  void OnMouseMove(const ChartMouse& m);
  // One tick of the drag-scroll timer.
  void OnDragScrollTimer(int code, bool ctrl);
  bool ClickRhythmTrack(const ChartMouse& m, ChartPos& p);
  void ToggleCtrlClick(bool inBand, bool keep);
  void ResizeDraggedPattern(ChartPoint point, ChartPos patternStart, bool snap);
  bool IsInRhythmBand(ChartPoint client);
  // The drag-scroll direction code of a client point: low byte 0 left, 1 right, high byte 0 up,
  // 1 down, 0xFF without movement; -1 when the point is outside the client or in its middle.
  int GetDragScrollCode(ChartPoint client);
  std::int32_t TicksPerQuarter() const;

  // ---- rules
  // The enable and check state of a command; unknown ids are enabled.
  CommandRule RuleFor(int id) const;
  ChartPos GetCursorPos() const { return chart_.GetCursor(); }
  // menuPos when valid, else the cursor; invalid when neither is.
  ChartPos Target() const;

  // ---- structure commands
  void OnSongLength();
  void OnInsertMeasures();
  void OnDeleteMeasures();
  void OnMeasuresInStaff();
  void OnInsertMeterChange();
  void OnDeleteMeterChange();
  void OnSetDivision();
  void OnTogglePartChange();
  void OnLayout();
  // pos becomes the new piece's start.
  void SplitPatternAt(ChartPos& pos);
  // The pattern covering pos becomes the current part and the Pattern Properties window shows it.
  void ShowPatternProperties(ChartPos pos);

  // ---- chord edits
  void PutChordAt(const Chord& chord, ChartPos pos);
  void OnNoChord();
  void OnTranspose();
  void TransposeAt(ChartPos pos, int n);
  void OnEnharmonic();
  // which: 0 root, 1 bass, 2 position note.
  void RespellNoteAt(int which);
  void RespellSelection(int accidental);
  void OnSmoothToPartEnd() { smoothFromTarget(true); }
  void OnSmoothToSongEnd() { smoothFromTarget(false); }
  void OnSmoothSelection();
  void OnRefreshVoicing();
  void StartUserChordRename(ChartPos pos);
  // The rename edit's result (wParam -1 with its text; 0 nothing).
  void OnCloseEdit(int accepted, const std::string& text);
  // A chord from MIDI input, "SVCW_MIDI_CHORD".
  void OnMidiChord(const Chord& chord);
  // Notes from the keyboard bar, "SVCW_SET_USERCHORD"; more than seven notes are cut to seven.
  void OnSetUserChord(int bassOnly, const ChordNotesBlock& record);

  // ---- cursor
  void MoveCursorTo(ChartPos pos);
  void SetCursorUnlessPlaying(ChartPos pos);
  void OnSetChordCursor(ChartPos old);
  void ShowChordStatus(ChartPos pos, bool locate);
  std::string ChordStatusText(ChartPos pos) const;
  void RefreshPositionLayout(bool recompute);

  // ---- switches
  void OnSharps() { setAccidental(+1); }
  void OnFlats() { setAccidental(-1); }
  void OnTogglePositionNote();
  void OnToggleLock();
  void RefreshAfterEdit();

  // ---- core messages
  void OnChartEnable(bool enabled);
  // wParam: 0 stopped, else playing (the view starts and stops its follow timer on `following`).
  void OnStartStop(std::int64_t playing);
  void OnSetBbCursor(ChartPos pos) { SetPlayPosition(pos); }
  // One step of the follow timer.
  void FollowPlayback();
  void SetPlayPosition(ChartPos pos);

  // ---- parts
  void SelectPart(ChartPos pos);
  void SelectNoPart() override;
  std::vector<ChartPos>& SelectedParts() override { return selectedParts; }
  void ClearPatternSelection(bool notify);
  void DropEmptyCurrentPattern();
  void SelectNextPart() { stepPart(true); }
  void SelectPrevPart() { stepPart(false); }
  RhythmPattern* GetCurrentPartPattern();
  // The frame's commands that put the focus on the chart or on its rhythm track.
  void FocusChart();
  bool FocusRhythmTrack();
  void SetPatternAtCursor(RhythmPattern pattern);
  void ReplaceCurrentPartPattern(RhythmPattern pattern);
  // One undo step; further changes of the same part's offset right after it join that step.
  void SetCurrentPartVelocityOffset(std::int16_t offset);
  // direction: 1 down, 2 up.
  void StepPositionNote(int direction, ChartPos pos);
  bool IsAuditionEnabled(int kind) const { return frame_ && frame_->IsAuditionEnabled(kind); }
  void PostToFrame(FrameNotice n) {
    if (frame_) frame_->Post(n);
  }

  ChartEditWindow& Window() { return *window_; }

 private:
  void countChange() { window_->CountChange(); }
  void refreshRule3(ChartPos from);
  // Runs a meter or division change between the meter records of one undo action, then the
  // refresh every such change needs; relayout: the selection goes and the layout width is re-read.
  void recordMeterChange(ChartPos t, bool relayout, const std::function<void(CChordChart&)>& change);
  void smoothFromTarget(bool toPartEnd);
  void setAccidental(int accidental);
  void stepPart(bool next);
  bool runDialog(ChartDialog& d, ChartPos placeAt);

  CChordChart& chart_;
  ChartEditWindow* window_;
  std::unique_ptr<UndoHistory> ownHistory_;
  UndoHistory* history_;
  UndoViewLink* undoLink_ = this;
  ChartEditWindow noWindow_;
  ChartCoreLink* core_ = nullptr;
  ChartFrameLink* frame_ = nullptr;
};

}  // namespace zk::accomp
