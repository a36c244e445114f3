#pragma once
// The chord chart view: staffs with slot marks and chord symbols, position notes, part marks,
// meters, the rhythm band with pattern strips, the cursor and the play mark; the position under a
// point; the undo history of the chart's edits. Input and commands come from handlers that other
// files install (ChartViewHandler); the view's own state is public for them.
#include <QAbstractScrollArea>
#include <QEvent>
#include <QPointer>
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/chart/chart_undo.h"
#include "zk/accomp/chart/chord_chart.h"
#include "zk/accomp/engine/chord_song.h"
#include "zk/accomp/ui/standard_commands.h"

class QDialog;
class QPainter;
class QPrinter;

namespace zk::accomp {

class ChartView;

// A notification to or from the view ("SVCW_*"): always posted, with its payload copied in, so a
// receiver deleted before delivery simply never sees it.
class ChartMessageEvent : public QEvent {
 public:
  ChartMessageEvent(CoreMessage message, std::int64_t wParam, std::int64_t lParam, std::any payload = {})
      : QEvent(eventType()), message(message), wParam(wParam), lParam(lParam), payload(std::move(payload)) {}
  static QEvent::Type eventType();
  const CoreMessage message;
  const std::int64_t wParam, lParam;
  const std::any payload;
};

// Command ids the view handles itself, besides Undo, Redo, Print and Print Preview.
inline constexpr int kCmdLockChart = 40027;

struct CommandState {
  bool enabled = false;
  bool checked = false;
};

// Input, drag and drop and commands of the view, supplied by other files of the editor. Every
// hook answers true when it handled the event; handlers are asked in the order installed.
class ChartViewHandler {
 public:
  virtual ~ChartViewHandler() = default;
  virtual bool MousePress(ChartView&, QMouseEvent&) { return false; }
  virtual bool MouseMove(ChartView&, QMouseEvent&) { return false; }
  virtual bool MouseRelease(ChartView&, QMouseEvent&) { return false; }
  virtual bool MouseDoubleClick(ChartView&, QMouseEvent&) { return false; }
  virtual bool KeyPress(ChartView&, QKeyEvent&) { return false; }
  virtual bool KeyRelease(ChartView&, QKeyEvent&) { return false; }
  virtual bool ContextMenu(ChartView&, QContextMenuEvent&) { return false; }
  virtual bool DragEnter(ChartView&, QDragEnterEvent&) { return false; }
  virtual bool DragMove(ChartView&, QDragMoveEvent&) { return false; }
  virtual bool DragLeave(ChartView&, QDragLeaveEvent&) { return false; }
  virtual bool Drop(ChartView&, QDropEvent&) { return false; }
  virtual bool Timer(ChartView&, QTimerEvent&) { return false; }
  virtual void FocusChanged(ChartView&, bool in) { (void)in; }
  // Drawn over the chart at the end of every paint (drag feedback); chart coordinates.
  virtual void Paint(ChartView&, QPainter&) {}
  // Messages the view does not handle itself.
  virtual bool Message(ChartView&, const ChartMessageEvent&) { return false; }
  virtual bool Command(ChartView&, int id) { return (void)id, false; }
  virtual bool UpdateCommand(ChartView&, int id, CommandState& state) { return (void)id, (void)state, false; }
};

// How the chart goes onto printed pages: chart pixels of the given width scaled by scale to the
// page width, one page per range [top, bottom) of chart rows, broken between staffs.
struct ChartPrintLayout {
  int width = 0;
  double scale = 1.0;
  std::vector<std::pair<int, int>> pages;
};

// A part mark's label: its number for style 0, else its letter (A for 1).
QString PartMarkLabel(int number, std::int32_t style);

// Colours of the view.
inline constexpr QRgb kChartDisabledBackground = qRgb(196, 196, 196);
inline constexpr QRgb kFocusHighlight = qRgb(160, 160, 160);
inline constexpr QRgb kHighlight = qRgb(208, 208, 208);

class ChartView : public QAbstractScrollArea, public ChartDocView, public UndoViewLink {
 public:
  // doc may be null (the view then paints nothing); frame null: no notifications go out.
  explicit ChartView(ChordChartDoc* doc, QWidget* parent = nullptr);
  ~ChartView() override;

  // ---- document and neighbours
  // Null once the document is gone; the view then paints its background only.
  ChordChartDoc* GetDocument() const { return doc_; }
  // Only while there is a document.
  CChordChart& GetChart() const { return doc_->GetChart(); }
  void SetFrame(QObject* f) { frame = f; }
  // Posts a copy to the frame; nothing while there is no frame.
  void PostToFrame(CoreMessage message, std::int64_t wParam = 0, std::int64_t lParam = 0, std::any payload = {});
  // Posts a notification to the view itself (queued, delivered on the window thread).
  void PostToView(CoreMessage message, std::int64_t wParam = 0, std::int64_t lParam = 0, std::any payload = {});
  void AddHandler(std::unique_ptr<ChartViewHandler> handler);

  // ---- lifecycle
  void OnInitialUpdate();
  void ResetView();
  void ChartReplaced() override;
  void ChartEmptied() override;
  void DocumentDestroyed() override;

  // ---- layout and painting
  std::int16_t GetLayoutWidth() const;
  QSize GetTotalSize() const;
  QColor GetBackgroundColor() const;
  QColor GetHighlightColor() const;
  int GetMeasureWidth(int staff) const;
  std::int16_t GetChordSpace(ChartPos pos) const;
  QRect GetSlotCursorBox(ChartPos pos) const;
  QRect GetChordBox(ChartPos pos) const;
  // Paints the chart area clip (chart coordinates) of a client area of the given size scrolled to
  // scroll; the view's paint event, printing and Render use it.
  void OnDraw(QPainter& p, const QRect& clip, QPoint scroll, QSize client);
  // The view as it would show, into an image of the viewport's size (tests, screenshots).
  QImage Render();
  void DrawChordAt(QPainter& p, ChartPos pos, int limit);
  void DrawPositionNote(QPainter& p, ChartPos pos, bool inStaffOnly);
  void DrawPatternStrip(QPainter& p, PatternList::iterator event, ChartPos first, ChartPos last, bool selected);
  void DrawHighlightCursor(QPainter& p, ChartPos pos, bool erase);
  void DrawFrameCursor(QPainter& p, ChartPos pos, bool force);
  // Lays out the staff at the point first when it is not laid out.
  ChartPos HitTest(QPoint client, bool noChords);
  // A paint lays out the staffs it shows; this lays out one it has not shown (geometry only, as
  // the last paint placed the staffs). Nothing before the first paint.
  void LayOutStaff(int staff);
  QPoint ScrollPos() const;
  // Scroll ranges from the total size.
  void UpdateScrollSizes() { updateScrollBars(); }

  // ---- cursor, selection and state
  ChartPos GetCursorPos() const { return GetChart().GetCursor(); }
  // The slot point in chart coordinates; its staff is laid out first when no paint showed it.
  QPoint GetSlotPoint(ChartPos pos);
  // The red play mark; the same position again does nothing.
  void SetPlayPosition(ChartPos pos);
  bool SetCursorUnlessPlaying(ChartPos pos);
  bool IsPlaying() const;
  bool IsPatternSelected(ChartPos patternStart) const;
  int GetSelectedPartCount() const { return static_cast<int>(selectedParts.size()); }
  // The part selection (UndoViewLink).
  std::vector<ChartPos>& SelectedParts() override { return selectedParts; }
  void SelectNoPart() override;
  void SelectPart(ChartPos start);
  void ClearPatternSelection(bool tellCore);
  void RefreshAfterEdit();

  // ---- commands
  UndoHistory& History() { return undo; }
  // An edit made through the chart: counts it on the document, refreshes and notifies the frame.
  void RecordEdit(std::unique_ptr<ChartUndoAction> record, bool chords = true, bool patterns = false);
  bool OnCommand(int id);
  CommandState UpdateCommand(int id);
  void OnUndo();
  void OnRedo();
  // The print dialog, then the chart printed through OnDraw; false when cancelled.
  bool OnPreparePrinting(QPrinter& printer);
  // Qt's print preview of the chart.
  void OnPrintPreview();
  // Prints the chart on as many pages as it needs; the number of pages printed.
  int Print(QPrinter& printer);
  // One page of the layout, scaled to the page: the chart without the cursor, the selections
  // and the play mark.
  void PrintPage(QPainter& p, const ChartPrintLayout& layout, std::size_t page);
  // The pages for a printable area of the given size in printer pixels.
  ChartPrintLayout GetPrintLayout(QSize page) const;
  // Runs the print and preview dialogs (tests answer them); unset: exec(). True for accepted.
  std::function<bool(QDialog&)> runPrintDialog;

  // What pattern records keep of the view: the document's link to its newest view, so that the
  // history can outlive this view.
  UndoViewLink& UndoLink();

  // ---- state (names as the rest of the editor uses them)
  // The document's undo history (one of the view's own without a document).
  std::shared_ptr<UndoHistory> undoOwner;
  UndoHistory& undo;
  PerformerPair* performers = nullptr;
  QPointer<QObject> frame;
  CAccompCore* core = nullptr;
  bool locked = false;
  bool focusFlag = true;
  bool noteMenuTracking = false;
  bool menuTracking = false;
  bool selectionActive = false;
  bool rhythmMode = false;
  bool fileDragOver = false;
  ChartPos playPos;
  bool sharpNames = false;
  std::int32_t bandHeight = 16;
  ChartPos currentPart;
  // Start positions of the selected pattern events; looked up in the chart when used.
  std::vector<ChartPos> selectedParts;
  std::int16_t previewSkip = 0;
  ChartPos menuPos;
  bool layoutDrawn = false;
  QPoint mouseDownPoint;
  QRect dragRect;
  Chord menuChord;
  bool openOnDefault = false;
  bool leftButtonDown = false;
  bool showPositionNote = true;
  bool showRhythmTrack = true;
  bool firstMeasureNumbersOnly = false;
  bool selectionByClick = false;
  bool menuHadChord = false;
  bool chartEnabled = true;
  bool auditionKeyHeld = false;
  bool doubleClicked = false;
  // Start of the pattern whose length is being dragged; (-1, -1) none.
  ChartPos resizedPattern;
  bool resizeMode = false;
  ChangePatternLengthAction* resizeAction = nullptr;
  std::int32_t showChordIndex = 0;
  std::int16_t popupKeyState = 0;
  std::int16_t layoutWidth = 300;
  ChartPos clippedChordPos;
  ChartPos ctrlClickPos;
  Chord voicingReference;
  std::int32_t lastMenuItem = 0;
  std::int16_t menuDefaultIndex = -1;
  std::int32_t menuRoot = -1;
  int followTimer = 0;
  QRect drawRect{0, 0, 100, 100};
  std::int32_t scrollTimer = 0xFFFF;

  // Drag scrolling: inset and interval.
  static constexpr int kDragScrollInset = 11;
  static constexpr int kDragScrollInterval = 50;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void handleMessage(const ChartMessageEvent& m);
  void updateScrollBars();
  void computeDrawRect(const QRect& visible);
  // top: the staff's top (GetStaffTop without its own).
  void drawStaff(QPainter& p, int staff, int top);
  void drawMeasures(QPainter& p, int staff, int y0, int yb, int top);
  void drawSlots(QPainter& p, int measure, int x0, int width, int e, int y0, int top);
  void drawMeter(QPainter& p, int x, int y0, const Meter& m, int& e);
  void drawRhythmTrack(QPainter& p, int firstMeasure, int endMeasure, const QRect& client);
  void drawPatternName(QPainter& p, const PatternEvent& e);
  void drawCursor(QPainter& p);
  template <class F>
  bool forHandlers(F f);

  ChordChartDoc* doc_;
  // A staff laid out without painting (LayOutStaff).
  bool geometryOnly_ = false;
  bool printing_ = false;
  // A paint has placed the staffs (drawRect).
  bool placed_ = false;
  std::vector<std::unique_ptr<ChartViewHandler>> handlers_;
};

}  // namespace zk::accomp
