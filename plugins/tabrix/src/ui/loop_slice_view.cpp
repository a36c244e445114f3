/*
 * Draws and operates one loop slice: mute, lock and step buttons, a title, a picture of the notes
 * and two number fields. User input ends in calls on the LoopSlice, through OnCommand or straight
 * from a Param; what the slice reports comes back through ShowState, Repaint and SetPlayCursor,
 * which post to the view. Commands the view does not handle leave by the command signal. Create
 * has to run first, since the constructor makes no child widgets and the state methods return
 * early without them. The note picture is cached and rebuilt on the paint after Invalidate.
 */
#include "zk/tabrix/ui/loop_slice_view.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <qdrawutil.h>
#include <algorithm>

#include "zk/numerics.h"

namespace zk::tabrix::ui {

namespace {
const QColor kBright(0, 255, 0);
const QColor kLight(128, 255, 128);
const QColor kDim(64, 128, 64);
const QColor kMutedText(64, 192, 64);
const QColor kFocusFrame(255, 0, 0);
const QColor kMeasureLine(255, 255, 204);  // pale yellow

// Text read as a decimal integer: a lone sign or nothing is 0; nullopt for anything else.
std::optional<int> parseValue(const QString& t) {
  if (t.isEmpty()) return 0;
  int i = 0;
  bool negative = false;
  if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) {
    negative = t[0] == QLatin1Char('-');
    i = 1;
  }
  long v = 0;
  for (; i < t.size(); ++i) {
    if (!t[i].isDigit()) return std::nullopt;
    v = v * 10 + t[i].digitValue();
    // The bound is checked after each digit, so v never goes beyond 1000009 and cannot overflow
    // however long the text is.
    if (v > 100000) return std::nullopt;
  }
  return static_cast<int>(negative ? -v : v);
}
}  // namespace

// ---------------------------------------------------------------- Param

LoopSliceView::Param::Param(LoopSlice* slice, Setter setter, QWidget* parent)
    : QLineEdit(parent), slice_(slice), setter_(setter) {
  setFrame(true);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

int LoopSliceView::Param::value() const { return parseValue(text()).value_or(0); }

void LoopSliceView::Param::apply(int v) {
  showValue(v);
  if (slice_ && setter_) (slice_->*setter_)(v);
}

// Lets QLineEdit do the edit and judges the outcome, so the cursor position and a selection need
// no handling here: typing 8 after 12 gives 128, which is out of range, and 12 is put back with a
// beep.
void LoopSliceView::Param::keyPressEvent(QKeyEvent* e) {
  const int v = value();
  switch (e->key()) {
    case Qt::Key_Up: apply(v < 127 ? v + 1 : v); return;
    case Qt::Key_Down: apply(v > -127 ? v - 1 : v); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      if (parentWidget()) parentWidget()->setFocus(Qt::OtherFocusReason);
      return;
    default: break;
  }
  // Keypad + and - belong to the view's table.
  if ((e->modifiers() & Qt::KeypadModifier) && (e->key() == Qt::Key_Plus || e->key() == Qt::Key_Minus)) {
    e->ignore();
    return;
  }
  const QString typed = e->text();
  if (typed.isEmpty() || typed[0].unicode() < 32 || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    QLineEdit::keyPressEvent(e);
    return;
  }
  const QChar c = typed[0];
  if (!c.isDigit() && c != QLatin1Char('+') && c != QLatin1Char('-')) {
    beep();
    e->accept();
    return;
  }
  const QString old = text();
  QLineEdit::keyPressEvent(e);
  const QString now = text();
  // A lone minus parses as 0, so a negative number can be started: the slice gets 0 after the sign
  // and -5 after the digit.
  const std::optional<int> parsed = parseValue(now);
  if (parsed && *parsed >= -127 && *parsed <= 127) {
    if (slice_ && setter_) (slice_->*setter_)(*parsed);
  } else {
    beep();
    setText(old);
  }
  e->accept();
}

void LoopSliceView::Param::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  // Rounds to whole wheel notches of 120, halves away from zero: 120 and 60 give 1, 59 gives 0 and
  // -60 gives -1, because integer division truncates.
  const int steps = delta >= 0 ? (delta + 60) / 120 : (delta - 60) / 120;
  apply(std::clamp(value() + steps, -127, 127));
  e->accept();
}

// ---------------------------------------------------------------- EventBar

EventBar::EventBar(LoopSliceView* view, QWidget* parent) : QWidget(parent), view_(view) {
  setObjectName(idName(4009));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Mute wins over focus. Since rebuild bakes this colour into the pixmap, a change of either state
// has to be followed by Invalidate, as setFocused and showState do.
QColor EventBar::patternColour() const {
  if (view_->muteButton() && view_->muteButton()->selected()) return kDim;
  return view_->focused() ? kLight : kBright;
}

void EventBar::Invalidate() {
  valid_ = false;
  update();
}

void EventBar::resizeEvent(QResizeEvent*) { valid_ = false; }

void EventBar::rebuild() {
  cache_ = QPixmap(size().expandedTo(QSize(1, 1)));
  cache_.fill(Qt::black);
  // Set before the early returns, so a slice without a pattern keeps its black picture instead of
  // rebuilding on each paint.
  valid_ = true;
  const auto pattern = view_->slice() ? view_->slice()->Pattern() : nullptr;
  if (!pattern || pattern->length < 1 || pattern->distinctKeys < 1) return;
  QPainter p(&cache_);
  // The picture spans one repetition on the song's time line, as the play cursor does.
  const std::int32_t span = std::max(view_->slice()->PictureLength(), 1);
  const int rows = pattern->distinctKeys;
  const double rowH = double(height()) / rows;
  const QColor c = patternColour();
  for (const auto& te : pattern->events) {
    if (te.event.kind != mfx::MfxNote) continue;
    const int row = pattern->KeyRow(te.event.data1);
    if (row < 0) continue;
    const int x = zk::MulDiv(te.tick, width(), span);
    // Row 0 lies at the bottom. With height 18 and 4 rows rowH is 4.5: row 0 gets y 13 and h 18 -
    // 13 - 1 = 4, row 1 gets y 9 and h 13 - 9 - 1 = 3. Taking h from the truncated edge of the
    // next row keeps rounding from making the gaps uneven.
    const int y = static_cast<int>((rows - 1 - row) * rowH);
    const int h = std::max(1, static_cast<int>((rows - row) * rowH) - y - (rowH >= 3 ? 1 : 0));
    const int w = std::max(2, std::min(4, zk::MulDiv(pattern->NoteDuration(te), width(), span)));
    QColor shade = c;
    shade.setAlphaF(0.45 + 0.55 * te.event.data2 / 127.0);
    p.fillRect(QRect(x, y, w, h), shade);
  }
  // Pale measure lines and beat ticks of the pattern's own meter.
  const int measures = pattern->MeasureCount();
  const int beats = pattern->BeatsPerMeasure();
  if (measures < 1 || measures > width() || pattern->meter.denominator == 0) return;
  // A quarter note has ppq ticks, so a whole note has ppq * 4: 6/8 at 480 gives 6 * 480 * 4 / 8 =
  // 1440 ticks. The product is formed in 64 bits before the division.
  const std::int64_t measureTicks =
      std::int64_t(pattern->meter.numerator) * pattern->ppq * 4 / pattern->meter.denominator;
  p.setPen(QPen(kMeasureLine, 1));
  auto column = [&](std::int64_t tick) {
    return zk::MulDiv(static_cast<std::int32_t>(std::min<std::int64_t>(tick, INT32_MAX)), width(), span);
  };
  for (int m = 1; m <= measures; ++m) {
    const int previous = column(measureTicks * (m - 1));
    const int x = column(measureTicks * m);
    for (int b = 1; b < beats; ++b) {
      // Beats divide the pixel distance of the measure evenly: between columns 100 and 140 four
      // beats put ticks at 110, 120 and 130. The last measure gets its ticks too, but no closing
      // line.
      const int bx = previous + zk::MulDiv(x - previous, b, beats);
      p.drawLine(bx, 0, bx, 2);
    }
    if (m < measures) p.drawLine(x, 0, x, height() - 1);
  }
}

// Only the columns the cursor leaves and enters are repainted, and nothing happens while it stays
// in the same pixel. A zero span gives column -1, which paintEvent does not draw.
void EventBar::SetCursor(std::int32_t position, std::int32_t span) {
  const int column = span != 0 ? zk::MulDiv(position, width(), span) : -1;
  if (column == column_) return;
  update(QRect(column_, 0, 1, height()));
  update(QRect(column, 0, 1, height()));
  column_ = column;
  setProperty("cursorColumn", column);  // readable by a host that holds only the widget
}

void EventBar::paintEvent(QPaintEvent* e) {
  if (!valid_ || cache_.size() != size()) rebuild();
  QPainter p(this);
  p.drawPixmap(e->rect(), cache_, e->rect());
  if (column_ >= 0 && column_ < width()) {
    // XOR with white inverts what lies below: black turns white, kBright turns magenta. The pixmap
    // is copied first each time, so two inversions never cancel out.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(Qt::white);
    p.drawLine(column_, 0, column_, height() - 1);
  }
}

void EventBar::mousePressEvent(QMouseEvent* e) {
  // OnCommand has no case for 4001, so the view takes the focus and emits command, on which the
  // panel makes this slice the current one.
  if (e->button() == Qt::LeftButton) view_->OnCommand(4001);
  QWidget::mousePressEvent(e);
}

// ---------------------------------------------------------------- LoopSliceView

LoopSliceView::LoopSliceView(LoopSlice* slice, QWidget* parent) : QWidget(parent), slice_(slice) {
  setFocusPolicy(Qt::StrongFocus);
  accelerators_.Load(2051);
  // Registers the view with its slice; the destructor detaches it again, so the slice must outlive
  // the view.
  if (slice_) slice_->SetView(this);
}

LoopSliceView::~LoopSliceView() {
  if (slice_) slice_->DetachView();
}

QSize LoopSliceView::TemplateSize() { return templateSize(292, 20); }

// Call it once: a second call would add another set of children.
void LoopSliceView::Create(QWidget* parent, const QRect& placement) {
  placement_ = placement;
  setParent(parent);
  setFont(templateFont());
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Qt::black);
  pal.setColor(QPalette::Window, Qt::black);
  pal.setColor(QPalette::Text, kBright);
  pal.setColor(QPalette::WindowText, kBright);

  bar_ = new EventBar(this, this);
  bar_->setGeometry(templateRect(84, 1, 146, 18).adjusted(1, 1, -1, -1));
  auto flat = [this](int id, int pic, int x, int y, int cellW) {
    auto* b = new FlatButton(this);
    b->setObjectName(idName(id));
    b->SetBitmap(&picture(pic), cellW, 0);
    b->move(templateRect(x, y, 1, 1).topLeft());
    b->SizeToBitmap();
    connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    return b;
  };
  mute_ = flat(4000, kPicMute, 16, 7, 10);
  lock_ = flat(4011, kPicLock, 4, 6, 12);
  prev_ = flat(4018, kPicPrev, 232, 3, 11);
  next_ = flat(4017, kPicNext, 232, 12, 11);
  connect(mute_, &FlatButton::rightClicked, this, [this] { OnCommand(4023); });
  connect(lock_, &FlatButton::rightClicked, this, [this] { OnCommand(4024); });

  title_ = new QLabel(this);
  title_->setObjectName(idName(4007));
  title_->setGeometry(templateRect(26, 4, 56, 12));
  title_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  title_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  title_->setAutoFillBackground(true);
  title_->setPalette(pal);

  velo_ = new Param(slice_, &LoopSlice::SetVelocityOffset, this);
  velo_->setObjectName(idName(4020));
  velo_->setGeometry(templateRect(242, 4, 22, 12));
  velo_->setPalette(pal);
  key_ = new Param(slice_, &LoopSlice::SetKeyOffset, this);
  key_->setObjectName(idName(4021));
  key_->setGeometry(templateRect(266, 4, 22, 12));
  key_->setPalette(pal);

  setGeometry(placement_);
  layoutChildren();
  show();
  update();
  // UpdateView comes after the children are made, because showState drops a report that arrives
  // while mute_ is null.
  if (slice_) slice_->UpdateView();
  repaintNow();
}

void LoopSliceView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  layoutChildren();
}

// The focus frame is drawn inside the view's own rectangle, so focus shrinks the client area by
// kClientEdge on each side instead of resizing the view.
QRect LoopSliceView::clientArea() const {
  return focused_ ? rect().adjusted(kClientEdge, kClientEdge, -kClientEdge, -kClientEdge) : rect();
}

void LoopSliceView::layoutChildren() {
  if (!bar_) return;
  // Children sit in the client area, which the client edge of a focused view makes smaller.
  const QRect client = clientArea();
  const QSize t = TemplateSize();
  const int dy = std::max(0, (client.height() - t.height()) / 2) + client.top();
  // Spare width goes to the bar: with 40 pixels more than the template, the bar's right edge and
  // the controls to its right move by 40, while lock, mute and title stay. A narrower view gives
  // dx 0.
  const int dx = std::max(0, client.width() - t.width());
  const QPoint o(client.left(), dy);
  auto place = [](QWidget* w, QPoint at) { w->move(at); };
  place(lock_, templateRect(4, 6, 1, 1).topLeft() + o);
  place(mute_, templateRect(16, 7, 1, 1).topLeft() + o);
  title_->setGeometry(templateRect(26, 4, 56, 12).translated(o));
  place(prev_, templateRect(232, 3, 1, 1).topLeft() + o + QPoint(dx, 0));
  place(next_, templateRect(232, 12, 1, 1).topLeft() + o + QPoint(dx, 0));
  velo_->setGeometry(templateRect(242, 4, 22, 12).translated(o + QPoint(dx, 0)));
  key_->setGeometry(templateRect(266, 4, 22, 12).translated(o + QPoint(dx, 0)));
  QRect bar = templateRect(84, 1, 146, 18).adjusted(1, 1, -1, -1).translated(o);
  bar.setRight(bar.right() + dx);
  if (client.height() > t.height()) {
    bar.setTop(client.top() + 2);
    bar.setBottom(client.bottom() - 2);
  }
  bar_->setGeometry(bar);
  refreshTitle();
}

// Returns true for commands carried out on the slice and false for those passed on by the signal.
// The focus moves first, so a click on a child button leaves the keyboard with the view.
bool LoopSliceView::OnCommand(int id) {
  setFocus(Qt::OtherFocusReason);
  if (!slice_ || !mute_) {
    emit command(id, this);
    return false;
  }
  const bool ctrl = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
  switch (id) {
    case 4000: slice_->setMute(!mute_->selected(), ctrl); return true;
    // A right click passes the true that a left click passes only with Ctrl held.
    case 4023: slice_->setMute(!mute_->selected(), true); return true;
    case 4011: slice_->setLock(!lock_->selected(), ctrl); return true;
    case 4024: slice_->setLock(!lock_->selected(), true); return true;
    case 4018: slice_->Prev(); return true;
    case 4017: slice_->Next(); return true;
    case 4046:
    case 4047:
      slice_->SetVelocityOffset(slice_->VelocityOffset() + (id == 4046 ? 1 : -1));
      // Read back from the slice, so the field shows what the slice kept and not the value asked
      // for.
      velo_->showValue(slice_->VelocityOffset());
      return true;
    default: emit command(id, this); return false;
  }
}

void LoopSliceView::keyPressEvent(QKeyEvent* e) {
  if (const auto cmd = accelerators_.Translate(e)) {
    OnCommand(*cmd);
    e->accept();
    return;
  }
  // Neither table knows X: a muted slice plays from now on.
  if (e->key() == Qt::Key_X && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
    if (slice_) slice_->SetPlayWhenMuted();
    e->accept();
    return;
  }
  e->ignore();
}

void LoopSliceView::setFocused(bool on) {
  if (on == focused_) return;
  focused_ = on;
  // The client edge comes or goes: the children move with the client area, the view keeps its size.
  layoutChildren();
  if (bar_) bar_->Invalidate();
  update();
}

void LoopSliceView::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  setFocused(true);
}

void LoopSliceView::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  setFocused(false);
}

void LoopSliceView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  if (focused_) {
    qDrawWinPanel(&p, rect(), palette(), true);
    p.setPen(kFocusFrame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(clientArea().adjusted(0, 0, -1, -1));
  }
}

void LoopSliceView::ShowState(bool muted, bool locked, int velocityOffset, int keyOffset) {
  post([this, muted, locked, velocityOffset, keyOffset] { showState(muted, locked, velocityOffset, keyOffset); });
}

void LoopSliceView::Repaint() {
  post([this] { repaintNow(); });
}

void LoopSliceView::SetPlayCursor(std::int32_t position, std::int32_t span) {
  post([this, position, span] {
    if (bar_) bar_->SetCursor(position, span);
  });
}

void LoopSliceView::showState(bool muted, bool locked, int velocity, int key) {
  if (!mute_) return;
  // Read before SetSelected overwrites it. A changed mute state needs a new picture, since
  // patternColour asks the button.
  const bool muteChanged = mute_->selected() != muted;
  mute_->SetSelected(muted);
  lock_->setEnabled(!muted);
  lock_->SetSelected(locked);
  velo_->showValue(velocity);
  key_->showValue(key);
  QPalette pal = title_->palette();
  const QColor text = muted ? kMutedText : kBright;
  pal.setColor(QPalette::Text, text);
  pal.setColor(QPalette::WindowText, text);
  title_->setPalette(pal);
  velo_->setPalette(pal);
  key_->setPalette(pal);
  if (muteChanged) {
    // Position -1 of span 1 becomes column -width, which is negative and hides the cursor until
    // the next SetPlayCursor.
    bar_->SetCursor(-1, 1);
    bar_->Invalidate();
  }
  update();
}

void LoopSliceView::refreshTitle() {
  if (!title_ || !slice_) return;
  // A name longer than the box loses its end, not its start.
  const QString full = QString::fromStdString(slice_->PatternTitle());
  const int room = title_->contentsRect().width() - title_->fontMetrics().horizontalAdvance(QLatin1Char(' ')) - 2;
  const QString shown = title_->fontMetrics().elidedText(full, Qt::ElideRight, std::max(room, 0));
  title_->setText(shown + QLatin1Char(' '));
}

void LoopSliceView::repaintNow() {
  if (!title_ || !slice_) return;
  refreshTitle();
  bar_->Invalidate();
  update();
}

}  // namespace zk::tabrix::ui
