// The chart view: layout, painting, hit test, notifications and the undo commands.
#include "zk/accomp/chart_ui/chart_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cstdlib>

#include "zk/accomp/chart_ui/chord_symbol.h"
#include "zk/accomp/chart_ui/mem_dc.h"
#include "zk/accomp/library_ui/pattern_strip.h"
#include "zk/accomp/voicing/chord_types.h"

namespace zk::accomp {

namespace {

// A rectangle from window-style edges (right and bottom exclusive).
QRect edges(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }
// QRect::right() and bottom() name the last pixel inside, so these two give the exclusive edge
// that the layout code counts with: a rect at x 10 with width 5 ends at 15 here, where right()
// says 14.
int rightEdge(const QRect& r) { return r.x() + r.width(); }
int bottomEdge(const QRect& r) { return r.y() + r.height(); }
QRect toQRect(const MeterRect& r) { return edges(r.left, r.top, r.right, r.bottom); }
QRect toQRect(const ChordRect& r) { return edges(r.left, r.top, r.right, r.bottom); }
// Half-open like the rects from edges(): a point on the right or bottom edge lies outside, so
// neighbouring rects do not share a point and an empty rect contains none.
bool contains(const ChordRect& r, QPoint p) {
  return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

const QColor kStaffGray(127, 127, 127);

// The callback handed to AttachView, a plain function that gets the view back through its untyped
// pointer. It posts instead of acting, so the repaint and the handlers run later from the event
// loop and not inside the chart's cursor change.
void cursorNotice(void* view, std::uint32_t previous) {
  static_cast<ChartView*>(view)->PostToView(CoreMessage::SetChordCursor, previous, 0);
}

}  // namespace

// Style 0 prints the number itself. Other styles add 64 to reach the capital letters: 1 gives "A",
// 2 gives "B", 26 gives "Z".
QString PartMarkLabel(int number, std::int32_t style) {
  return style == 0 ? QString::number(number) : QString(QChar(static_cast<char16_t>(number + 64)));
}

// The id is registered once, on the first call, and kept for the life of the process. Posting and
// receiving must use the same id, because event() casts on the strength of it.
QEvent::Type ChartMessageEvent::eventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// undo is a reference into *undoOwner, so undoOwner has to be initialised first, and that order
// comes from the member declarations in the class. With a document the view works on the
// document's history; without one it makes its own, so the reference is bound either way.
ChartView::ChartView(ChordChartDoc* doc, QWidget* parent)
    : QAbstractScrollArea(parent),
      undoOwner(doc ? doc->SharedHistory() : std::make_shared<UndoHistory>(100)),
      undo(*undoOwner),
      doc_(doc) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);  // drag events arrive at the viewport and come on to the handlers
  // Tells Qt that painting covers the whole viewport, so nothing is erased beforehand. OnDraw
  // keeps that promise by filling the visible rect before it checks for a document.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  // Move events also arrive while no button is held, so handlers can react to plain hovering.
  viewport()->setMouseTracking(true);
  (void)ChartFonts::Get();
  (void)ChartGlyphs::Get();
  // Without a settings store the members keep the values they were declared with. The destructor
  // writes the same two keys back.
  if (SettingsStore* s = SettingsStore::Instance()) {
    sharpNames = s->GetProfileInt("Layout", "ChartSign", 0) != 0;
    showPositionNote = s->GetProfileInt("Layout", "DrawMelodyPosition", 1) != 0;
  }
  if (doc_) {
    doc_->AddView(this);
    doc_->SetUndoView(this);
  }
}

ChartView::~ChartView() {
  if (SettingsStore* s = SettingsStore::Instance()) {
    s->WriteProfileInt("Layout", "ChartSign", sharpNames ? 1 : 0);
    s->WriteProfileInt("Layout", "DrawMelodyPosition", showPositionNote ? 1 : 0);
  }
  // doc_ is already null when DocumentDestroyed ran first; then there is no chart left to detach
  // from.
  if (doc_) {
    // The chart holds this view's raw pointer for the cursor callback, so it has to be taken back
    // before the view goes away.
    GetChart().AttachView(nullptr, nullptr, 0);
    doc_->RemoveView(this);
    // Another view may have made itself the undo view since the constructor ran; its registration
    // must stay.
    if (doc_->UndoView() == this) doc_->SetUndoView(nullptr);
  }
}

// With no document the view itself serves as the link, so callers get a usable reference in both
// cases.
UndoViewLink& ChartView::UndoLink() { return doc_ ? doc_->UndoLink() : *this; }

// ---- notifications

void ChartView::PostToFrame(CoreMessage message, std::int64_t wParam, std::int64_t lParam, std::any payload) {
  // Without a frame the message is dropped together with its payload. Otherwise Qt takes ownership
  // of the heap event and delivers it from the event loop, after the current edit has finished.
  if (!frame) return;
  QCoreApplication::postEvent(frame, new ChartMessageEvent(message, wParam, lParam, std::move(payload)));
}

// The view receives its own message through event(). Qt discards posted events whose receiver has
// been destroyed, so a late message does not reach a dead view.
void ChartView::PostToView(CoreMessage message, std::int64_t wParam, std::int64_t lParam, std::any payload) {
  QCoreApplication::postEvent(this, new ChartMessageEvent(message, wParam, lParam, std::move(payload)));
}

void ChartView::AddHandler(std::unique_ptr<ChartViewHandler> handler) {
  if (handler) handlers_.push_back(std::move(handler));
}

// Asks the handlers in the order they were added and stops at the first one that returns true. The
// order of AddHandler calls is therefore the priority, and a handler that claims an event hides it
// from those behind it.
template <class F>
bool ChartView::forHandlers(F f) {
  for (auto& h : handlers_)
    if (f(*h)) return true;
  return false;
}

bool ChartView::event(QEvent* e) {
  // The type has to be compared before the cast: the registered id is what tells a
  // ChartMessageEvent from Qt's own events.
  if (e->type() == ChartMessageEvent::eventType()) {
    handleMessage(*static_cast<ChartMessageEvent*>(e));
    return true;
  }
  return QAbstractScrollArea::event(e);
}

// Messages whose case returns are settled here and do not reach the handlers. SetChordCursor
// repaints and then, like the messages not listed, goes on to them.
void ChartView::handleMessage(const ChartMessageEvent& m) {
  switch (m.message) {
    case CoreMessage::ChartEnable:
      chartEnabled = m.wParam != 0;
      viewport()->update();
      return;
    case CoreMessage::StartStop:
      if (m.wParam != 0) {
        // A second start while the timer runs must not create another one, since a single id is
        // kept to kill it with. The 50 ms interval checks the position about 20 times a second.
        if (!followTimer) followTimer = startTimer(50);
      } else {
        if (followTimer) killTimer(followTimer);
        followTimer = 0;
        viewport()->update();
      }
      return;
    case CoreMessage::SetBbCursor:
      SetPlayPosition(ChartPos(static_cast<int>(m.wParam), static_cast<int>(m.lParam)));
      return;
    case CoreMessage::SetChordCursor: viewport()->update(); break;
    default: break;
  }
  forHandlers([&](ChartViewHandler& h) { return h.Message(*this, m); });
}

QPoint ChartView::GetSlotPoint(ChartPos pos) {
  if (!doc_) return QPoint(-1, -1);
  // A slot has coordinates only after its staff has been laid out, and a staff outside the last
  // painted area may not have been. An invalid position skips the layout and gets whatever the
  // chart answers for it.
  if (GetChart().IsValidPos(pos)) LayOutStaff(GetChart().GetStaffOfMeasure(pos.measure));
  const ChartPoint pt = GetChart().GetSlotPoint(pos);
  return QPoint(pt.x, pt.y);
}

void ChartView::SetPlayPosition(ChartPos pos) {
  // The follow timer calls this on every tick; a tick that still falls in the same slot costs no
  // repaint.
  if (pos == playPos) return;
  playPos = pos;
  viewport()->update();
}

// ---- lifecycle

void ChartView::OnInitialUpdate() {
  if (!doc_) return;
  CChordChart& chart = GetChart();
  core = doc_->GetCore();
  performers = core ? &core->GetPerformerPair().Guitar() : nullptr;
  // A parameter value of 0 enables the chart, and so does having no core at all.
  chartEnabled = core ? core->GetParam(kParamChordSource) == 0 : true;
  chart.SetShowPositionMarkers(showPositionNote);
  chart.UpdateAllStaffSpacing();
  if (SettingsStore* s = SettingsStore::Instance())
    showChordIndex = s->GetProfileInt("Undocumented", "ShowChordIndex", 0);
  // Must be known before AttachView and SetStaffBandHeight pass it on to the chart, and before
  // ResetView computes the sizes.
  bandHeight = showRhythmTrack ? 16 : 0;
  chart.AttachView(this, &cursorNotice, static_cast<std::int16_t>(bandHeight));
  chart.SetStaffBandHeight(bandHeight);
  ResetView();
  if (core && core->RealTimePort()) {
    CMidiPort* port = core->RealTimePort();
    // Opening the view during playback marks the current slot at once instead of waiting for the
    // first timer tick.
    playPos = chart.TicksToPos(port->CurrentTick(), port->GetTicksPerQuarter(), nullptr);
  }
  // The transport may have started before this view existed. Any nonzero wParam counts as a start
  // in handleMessage, so -1 sets the follow timer going.
  if (IsPlaying()) PostToView(CoreMessage::StartStop, -1, 0);
}

void ChartView::ResetView() {
  if (!doc_) return;
  // Has to come before updateScrollBars, which reads layoutWidth through GetTotalSize.
  layoutWidth = GetLayoutWidth();
  SetCursorUnlessPlaying(GetChart().GetCursor());
  layoutDrawn = false;
  GetChart().UpdateAllStaffSpacing();
  // The staff's "selected" flag serves as "layout is current": drawStaff sets it and LayOutStaff
  // skips staffs that have it. Clearing from 0 makes the whole chart be measured again when next
  // needed.
  GetChart().ClearStaffSelectionFrom(0);
  updateScrollBars();
  viewport()->update();
  PostToFrame(CoreMessage::ChangeChords);
  PostToFrame(CoreMessage::ChangePatterns);
}

// The document calls for no further use of its chart after this. Once doc_ is null the drawing,
// hit test and command methods return early, and the destructor leaves the document alone.
void ChartView::DocumentDestroyed() {
  // The records name the document's chart.
  undo.Clear();
  selectedParts.clear();
  doc_ = nullptr;
  core = nullptr;
  performers = nullptr;
  viewport()->update();
}

void ChartView::ChartReplaced() {
  // Records of the earlier chart name elements this one may not have.
  undo.Clear();
  ChartEmptied();
}

// Drops the stored positions that point into the old content, so no cursor, menu frame or part
// selection refers to a slot that is gone. The undo records are left as they are; ChartReplaced
// clears them itself before it comes here.
void ChartView::ChartEmptied() {
  selectedParts.clear();
  currentPart = ChartPos();
  menuPos = ChartPos();
  clippedChordPos = ChartPos();
  resizedPattern = ChartPos();
  ResetView();
}

// ---- layout

std::int16_t ChartView::GetLayoutWidth() const {
  if (!doc_) return 300;
  // The needed width grows as the smallest slot's share shrinks: a share of 2000 gives 600 and one
  // of 4000 gives 300, which is also the floor for larger shares. Zero and negative values are
  // turned away before the division. A share of 30 would give 40000 and is capped at 32767 to fit
  // the 16-bit result.
  const int s = GetChart().GetMinSlotShare();
  if (s > 4000 || s <= 0) return 300;
  return static_cast<std::int16_t>(std::min(32767, 1200000 / s));
}

QSize ChartView::GetTotalSize() const {
  if (!doc_) return QSize(layoutWidth, 0);
  return QSize(layoutWidth, GetChart().GetLayoutSize().second);
}

QColor ChartView::GetBackgroundColor() const {
  return chartEnabled ? palette().color(QPalette::Base) : QColor(kChartDisabledBackground);
}

QColor ChartView::GetHighlightColor() const { return QColor(focusFlag ? kFocusHighlight : kHighlight); }

// The range is what does not fit: a total height of 900 in a client of 600 scrolls from 0 to 300.
// If everything fits the range is 0 to 0, which also pulls an old scroll value back to 0.
void ChartView::updateScrollBars() {
  const QSize total = GetTotalSize();
  const QSize client = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, total.width() - client.width()));
  horizontalScrollBar()->setPageStep(client.width());
  horizontalScrollBar()->setSingleStep(12);
  verticalScrollBar()->setRange(0, std::max(0, total.height() - client.height()));
  verticalScrollBar()->setPageStep(client.height());
  verticalScrollBar()->setSingleStep(16);
}

QPoint ChartView::ScrollPos() const { return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()); }

// A window at least as wide as the layout stretches the staffs to fill it; a narrower one keeps
// the full layout width and lets the user scroll. With a layoutWidth of 600, a window of 800 puts
// the staffs from 26 to 774, and one of 400 puts them from 26 to 574. The 26 pixels on the left
// also hold the measure number.
void ChartView::computeDrawRect(const QRect& visible) {
  int l = visible.x(), r = rightEdge(visible);
  if (visible.width() < layoutWidth) {
    l = 0;
    r = layoutWidth;
  }
  drawRect = edges(l + 26, visible.y(), r - 26, bottomEdge(visible));
  // From here on LayOutStaff may work, since drawRect now has real values.
  placed_ = true;
}

// Measures share the staff evenly. The first staff gives up 12 pixels to the clef: with a drawRect
// of 748 and four measures, staff 0 gets 736 / 4 = 184 per measure and the next staff 187. The
// result is at least 12, and an unknown staff counts as one measure.
int ChartView::GetMeasureWidth(int staff) const {
  if (!doc_) return 12;
  int w = drawRect.width();
  if (staff == 0 && showPositionNote) w -= 12;
  int count = 1;
  const auto& staffs = GetChart().Staffs();
  if (staff >= 0 && staff < static_cast<int>(staffs.size()))
    count = std::max<int>(1, staffs[static_cast<std::size_t>(staff)].measureCount);
  return std::max(12, w / count);
}

// The room a chord name may take before it runs into the next chord. Without a later chord it is
// one measure width.
std::int16_t ChartView::GetChordSpace(ChartPos pos) const {
  if (!doc_) return 0;
  CChordChart& chart = GetChart();
  const int staff = chart.GetStaffOfMeasure(pos.measure);
  const int mw = GetMeasureWidth(staff);
  int w = mw;
  const ChartPos q = chart.GetNextChordPos(pos);
  if (q.IsValid() && q > pos) {
    const int divisions = std::max(1, chart.GetMeasureDivisions(pos.measure));
    // With a measure width of 187 and 4 divisions, a chord on slot 0 followed by one on slot 2
    // gets 187 * 2 / 5 = 74. If the next chord is in a later measure of the same staff, a chord on
    // slot 2 gets the rest of its own measure, 187 * 2 / 4 = 93. If it is on another staff, the
    // name may run through the right margin.
    if (q.measure == pos.measure) w = mw * (q.slot - pos.slot) / (divisions + 1);
    else if (chart.GetStaffOfMeasure(q.measure) == staff) w = mw * (divisions - pos.slot) / divisions;
    else w = rightEdge(drawRect) - chart.GetSlotPoint(pos).x + 26;
  }
  // The clamp keeps the value within the 16-bit return type and turns a negative width into 0.
  return static_cast<std::int16_t>(std::clamp(w, 0, 32767));
}

QRect ChartView::GetSlotCursorBox(ChartPos pos) const {
  if (!doc_) return QRect();
  const ChartPoint pt = GetChart().GetSlotPoint(pos);
  const int b = GetChart().GetChordBaseline(pos);
  return edges(pt.x - 5, b - 19, pt.x + 5, b + 1);
}

QRect ChartView::GetChordBox(ChartPos pos) const {
  if (!doc_) return QRect();
  CChordChart& chart = GetChart();
  // A cursor on a slot where no chord starts has no chord rect of its own, so the box of the slot
  // cursor stands in, with the same numbers as GetSlotCursorBox.
  if (pos == chart.GetCursor() && !chart.IsChordStart(pos)) {
    const ChartPoint pt = chart.GetSlotPoint(pos);
    const int b = chart.GetChordBaseline(pos);
    return edges(pt.x - 5, b - 19, pt.x + 5, b + 1);
  }
  return toQRect(chart.GetChordRect(pos));
}

// ---- painting

void ChartView::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  const QPoint scroll = ScrollPos();
  // From here drawing is in chart coordinates, so the event rect must be moved the opposite way:
  // with a scroll of 200, a dirty area at viewport y 50 is chart y 250.
  p.translate(-scroll);
  OnDraw(p, e->rect().translated(scroll), scroll, viewport()->size());
}

// Runs the same OnDraw as paintEvent, with the whole visible part as the clip and a memory image
// as the target, so it shows the cursor and the handlers' painting too.
QImage ChartView::Render() {
  const QPoint scroll = ScrollPos();
  const QRect visible(scroll, viewport()->size());
  MemDC dc(nullptr, visible);
  OnDraw(dc.Painter(), visible, scroll, viewport()->size());
  dc.Finish();
  return dc.Image();
}

void ChartView::OnDraw(QPainter& p, const QRect& clip, QPoint scroll, QSize client) {
  const QRect visible(scroll, client);
  // Comes before the document check so that a view without a document still paints its background.
  p.fillRect(visible, GetBackgroundColor());
  if (!doc_) return;
  CChordChart& chart = GetChart();
  // The staffs, measure widths and chord widths below are all derived from drawRect, so it is set
  // before the first staff.
  computeDrawRect(visible);
  // Only the staffs in the clip are laid out: the others wait for LayOutStaff or a later paint.
  const int staffCount = chart.GetStaffCount();
  int firstDrawn = -1, endDrawn = -1;
  int top = 0;
  for (int s = 0; s < staffCount && top < bottomEdge(clip); ++s) {
    const int height = chart.GetStaffHeight(s);
    // The rhythm band may hang below the staff's own height and counts as part of it here: a staff
    // of height 80 with a band of 16 is still drawn for a clip that starts at y 90, because 96 is
    // below that.
    if (top + height + bandHeight > clip.y()) {
      drawStaff(p, s, top);
      if (firstDrawn < 0) firstDrawn = chart.GetStaffFirstMeasure(s);
      const auto& st = chart.Staffs()[static_cast<std::size_t>(s)];
      endDrawn = std::min<int>(st.firstMeasure + std::max<int>(1, st.measureCount), chart.GetLength());
    }
    top += height;
  }
  // Patterns are drawn after the staffs because they are placed by the measure rects that
  // drawMeasures stores on the way.
  if (showRhythmTrack && firstDrawn >= 0) drawRhythmTrack(p, firstDrawn, endDrawn, visible);
  // A printed chart shows the song only.
  if (!printing_) {
    // Comes after the staffs since the cursor fills over them and draws the covered chord names
    // again. The handlers paint last, on top.
    drawCursor(p);
    for (auto& h : handlers_) h->Paint(*this, p);
  }
  layoutDrawn = true;
}

void ChartView::LayOutStaff(int staff) {
  if (!doc_ || !placed_) return;
  CChordChart& chart = GetChart();
  // A staff that is already current is left alone, so callers can ask before every use at little
  // cost.
  if (staff < 0 || staff >= chart.GetStaffCount() || chart.IsStaffSelected(staff)) return;
  // drawStaff still sets pens and fonts while measuring, so it needs a working painter. The
  // one-pixel image provides it, and geometryOnly_ holds back the drawing.
  QImage none(1, 1, QImage::Format_RGB32);
  QPainter p(&none);
  geometryOnly_ = true;
  drawStaff(p, staff, chart.GetStaffTop(staff, false));
  geometryOnly_ = false;
}

// Serves both painting and measuring: the stored rects and slot points come from one path, so what
// is hit matches what is drawn.
void ChartView::drawStaff(QPainter& p, int s, int top) {
  CChordChart& chart = GetChart();
  chart.SetStaffSelected(s, true);
  const ChartStaff& staff = chart.Staffs()[static_cast<std::size_t>(s)];
  // y0 is the top staff line. The five lines are 4 pixels apart, so the bottom one is at y0 + 16,
  // and the rhythm band starts 4 below it, or lower when room is kept for position notes.
  const int y0 = top + staff.baseHeight + staff.spaceBelow;
  const int yb = y0 + 20 + (showPositionNote ? staff.spaceAbove : 0);
  const int left = drawRect.x(), right = rightEdge(drawRect);
  if (!geometryOnly_) {
    p.setPen(QPen(kStaffGray, 1));
    for (int i = 0; i < 5; ++i) p.drawLine(left, y0 + 4 * i, right, y0 + 4 * i);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(left, y0 + 1, left, y0 + 16);
    p.drawLine(right, y0 + 1, right, y0 + 16);
  }
  drawMeasures(p, s, y0, yb, top);
  if (showRhythmTrack && !geometryOnly_) {
    // On the first staff the frame starts after the clef, just as measure 0 does in drawMeasures.
    const int x = left + (s == 0 && showPositionNote ? 12 : 0);
    const int l = x - 1, t = yb - 1, r = right + 1, b = yb + 1 + bandHeight;
    p.setPen(QPen(QColor(224, 224, 224), 1));
    p.drawLine(l, t, r - 1, t);
    p.drawLine(l, t, l, b - 1);
    p.setPen(QPen(QColor(64, 64, 64), 1));
    p.drawLine(l, b - 1, r - 1, b - 1);
    p.drawLine(r - 1, t, r - 1, b - 1);
  }
}

// Beats above, beat value below, in rows of 9 pixels. The image stacks the digits vertically, so
// digit 3 starts at y 27. In 12/8 the top row is 16 wide and the single 8 below is moved in by 4
// to sit centred.
void ChartView::drawMeter(QPainter& p, int x, int y0, const Meter& m, int& e) {
  const QImage& digits = ChartGlyphs::Get().digits;
  auto draw = [&](int value, int y, bool centre) {
    const std::string text = std::to_string(std::abs(value));
    int cx = x + (centre ? 4 : 0);
    if (geometryOnly_) return;
    for (char ch : text) {
      DrawBitmapCell(p, QRect(cx, y, 8, 9), digits, QPoint(0, 9 * (ch - '0')));
      cx += 8;
    }
  };
  const int top = m.GetBeats(), bottom = m.GetBeatValue();
  const bool wideTop = std::abs(top) >= 10, wideBottom = std::abs(bottom) >= 10;
  draw(top, y0, !wideTop && wideBottom);
  draw(bottom, y0 + 9, !wideBottom && wideTop);
  // Grows while measuring as well, because drawSlots starts its slots after the meter and must get
  // the same positions in both modes.
  e += wideTop || wideBottom ? 16 : 8;
}

void ChartView::drawMeasures(QPainter& p, int s, int y0, int yb, int top) {
  CChordChart& chart = GetChart();
  const ChartStaff& staff = chart.Staffs()[static_cast<std::size_t>(s)];
  const int first = staff.firstMeasure;
  const int end = std::min<int>(first + staff.measureCount, chart.GetLength());
  const int mw = GetMeasureWidth(s);
  const ChartFonts& fonts = ChartFonts::Get();
  int x = drawRect.x();
  int number = 0;
  std::int32_t style = 0;
  p.setPen(QPen(Qt::black, 1));
  // The first measure's number goes into the left margin, unless a part mark sits there: its box
  // is centred on the same bar line.
  if (!geometryOnly_ && first >= 0 && first < chart.GetLength() && !chart.GetPartMarkAt(first, number, style)) {
    p.setFont(fonts.small);
    const int h = QFontMetrics(fonts.small).height();
    p.drawText(edges(x - 60, y0 - h, x - 2, y0), Qt::AlignRight | Qt::AlignVCenter, QString::number(first + 1));
  }
  for (int m = std::max(0, first); m < end; ++m) {
    int e = 0;
    if (s == 0 && m == 0 && showPositionNote) {
      if (!geometryOnly_) DrawBitmapCell(p, QRect(x + 2, y0 - 7, 12, 32), ChartGlyphs::Get().clef, QPoint(0, 0));
      x += 12;
    }
    // e goes in by value for the position and by reference for the result, so the slots of this
    // measure begin after the meter.
    if (chart.StartsNewMeter(m)) drawMeter(p, x + 2 + e, y0, chart.GetMeasureMeter(m), e);
    p.setPen(QPen(Qt::black, 1));
    if (chart.GetPartMarkAt(m, number, style)) {
      const QString label = PartMarkLabel(number, style);
      p.setFont(fonts.mark);
      const QFontMetrics fm(fonts.mark);
      const int w = fm.horizontalAdvance(label), h = fm.height();
      const QPoint at(x - w / 2, y0 - h - 2);
      const QRect box = edges(at.x() - 2, at.y() - 1, at.x() + w + 2, at.y() + h + 1);
      // Stored while measuring too, so the mark's rect is known before its staff has been painted.
      chart.SetPartMarkRect(m, MeterRect{box.x(), box.y(), rightEdge(box), bottomEdge(box)});
      if (!geometryOnly_) {
        p.setBrush(Qt::white);
        // A one-pixel outline in Qt reaches one pixel past the rect's width and height, so the
        // rect is made smaller to end where the stored one does.
        p.drawRect(box.adjusted(0, 0, -1, -1));
        p.setBrush(Qt::NoBrush);
        p.drawText(QRect(at, QSize(w, h)), Qt::AlignLeft | Qt::AlignTop, label);
      }
    } else if (!geometryOnly_ && !firstMeasureNumbersOnly && m != first) {
      p.setFont(fonts.small);
      const QFontMetrics fm(fonts.small);
      const QString text = QString::number(m + 1);
      const int w = fm.horizontalAdvance(text);
      p.drawText(edges(x - w / 2 - 1, y0 - fm.height(), x + w / 2 + 2, y0), Qt::AlignHCenter | Qt::AlignBottom, text);
    }
    if (showRhythmTrack) {
      // Dividing the staff width by the measure count can leave a few pixels over. The last
      // measure's band takes them, so the track ends flush with the staff.
      const int r = m == end - 1 ? rightEdge(drawRect) : x + mw;
      chart.SetMeasureRect(m, MeterRect{x, yb, r, yb + bandHeight});
      if (!geometryOnly_ && m != first && chart.IsPatternStart(ChartPos(m, 0))) {
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(x, yb, x, yb + bandHeight);
      }
    }
    drawSlots(p, m, x, mw, e, y0, top);
    // The staff's first bar line is left out here because drawStaff has drawn it as the thicker
    // left edge.
    if (!geometryOnly_ && m != first) {
      p.setPen(QPen(Qt::black, 1));
      p.drawLine(x, y0, x, y0 + 16);
    }
    x += mw;
  }
}

void ChartView::drawSlots(QPainter& p, int m, int x0, int mw, int e, int y0, int top) {
  CChordChart& chart = GetChart();
  const int n = std::max(1, chart.GetMeasureDivisions(m));
  // The first slot sits 12 pixels after the bar line, or after the meter if there is one. With a
  // width of 187, a meter of 8 and 4 divisions the step is (187 - 20) / 4 = 41, so the slots are
  // at 20, 61, 102 and 143 from the bar line.
  const int sw = (mw - 12 - e) / n;
  int x = x0 + 12 + e;
  const int y = y0 + 8;
  const QPen red(QColor(255, 0, 0), 2, Qt::SolidLine, Qt::FlatCap);
  const QPen black(Qt::black, 1);
  for (int i = 0; i < n; ++i) {
    const ChartPos pos(m, i);
    if (!geometryOnly_) {
      p.setPen(pos == playPos && !printing_ ? red : black);
      // A slot on the beat gets a full slash across the middle staff line, other slots a shorter
      // one.
      if (chart.IsOnBeat(pos)) p.drawLine(x + 4, y - 4, x - 4, y + 4);
      else p.drawLine(x + 4, y - 4, x - 2, y + 2);
    }
    // Must precede DrawChordAt, which reads the slot's point back from the chart.
    chart.SetSlotGeometry(pos, x, y, top);
    if (chart.IsChordStart(pos)) DrawChordAt(p, pos, 0);
    x += sw;
  }
}

// A limit of 0 means the chord's normal place: its width is worked out here and its rect is stored
// for the hit test. A positive limit draws the name cut to that width and leaves the stored rect
// alone, so a shortened name can still be clicked over its full area.
void ChartView::DrawChordAt(QPainter& p, ChartPos pos, int limit) {
  if (!doc_) return;
  CChordChart& chart = GetChart();
  if (!chart.IsValidPos(pos) || !chart.IsChordStart(pos)) return;
  const ChartPoint pt = chart.GetSlotPoint(pos);
  const int staff = chart.GetStaffOfMeasure(pos.measure);
  const int ax = pt.x - 4;
  const int ay = pt.y - (chart.GetStaffSpaceBelow(staff) + 8);
  int width = limit;
  // The chord under the cursor may spread over the whole staff width so that a long name can be
  // read in full. On paper there is no cursor, so it gets its normal space.
  if (limit == 0) width = pos == chart.GetCursorChordPos() && !printing_ ? drawRect.width() : GetChordSpace(pos);
  // The window thread is the chart's only writer: its own reads need no copy.
  const auto it = chart.FindChordAt(pos);
  if (it == chart.ChordsEnd()) return;
  const Chord& chord = it->chord;
  const QRect r = geometryOnly_ ? ChordNameRect(ax, ay, width, chord) : DrawChordName(p, ax, ay, width, chord);
  if (limit == 0) chart.SetChordRect(pos, r.x(), rightEdge(r), ay);
  if (showPositionNote && !geometryOnly_) DrawPositionNote(p, pos, false);
}

// Draws the chord's position as a small note. Staff step 0 is the bottom line and 8 the top line,
// with 2 pixels to a step.
void ChartView::DrawPositionNote(QPainter& p, ChartPos pos, bool inStaffOnly) {
  if (!doc_ || !showPositionNote) return;
  CChordChart& chart = GetChart();
  if (!chart.IsValidPos(pos) || !chart.IsChordStart(pos)) return;
  const auto it = chart.FindChordAt(pos);
  if (it == chart.ChordsEnd()) return;
  const Chord& chord = it->chord;
  if (chord.IsNoChord() || chord.type == ChordTypeTable::kSingleNote) return;
  const int s = chord.PositionStaffStep();
  // Steps 0 and 8 are left out as well, since those notes lie on the outer lines and reach past
  // the staff.
  if (inStaffOnly && (s < 1 || s > 7)) return;
  const int acc = chart.GetPositionNoteAccidental(pos);
  const ChartPoint pt = chart.GetSlotPoint(pos);
  const int x = pt.x, y = pt.y + 8;
  // Ledger lines are needed on every second step outside the staff: step -2 or -3 takes one below,
  // step 10 or 11 takes one above, step 12 takes two. Step 9 rests on the top line and needs none.
  const int below = s < 0 ? -s / 2 : 0;
  const int above = s > 8 ? (s - 8) / 2 : 0;
  const int t = chart.GetStaffTop(chart.GetStaffOfMeasure(pos.measure), true);
  p.setPen(QPen(kStaffGray, 1));
  for (int i = 0; i < below; ++i) p.drawLine(x - 8, y + 4 * i + 4, x + 8, y + 4 * i + 4);
  for (int j = 0; j < above; ++j) p.drawLine(x - 8, t - 4 * j - 4, x + 8, t - 4 * j - 4);
  // Step 10 lands at t - 4, exactly on the first ledger line above. For lower notes the height is
  // counted up from the bottom line instead.
  const int hy = above == 0 ? y - 2 * s : t - 2 * s + 16;
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(edges(x - 2, hy - 2, x + 4, hy + 3).adjusted(0, 0, -1, -1));
  if (acc != 0) {
    // The accidentals are cells 5 pixels wide: raised at 0, lowered by one at 5, lowered further
    // at 10. The one at 5 is drawn 2 pixels higher than the others.
    const int source = acc > 0 ? 0 : acc == -1 ? 5 : 10;
    const int lift = acc == -1 ? 2 : 0;
    DrawBitmapCell(p, edges(x - 8, hy - 4 - lift, x - 3, hy + 6 - lift), ChartGlyphs::Get().noteAccidentals,
                   QPoint(source, 0));
  }
}

void ChartView::drawRhythmTrack(QPainter& p, int firstMeasure, int endMeasure, const QRect& client) {
  CChordChart& chart = GetChart();
  const ChartFonts& fonts = ChartFonts::Get();
  // An empty track shows its label in the band of measure 0, cut with an ellipsis if it does not
  // fit.
  if (chart.HasNoPatterns()) {
    const MeterRect r = chart.GetMeasureRect(0);
    p.setPen(Qt::black);
    p.setFont(fonts.tahoma);
    const QRect box = edges(r.left, r.top, rightEdge(client) + 2, r.bottom);
    const QString text = QFontMetrics(fonts.tahoma).elidedText("Rhythm track", Qt::ElideRight, box.width());
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    return;
  }
  const ChartPos end(endMeasure, 0);
  ChartPos pos(firstMeasure, 0);
  int guard = 0;
  while (pos.IsValid() && pos < end && ++guard < 100000) {
    // The pattern found may have started before pos, for example on an earlier staff. Its strip is
    // then continued from pos, and its name is left out.
    auto it = chart.FindPatternAt(pos);
    if (it == chart.PatternsEnd()) {
      const ChartPos next = chart.StepForward(pos, 1);
      // A step that does not move forward means the chart has ended; going on would repeat the
      // same position.
      if (!(next > pos)) break;
      pos = next;
      continue;
    }
    DrawPatternStrip(p, it, pos, end, !printing_ && IsPatternSelected(it->pos));
    // The name needs the strip drawn first, because DrawPatternStrip stores the handle rect that
    // limits the text.
    if (pos == it->pos) drawPatternName(p, *it);
    auto next = std::next(it);
    if (next == chart.PatternsEnd() || !(next->pos > pos)) break;
    pos = next->pos;
  }
}

void ChartView::drawPatternName(QPainter& p, const PatternEvent& e) {
  CChordChart& chart = GetChart();
  const MeterRect band = chart.GetMeasureRect(e.pos.measure);
  const int divisions = std::max(1, chart.GetMeasureDivisions(e.pos.measure));
  QRect r = toQRect(band);
  // Moves the measure's band to the starting slot: slot 2 of 4 in a band 200 wide begins 100
  // pixels in.
  r.translate(e.pos.slot * r.width() / divisions, 0);
  const bool staffStart =
      e.pos.slot == 0 && chart.GetStaffFirstMeasure(chart.GetStaffOfMeasure(e.pos.measure)) == e.pos.measure;
  // At the start of a staff the divider moves one pixel left, onto the left edge of the track's
  // frame.
  const int lx = r.x() - (staffStart ? 1 : 0);
  p.setPen(QPen(Qt::black, 1));
  p.drawLine(lx, r.y(), lx, bottomEdge(r) - 1);
  const PatternRect& handle = e.pattern.rect;
  if (!handle.IsEmpty()) p.drawLine(handle.right, handle.top, handle.right, handle.bottom - 1);
  // If the handle lies in this row the pattern ends here and the name stops at it. A handle in
  // another row means the pattern goes on below, so the name may use the rest of the staff.
  int right = handle.top == r.y() && !handle.IsEmpty() ? handle.right : rightEdge(drawRect);
  right = std::min(right, rightEdge(drawRect));
  const QFont& font = e.pattern.IsUserPattern() ? ChartFonts::Get().tahomaBold : ChartFonts::Get().tahoma;
  p.setFont(font);
  const QRect box = edges(r.x() + 2, r.y(), right, bottomEdge(r));
  if (box.width() <= 0) return;
  const QString name =
      QFontMetrics(font).elidedText(QString::fromStdString(e.pattern.GetPatternName()), Qt::ElideRight, box.width());
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
}

// Walks the pattern from its start in pieces that end at the pattern's next bar or at the chart's
// next measure, whichever comes first. i counts the pattern's bars, a is the tick within the
// current bar, and c is the matching chart position. Pieces before first are stepped over without
// drawing, so a pattern that began on an earlier staff continues with the right notes.
void ChartView::DrawPatternStrip(QPainter& p, PatternList::iterator event, ChartPos first, ChartPos last,
                                 bool selected) {
  if (!doc_) return;
  CChordChart& chart = GetChart();
  if (event == chart.PatternsEnd()) return;
  RhythmPattern& pattern = event->pattern;
  const std::int64_t L = pattern.length;
  std::int64_t B = pattern.notes.GetBarLength240();
  if (L <= 0) return;
  if (B <= 0) B = L;  // a pattern without bars is one piece
  const std::int64_t S = chart.PosToTicks240(event->pos);
  const bool active = core ? core->IsAuditionSource(0) : true;
  const int dragWidth = std::max(1, QApplication::startDragDistance());
  std::int64_t i = 0, a = 0;
  ChartPos c = event->pos;
  for (int guard = 0; chart.IsValidPos(c) && guard < 100000; ++guard) {
    const Meter M = chart.GetMeasureMeter(c.measure);
    const int divisions = std::max(1, M.GetDivision());
    // The end of the pattern bar that holds the current tick. The last bar may be shorter and is
    // cut at the pattern's length.
    std::int64_t g = B * ((i * B + a + B) / B);
    if (g >= L) g = L;
    const std::int64_t d = g - i * B;
    std::int32_t rem = 0;
    ChartPos q = chart.TicksToPos240(static_cast<std::int32_t>(std::min<std::int64_t>(S + i * B + d, INT32_MAX)), &rem);
    std::int64_t e = d;
    // The pattern bar reaches past this measure, so the piece ends at the measure's end. Take a
    // bar and a measure of 960 ticks with 4 divisions and a pattern that starts on slot 2: the
    // first piece runs from 0 to 480 up to the bar line, the second from 480 to 960 in the next
    // measure.
    if (!q.IsValid() || q.measure > c.measure) {
      const std::int64_t perDivision = std::max(1, M.GetMeasureTicks() / divisions);
      e = a + perDivision * (divisions - c.slot);
      q = ChartPos(c.measure + 1, 0);
      rem = 0;
    }
    // Stops when the pattern is used up, when a piece would be empty, or when it would end beyond
    // the requested range.
    if (i * B + e > L || e == a || q > last) break;
    if (q > first || (q == first && rem > 0)) {
      const QRect R = toQRect(chart.GetMeasureRect(c.measure));
      const std::int64_t measureTicks = std::max(1, M.GetMeasureTicks());
      const int x0 = R.x() + c.slot * R.width() / divisions;
      // Ticks from the start of the measure to the end of the piece. The right edge follows the
      // ticks, so a piece may end between two slots.
      const std::int64_t into = i * B + S + e - chart.PosToTicks240(ChartPos(c.measure, 0));
      const int x1 = static_cast<int>(R.x() + into * R.width() / measureTicks);
      const QRect piece = edges(x0, R.y(), std::max(x0, x1), bottomEdge(R));
      if (piece.width() > 0 && piece.height() > 0)
        DrawThumbnail(pattern, p, static_cast<std::int32_t>(a), static_cast<std::int32_t>(e), piece, active, selected);
      if (a == 0 && i == 0) pattern.startPoint = PatternPoint{x0, R.y()};
      // Written again for each piece drawn, so after the loop the handle sits at the right end of
      // the last one.
      PatternRect handle{piece.x(), piece.y(), rightEdge(piece), bottomEdge(piece)};
      int w = 10;
      // A short pattern that starts in the same row gives the handle at most half the piece, which
      // leaves the other half free for the pattern itself.
      if (pattern.startPoint.y == R.y()) w = std::min(10, piece.width() / 2);
      handle.left = handle.right - w;
      // The handle is kept at least as wide as the distance that Qt takes for the start of a drag,
      // and grows to the right to get there.
      if (handle.right - handle.left < dragWidth) handle.right = handle.left + dragWidth;
      pattern.rect = handle;
    }
    a = e;
    // The piece ended at the pattern's bar line, so the next one begins with the following bar.
    if (a >= B) {
      a -= B;
      i += 1;
    }
    const ChartPos next =
        chart.TicksToPos240(static_cast<std::int32_t>(std::min<std::int64_t>(i * B + S + a, INT32_MAX)));
    if (next < c) break;  // each round moves on by at least one tick (e > a)
    c = next;
  }
}

void ChartView::DrawHighlightCursor(QPainter& p, ChartPos pos, bool erase) {
  if (!doc_) return;
  CChordChart& chart = GetChart();
  if (!chart.IsValidPos(pos)) return;
  LayOutStaff(chart.GetStaffOfMeasure(pos.measure));
  const QColor fill = erase ? GetBackgroundColor() : GetHighlightColor();
  if (!chart.IsChordStart(pos)) {
    // The previous cursor had shortened this name; it gets its full width back before the new
    // cursor is drawn. The member is cleared first, and DrawChordAt works from the copy.
    if (clippedChordPos.IsValid() && !erase) {
      const ChartPos c = clippedChordPos;
      clippedChordPos = ChartPos();
      DrawChordAt(p, c, 0);
    }
    const QRect box = GetSlotCursorBox(pos);
    const ChartPos start = chart.GetChordStartPos(pos);
    // The name of the chord that holds this slot can run under the cursor box. It is wiped and
    // drawn again up to the box's left edge, and remembered so that a later call can restore it.
    if (start.IsValid() && start != pos) {
      const QRect cr = toQRect(chart.GetChordRect(start));
      if (!cr.isEmpty() && cr.intersects(box)) {
        p.fillRect(cr, GetBackgroundColor());
        const int limit = box.x() - (chart.GetSlotPoint(start).x - 4);
        // At least 1, since a limit of 0 would mean full width and would draw the name through the
        // cursor.
        DrawChordAt(p, start, std::max(1, limit));
        clippedChordPos = start;
      }
    }
    p.fillRect(box, fill);
    return;
  }
  QRect r = toQRect(chart.GetChordRect(pos));
  // A chord without a stored rect is drawn once to get one.
  if (r.isEmpty()) {
    DrawChordAt(p, pos, 0);
    r = toQRect(chart.GetChordRect(pos));
  }
  // The stored rect may have been cut to the space before the next chord, while the cursor has to
  // cover the whole name.
  if (pos == chart.GetCursor() || erase) r.setWidth(MeasureChordName(chart.GetChordAt(pos)).width());
  // Erasing reaches one pixel further out than highlighting, so no rim of the old highlight is
  // left.
  r.adjust(erase ? -2 : -1, erase ? -2 : -1, erase ? 2 : 1, erase ? 2 : 1);
  p.fillRect(r, fill);
  if (erase) {
    r.adjust(1, 1, -1, -1);
    const ChartPos next = chart.GetNextChordPos(pos);
    // The wiped area can cut into the next chord's name, which is then drawn again.
    if (next.IsValid() && next > pos && r.intersects(toQRect(chart.GetChordRect(next)))) DrawChordAt(p, next, 0);
  }
  DrawChordAt(p, pos, 0);
  if (clippedChordPos.IsValid()) {
    const ChartPos c = clippedChordPos;
    clippedChordPos = ChartPos();
    DrawChordAt(p, c, 0);
  }
}

void ChartView::DrawFrameCursor(QPainter& p, ChartPos pos, bool force) {
  if (!doc_) return;
  CChordChart& chart = GetChart();
  // The cursor slot already has its highlight, so a frame for the menu position there would paint
  // over it. Rhythm mode passes force because the frame is then the cursor itself.
  if (!chart.IsValidPos(pos) || (pos == chart.GetCursor() && !force)) return;
  LayOutStaff(chart.GetStaffOfMeasure(pos.measure));
  const bool start = chart.IsChordStart(pos);
  QRect box;
  if (!start) {
    box = GetSlotCursorBox(pos);
  } else {
    box = toQRect(chart.GetChordRect(pos));
    box.setWidth(MeasureChordName(chart.GetChordAt(pos)).width());
    box.adjust(-1, -1, 1, 1);
  }
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(GetBackgroundColor());
  p.drawRect(box.adjusted(0, 0, -1, -1));
  p.setBrush(Qt::NoBrush);
  // A nonzero limit keeps the name inside the frame and leaves the chord's stored rect unchanged.
  if (start) DrawChordAt(p, pos, std::max(1, box.width()));
}

void ChartView::drawCursor(QPainter& p) {
  CChordChart& chart = GetChart();
  if (selectionActive) {
    // The positions are copied first because drawing writes rects back into the chart; the loop
    // does not depend on the selection staying untouched meanwhile.
    std::vector<ChartPos> selected;
    for (const auto& e : chart.Selection()) selected.push_back(e.pos);
    for (ChartPos pos : selected) DrawHighlightCursor(p, pos, false);
  } else if (rhythmMode) {
    DrawFrameCursor(p, chart.GetCursor(), true);
  } else {
    DrawHighlightCursor(p, chart.GetCursor(), false);
  }
  // menuPos is an empty position while no menu is open on a slot, and DrawFrameCursor returns at
  // once for it.
  DrawFrameCursor(p, menuPos, false);
}

// ---- hit test

ChartPos ChartView::HitTest(QPoint client, bool noChords) {
  if (!doc_) return ChartPos();
  CChordChart& chart = GetChart();
  // Points left of or above the viewport, as in a drag that leaves it, count as its edge before
  // the scroll offset turns them into chart coordinates.
  const QPoint pt = QPoint(std::max(0, client.x()), std::max(0, client.y())) + ScrollPos();
  const ChartPos cursor = chart.GetCursor();
  // The slot cursor is tested before the chords because it can lie over the name of the chord that
  // holds its slot.
  if (chart.IsValidPos(cursor) && !chart.IsChordStart(cursor) && GetSlotCursorBox(cursor).contains(pt)) return cursor;
  const int length = chart.GetLength();
  const int s = chart.StaffFromY(pt.y());
  // The measure rects and slot points read below must be current for this staff.
  LayOutStaff(s);
  if (!noChords) {
    // A chord rect counts only while its staff's layout is current.
    for (const auto& e : chart.Chords())
      if (contains(e.chord.rect, pt) && chart.IsValidPos(e.pos) &&
          chart.IsStaffSelected(chart.GetStaffOfMeasure(e.pos.measure)))
        return e.pos;
  }
  if (length <= 0) return ChartPos();
  int m = std::clamp(chart.GetStaffFirstMeasure(s), 0, length - 1);
  int count = 1;
  if (s >= 0 && s < chart.GetStaffCount())
    count = std::max<int>(1, chart.Staffs()[static_cast<std::size_t>(s)].measureCount);
  const int e = std::min(m + count, length);
  if (showRhythmTrack) {
    MeterRect r = chart.GetMeasureRect(m);
    // Inside the rhythm band the slot follows from the share of the measure's width: in a measure
    // from 100 to 300 with 4 divisions, x 260 gives 160 * 4 / 200 = 3. The last measure's band is
    // wider than the others, so the measure is found by its rects and not by division.
    if (pt.x() >= r.left && pt.x() < rightEdge(drawRect) && pt.y() >= r.top && pt.y() < r.bottom && r.bottom > r.top) {
      while (m < e - 1 && pt.x() >= r.right) r = chart.GetMeasureRect(++m);
      const int width = r.right - r.left;
      if (width <= 0) return ChartPos(m, 0);
      const int divisions = std::max(1, chart.GetMeasureDivisions(m));
      return ChartPos(m, std::clamp((pt.x() - r.left) * divisions / width, 0, divisions - 1));
    }
  }
  // Outside the band the measure comes from the even measure width. Points in the right margin
  // belong to the staff's last measure.
  if (pt.x() < rightEdge(drawRect)) m += std::max(0, pt.x() - drawRect.x()) / std::max(1, GetMeasureWidth(s));
  else m = e - 1;
  if (m >= e) m = e - 1;
  const int n = std::max(1, chart.GetMeasureDivisions(m));
  int best = 0, bestDistance = INT32_MAX;
  for (int i = 0; i < n; ++i) {
    const int d = std::abs(chart.GetSlotPoint(ChartPos(m, i)).x - pt.x());
    // Takes the slot whose centre is nearest; with equal distances the left one stays, because the
    // comparison is strict.
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return ChartPos(m, best);
}

// ---- cursor and selection

bool ChartView::IsPlaying() const { return core && core->IsPlaying(); }

// While the transport runs the cursor stays where it is and the answer is false. Otherwise the
// answer is the chart's own.
bool ChartView::SetCursorUnlessPlaying(ChartPos pos) {
  if (IsPlaying() || !doc_) return false;
  return GetChart().SetCursor(pos, false);
}

bool ChartView::IsPatternSelected(ChartPos patternStart) const {
  return std::find(selectedParts.begin(), selectedParts.end(), patternStart) != selectedParts.end();
}

void ChartView::SelectNoPart() {
  rhythmMode = true;
  currentPart = ChartPos();
  viewport()->update();
}

void ChartView::SelectPart(ChartPos start) {
  rhythmMode = true;
  currentPart = start;
  // A part is listed once however often it is selected, so selectedParts holds no duplicates from
  // here.
  if (!IsPatternSelected(start)) selectedParts.push_back(start);
  viewport()->update();
}

void ChartView::ClearPatternSelection(bool tellCore) {
  (void)tellCore;
  currentPart = ChartPos();
  selectedParts.clear();
  rhythmMode = false;
  viewport()->update();
}

void ChartView::RefreshAfterEdit() {
  if (!doc_) return;
  CChordChart& chart = GetChart();
  // The spacing decides the staff heights, and the scroll bars are sized from them, so it comes
  // first.
  chart.UpdateAllStaffSpacing();
  updateScrollBars();
  viewport()->update();
  const ChartPos cursor = chart.GetCursor();
  if (chart.IsChordStart(cursor)) {
    const int accidental = chart.GetChordAt(cursor).root.accidental;
    // Sharp or flat naming follows the chord at the cursor: an accidental of 1 switches to sharps,
    // another nonzero value to flats, and a plain root leaves the choice as it was.
    if (accidental != 0) sharpNames = accidental == 1;
  }
  doc_->IncrementChangeCount();
}

// ---- commands

void ChartView::RecordEdit(std::unique_ptr<ChartUndoAction> record, bool chords, bool patterns) {
  if (!doc_) return;
  undo.AddUndo(std::move(record));
  // An edit can change the smallest slot share, so the width is computed before RefreshAfterEdit
  // sizes the scroll bars.
  layoutWidth = GetLayoutWidth();
  RefreshAfterEdit();
  if (chords) PostToFrame(CoreMessage::ChangeChords);
  if (patterns) PostToFrame(CoreMessage::ChangePatterns);
}

bool ChartView::OnCommand(int id) {
  switch (id) {
    case kCmdUndo: OnUndo(); return true;
    case kCmdRedo: OnRedo(); return true;
    case kCmdPrint: {
      // Without a document the print commands still count as handled, so the handlers are not
      // asked about them.
      if (!doc_) return true;
      QPrinter printer(QPrinter::HighResolution);
      OnPreparePrinting(printer);
      return true;
    }
    case kCmdPrintPreview:
      if (doc_) OnPrintPreview();
      return true;
    default: return forHandlers([&](ChartViewHandler& h) { return h.Command(*this, id); });
  }
}

CommandState ChartView::UpdateCommand(int id) {
  CommandState s;
  switch (id) {
    // The same conditions as in OnUndo and OnRedo, so an enabled command is one that will run.
    case kCmdUndo: s.enabled = undo.CanUndo() && !locked; return s;
    case kCmdRedo: s.enabled = undo.CanRedo() && !locked; return s;
    case kCmdPrint:
    case kCmdPrintPreview: s.enabled = doc_ != nullptr; return s;
    // A handler fills in s by reference. If none claims the command, s goes back as the handlers
    // left it.
    default: forHandlers([&](ChartViewHandler& h) { return h.UpdateCommand(*this, id, s); }); return s;
  }
}

void ChartView::OnUndo() {
  if (locked || !doc_ || !undo.CanUndo()) return;
  // Emptied before the undo so that whatever selectedParts holds afterwards was put there by the
  // record. That decides below whether the view comes back in rhythm mode or in chord mode.
  ClearPatternSelection(false);
  undo.Undo();
  CChordChart& chart = GetChart();
  rhythmMode = !selectedParts.empty();
  if (rhythmMode) {
    selectionActive = false;
    chart.Selection().clear();
    SelectPart(selectedParts.front());
  } else {
    ClearPatternSelection(true);
    // A single selected chord counts as a plain cursor; the selection is active from two chords
    // on.
    selectionActive = chart.Selection().size() > 1;
  }
  if (!chart.Selection().empty()) SetCursorUnlessPlaying(chart.Selection().front().pos);
  // Undoing can shorten the chart and leave the cursor behind its end, so it moves to the last
  // position.
  if (chart.GetCursor().measure >= chart.GetLength()) SetCursorUnlessPlaying(chart.GetLastPos());
  layoutWidth = GetLayoutWidth();
  RefreshAfterEdit();
  PostToFrame(CoreMessage::ChangeChords);
  PostToFrame(CoreMessage::ChangePatterns);
}

void ChartView::OnRedo() {
  if (locked || !doc_ || !undo.CanRedo()) return;
  // Works like OnUndo: the selection is emptied first, and what the redone record puts back
  // chooses the mode.
  ClearPatternSelection(false);
  undo.Redo();
  CChordChart& chart = GetChart();
  rhythmMode = !selectedParts.empty();
  if (rhythmMode) {
    selectionActive = false;
    chart.Selection().clear();
    SelectPart(selectedParts.front());
  } else {
    ClearPatternSelection(true);
    selectionActive = chart.Selection().size() > 1;
  }
  if (!chart.Selection().empty()) SetCursorUnlessPlaying(chart.Selection().front().pos);
  if (chart.GetCursor().measure >= chart.GetLength()) SetCursorUnlessPlaying(chart.GetLastPos());
  const ChartPos at = chart.GetCursorChordPos();
  if (chart.IsChordStart(at) && chart.GetOwner()) {
    auto it = chart.FindChordAt(at);
    if (it != chart.ChordsEnd()) {
      // Voicing changes the chord in place, so it needs the chart's write lock and is skipped if
      // the lock is not obtained. The lock is released at the end of this block, before the
      // refresh reads the chart.
      ChartWriteLock w(chart.Lock());
      if (w) chart.GetOwner()->VoiceChord(it->chord);
    }
  }
  layoutWidth = GetLayoutWidth();
  RefreshAfterEdit();
  PostToFrame(CoreMessage::ChangeChords);
  PostToFrame(CoreMessage::ChangePatterns);
}

// ---- events

void ChartView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  updateScrollBars();
}

// Scrolling changes the offset and not the layout, which is kept in chart coordinates, so a
// repaint is enough.
void ChartView::scrollContentsBy(int, int) { viewport()->update(); }

// Here and in the mouse, key and menu events below, the handlers come first and Qt's own treatment
// applies when none of them claims the event.
void ChartView::mousePressEvent(QMouseEvent* e) {
  if (!forHandlers([&](ChartViewHandler& h) { return h.MousePress(*this, *e); }))
    QAbstractScrollArea::mousePressEvent(e);
}
void ChartView::mouseMoveEvent(QMouseEvent* e) {
  if (!forHandlers([&](ChartViewHandler& h) { return h.MouseMove(*this, *e); })) QAbstractScrollArea::mouseMoveEvent(e);
}
void ChartView::mouseReleaseEvent(QMouseEvent* e) {
  if (!forHandlers([&](ChartViewHandler& h) { return h.MouseRelease(*this, *e); }))
    QAbstractScrollArea::mouseReleaseEvent(e);
}
void ChartView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!forHandlers([&](ChartViewHandler& h) { return h.MouseDoubleClick(*this, *e); }))
    QAbstractScrollArea::mouseDoubleClickEvent(e);
}
void ChartView::keyPressEvent(QKeyEvent* e) {
  if (!forHandlers([&](ChartViewHandler& h) { return h.KeyPress(*this, *e); })) QAbstractScrollArea::keyPressEvent(e);
}
void ChartView::keyReleaseEvent(QKeyEvent* e) {
  if (!forHandlers([&](ChartViewHandler& h) { return h.KeyRelease(*this, *e); }))
    QAbstractScrollArea::keyReleaseEvent(e);
}
void ChartView::contextMenuEvent(QContextMenuEvent* e) {
  if (!forHandlers([&](ChartViewHandler& h) { return h.ContextMenu(*this, *e); }))
    QAbstractScrollArea::contextMenuEvent(e);
}
void ChartView::dragEnterEvent(QDragEnterEvent* e) {
  // An ignored drag tells Qt that the view does not take it.
  if (!forHandlers([&](ChartViewHandler& h) { return h.DragEnter(*this, *e); })) e->ignore();
}
void ChartView::dragMoveEvent(QDragMoveEvent* e) {
  if (!forHandlers([&](ChartViewHandler& h) { return h.DragMove(*this, *e); })) e->ignore();
}
void ChartView::dragLeaveEvent(QDragLeaveEvent* e) {
  forHandlers([&](ChartViewHandler& h) { return h.DragLeave(*this, *e); });
}
void ChartView::dropEvent(QDropEvent* e) {
  if (!forHandlers([&](ChartViewHandler& h) { return h.Drop(*this, *e); })) e->ignore();
}
void ChartView::timerEvent(QTimerEvent* e) {
  if (e->timerId() == followTimer && followTimer) {
    // The play position while the transport plays.
    if (core && core->RealTimePort() && doc_) {
      CMidiPort* port = core->RealTimePort();
      const std::int32_t tpq = port->GetTicksPerQuarter();  // none from a host counts as 240
      SetPlayPosition(GetChart().TicksToPos(port->CurrentTick(), tpq > 0 ? tpq : 240, nullptr));
    }
    // Handlers hear the follow timer as well, after the position has been updated, so they can act
    // on the new slot.
    forHandlers([&](ChartViewHandler& h) { return h.Timer(*this, *e); });
    return;
  }
  if (!forHandlers([&](ChartViewHandler& h) { return h.Timer(*this, *e); })) QAbstractScrollArea::timerEvent(e);
}
void ChartView::focusInEvent(QFocusEvent* e) {
  focusFlag = true;
  QAbstractScrollArea::focusInEvent(e);
  // The comma expression makes the result false whatever the handler does, so the walk does not
  // stop early and all handlers hear about the focus.
  forHandlers([&](ChartViewHandler& h) { return h.FocusChanged(*this, true), false; });
  viewport()->update();
}
void ChartView::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  forHandlers([&](ChartViewHandler& h) { return h.FocusChanged(*this, false), false; });
}

}  // namespace zk::accomp
