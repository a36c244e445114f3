// The event view: the pattern drawn over one repetition's bars, the song position as a line over
// a cached picture of the strip, a drag source and a small menu.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <qdrawutil.h>

#include "zk/cyclet/cyclet.h"
#include "zk/cyclet/library.h"
#include "zk/cyclet/page_view.h"
#include "zk/numerics.h"
#include "zk/shared/formats.h"
#include "zk/shared/host_integration.h"

namespace zk::cyclet {

namespace {

constexpr int kTimerMs = 30;
constexpr int kHeaderBand = 14;
const QColor kGrayText(128, 128, 128);
const QColor kPositionLine(0, 0, 128);

// The order of the tests matters: 6, 7, 19 and 20 are picked out before the ranges around them,
// which leaves 8 to 13 olive, 14 to 18 green, and 21 and 22 teal.
QColor keyColour(int key) {
  if (key == 0 || key >= 23) return Qt::black;
  if (key == 6 || key == 7 || key == 19 || key == 20) return QColor(128, 0, 0);
  if (key <= 5) return QColor(64, 128, 64);
  if (key <= 13) return QColor(128, 128, 0);
  if (key <= 18) return QColor(0, 128, 0);
  return QColor(0, 128, 128);
}

// Scales a pattern tick to the host's resolution: tick 960 at 480 per quarter becomes 240 at a
// host's 120. The product is formed in 64 bits and clamped, and a resolution of 0 or less gives 0.
std::int32_t hostTick(std::int64_t tick, std::int32_t hostPpq, std::int32_t ppq) {
  const std::int64_t t = ppq > 0 ? tick * hostPpq / ppq : 0;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, INT32_MIN, INT32_MAX));
}

}  // namespace

CEventView::CEventView(CycletPageView* page, QWidget* parent) : QWidget(parent), page_(page) {
  setObjectName(QStringLiteral("eventView1002"));
  // Tells Qt not to clear the background first, so paintEvent has to cover every exposed pixel;
  // copying the strip does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  font_ = QFont(QStringLiteral("Arial"));
  font_.setPointSize(8);
  timerId_ = startTimer(kTimerMs);
  runDrag = [this] {
    if (page_) page_->StartPatternDrag();
  };
}

void CEventView::setBackground(const QColor& c) {
  background_ = c;
  update();
}

void CEventView::paintEvent(QPaintEvent* e) {
  const qreal dpr = devicePixelRatioF();
  // moveMarker asks for narrow updates, and those reuse the cached strip. A full repaint, or a
  // change of size or pixel ratio, draws it anew, so a change to the pattern shows after an
  // update() of the whole widget.
  const bool markerOnly = e->rect() != rect() && !strip_.isNull() && strip_.size() == size() * dpr;
  if (!markerOnly) {
    strip_ = QPixmap(size() * dpr);
    strip_.setDevicePixelRatio(dpr);
    QPainter sp(&strip_);
    paintStrip(sp);
  }
  QPainter p(this);
  // The source rectangle is in device pixels, the target in logical ones: at a ratio of 2, logical
  // x 10 is read from pixel 20.
  p.drawPixmap(e->rect(), strip_, QRectF(QPointF(e->rect().topLeft()) * dpr, QSizeF(e->rect().size()) * dpr));
  if (!drawRect_.isEmpty()) {
    p.setPen(QPen(kPositionLine, 1));
    const int x = drawRect_.left() + cursorX_;
    p.drawLine(x, drawRect_.top(), x, drawRect_.bottom());
  }
}

// Besides painting, this sets drawRect_, the area that paintEvent and moveMarker use for the
// position line, so the marker stays still until a first full paint.
void CEventView::paintStrip(QPainter& p) {
  const QRect client = rect();
  p.fillRect(client, palette().color(QPalette::Button));
  QRect area = client.adjusted(0, kHeaderBand, 0, 0);
  com::ComPtr<CCyclet> f = page_ ? page_->filter() : nullptr;
  p.fillRect(area, f && f->bypass() ? kGrayText : background_);
  qDrawShadePanel(&p, area, palette(), true, 2);
  if (!f) {
    // An empty rectangle switches the position line off while no filter is bound.
    drawRect_ = QRect();
    return;
  }
  area.adjust(2, 2, -2, -2);
  drawRect_ = area;
  PatternPtr pat = f->pattern();
  const std::int32_t L = f->PatternLengthTicks(pat.get());
  // L divides in the scaling below, so a pattern without length ends here with just the empty
  // panel.
  if (L < 1) {
    cursorX_ = 0;
    return;
  }
  const int left = area.left(), top = area.top(), width = area.width(), height = area.height();
  auto x = [&](std::int64_t t) {
    // Maps a host tick to a pixel so that one repetition fills the width: with L 1920 and 400
    // pixels, tick 480 lies 100 pixels from the left.
    return left + MulDiv(static_cast<std::int32_t>(std::clamp<std::int64_t>(t, INT32_MIN, INT32_MAX)), width, L);
  };
  const std::int32_t hostPpqN = f->hostTicksPerQuarter();
  com::ComPtr<mfx::IHostMeterService> meter = f->meterService();
  const std::int64_t num = pat->meter.numerator ? pat->meter.numerator : 4;
  const std::int64_t den = pat->meter.denominator ? pat->meter.denominator : 4;
  // Used when the host has no meter service. In 6/8 at 120 ticks per quarter a bar is 6 * 120 * 4
  // / 8 = 360 ticks and a beat 60. The floor of 1 keeps both lengths positive.
  const std::int64_t ownBar = std::max<std::int64_t>(num * hostPpqN * 4 / den, 1);
  const std::int64_t ownBeat = std::max<std::int64_t>(hostPpqN * 4 / den, 1);
  auto barStart = [&](std::int32_t n) -> std::int64_t {
    return meter ? meter->MeasureToTicks(n, 1, 0) : (n - 1) * ownBar;
  };
  auto beatStart = [&](std::int32_t n, std::int32_t beat) -> std::int64_t {
    return meter ? meter->MeasureToTicks(n, beat, 0) : (n - 1) * ownBar + (beat - 1) * ownBeat;
  };

  // Bars: numbers in the header band, bar lines, beat marks.
  const std::int32_t bars = std::clamp(f->PatternLengthMeasures(pat.get()), 0, 1000);
  p.setFont(font_);
  p.setPen(QPen(QColor(127, 127, 127), 1));
  for (std::int32_t n = 1; n <= bars; ++n) {
    const std::int64_t s = barStart(n);
    const std::int64_t next = barStart(n + 1);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QPoint(x(s), QFontMetrics(font_).ascent()), QString::number(n));
    p.setPen(QPen(QColor(127, 127, 127), 1));
    if (n > 1) p.drawLine(x(s), top, x(s), area.bottom());
    for (std::int32_t beat = 2; beat < 64; ++beat) {
      const std::int64_t b = beatStart(n, beat);
      // The number of beats is not asked for: the loop ends at the first beat that reaches the
      // next bar. A beat that does not move past the bar's start ends it too.
      if (b >= next || b <= s) break;
      p.drawLine(x(b), top, x(b), top + height / 8);
    }
  }

  // Keys and events.
  const int range = std::max(pat->highKey - pat->lowKey + 1, 1);
  // At least five rows are assumed, so a pattern on a single key does not fill the whole height:
  // with 100 pixels its bar is 20 high.
  const int h = height / std::max(range, 5);
  const int mid = pat->lowKey + range / 2;
  // An even number of keys has no middle row, so everything moves up half a row. Keys 60 to 63 in
  // 100 pixels get centres at 80, 60, 40 and 20, evenly placed around 50.
  auto yOf = [&](int key) { return top + (mid - key) * h + height / 2 - (range % 2 == 0 ? h / 2 : 0); };
  for (const shared::TrackEvent& ev : pat->events) {
    const std::int32_t t = hostTick(ev.tick, hostPpqN, pat->ppq);
    const mfx::MfxEvent& e = ev.event;
    if (e.kind == mfx::MfxNote) {
      // The end is scaled as a position, not as a length, so a note ending where another begins
      // gets exactly that note's host tick.
      const std::int32_t end = hostTick(std::int64_t(ev.tick) + pat->NoteDuration(ev), hostPpqN, pat->ppq);
      const int w = MulDiv(end - t, width, L);
      const int y = yOf(e.data1);
      const QColor c = keyColour(e.data1);
      // Below 3 pixels the frame lines would cover the fill, so the note becomes a plain line.
      if (h >= 3) {
        const QRect r(x(t), y - h / 2, std::max(w, 1), h);
        p.fillRect(r, c);  // framed in 3-D: white top and left, black bottom and right
        p.setPen(Qt::white);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(Qt::black);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
      } else {
        p.setPen(QPen(c, c == Qt::black ? 3 : 2));
        p.drawLine(x(t), y, x(t) + w, y);
      }
      continue;
    }
    int value = -1, maximum = 127;
    switch (e.kind) {
      case mfx::MfxKeyAftertouch:
      case mfx::MfxChannelAftertouch: value = e.data2; break;
      case mfx::MfxController:
        // A controller at host tick 0 leaves value at -1 and is not drawn.
        if (t != 0) value = e.data2;
        break;
      case mfx::MfxProgramChange: value = e.data1; break;
      case mfx::MfxPitchWheel:
        // Shifts the signed wheel to 0..16383, so the centre position 0 becomes 8192 and draws at
        // half height.
        value = e.wheel + 8192;
        maximum = 16383;
        break;
      default: break;
    }
    if (value < 0) continue;
    p.setPen(QPen(Qt::black, 1));
    const int rise = static_cast<int>(std::int64_t(value) * height / maximum);
    p.drawLine(x(t), area.bottom(), x(t), area.bottom() - rise);
  }
}

// Asks the host integration first and falls back to the transport of the host's windows; without
// either, or without a position there, the answer is 0.
std::int32_t CEventView::hostPosition() const {
  com::ComPtr<CCyclet> f = page_ ? page_->filter() : nullptr;
  if (mfx::IHostIntegration* host = shared::HostIntegration()) return host->nowTime();
  shared::FindHostWindows();
  if (!shared::HostWindows() || !f) return 0;
  return shared::HostTransportTicks(f->meterService().get()).value_or(0);
}

void CEventView::moveMarker() {
  com::ComPtr<CCyclet> f = page_ ? page_->filter() : nullptr;
  if (!f || f->bypass()) return;
  PatternPtr pat = f->pattern();
  if (pat->length <= 0) return;
  const std::int32_t pos = hostPosition();
  // No position to show, so the marker stays where it is.
  if (pos == -1) return;
  const std::int32_t L = f->PatternLengthTicks(pat.get());
  if (L < 1 || drawRect_.isEmpty()) return;
  CMidiTrack::Iterator it = 0;
  std::int32_t loopStart = 0;
  // Fills loopStart with the start of the repetition that pos belongs to. Position 4320 in a
  // repetition from 3840 is 480 ticks in, which at L 1920 and 400 pixels puts the marker at 100.
  pat->SeekEvent(pos, f->hostTicksPerQuarter(), f->meterService().get(), it, loopStart, false);
  const std::int64_t into = std::int64_t(pos) - loopStart;
  const int x = std::clamp(static_cast<int>(MulDiv64(std::clamp<std::int64_t>(into, 0, L), drawRect_.width(), L)), 0,
                           drawRect_.width());
  // The timer runs far more often than the marker changes pixel, so an unmoved marker costs no
  // repaint.
  if (x == cursorX_) return;
  // Taken before cursorX_ changes: the old column must be repainted from the strip to erase the
  // line, and the new one to show it.
  const int oldX = drawRect_.left() + cursorX_;
  cursorX_ = x;
  update(QRect(oldX, drawRect_.top(), 1, drawRect_.height()));
  update(QRect(drawRect_.left() + x, drawRect_.top(), 1, drawRect_.height()));
}

void CEventView::timerEvent(QTimerEvent* e) {
  if (e->timerId() != timerId_) {
    QWidget::timerEvent(e);
    return;
  }
  moveMarker();
}

void CEventView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    downPoint_ = e->position().toPoint();
    dragArmed_ = true;
  }
  QWidget::mousePressEvent(e);
}

void CEventView::mouseMoveEvent(QMouseEvent* e) {
  com::ComPtr<CCyclet> f = page_ ? page_->filter() : nullptr;
  if (!dragArmed_ || !(e->buttons() & Qt::LeftButton) || !f || f->pattern()->length < 1) {
    QWidget::mouseMoveEvent(e);
    return;
  }
  const QPoint d = e->position().toPoint() - downPoint_;
  const int limit = QApplication::startDragDistance();
  // A small shake during a click stays below the platform's drag distance, measured on each axis
  // separately, and starts nothing.
  if (std::abs(d.x()) <= limit && std::abs(d.y()) <= limit) return;
  // Disarmed before the drag runs, so further moves of the same press cannot start a second one.
  dragArmed_ = false;
  if (runDrag) runDrag();
}

void CEventView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) dragArmed_ = false;
  if (e->button() != Qt::RightButton) {
    QWidget::mouseReleaseEvent(e);
    return;
  }
  // Deletes the menu on leaving, although it also has a parent; otherwise each right click would
  // leave one behind until the view is destroyed. The chosen action belongs to the menu, so its id
  // is read before that.
  std::unique_ptr<QMenu> m(BuildMenu(this));
  if (QAction* chosen = m->exec(e->globalPosition().toPoint())) RunCommand(chosen->data().toInt());
}

QMenu* CEventView::BuildMenu(QWidget* parent) {
  auto* m = new QMenu(parent);
  com::ComPtr<CCyclet> f = page_ ? page_->filter() : nullptr;
  QAction* copy = m->addAction(QStringLiteral("&Copy"));
  copy->setData(kCmdCopy);
  copy->setEnabled(f && f->pattern()->length > 0);
  QAction* paste = m->addAction(QStringLiteral("&Paste"));
  paste->setData(kCmdPaste);
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  // The entry follows the clipboard's declared format alone; the content is not examined here.
  paste->setEnabled(clip && clip->hasFormat(QString::fromLatin1(shared::kStandardMidiFileMime)));
  m->addSeparator();
  m->addAction(QStringLiteral("Cl&ear"))->setData(kCmdClear);
  return m;
}

void CEventView::RunCommand(int id) {
  if (!page_) return;
  switch (id) {
    case kCmdCopy: page_->CopyPattern(); break;
    case kCmdPaste: page_->PastePattern(); break;
    case kCmdClear: page_->ClearPattern(); break;
    default: break;
  }
}

}  // namespace zk::cyclet
