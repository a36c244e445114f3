/*
 * Connects the chart view's Qt events, messages and commands to a ChartEditor that works on plain
 * key, mouse and point types, and carries out the window work the editor asks for in return. Input
 * is converted and handed to the editor inside edit(); the editor calls back for scrolling, mouse
 * capture, dialogs, menus and drags. View state exists twice, in the view and in the editor:
 * pull() copies it into the editor and push() copies it back. CoreLink and FrameLink give the
 * editor the core and the frame, with fallbacks when there is no core. A separate filter watches
 * the keys of one open menu at a time.
 */
#include "zk/accomp/chart_ui/chart_view_input.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QUrl>
#include <QVariant>

#include "zk/accomp/app/app.h"
#include "zk/accomp/chart_ui/chart_commands.h"
#include "zk/accomp/chart_ui/chart_dialogs.h"
#include "zk/accomp/chart_ui/chord_symbol.h"
#include "zk/accomp/module/app_help.h"
#include "zk/accomp/module/filter_base.h"
#include "zk/accomp/ui/data_tip.h"
#include "zk/files.h"
#include "zk/shared/formats.h"
#include "zk/shared/mime_data.h"

namespace zk::accomp {

namespace {

constexpr std::uint32_t kChartHelpContext = 0x10001;

const char* const kChartWhatsThis =
    "<b>Chord chart</b><p>The song as staffs of measures: chord symbols over the slots where they "
    "start, the melodic position beside each chord, part marks and meters above the staffs and the "
    "rhythm patterns in the band below each staff. The highlighted slot is the cursor, the red "
    "slash the play position.</p>"
    "<p>Click: cursor; click on the staff lines: song position; Shift+click: select to the cursor; "
    "Ctrl+click: add or remove a chord; double-click: chord menu.<br>"
    "Arrows, Home, End, Tab, Ctrl+arrows: move (with Shift the song follows).<br>"
    "A-G (Shift: sharp or flat), Enter: chord menu; \\: bass menu.<br>"
    "+ and -: melodic position; Ctrl with + and -: transpose.<br>"
    "P: play, O: previous chord, 1-6: strings; F2: rename a user chord; F5: recalculate voicings; "
    "Delete, Backspace: delete.</p>";

// The repeat flag travels with the key, so the editor can tell a held key from a new press.
ChartKey toKey(const QKeyEvent& e) {
  ChartKey k;
  k.key = e.key();
  const Qt::KeyboardModifiers m = e.modifiers();
  k.shift = m & Qt::ShiftModifier;
  k.ctrl = m & Qt::ControlModifier;
  k.alt = m & Qt::AltModifier;
  k.keypad = m & Qt::KeypadModifier;
  k.repeat = e.isAutoRepeat();
  return k;
}

ChartMouse toMouse(const QMouseEvent& e) {
  ChartMouse m;
  const QPoint p = e.position().toPoint();
  m.point = {p.x(), p.y()};
  const Qt::KeyboardModifiers mods = e.modifiers();
  m.shift = mods & Qt::ShiftModifier;
  m.ctrl = mods & Qt::ControlModifier;
  m.alt = mods & Qt::AltModifier;
  // This is the held state after the event, not the button that caused it: in a left-button
  // release buttons() no longer contains the left button, so left is false there.
  m.left = e.buttons() & Qt::LeftButton;
  return m;
}

QPoint toQPoint(ChartPoint p) { return QPoint(p.x, p.y); }
ChartPoint toPoint(QPoint p) { return {p.x(), p.y()}; }

}  // namespace

// The core and its performers as the editor reaches them: locates go through the chart's owner,
// auditions to the core's guitar performers; each performer takes its own lock.
class ChartEditHandler::CoreLink final : public ChartCoreLink {
 public:
  explicit CoreLink(ChartView& v) : view_(v) {}
  // The core is read from the view on each call rather than stored, so a core attached or removed
  // later is picked up at once.
  CAccompCore* core() const { return view_.core; }
  bool IsPlaying() const override { return core() && core()->IsPlaying(); }
  std::int32_t TicksPerQuarter() const override {
    CMidiPort* port = core() ? core()->RealTimePort() : nullptr;
    // Without a core or real-time port the editor still gets a usable, non-zero resolution of 240
    // ticks per quarter.
    return port ? port->GetTicksPerQuarter() : 240;
  }
  std::int32_t PlaybackTick() const override {
    CMidiPort* port = core() ? core()->RealTimePort() : nullptr;
    return port ? port->CurrentTick() : 0;
  }
  std::int32_t GetParam(std::int32_t id) const override { return core() ? core()->GetParam(id) : 0; }
  void LocateSong(std::int32_t tick) override {
    if (core()) core()->SendThroughHostTrack(tick);
  }
  // With no core, every source counts as an audition source.
  bool IsAuditionSource(int s) const override { return !core() || core()->IsAuditionSource(s); }
  void SetAuditionSource(int s) override {
    if (core()) core()->SetAuditionSource(s);
  }
  void ShowPatternAt(ChartPos pos) override {
    if (core()) core()->ShowPatternAt(pos);
  }
  void FocusPatternProperties() override {
    if (core()) core()->FocusPatternProperties();
  }
  StyleQuery GetStyleQuery() const override { return core() ? core()->GetStyleQuery() : StyleQuery{}; }
  void LocateChartPos(ChartPos pos) override {
    // The document is checked before GetChart() is called; without one the locate is dropped.
    if (!view_.GetDocument()) return;
    if (ChartOwner* owner = view_.GetChart().GetOwner()) owner->LocateChartPos(pos);
  }
  void SendAuditionCommand(int index, int state) override {
    if (core()) core()->GetPerformerPair().Guitar().SendAuditionCommand(std::int16_t(index), std::int16_t(state));
  }

 private:
  ChartView& view_;
};

// The frame window: audition switches from the core's parameters, notes and notices posted.
class ChartEditHandler::FrameLink final : public ChartFrameLink {
 public:
  explicit FrameLink(ChartView& v) : view_(v) {}
  // kParamAudition is the master switch and kind selects a further one. Kind 0 asks for the master
  // alone; kind 2 needs both kParamAudition and kParamAudition + 2 to be non-zero. Without a frame
  // or core nothing is enabled.
  bool IsAuditionEnabled(int kind) const override {
    CAccompCore* core = view_.core;
    if (!view_.frame || !core || core->GetParam(kParamAudition) == 0) return false;
    return kind == 0 || core->GetParam(kParamAudition + kind) != 0;
  }
  void PostSetChordNotes(bool locked, const ChordNotesBlock* block) override {
    std::any payload;
    // The block is copied into the payload because the message is posted, and the caller's block
    // may be gone when it is handled. A null block leaves the payload empty.
    if (block) payload = *block;
    view_.PostToFrame(CoreMessage::SetChordNotes, locked ? 1 : 0, 0, std::move(payload));
  }
  void Post(FrameNotice n) override {
    // Any notice other than ChangeChords goes out as ChangePatterns, so a new FrameNotice value
    // needs its own case here.
    view_.PostToFrame(n == FrameNotice::ChangeChords ? CoreMessage::ChangeChords : CoreMessage::ChangePatterns);
  }

 private:
  ChartView& view_;
};

// The tip is given a pointer to the painter. Members are destroyed in reverse order, so painter
// must stay declared before tip to outlive it.
struct ChartEditHandler::Tip {
  struct Painter final : ui::IChordSymbolPainter {
    QSize MeasureChordName(QPainter&, const Chord& c) override { return zk::accomp::MeasureChordName(c); }
    void DrawChordName(QPainter& p, QPoint bottomLeft, int width, const Chord& c) override {
      zk::accomp::DrawChordName(p, bottomLeft.x(), bottomLeft.y(), width, c);
    }
  } painter;
  ui::TFXDataTip tip;
};

// Returns a reference to one function shared by all handlers, so assigning to it replaces how each
// dialog is run. The default runs the dialog modally and counts only Accepted as success.
std::function<bool(ChartDialog&)>& ChartEditHandler::DialogRunner() {
  static std::function<bool(ChartDialog&)> run = [](ChartDialog& d) { return d.DoModal() == QDialog::Accepted; };
  return run;
}

ChartEditHandler::ChartEditHandler(ChartView& view)
    : view_(view),
      core_(std::make_unique<CoreLink>(view)),
      frame_(std::make_unique<FrameLink>(view)),
      editor_(std::make_unique<ChartEditor>(view.GetChart(), this, &view.undo)),
      tip_(std::make_unique<Tip>()) {
  editor_->SetUndoLink(&view_.UndoLink());
  editor_->SetCore(core_.get());
  // The filter on the viewport is how eventFilter() gets to see the rename field's closing event.
  view_.viewport()->installEventFilter(this);
  scrollTimer_.setInterval(ChartView::kDragScrollInterval);
  connect(&scrollTimer_, &QTimer::timeout, this, [this] {
    // A timer tick carries no modifiers of its own, so Ctrl is read afresh each time and may be
    // pressed or let go during the scroll.
    const bool ctrl = QApplication::keyboardModifiers() & Qt::ControlModifier;
    edit([&](ChartEditor& e) { e.OnDragScrollTimer(scrollCode_, ctrl); });
  });
  view_.setWhatsThis(QString::fromUtf8(kChartWhatsThis));
  // The actions go through the view's OnCommand() instead of calling the editor directly.
  actions_ = CreateChartActions(&view_, [this](int id) { view_.OnCommand(id); });
  UpdateActions();
  tip_->tip.SetPainter(&tip_->painter);
  tip_->tip.Create(view_.viewport());
  tip_->tip.Enable(true);
}

ChartEditHandler::~ChartEditHandler() {
  // The field is a child of the viewport, not of this handler, so it would otherwise remain after
  // the handler is gone.
  if (renameEdit_) delete renameEdit_.data();
}

InPlaceEdit* ChartEditHandler::RenameEdit() const { return renameEdit_.data(); }

// Loads the editor from the view and must run before the editor is asked anything that depends on
// view state, as UpdateCommand() and UpdateActions() do. showChordIndex, layoutDrawn, focusFlag,
// noteMenuTracking, menuTracking and bandHeight are copied only in this direction: an editor
// change to them does not reach the view through push() and is overwritten by the next pull().
void ChartEditHandler::pull() {
  ChartEditor& e = *editor_;
  ChartView& v = view_;
  // The editor sees a null frame link while the view has no frame, so this follows a frame that
  // comes or goes.
  e.SetFrame(v.frame ? frame_.get() : nullptr);
  e.locked = v.locked;
  e.menuPos = v.menuPos;
  e.selectionActive = v.selectionActive;
  e.rhythmMode = v.rhythmMode;
  e.sharpNames = v.sharpNames;
  e.showPositionNote = v.showPositionNote;
  e.showChordIndex = v.showChordIndex;
  e.firstMeasureNumbersOnly = v.firstMeasureNumbersOnly;
  e.layoutDrawn = v.layoutDrawn;
  e.chartEnabled = v.chartEnabled;
  e.focusFlag = v.focusFlag;
  e.noteMenuTracking = v.noteMenuTracking;
  e.menuTracking = v.menuTracking;
  e.layoutWidth = v.layoutWidth;
  e.currentPart = v.currentPart;
  e.selectedParts = v.selectedParts;
  e.playPos = v.playPos;
  e.leftButtonDown = v.leftButtonDown;
  e.mouseDownPoint = toPoint(v.mouseDownPoint);
  e.selectionByClick = v.selectionByClick;
  e.doubleClicked = v.doubleClicked;
  e.ctrlClickPos = v.ctrlClickPos;
  e.resizeMode = v.resizeMode;
  e.resizedPattern = v.resizedPattern;
  e.popupKeyState = v.popupKeyState;
  e.openOnDefault = v.openOnDefault;
  e.menuDefaultIndex = v.menuDefaultIndex;
  e.auditionKeyHeld = v.auditionKeyHeld;
  e.bandHeight = v.bandHeight;
  // Derived from the pointer instead of being stored in the view, so whoever opens or closes the
  // field only has to keep renameEdit_ right.
  e.renameOpen = !renameEdit_.isNull();
}

// The counterpart of pull(). A new piece of state that the editor may change has to be added to
// both, or the change is lost at the next pull().
void ChartEditHandler::push() {
  const ChartEditor& e = *editor_;
  ChartView& v = view_;
  v.locked = e.locked;
  v.menuPos = e.menuPos;
  v.selectionActive = e.selectionActive;
  v.rhythmMode = e.rhythmMode;
  v.sharpNames = e.sharpNames;
  v.showPositionNote = e.showPositionNote;
  v.firstMeasureNumbersOnly = e.firstMeasureNumbersOnly;
  v.chartEnabled = e.chartEnabled;
  // The width is narrowed to 16 bits here, so it has to stay within 32767.
  v.layoutWidth = static_cast<std::int16_t>(e.layoutWidth);
  v.currentPart = e.currentPart;
  v.selectedParts = e.selectedParts;
  v.playPos = e.playPos;
  v.leftButtonDown = e.leftButtonDown;
  v.mouseDownPoint = toQPoint(e.mouseDownPoint);
  v.selectionByClick = e.selectionByClick;
  v.doubleClicked = e.doubleClicked;
  v.ctrlClickPos = e.ctrlClickPos;
  v.resizeMode = e.resizeMode;
  v.resizedPattern = e.resizedPattern;
  v.popupKeyState = e.popupKeyState;
  v.openOnDefault = e.openOnDefault;
  v.menuDefaultIndex = e.menuDefaultIndex;
  v.auditionKeyHeld = e.auditionKeyHeld;
}

// ---------------------------------------------------------------- handler

bool ChartEditHandler::MousePress(ChartView&, QMouseEvent& e) {
  // A right press is consumed without reaching the editor, which acts on the right button only at
  // its release. Other buttons are left unhandled.
  if (e.button() != Qt::LeftButton) return e.button() == Qt::RightButton;
  const ChartMouse m = toMouse(e);
  edit([&](ChartEditor& ed) { ed.OnLeftDown(m); });
  return true;
}

bool ChartEditHandler::MouseMove(ChartView&, QMouseEvent& e) {
  const ChartMouse m = toMouse(e);
  edit([&](ChartEditor& ed) { ed.OnMouseMove(m); });
  return true;
}

bool ChartEditHandler::MouseRelease(ChartView&, QMouseEvent& e) {
  const ChartMouse m = toMouse(e);
  if (e.button() == Qt::LeftButton) {
    edit([&](ChartEditor& ed) { ed.OnLeftUp(m); });
  } else if (e.button() == Qt::RightButton) {
    edit([&](ChartEditor& ed) { ed.OnRightUp(m); });
  } else {
    return false;
  }
  return true;
}

bool ChartEditHandler::MouseDoubleClick(ChartView&, QMouseEvent& e) {
  if (e.button() != Qt::LeftButton) return false;
  const ChartMouse m = toMouse(e);
  edit([&](ChartEditor& ed) { ed.OnDoubleClick(m); });
  return true;
}

bool ChartEditHandler::KeyPress(ChartView&, QKeyEvent& e) {
  // Plain F1 is consumed even when there is no current app to open the help page; F1 with a
  // modifier goes on to the editor.
  if (e.key() == Qt::Key_F1 && e.modifiers() == Qt::NoModifier) {
    // Help on the chart: its section of the plug-in's help page.
    if (PluginApp* app = PluginApp::Current()) OpenAppHelp(*app, kChartHelpContext, HELP_CONTEXT);
    return true;
  }
  const ChartKey k = toKey(e);
  bool handled = false;
  edit([&](ChartEditor& ed) { handled = ed.OnKeyDown(k); });
  return handled;
}

bool ChartEditHandler::KeyRelease(ChartView&, QKeyEvent& e) {
  // Qt sends release and press pairs while a key is held. Dropping the repeated releases means
  // OnKeyUp() sees only the real one.
  if (e.isAutoRepeat()) return false;
  const ChartKey k = toKey(e);
  bool handled = false;
  edit([&](ChartEditor& ed) { handled = ed.OnKeyUp(k); });
  return handled;
}

void ChartEditHandler::FocusChanged(ChartView&, bool in) {
  // Losing the focus replaces the prompt with an empty text; gaining it changes nothing.
  if (!in) CMfxFilterBase::ShowStatusPrompt(&view_, std::string(), true);
}

// Returning true means the message was taken. A payload of the wrong type makes any_cast return
// null, and the message is then consumed without an edit; only CloseEdit still runs, with an empty
// text.
bool ChartEditHandler::Message(ChartView&, const ChartMessageEvent& m) {
  switch (m.message) {
    case CoreMessage::SetChordCursor: {
      const ChartPos old = ChartPos::Unpack(static_cast<std::uint32_t>(m.wParam));
      edit([&](ChartEditor& e) { e.OnSetChordCursor(old); });
      return true;
    }
    case CoreMessage::MidiChord:
      if (const Chord* c = std::any_cast<Chord>(&m.payload)) edit([&](ChartEditor& e) { e.OnMidiChord(*c); });
      return true;
    case CoreMessage::SetUserChord:
      if (const ChordNotesBlock* b = std::any_cast<ChordNotesBlock>(&m.payload))
        edit([&](ChartEditor& e) { e.OnSetUserChord(static_cast<int>(m.wParam), *b); });
      return true;
    case CoreMessage::CloseEdit: {
      const std::string* text = std::any_cast<std::string>(&m.payload);
      edit([&](ChartEditor& e) { e.OnCloseEdit(static_cast<int>(m.wParam), text ? *text : std::string()); });
      return true;
    }
    default: return false;
  }
}

bool ChartEditHandler::Command(ChartView&, int id) {
  // The two focus commands are let through by id as well, so they run even if the command table
  // has no entry for them.
  if (!FindChartCommand(id) && id != chart_cmd::kFocusChart && id != chart_cmd::kFocusRhythmTrack) return false;
  edit([&](ChartEditor& e) { RunChartCommand(e, id); });
  return true;
}

bool ChartEditHandler::UpdateCommand(ChartView&, int id, CommandState& state) {
  if (!FindChartCommand(id)) return false;
  if (!view_.GetDocument()) {
    // Without a document the state is reset to its default and the editor is not consulted, but
    // the command still counts as handled.
    state = CommandState{};
    return true;
  }
  // The rule depends on current view state, so it is loaded first. Nothing is copied back, as this
  // only asks a question.
  pull();
  const CommandRule r = editor_->RuleFor(id);
  state.enabled = r.enabled;
  state.checked = r.checked;
  return true;
}

bool ChartEditHandler::Timer(ChartView&, QTimerEvent&) { return false; }

bool ChartEditHandler::eventFilter(QObject* watched, QEvent* e) {
  if (watched == view_.viewport() && e->type() == CloseEditEvent::eventType()) {
    auto* c = static_cast<CloseEditEvent*>(e);
    // pull() derives renameOpen from this pointer, so clearing it first makes any pull() from here
    // on report the field as closed.
    renameEdit_.clear();
    const std::string text = c->text().toStdString();
    edit([&](ChartEditor& ed) { ed.OnCloseEdit(c->accepted(), text); });
    return true;
  }
  return QObject::eventFilter(watched, e);
}

// ---------------------------------------------------------------- window

void ChartEditHandler::Invalidate() { view_.viewport()->update(); }
void ChartEditHandler::Update() { view_.viewport()->update(); }
void ChartEditHandler::RefreshScrollSizes() { view_.UpdateScrollSizes(); }
std::int32_t ChartEditHandler::GetLayoutWidth() { return view_.GetLayoutWidth(); }

// Scrolls so that the staff of pos can be seen, and leaves the scroll bars alone if it already
// can. The visible range is taken in chart coordinates, with 26 pixels kept free at the bottom. A
// staff above the range is brought to the top edge.
void ChartEditHandler::ScrollToShow(ChartPos pos) {
  if (!view_.layoutDrawn || !view_.GetDocument()) return;
  CChordChart& c = view_.GetChart();
  if (!c.IsValidPos(pos)) return;
  view_.LayOutStaff(c.GetStaffOfMeasure(pos.measure));
  const QPoint scroll = view_.ScrollPos();
  const QSize client = view_.viewport()->size();
  int left = scroll.x(), top = scroll.y(), right = left + client.width(), bottom = top + client.height() - 26;
  QPoint target(view_.GetChordBox(pos).left(), c.GetSlotStaffTop(pos));
  const int h = c.GetStaffHeight(c.GetStaffOfMeasure(pos.measure));
  bool forced = false;
  // While playing, or without a core, a staff that does not fit whole counts as outside, and its
  // top is scrolled to the top edge. When stopped, the view moves only by the part that sticks
  // out: with top 100, bottom 500 and a staff at 450 of height 80, e is 30 and the new position is
  // 130.
  if (!view_.core || view_.core->IsPlaying()) {
    bottom -= h;
  } else if (const int e = target.y() + h - bottom; e > 0) {
    target.setY(top + e);
    // The target is now top + e, which lies inside the visible range, so without this flag the
    // test below would skip the scroll.
    forced = true;
  }
  // If the whole chart is lower than the window there is nothing to scroll vertically.
  if (view_.GetTotalSize().height() < client.height()) target.setY(0);
  // Prefers the left edge: x becomes 0 when the chord lies left of the window's middle or the
  // window is wider than 300 pixels. The chord's own x is used only in a narrow window.
  if (target.x() < (left + right) / 2 || right - left > 300) target.setX(0);
  const bool inside = target.x() >= left && target.x() < right && target.y() >= top && target.y() < bottom;
  if (!forced && inside) return;
  view_.horizontalScrollBar()->setValue(target.x());
  view_.verticalScrollBar()->setValue(target.y());
}

bool ChartEditHandler::RunDialog(ChartDialog& d, ChartPos placeAt) {
  // For an invalid position the dialog keeps the x and y it came with. Otherwise the slot's chart
  // point is reduced by the scroll offset and mapped to the screen.
  if (view_.GetDocument() && view_.GetChart().IsValidPos(placeAt)) {
    const QPoint screen = view_.viewport()->mapToGlobal(view_.GetSlotPoint(placeAt) - view_.ScrollPos());
    d.x = screen.x();
    d.y = screen.y();
  }
  // An empty runner gives false, the same result as a cancelled dialog.
  return DialogRunner() && DialogRunner()(d);
}

void ChartEditHandler::ShowStatusPrompt(const std::string& text) {
  CMfxFilterBase::ShowStatusPrompt(&view_, text, false);
}

void ChartEditHandler::OpenRenameEdit(ChartPos pos, const std::string& text) {
  // Only one rename field may be open, so an earlier one is closed before renameEdit_ is replaced.
  if (renameEdit_) renameEdit_->close();
  QRect r = view_.GetChordBox(pos).translated(-view_.ScrollPos());
  // The field covers the lower half of the chord box, starts 10 pixels in and grows by 4 pixels
  // above and below. A box with top 100 and height 40 gives a top of 120, then 116.
  r.setTop(r.top() + r.height() / 2);
  r.setLeft(r.left() + 10);
  r.adjust(0, -4, 0, 4);
  auto* e = new InPlaceEdit(view_.viewport());
  e->setGeometry(r);
  e->setText(QString::fromStdString(text));
  e->selectAll();
  e->show();
  e->setFocus(Qt::OtherFocusReason);
  renameEdit_ = e;
}

void ChartEditHandler::RepaintPlayMarks(ChartPos, ChartPos) { view_.viewport()->update(); }

void ChartEditHandler::CountChange() {
  if (ChordChartDoc* d = view_.GetDocument()) d->IncrementChangeCount();
}

void ChartEditHandler::RepaintCursor(ChartPos) { view_.viewport()->update(); }

// The cursor change is posted, not handled on the spot. The old position travels packed in wParam
// and is unpacked in Message(), so Pack() and Unpack() must stay a matching pair.
void ChartEditHandler::PostSetChordCursor(ChartPos old) {
  view_.PostToView(CoreMessage::SetChordCursor, old.Pack(), 0);
}

ChartPos ChartEditHandler::HitTest(ChartPoint client) { return view_.HitTest(toQPoint(client), false); }
ChartPoint ChartEditHandler::ScrollPos() { return toPoint(view_.ScrollPos()); }
ChartPoint ChartEditHandler::ClientSize() { return {view_.viewport()->width(), view_.viewport()->height()}; }
int ChartEditHandler::DragDistance() { return QApplication::startDragDistance(); }
ChartPoint ChartEditHandler::PointerPos() { return toPoint(view_.viewport()->mapFromGlobal(QCursor::pos())); }

void ChartEditHandler::CloseRenameEdit() {
  if (renameEdit_) renameEdit_->close();
  // Dropping the pointer at once lets the next pull() report no open field, whatever close() does
  // with the widget.
  renameEdit_.clear();
}

void ChartEditHandler::TakeFocus() {
  if (!view_.hasFocus()) view_.setFocus(Qt::OtherFocusReason);
}

void ChartEditHandler::DisableDataTip() {
  tip_->tip.Hide();
  tip_->tip.Enable(false);
}

void ChartEditHandler::ShowDataTip(ChartPoint client, ChartPos chordPos) {
  const QRect box = view_.GetChordBox(chordPos).translated(-view_.ScrollPos());
  // Undoes an earlier DisableDataTip(), which leaves the tip switched off.
  tip_->tip.Enable(true);
  // The size is really an offset from the pointer to the chord box and may be negative: a box at
  // left 80 with the pointer at 100 gives -20.
  tip_->tip.SetChord(toQPoint(client), QSize(box.left() - client.x, box.top() - client.y),
                     view_.GetChart().GetChordAt(chordPos));
}

// While grabbed, the viewport receives all mouse events, even from outside it, so each call with
// true needs a later one with false.
void ChartEditHandler::CaptureMouse(bool on) {
  if (on) view_.viewport()->grabMouse();
  else view_.viewport()->releaseMouse();
}

void ChartEditHandler::SetSizeCursor(bool on) {
  if (on) view_.viewport()->setCursor(Qt::SizeHorCursor);
  else view_.viewport()->unsetCursor();
}

void ChartEditHandler::StartDragScroll(int code) {
  scrollCode_ = code;
  view_.scrollTimer = code;
  // A running timer is not restarted. The new code simply applies from the next tick, and repeated
  // calls during a drag cannot keep pushing that tick back.
  if (!scrollTimer_.isActive()) scrollTimer_.start();
}

void ChartEditHandler::StopDragScroll() {
  scrollTimer_.stop();
  // 0xFFFF marks no scrolling; in ScrollByCode() it would likewise mean no movement on either
  // axis.
  view_.scrollTimer = 0xFFFF;
}

void ChartEditHandler::ScrollByCode(int code) {
  // The low byte is the horizontal direction and the next byte the vertical one: 0xFF is no
  // movement, 0 a step back, anything else a step forward. For example, 0x01FF leaves the
  // horizontal bar alone and moves one step down.
  const int h = code & 0xFF, v = (code >> 8) & 0xFF;
  if (h != 0xFF)
    view_.horizontalScrollBar()->triggerAction(h ? QAbstractSlider::SliderSingleStepAdd
                                                 : QAbstractSlider::SliderSingleStepSub);
  if (v != 0xFF)
    view_.verticalScrollBar()->triggerAction(v ? QAbstractSlider::SliderSingleStepAdd
                                               : QAbstractSlider::SliderSingleStepSub);
}

void ChartEditHandler::ScrollPage(int direction) {
  view_.verticalScrollBar()->triggerAction(direction > 0 ? QAbstractSlider::SliderPageStepAdd
                                                         : QAbstractSlider::SliderPageStepSub);
}

// Queues a move event at the present pointer position with the buttons really held, so toMouse()
// reads it like a move made by the user.
void ChartEditHandler::PostMouseMove() {
  const QPoint local = view_.viewport()->mapFromGlobal(QCursor::pos());
  QCoreApplication::postEvent(view_.viewport(),
                              new QMouseEvent(QEvent::MouseMove, QPointF(local), QPointF(QCursor::pos()), Qt::NoButton,
                                              QApplication::mouseButtons(), QApplication::keyboardModifiers()));
}

std::filesystem::path SelectionDragFile() { return makePrivateTempFile("SvlCWLite-", ".mid"); }

// Returns null when the chart form or its type name is missing, which StartSelectionDrag() takes
// as no drag. Otherwise the caller owns the result until a QDrag takes it over.
QMimeData* MakeSelectionDragData(const SelectionDragForms& forms, const std::filesystem::path& file) {
  if (forms.formMime.empty() || forms.form.isEmpty()) return nullptr;
  QMimeData* data = shared::MakeMimeData(QString::fromStdString(forms.formMime), forms.form, forms.smf);
  if (forms.smf.isEmpty() || file.empty()) return data;
  // The file form only when the file could be written (the other forms still drag).
  try {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // The size is passed explicitly because a MIDI file contains zero bytes, which would end a
    // plain C string early.
    writeFileAtomic(file, std::string_view(forms.smf.constData(), static_cast<std::size_t>(forms.smf.size())));
    // The file is offered only after the write has returned, so a FileError leaves the data
    // without a URL.
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  } catch (const FileError&) {}
  return data;
}

void ChartEditHandler::UpdateActions() {
  if (!view_.GetDocument()) {
    for (QAction* a : actions_) a->setEnabled(false);
    return;
  }
  pull();
  UpdateChartActions(actions_, [this](int id) { return editor_->RuleFor(id); });
}

void ChartEditHandler::StartSelectionDrag(bool patterns) {
  SelectionDragForms forms;
  // The hook fills the forms and may refuse by returning false; an unset hook also means no drag.
  if (!selectionDragForms || !selectionDragForms(view_, patterns, forms)) return;
  std::filesystem::path file;
  try {
    file = SelectionDragFile();
  } catch (const FileError&) {  // no private temporary folder: a drag without the file form
  }
  QMimeData* data = MakeSelectionDragData(forms, file);
  std::error_code ec;
  if (!data) {
    // The error code overload is used so that a missing file or a failed removal does not throw.
    if (!file.empty()) std::filesystem::remove(file, ec);
    return;
  }
  // Neither the drag nor its data is deleted here: setMimeData() passes the data to the drag, and
  // Qt disposes of the drag object.
  auto* drag = new QDrag(&view_);
  drag->setMimeData(data);
  // exec() returns only when the drag has ended, which is why the file can be removed after it.
  drag->exec(Qt::CopyAction | Qt::MoveAction);
  // The drop has read the file by now.
  if (!file.empty()) std::filesystem::remove(file, ec);
}

// This and the menu and delete requests below go to hooks set from outside; an unset hook makes
// the request do nothing.
void ChartEditHandler::ShowChordPopup(ChartPos pos, bool byKey) {
  if (showChordPopup) showChordPopup(view_, pos, byKey);
}
void ChartEditHandler::ShowBassPopup(ChartPos pos) {
  if (showBassPopup) showBassPopup(view_, pos);
}
void ChartEditHandler::ShowContextMenu(ChartPos pos) {
  if (showContextMenu) showContextMenu(view_, pos);
}
void ChartEditHandler::ShowRhythmContextMenu(ChartPoint client, ChartPos pos) {
  if (showRhythmContextMenu) showRhythmContextMenu(view_, toQPoint(client), pos);
}
void ChartEditHandler::MarkChordMenuDefault(int index) {
  if (markChordMenuDefault) markChordMenuDefault(view_, index);
}
void ChartEditHandler::DeleteSelection() {
  if (deleteSelection) deleteSelection(view_);
}
void ChartEditHandler::DeleteParts() {
  if (deleteParts) deleteParts(view_);
}

namespace {
// One slot for the whole program, so at most one menu has a key filter. It also owns the filter,
// since installEventFilter() does not.
std::unique_ptr<MenuKeyFilter>& menuKeyFilter() {
  static std::unique_ptr<MenuKeyFilter> filter;
  return filter;
}
}  // namespace

void MenuKeyFilter::Install(QWidget* menu, Actions actions) {
  // The earlier filter goes first, so Install() with a null menu amounts to a plain Remove().
  Remove();
  if (!menu) return;
  auto f = std::make_unique<MenuKeyFilter>();
  f->menu_ = menu;
  f->actions_ = std::move(actions);
  menu->installEventFilter(f.get());
  menuKeyFilter() = std::move(f);
}

void MenuKeyFilter::Remove() {
  auto& f = menuKeyFilter();
  if (!f) return;
  // The menu may have been destroyed before its filter, so the pointer is checked.
  if (f->menu_) f->menu_->removeEventFilter(f.get());
  f.reset();
}

bool MenuKeyFilter::Installed() { return menuKeyFilter() != nullptr; }

// Returning true keeps the key from the menu, false lets the menu handle it as usual. Keys are
// taken only while the tracking hook is set and returns true.
bool MenuKeyFilter::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type t = e->type();
  if ((t != QEvent::KeyPress && t != QEvent::KeyRelease) || watched != menu_.data()) return false;
  if (!actions_.tracking || !actions_.tracking()) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  // Auto-repeat is excluded, so holding a key down triggers its action once; the repeats are still
  // consumed below.
  const bool firstPress = t == QEvent::KeyPress && !k->isAutoRepeat();
  auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  switch (k->key()) {
    case Qt::Key_O:
      // Pressing O sounds the previous chord and letting it go sounds the menu's chord, so the two
      // can be compared with one key.
      if (firstPress) call(actions_.auditionPrevious);
      if (t == QEvent::KeyRelease && !k->isAutoRepeat()) call(actions_.auditionMenuChord);
      return true;
    case Qt::Key_P:
      if (firstPress) call(actions_.auditionAtMenuPos);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      // Without Ctrl the arrows stay with the menu for its normal navigation.
      if (!(k->modifiers() & Qt::ControlModifier)) return false;
      if (firstPress && actions_.stepCursorToChord) actions_.stepCursorToChord(k->key() == Qt::Key_Left);
      return true;
    default: return false;
  }
}

namespace {
constexpr const char* kHandlerProperty = "zkChartEditHandler";
}

// Needs a view with a document and returns null otherwise. Calling it again returns the handler
// already there, so events are not handled twice. The view owns the handler; the returned pointer
// is only borrowed.
ChartEditHandler* InstallChartEditing(ChartView& view) {
  if (!view.GetDocument()) return nullptr;
  if (ChartEditHandler* existing = ChartEditingOf(view)) return existing;
  auto handler = std::make_unique<ChartEditHandler>(view);
  ChartEditHandler* h = handler.get();
  view.AddHandler(std::move(handler));
  // Stored as a QObject pointer, the type ChartEditingOf() reads back. Its cast is unchecked, so
  // nothing but a ChartEditHandler may be put under this property.
  view.setProperty(kHandlerProperty, QVariant::fromValue(static_cast<QObject*>(h)));
  return h;
}

ChartEditHandler* ChartEditingOf(const ChartView& view) {
  // A view without the property yields an empty QVariant, whose value is a null pointer, and the
  // cast keeps it null.
  return static_cast<ChartEditHandler*>(view.property(kHandlerProperty).value<QObject*>());
}

}  // namespace zk::accomp
