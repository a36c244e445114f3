/*
 * Paints the position and turns the mouse into box clicks. One layout calculation serves both the
 * text boxes and the hit test, so the box seen is the box hit. A press reports its box to the
 * handler and starts the repeat timer; each timeout reports the box then under the pointer, at
 * shrinking intervals, until a release or until the pointer leaves the boxes. A click does not
 * change the position here: the handler has to set it, and a changed value schedules the repaint.
 */
#include "zk/midi/pos_display.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>
#include <algorithm>

#include "zk/mm/clock.h"

namespace zk::midi {

namespace {

class QtRepeatTimer : public RepeatTimer {
 public:
  QtRepeatTimer() {
    timer_.setSingleShot(false);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (timeout) timeout();
    });
  }
  void start(int intervalMs) override { timer_.start(intervalMs); }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }
  int interval() const override { return timer_.interval(); }

 private:
  QTimer timer_;
};

constexpr int kFirstRepeatMs = 300;
constexpr int kRepeatStepMs = 100;
constexpr int kFastestRepeatMs = 50;

}  // namespace

void ClockRepeatTimer::start(int intervalMs) {
  active_ = true;
  interval_ = intervalMs;
  due_ = clock_.nowMs() + intervalMs;
}

// Catches up after a late poll: started at 0 with 300 and polled at 1000, it fires for 300, 600
// and 900 and is next due at 1200. A callback that restarts the timer moves due_ past the present
// instead, so it fires once.
void ClockRepeatTimer::poll() {
  while (active_ && clock_.nowMs() >= due_) {
    const long long before = due_;
    if (timeout) timeout();
    // The minimum of 1 moves due_ forward even for interval 0; otherwise this loop would not end.
    if (active_ && due_ == before) due_ += std::max(interval_, 1);  // periodic unless restarted
  }
}

TPosDisplay::TPosDisplay(QWidget* parent) : TBevelDisplay(parent), background_(palette().color(QPalette::Button)) {
  resize(100, 20);
  setMouseTracking(true);
  setRepeatTimer(std::make_unique<QtRepeatTimer>());
}

TPosDisplay::~TPosDisplay() = default;

// The timer must not be null, as the mouse handlers use it unchecked. Its timeout is overwritten
// here.
void TPosDisplay::setRepeatTimer(std::unique_ptr<RepeatTimer> timer) {
  if (repeat_) repeat_->stop();
  repeat_ = std::move(timer);
  repeat_->timeout = [this] { repeatTick(); };
}

void TPosDisplay::setBar(int v) { setBarBeatTick(v, beat_, tick_); }
void TPosDisplay::setBeat(int v) { setBarBeatTick(bar_, v, tick_); }
void TPosDisplay::setTick(int v) { setBarBeatTick(bar_, beat_, v); }

void TPosDisplay::setBarBeatTick(int bar, int beat, int tick) {
  if (bar == bar_ && beat == beat_ && tick == tick_) return;  // refreshed often while playing
  bar_ = bar;
  beat_ = beat;
  tick_ = tick;
  update();
}

QString TPosDisplay::boxText(int box) const {
  switch (box) {
    case 0: return QString::number(bar_ + 1);
    case 1: return QString::number(beat_ + 1);
    case 2: return QString::number(tick_);
    default: return {};
  }
}

// For width 120, spacing 4 and inset 2: w = 112 / 3 - 1 = 36, text boxes are 33 wide and start at
// 2, 43 and 84. Their distance is w + spacing + 1 = 41 for every inset, which keeps them aligned
// with the bevels that paintEvent places by that formula.
TPosDisplay::Layout TPosDisplay::layout() const {
  Layout l;
  l.inset = textInset();
  l.w = (width() - 2 * spacing_) / 3 - 1;
  l.h = height() - 1;
  const int b = l.inset;
  const int boxW = l.w - 2 * b + 1, boxH = l.h - 2 * b + 1;
  int x = b;
  for (auto& r : l.boxes) {
    r = QRect(x, b, boxW, boxH);
    x += boxW + spacing_ + 2 * b;
  }
  return l;
}

QRect TPosDisplay::boxRect(int box) const { return (box >= 0 && box < 3) ? layout().boxes[box] : QRect(); }

int TPosDisplay::boxAt(const QPoint& p) const {
  const Layout l = layout();
  for (int i = 0; i < 3; ++i) {
    if (l.boxes[i].contains(p)) return i;
  }
  return -1;
}

void TPosDisplay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.fillRect(rect(), palette().color(QPalette::Window));
  const Layout l = layout();
  const int W = l.w, H = l.h, S = spacing_;
  const int outerX[3] = {0, W + S + 1, 2 * (W + S + 1)};
  const int innerX[3] = {1, W + S + 2, 2 * (W + S) + 3};
  for (int i = 0; i < 3; ++i) {
    p.fillRect(QRect(outerX[i], 0, W + 1, H + 1), background_);
    drawBevel(p, palette(), outerX[i], 0, W, H, bevelOuter());
    drawBevel(p, palette(), innerX[i], 1, W - 2, H - 2, bevelInner());
  }
  const QFontMetrics fm(font());
  // The height of "0" centres all the boxes alike, so the three numbers share one baseline
  // whatever their digits.
  const int zeroHeight = fm.boundingRect(QStringLiteral("0")).height();
  p.setPen(palette().color(QPalette::ButtonText));
  for (int i = 0; i < 3; ++i) {
    const QRect& r = l.boxes[i];
    p.fillRect(r, background_);
    const QString t = boxText(i);
    // alignedTextX takes an exclusive right end, and QRect::right() would be one less.
    const int x = alignedTextX(alignment(), r.left(), r.left() + r.width(), fm.horizontalAdvance(t));
    const int top = r.top() + (r.height() - zeroHeight) / 2 + 1;
    p.drawText(x, top + fm.ascent(), t);
  }
}

QCursor TPosDisplay::positionCursor() {
  // A double arrow, up and down, over a short bar: "step this value".
  QPixmap pm(32, 32);
  // A new pixmap has undefined contents until it is filled.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.moveTo(15.5, 2);
  path.lineTo(22, 10);
  path.lineTo(18, 10);
  path.lineTo(18, 22);
  path.lineTo(22, 22);
  path.lineTo(15.5, 30);
  path.lineTo(9, 22);
  path.lineTo(13, 22);
  path.lineTo(13, 10);
  path.lineTo(9, 10);
  path.closeSubpath();
  p.setPen(QPen(Qt::white, 1.5));
  p.setBrush(Qt::black);
  p.drawPath(path);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6.5, 14.5, 18, 3));
  p.end();
  return QCursor(pm, 15, 16);
}

void TPosDisplay::pointerAt(const QPoint& pos) {
  hover_ = boxAt(pos);
  if (hover_ >= 0) {
    if (!savedCursor_) {
      // Without a cursor of its own the widget saves the default arrow, which the other branch
      // takes as the sign to unset the cursor and inherit the parent's again.
      savedCursor_ = testAttribute(Qt::WA_SetCursor) ? cursor() : QCursor();
      setCursor(positionCursor());
    }
  } else {
    if (savedCursor_) {
      if (savedCursor_->shape() == Qt::ArrowCursor && savedCursor_->pixmap().isNull()) unsetCursor();
      else setCursor(*savedCursor_);
      savedCursor_.reset();
    }
    repeat_->stop();
  }
}

void TPosDisplay::mouseMoveEvent(QMouseEvent* e) { pointerAt(e->position().toPoint()); }

void TPosDisplay::leaveEvent(QEvent*) { pointerAt(QPoint(-1, -1)); }

void TPosDisplay::mousePressEvent(QMouseEvent* e) {
  const int box = boxAt(e->position().toPoint());
  // A press can come without a move before it, and repeatTick reads hover_.
  hover_ = box;
  if (box < 0 || !onBoxClicked) return;
  button_ = e->button();
  shift_ = e->modifiers();
  repeat_->start(kFirstRepeatMs);
  onBoxClicked(this, button_, shift_, box);
}

void TPosDisplay::mouseReleaseEvent(QMouseEvent*) { repeat_->stop(); }

void TPosDisplay::mouseDoubleClickEvent(QMouseEvent* e) {
  if (onDblClick) onDblClick(this);
  // Qt sends the double click in place of the second press, so it must also step the value and
  // start the repeat.
  mousePressEvent(e);
}

void TPosDisplay::repeatTick() {
  if (hover_ < 0 || !onBoxClicked) {
    repeat_->stop();
    return;
  }
  // The waits run 300, 200, 100 and then stay at 50, since 100 - 100 is raised to the minimum.
  const int next = std::max(repeat_->interval() - kRepeatStepMs, kFastestRepeatMs);
  onBoxClicked(this, button_, shift_, hover_);
  repeat_->start(next);
}

}  // namespace zk::midi
