/*
 * Builds the editor window around a curve view and keeps its two level meters and the velocity
 * distribution up to date. Played notes reach OnNotePlayed, which sets both meters and the
 * last-note marks; each meter then fades by the clock while a shared timer repaints it.
 * AdjustAnimationCount counts the moving meters and runs the timer only while there are some. The
 * displays read gain, bypass and histograms through a filter pointer they do not own, so Detach
 * has to come before the filter goes away.
 */
#include "zk/kinetra/editor_dialog.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "zk/kinetra/velocity_filter.h"

namespace zk::kinetra {

namespace {

constexpr QRgb kMeterBack = 0xff202020;

// Halves go up, also below zero: 2.5 gives 3 and -0.5 gives 0.
std::int32_t RoundHalfUp(double v) { return static_cast<std::int32_t>(std::floor(v + 0.5)); }

}  // namespace

// A steady clock is not moved by changes to the system time, so a fade cannot jump. Times given to
// SetLevel must come from the clock the meter itself holds.
MsClock SystemMsClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
}

// ---- GradientBitmap

void GradientBitmap::Build(QSize size) {
  image_ = QImage(size, QImage::Format_RGB32);
  // The ramp runs along the longer side, from the bottom up or from left to right; a square counts
  // as wide.
  const bool tall = size.height() > size.width();
  const int lines = tall ? size.height() : size.width();
  for (int i = 0; i < lines; ++i) {
    const int k = std::min(64 + i, 255);
    const QRgb c = tall ? qRgb(0, k, (k + 1) / 2) : qRgb(0, (k + 1) / 2, k);
    if (tall) {
      const int row = size.height() - 1 - i;
      for (int x = 0; x < size.width(); ++x) image_.setPixel(x, row, c);
    } else {
      for (int y = 0; y < size.height(); ++y) image_.setPixel(i, y, c);
    }
  }
}

void GradientBitmap::Blit(QPainter& p, QRect dest, int sx, int sy) const {
  if (image_.isNull()) return;
  // The part is copied unscaled, limited by what the image has left after the offset and by the
  // target's size.
  const int w = std::min(image_.width() - sx, dest.width());
  const int h = std::min(image_.height() - sy, dest.height());
  if (w <= 0 || h <= 0) return;
  p.drawImage(dest.topLeft(), image_, QRect(std::max(sx, 0), std::max(sy, 0), w, h));
}

// ---- VelocityMeter

VelocityMeter::VelocityMeter(const QString& name, QWidget* parent, MsClock clock)
    : QWidget(parent), clock_(std::move(clock)) {
  setObjectName(name);
  // Qt does not erase the widget before painting, so paintTo has to cover the whole rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int VelocityMeter::SetLevel(std::int64_t time, std::int32_t v) {
  int started = 0;
  // A negative level changes nothing but still repaints. The result is 1 only when a resting meter
  // starts to move; a note during a fade restarts the fade and returns 0, so the dialog counts a
  // meter once.
  if (v >= 0) {
    value_ = std::min(v, 127);
    time_ = time;
    if (!animating_) {
      animating_ = true;
      started = 1;
    }
  }
  repaint();
  return started;
}

int VelocityMeter::Animate() {
  if (!animating_) return 0;
  repaint();
  // The meter is kept moving for kHoldMs after LevelHeight has dropped to 0, so that a repaint
  // shows it empty before the animation ends. The -1 takes it out of the dialog's count.
  if (clock_() - time_ - kFallMs - kHoldMs > 0) {
    animating_ = false;
    return -1;
  }
  return 0;
}

// The length in pixels of the bar on a meter e pixels long. It stays at e * v / 127 for kHoldMs,
// so e 100 and v 64 give 50, then shrinks in a straight line and is cut to 0 after kFallMs.
int VelocityMeter::LevelHeight(int e) const {
  if (value_ < 0) return 0;
  const std::int64_t v = std::min(value_, 127);
  const std::int64_t dt = clock_() - time_;
  if (dt > kFallMs) return 0;
  if (dt < kHoldMs) return static_cast<int>(e * v / 127);
  // The product is formed in 64 bits. While the fall lasts at least one pixel stays, so a soft
  // note remains visible.
  const std::int64_t h = (kHoldMs - dt + kFallMs) * e * v / (kFallMs * 127);
  return static_cast<int>(std::max<std::int64_t>(h, 1));
}

void VelocityMeter::paintTo(QPainter& p) {
  p.fillRect(rect(), QColor::fromRgb(kMeterBack));
  if (!filter_) return;
  const QRect r = rect().adjusted(1, 1, -1, -1);
  const bool tall = r.width() < r.height();
  int shift = 0;
  if (tall) {
    // The gain is drawn to the same scale as the level: 20 on a 127-pixel meter makes a band 20
    // pixels high. Wide meters do not show it.
    if (auto pr = filter_->processor()) shift = r.height() * pr->gain() / 127;
    if (shift > 0) p.fillRect(QRect(r.left(), r.top(), r.width(), shift), QColor(128, 0, 0));
    if (shift < 0) p.fillRect(QRect(r.left(), r.bottom() + 1 + shift, r.width(), -shift), QColor(128, 0, 0));
  }
  if (!animating_) return;
  // The ramp is made for the full inner area and rebuilt only when that changes size; shorter bars
  // show a part of it.
  if (ramp_.IsEmpty() || ramp_.image().size() != r.size()) ramp_.Build(r.size());
  if (!tall) {
    ramp_.Blit(p, QRect(r.left(), r.top(), LevelHeight(r.width()), r.height()), 0, 0);
    return;
  }
  const int h = LevelHeight(r.height());
  int top = r.bottom() + 1 - h, bottom = r.bottom() + 1;
  // Taken before the gain shift, so a bar's colours depend on its level and not on where the shift
  // puts it.
  const int sy = top - r.top();
  if (shift > 0) top += shift;
  if (shift < 0) {
    top += shift;
    bottom += shift;
  }
  if (bottom > top) ramp_.Blit(p, QRect(r.left(), top, r.width(), bottom - top), 0, sy);
}

// Painting goes to an image first, so the screen gets one finished picture and the same drawing
// can be had without a paint event.
QImage VelocityMeter::render() {
  QImage img(size(), QImage::Format_RGB32);
  QPainter p(&img);
  paintTo(p);
  return img;
}

void VelocityMeter::paintEvent(QPaintEvent*) {
  const QImage img = render();
  QPainter(this).drawImage(0, 0, img);
}

// ---- DistributionDisplay

DistributionDisplay::DistributionDisplay(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Distribution"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setToolTip(QStringLiteral("Click to clear the statistics"));
}

void DistributionDisplay::BeginClue(std::int32_t in, std::int32_t out) {
  dragIn_ = in;
  dragOut_ = out;
  // Both values must be at least 1 because xOf places velocity 1 at the left edge. MoveClue leaves
  // the flag alone, so a drag that began without markers stays without them.
  markers_ = in >= 1 && out >= 1;
  update();
}

void DistributionDisplay::MoveClue(std::int32_t in, std::int32_t out) {
  dragIn_ = in;
  dragOut_ = out;
  update();
}

void DistributionDisplay::EndClue(std::int32_t in, std::int32_t out) {
  dragIn_ = in;
  dragOut_ = out;
  markers_ = false;
  update();
}

void DistributionDisplay::paintTo(QPainter& p) {
  if (!filter_) {
    p.fillRect(rect(), QColor::fromRgb(kMeterBack));
    return;
  }
  // The labels depend only on the size, so they are drawn once and reused until the widget is
  // resized.
  if (background_.size() != size()) {
    background_ = QImage(size(), QImage::Format_RGB32);
    QPainter b(&background_);
    b.fillRect(rect(), QColor::fromRgb(kMeterBack));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    f.setBold(true);
    b.setFont(f);
    b.setPen(QColor(64, 64, 64));
    const int h = height();
    const int ascent = QFontMetrics(f).descent();
    // The baseline stands above the edge by the font's descent plus 4 pixels, which leaves room
    // for letters that reach below it.
    b.drawText(QPoint(0, h / 2 - 4 - ascent), QStringLiteral(" IN "));
    b.drawText(QPoint(0, h - 4 - ascent), QStringLiteral(" OUT "));
  }
  p.drawImage(0, 0, background_);
  const QRect r = rect().adjusted(1, 1, -1, -1);
  const int left = r.left(), right = r.right() + 1, top = r.top(), bottom = r.bottom() + 1;
  const int w = r.width();
  // The two plots are stacked, each half pixels high, with the input above; the 4 pixels taken off
  // leave room for the marks under the base lines.
  const int half = (r.height() - 4) / 2;
  const double sx = w / 127.0;
  const int yIn = top + half, yOut = bottom - 2;
  // A copy taken under the statistics' lock: the ticks go on counting while this paints.
  const HistogramSnapshot s = filter_->statistics().Snapshot();
  // An empty histogram has a maximum of 0; 1 stands in so that the division is defined and the
  // curve lies flat.
  const double inMax = s.maxInput ? s.maxInput : 1, outMax = s.maxOutput ? s.maxOutput : 1;
  auto xOf = [&](int v) { return left + RoundHalfUp((v - 1) * sx); };
  auto height = [&](std::uint32_t count, double max) {
    int hgt = RoundHalfUp(count * half / max);
    // A velocity played at all shows at least one pixel: 1 of 1000 with half 40 rounds to 0 and is
    // raised to 1.
    return count > 0 ? std::max(hgt, 1) : hgt;
  };
  // Both shapes start and end on their base line, so the fill is closed along the bottom. Velocity
  // 0 is not plotted.
  QPolygon in, out;
  in << QPoint(left, yIn);
  out << QPoint(left, yOut);
  for (int v = 1; v <= 127; ++v) {
    in << QPoint(xOf(v), yIn - height(s.input[static_cast<std::size_t>(v)], inMax));
    out << QPoint(xOf(v), yOut - height(s.output[static_cast<std::size_t>(v)], outMax));
  }
  in << QPoint(right - 1, yIn);
  out << QPoint(right - 1, yOut);
  p.setBrush(QColor(0, 64, 128));
  p.setPen(QColor(0, 128, 255));
  p.drawPolygon(in);
  p.setPen(QColor(0, 64, 128));
  p.drawLine(left, yIn, right - 1, yIn);
  auto pr = filter_->processor();
  // With bypass or audition on, the output outline takes the fill colour and no longer stands out.
  const bool dim = filter_->bypass() || (pr && pr->audition());
  p.setBrush(QColor(0, 128, 64));
  p.setPen(dim ? QColor(0, 128, 64) : QColor(0, 255, 128));
  p.drawPolygon(out);
  p.setPen(QColor(0, 128, 64));
  p.drawLine(left, yOut, right - 1, yOut);
  if (markers_) {
    p.setPen(Qt::white);
    p.drawLine(xOf(dragIn_), top, xOf(dragIn_), yIn - 1);
    p.drawLine(xOf(dragOut_), bottom - half, xOf(dragOut_), yOut - 1);
  }
  if (lastIn_ >= 1 && lastOut_ >= 1) {
    p.setPen(QColor(255, 255, 0));
    p.setBrush(QColor(255, 255, 0));
    for (auto [v, y] : {std::pair{lastIn_, yIn}, std::pair{lastOut_, yOut}}) {
      const int x = xOf(v);
      p.drawPolygon(QPolygon({QPoint(x - 2, y + 2), QPoint(x, y), QPoint(x + 2, y + 2)}));
    }
  }
}

QImage DistributionDisplay::render() {
  QImage img(size(), QImage::Format_RGB32);
  QPainter p(&img);
  paintTo(p);
  return img;
}

void DistributionDisplay::paintEvent(QPaintEvent*) {
  const QImage img = render();
  QPainter(this).drawImage(0, 0, img);
}

void DistributionDisplay::mousePressEvent(QMouseEvent* e) {
  // Reset also notifies the page, so no repaint is asked for here.
  if (e->button() == Qt::LeftButton && filter_) filter_->statistics().Reset();
  QWidget::mousePressEvent(e);
}

// ---- EditorDialog

EditorDialog::EditorDialog(std::shared_ptr<VelocityProcessor> processor, VelocityFilter* filter, QWidget* page,
                           QRect frame, MsClock clock)
    : QWidget(page), processor_(std::move(processor)), filter_(filter), clock_(std::move(clock)) {
  setObjectName(QStringLiteral("Editor"));
  const int W = frame.width() + 25, H = frame.height() + 70;
  setGeometry(82, 0, W, H);
  // The black field with a sunken edge; everything else lies inside it.
  auto* edge = new QFrame(this);
  edge->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  edge->setLineWidth(2);
  edge->setGeometry(0, 0, W, H);
  edge->setAutoFillBackground(true);
  QPalette pal = edge->palette();
  pal.setColor(QPalette::Window, Qt::black);
  edge->setPalette(pal);
  black_ = new QWidget(edge);
  black_->setGeometry(2, 2, W - 4, H - 4);
  black_->setAutoFillBackground(true);
  black_->setPalette(pal);

  // The view comes first because its plot rectangle decides where the meters and the distribution
  // go.
  view_ = CreateGraphView(processor_, frame, filter_, black_);
  const QRect P = view_->GetPlotRect();
  const int fRight = frame.x() + frame.width(), fBottom = frame.y() + frame.height();
  // The right and bottom edges are given as the first pixel outside. Starting one pixel before the
  // plot makes up for the border the displays leave when painting, so their content begins level
  // with it.
  auto place = [](QWidget* w, int l, int t, int r, int b) { w->setGeometry(l, t, r - l, b - t); };
  input_ = new VelocityMeter(QStringLiteral("Input"), black_, clock_);
  place(input_, P.left() - 1, fBottom + 3, P.right() + 1, fBottom + 10);
  output_ = new VelocityMeter(QStringLiteral("Output"), black_, clock_);
  place(output_, fRight + 3, P.top() - 1, fRight + 10, P.bottom() + 1);
  distribution_ = new DistributionDisplay(black_);
  place(distribution_, P.left() - 1, fBottom + 15, P.right() + 1, H - 6);
  input_->SetFilter(filter_);
  output_->SetFilter(filter_);
  distribution_->SetFilter(filter_);

  // Queued, so OnClue runs only after the view's own handler has returned. The processor may have
  // been cleared by then, which is why OnClue tests it.
  connect(view_.get(), &CurveView::clue, this, &EditorDialog::OnClue, Qt::QueuedConnection);
  timer_.setInterval(kAnimationMs);
  connect(&timer_, &QTimer::timeout, this, &EditorDialog::AnimateLevels);
  view_->setFocus();
}

EditorDialog::~EditorDialog() {
  timer_.stop();
  // The view is destroyed while the dialog's other members and child widgets still exist.
  view_.reset();
}

// Both the dialog and the view let go of the processor, so neither keeps using it after this call.
void EditorDialog::ClearProcessor() {
  processor_.reset();
  if (view_) view_->ClearProcessor();
}

void EditorDialog::Detach() {
  ClearProcessor();
  filter_ = nullptr;
  input_->SetFilter(nullptr);
  output_->SetFilter(nullptr);
  distribution_->SetFilter(nullptr);
  timer_.stop();
}

void EditorDialog::RepaintAll() {
  if (view_) view_->update();
  distribution_->update();
}

void EditorDialog::RefreshGainDisplays() {
  // Of the two meters only the output one is taller than wide, and only a tall meter draws the
  // gain.
  if (view_) view_->InvalidateBackground();
  output_->update();
}

void EditorDialog::AnimateLevels() {
  AdjustAnimationCount(input_->Animate());
  AdjustAnimationCount(output_->Animate());
}

void EditorDialog::AdjustAnimationCount(int delta) {
  if (delta == 0) return;
  if (delta > 0) {
    // The first meter to move starts the timer and the last to rest stops it: two starts bring the
    // count to 2, and the timer runs until both have returned -1.
    if (animating_ == 0 && !timer_.isActive()) timer_.start();
    animating_ += delta;
    return;
  }
  animating_ += delta;
  if (animating_ <= 0) {
    animating_ = 0;
    timer_.stop();
  }
}

void EditorDialog::OnNotePlayed(std::int32_t output, std::int32_t input) {
  if (output == -2 && input == -2) {
    distribution_->update();
    return;
  }
  AdjustAnimationCount(input_->SetLevel(clock_(), input));
  AdjustAnimationCount(output_->SetLevel(clock_(), output));
  // The output comes first in this method's arguments, while the distribution and the view take
  // the input first.
  distribution_->SetLast(input, output);
  if (view_) view_->OnNotePlayed(input, output);
}

void EditorDialog::OnClue(int event, int x, int y) {
  const auto e = static_cast<ClueEvent>(event);
  std::int32_t out = y;
  // The marker shows what would be played: y 120 with gain 10 and a maximum of 127 gives 127.
  // Without a processor y is used as it is.
  if (processor_) out = std::clamp(y + processor_->gain(), processor_->min(), processor_->max());
  switch (e) {
    case ClueEvent::Begin: distribution_->BeginClue(x, out); break;
    case ClueEvent::Move: distribution_->MoveClue(x, out); break;
    case ClueEvent::End: distribution_->EndClue(x, out); break;
  }
}

}  // namespace zk::kinetra
