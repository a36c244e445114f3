/*
 * Draws a velocity processor's transfer curve and lets the mouse reshape it. Qt events become
 * value points, which pass through ButtonDown, MouseMove and ButtonUp to the drag methods of the
 * view for that processor type; these write parameters or curve points back to the shared
 * processor. A snapshot taken when a drag begins is what each drag step and a cancel start from.
 * pressed_ counts the held buttons and decides when the pointer is grabbed and released. Painting
 * goes through one image: cached grid first, then curve, handles, clue, gain band and note marker.
 */
#include "zk/kinetra/curve_view.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "zk/kinetra/velocity_filter.h"

namespace zk::kinetra {

namespace {

// Sized in pixels, not points, because the label rectangles are fixed in pixels and a font that
// grew with the screen's DPI would spill out of them.
QFont NumberFont() {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(10);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

QFont CaptionFont() {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(16);
  f.setBold(true);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

// Width 0 is Qt's cosmetic pen: one pixel wide under any transform.
QPen Pen(QRgb c) {
  QPen p{QColor::fromRgb(c)};
  p.setWidth(0);
  return p;
}

// Win32-style outline rectangle (l, t, r, b): right and bottom excluded.
void Outline(QPainter& p, int l, int t, int r, int b) {
  if (r - l < 1 || b - t < 1) return;
  p.drawRect(l, t, r - l - 1, b - t - 1);
}

// Rounds halves to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
std::int32_t RoundEven(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }

// Ratio point of a compressor (up and right) or expander (down and left) from threshold t.
VPoint RatioPoint(const VelocityProcessor& pr, std::int32_t t, std::int32_t a, bool expander) {
  // The angle a is in thousandths of a radian, 0 being flat and kVerticalAngle or more vertical.
  // The line from (t, t) is followed to the range's edge. With t 64, hi 127 and a 1322 the tangent
  // is about 3.94, so x is 64 + 16 = 80 and the point is (80, 127). With a 249 the line leaves
  // through the right side instead, and the height at hi is read from the table.
  const std::int32_t lo = pr.min(), hi = pr.max();
  const auto table = [&pr](std::int32_t v) {
    auto m = pr.map();
    return m->table[static_cast<std::size_t>(std::clamp(v, m->min, m->max) - m->min)];
  };
  const std::int32_t edge = expander ? lo : hi;
  std::int32_t x;
  if (a == 0) x = edge;
  else if (a < kVerticalAngle) x = RoundEven((edge - t) / std::tan(a / 1000.0)) + t;
  else x = t;
  if (!expander) return x >= hi ? VPoint{hi, table(hi)} : VPoint{x, hi};
  return x <= lo ? VPoint{lo, table(lo)} : VPoint{x, lo};
}

}  // namespace

// Rounding comes before the offset d is added, so the result is the same distance from d wherever
// d lies. c must not be 0.
std::int32_t ScaleRound(double a, double b, double c, std::int32_t d) { return RoundEven(a * b / c) + d; }

QRect RectAroundPoint(QPoint p, int s) { return QRect(QPoint(p.x() - s, p.y() - s), QPoint(p.x() + s, p.y() + s)); }

// The processor must not be null here, since its range and parameter count are read at once. The
// filter may be null: the view then counts as not bypassed and restarts no playback.
CurveView::CurveView(std::shared_ptr<VelocityProcessor> processor, QRect frame, VelocityFilter* filter, QWidget* parent)
    : QWidget(parent), processor_(std::move(processor)), filter_(filter), frame_(frame) {
  xMin_ = yMin_ = processor_->min();
  xMax_ = yMax_ = processor_->max();
  xLeft_ = 17;
  yBottom_ = frame.height() - 17;
  xRight_ = frame.width() - 17;
  yTop_ = 17;
  xValSpan_ = xMax_ - xMin_;
  yValSpan_ = yMax_ - yMin_;
  xPixSpan_ = xRight_ - xLeft_;
  // Negative on purpose: pixel rows grow downwards while values grow upwards.
  yPixSpan_ = yTop_ - yBottom_;
  saved_.resize(static_cast<std::size_t>(processor_->count()));
  setGeometry(frame);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // paintEvent covers the whole widget with its image, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setObjectName(QStringLiteral("Velocity"));
}

CurveView::~CurveView() = default;

void CurveView::ClearProcessor() {
  if (pressed_ > 0) {
    // Zeroed before the release, so that an ungrab event arriving during it finds no drag and
    // CaptureLost returns at once.
    pressed_ = 0;
    releasePointer();
  }
  processor_.reset();
  update();
}

QRect CurveView::GetPlotRect() const {
  // Stored as (left, top, right, bottom) = frame moved in by 17, 17, 16, 16.
  return QRect(QPoint(frame_.width() > 0 ? 17 : 0, 17), QPoint(frame_.width() - 16, frame_.height() - 16));
}

// Clamps twice, first the pixel to the plot and then the value to the range, so a pointer outside
// the plot yields the nearest edge value.
VPoint CurveView::toValue(QPoint p) const {
  const int col = std::clamp(p.x(), xLeft_, xRight_);
  const int row = std::clamp(p.y(), yTop_, yBottom_);
  return {std::clamp(vx(col), xMin_, xMax_), std::clamp(vy(row), yMin_, yMax_)};
}

bool CurveView::bypassed() const { return filter_ && filter_->bypass(); }

// ---- drawing

void CurveView::Line(QPainter& p, QPoint a, QPoint b) {
  // Equal points would make n 0 and divide by it below.
  if (a == b) return;
  // The end pixel is left out, as a pen moving from a to b would.
  const int dx = b.x() - a.x(), dy = b.y() - a.y();
  // n is the number of pixels along the longer axis; the end is pulled back by one of them. From
  // (0, 0) to (10, 0) the last pixel drawn is (9, 0).
  const int n = std::max(std::abs(dx), std::abs(dy));
  const QPoint end(a.x() + RoundEven(dx * (n - 1.0) / n), a.y() + RoundEven(dy * (n - 1.0) / n));
  p.drawLine(a, end);
}

void CurveView::Square(QPainter& p, VPoint v) {
  const QRect r = RectAroundPoint(toPixel(v), 2);
  p.drawRect(r.left(), r.top(), 4, 4);
}

void CurveView::Circle(QPainter& p, VPoint v) {
  const QRect r = RectAroundPoint(toPixel(v), 2);
  p.drawEllipse(r.left(), r.top(), 4, 4);
}

void CurveView::DrawXLabel(QPainter& p, std::int32_t x) {
  const QRect r(QPoint(px(x) - 8, yBottom_ + 4), QPoint(px(x) + 6, yBottom_ + 16));
  p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, QString::number(x));
}

// The label sits at the height of y but prints shown, which lets callers print the value after
// gain. 0x7FFFFFFF stands for no separate value and prints y itself.
void CurveView::DrawYLabel(QPainter& p, std::int32_t y, std::int32_t shown) {
  const QRect r(QPoint(xLeft_ - 15, py(y) - 6), QPoint(xLeft_ - 1, py(y) + 6));
  p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, QString::number(shown == 0x7FFFFFFF ? y : shown));
}

void CurveView::DrawBackground(QPainter& p) {
  p.fillRect(rect(), Qt::black);
  p.setPen(QColor::fromRgb(kDarkGrey));
  p.setFont(CaptionFont());
  const QFontMetrics cm(p.font());
  const QRect in = cm.boundingRect(QStringLiteral("IN"));
  p.drawText(QRect(xRight_ - 2 - in.width(), yBottom_ - cm.height(), in.width(), cm.height()),
             Qt::AlignLeft | Qt::AlignTop, QStringLiteral("IN"));
  {
    // "OUT" reads upwards from (x left + 2, y top + 3 + its width).
    p.save();
    const int w = cm.horizontalAdvance(QStringLiteral("OUT"));
    p.translate(xLeft_ + 2, yTop_ + 3 + w);
    p.rotate(-90);
    p.drawText(QRect(0, 0, w, cm.height()), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("OUT"));
    p.restore();
  }
  p.setFont(NumberFont());
  p.setPen(Pen(kGrey));
  p.setBrush(Qt::NoBrush);
  Outline(p, xLeft_, yTop_, xRight_ + 1, yBottom_ + 1);
  DrawXLabel(p, xMin_);
  DrawXLabel(p, xMax_);
  // The plot's vertical axis is the output before gain. The numbers beside it have the gain added,
  // and turn dark red where the sum falls outside the range.
  const std::int32_t g = gain();
  auto labelColour = [this](std::int32_t s) { return s < yMin_ || s > yMax_ ? kDarkRed : kGrey; };
  for (std::int32_t v : {yMin_, yMax_}) {
    p.setPen(Pen(labelColour(v + g)));
    DrawYLabel(p, v, v + g);
  }
  // Rounds towards minus infinity, where plain integer division would round a negative range limit
  // towards zero. For a range of 0 to 127 the step is 32 - 0 = 32, giving lines at 32, 64 and 96.
  const auto floorDiv = [](std::int32_t a, std::int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  const std::int32_t xStep = floorDiv(xMax_ + 2, 4) - floorDiv(xMin_ + 2, 4);
  const std::int32_t yStep = floorDiv(yMax_ + 2, 4) - floorDiv(yMin_ + 2, 4);
  // Shifts the horizontal lines so that the printed numbers stay multiples of the step. With step
  // 32 and gain 10 the lines lie at 22, 54, 86 and 118 and read 32, 64, 96 and 128. A step of 0 is
  // kept out of the modulo.
  const std::int32_t r = yStep ? g % yStep : 0;
  for (std::int32_t k = 0; k <= 4; ++k) {
    p.setPen(Pen(kGrey));
    const std::int32_t xk = k * xStep;
    if (xk > xMin_ && xk < xMax_) {
      DrawXLabel(p, xk);
      p.drawLine(px(xk), yBottom_, px(xk), yTop_);
    }
    const std::int32_t yk = k * yStep - r;
    if (yk > yMin_ && yk < yMax_) {
      // Within 8 values of either end the number would run into the end label, so only the line is
      // drawn.
      if (yk - yMin_ >= 8 && yMax_ - yk >= 8) {
        p.setPen(Pen(labelColour(yk + g)));
        DrawYLabel(p, yk, yk + g);
        p.setPen(Pen(kGrey));
      }
      p.drawLine(xLeft_, py(yk), xRight_, py(yk));
    }
  }
}

// Besides drawing the guide lines and numbers, this emits the Move event, so listeners hear of a
// moved clue when the view is painted. During an audition the horizontal guide is left out, as
// paintAll draws its own line there.
void CurveView::DrawClue(QPainter& p, VPoint v) {
  if (v.none() || !processor_) return;
  const bool aud = processor_->audition();
  p.save();
  p.setPen(Pen(aud ? kRefGreen : kClue));
  p.drawLine(px(v.x), yBottom_, px(v.x), py(v.y));
  if (!aud) p.drawLine(xLeft_, py(v.y), px(v.x), py(v.y));
  p.setFont(NumberFont());
  p.setBackgroundMode(Qt::OpaqueMode);
  p.setBackground(Qt::black);
  p.setPen(Pen(aud ? 0xffffff40 : kClue));
  // Opaque numbers hide the grid numbers under them.
  const auto fillY = QRect(QPoint(xLeft_ - 15, py(v.y) - 6), QPoint(xLeft_ - 1, py(v.y) + 6));
  p.fillRect(fillY, Qt::black);
  DrawYLabel(p, v.y, v.y + gain());
  p.setPen(Pen(aud ? 0xff207f20 : kClue));
  p.fillRect(QRect(QPoint(px(v.x) - 8, yBottom_ + 4), QPoint(px(v.x) + 6, yBottom_ + 16)), Qt::black);
  DrawXLabel(p, v.x);
  p.restore();
  emitClue(ClueEvent::Move, v);
}

void CurveView::paintAll(QImage& img) {
  // The grid and its labels are kept between paints, since the mouse and the note marker force
  // many of them. The labels include the gain, so a gain change needs backgroundStale_ set to
  // show.
  if (backgroundStale_ || background_.size() != size()) {
    background_ = QImage(size(), QImage::Format_RGB32);
    QPainter bp(&background_);
    if (processor_) DrawBackground(bp);
    else bp.fillRect(rect(), Qt::black);
    backgroundStale_ = false;
  }
  img = background_.copy();
  if (!processor_) return;
  QPainter p(&img);
  p.setBrush(Qt::NoBrush);
  const std::int32_t g = gain(), gp = std::max(g, 0), gm = std::max(-g, 0);
  const bool aud = processor_->audition(), byp = bypassed();
  // Ends of the line on which output after gain equals input. With range 0 to 127 and gain 10 it
  // runs from (10, 0) to (127, 117); with gain -10 from (0, 10) to (117, 127).
  const QPoint r0(px(xMin_ + gp) + 1, py(yMin_ + gm) - 1), r1(px(xMax_ - gm), py(yMax_ - gp));
  p.setPen(Pen(kRefGreen));
  if (!(byp && !aud)) {
    Line(p, r0, r1);
    if (!aud) p.setPen(Pen(kGreen));
  }
  if (byp && !aud) p.setPen(Pen(kRefGreen));
  DrawCurve(p);
  DrawHandles(p);
  p.setPen(Pen(byp || aud ? kDimMagenta : kMagenta));
  DrawControlPoints(p);
  if (aud) {
    const int y = py(processor_->auditionCentre());
    p.setPen(Pen(kYellow));
    Line(p, {px(xMin_), y}, {px(xMax_), y});
    p.setPen(Pen(kOlive));
    Line(p, {px(xMin_), y - 1}, {px(xMax_), y - 1});
    Line(p, {px(xMin_), y + 1}, {px(xMax_), y + 1});
  } else if (byp) {
    p.setPen(Pen(kGreen));
    Line(p, r0, r1);
  }
  if (clueVisible_) DrawClue(p, GetCluePoint());
  // The band is ORed into the pixels, so the grid and curve under it stay visible; it has to
  // follow them. It marks curve values that the gain pushes out of range: with gain 10 and a
  // maximum of 127, the rows above 117.
  p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
  if (g > 0) p.fillRect(QRect(QPoint(xLeft_, yTop_), QPoint(xRight_, py(yMax_ - g) - 1)), QColor::fromRgb(kBand));
  if (g < 0) p.fillRect(QRect(QPoint(xLeft_, py(yMin_ - g) + 1), QPoint(xRight_, yBottom_)), QColor::fromRgb(kBand));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (marker_.x() != -32768) {
    // The marker stays inside the frame around the plot.
    p.setClipRect(QRect(QPoint(xLeft_ - 3, yTop_ - 3), QPoint(xRight_ + 3, yBottom_ + 3)));
    p.setPen(Pen(kOlive));
    p.setBrush(QColor::fromRgb(kYellow));
    const QRect m = RectAroundPoint(marker_, 3);
    p.drawEllipse(m.left(), m.top(), 6, 6);
  }
}

// Paints into an image without the screen. It takes the same path as a paint event, so a visible
// clue emits its Move event here too.
QImage CurveView::render() {
  QImage img;
  paintAll(img);
  return img;
}

void CurveView::paintEvent(QPaintEvent*) {
  QImage img;
  paintAll(img);
  QPainter p(this);
  p.drawImage(0, 0, img);  // one copy to the screen
}

// Takes input first, the reverse of PageLink::NotePlayed. The gain is taken off the output because
// the plot shows values before gain: output 74 with gain 10 lands on row 64. Zero or negative
// values, such as the (-2, -2) redraw call, hide the marker.
void CurveView::OnNotePlayed(std::int32_t input, std::int32_t output) {
  const QPoint old = marker_;
  if (input > 0 && output > 0 && processor_) marker_ = QPoint(px(input), py(output - gain()));
  else marker_ = QPoint(-32768, -32768);
  // Only the marker's squares are drawn anew.
  if (old.x() != -32768) update(RectAroundPoint(old, 3));
  if (marker_.x() != -32768) update(RectAroundPoint(marker_, 3));
}

// ---- clue and parameters

void CurveView::SaveParameters() {
  if (!processor_) return;
  for (std::int32_t i = 0; i < processor_->count(); ++i) saved_[static_cast<std::size_t>(i)] = processor_->value(i);
}

// Each value is set with a false last argument, and one NotifyAll at the end covers them all. Drag
// steps pass false for notify because they change a value right after and notify then.
void CurveView::RestoreParameters(bool notify) {
  if (!processor_) return;
  for (std::int32_t i = 0; i < processor_->count(); ++i)
    processor_->SetParameter(i, saved_[static_cast<std::size_t>(i)], false);
  if (notify) processor_->NotifyAll();
}

// The snapshot must come before any change, as every drag step and CancelDrag go back to it.
void CurveView::BeginClueDrag(std::int32_t index) {
  SaveParameters();
  clueHandle_ = index;
  clueVisible_ = true;
  update();
  emitClue(ClueEvent::Begin, GetCluePoint());
}

void CurveView::EndClueDrag() {
  curveDrag_ = false;
  clueVisible_ = false;
  // Cleared before the End event asks for the clue point, so a free curve reports kNoPoint with
  // it.
  clueHandle_ = -1;
  update();
  emitClue(ClueEvent::End, GetCluePoint());
}

// Puts back the snapshot from the drag's start. ComputeTable is called directly because
// FreeCurveView's own RestoreParameters ignores its flag and sends no NotifyAll.
void CurveView::CancelDrag() {
  RestoreParameters(true);
  if (processor_) processor_->ComputeTable();
  curveDrag_ = false;
  clueVisible_ = false;
  update();
  emitClue(ClueEvent::End, GetCluePoint());
}

// Compares v.y with the span of outputs over three neighbouring inputs, widened by 1, so a steep
// stretch can be caught between its steps. Outputs 40, 60 and 80 make every y from 39 to 81 count
// as near. An x too far outside the range leaves the span empty and gives false.
bool CurveView::IsNearCurve(VPoint v) const {
  if (!processor_) return false;
  auto m = processor_->map();
  std::int32_t lo = 1 << 30, hi = -(1 << 30);
  for (std::int32_t x = std::max(v.x - 1, xMin_); x <= std::min(v.x + 1, xMax_); ++x) {
    const std::int32_t t = m->table[static_cast<std::size_t>(x - m->min)];
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  return lo <= hi && v.y >= lo - 1 && v.y <= hi + 1;
}

// ---- mouse

VPoint CurveView::Constrain(VPoint a, VPoint v) {
  // Picks the closest of vertical, horizontal and diagonal through a; dd measures the offset from
  // the nearer diagonal. From (50, 50), the point (60, 53) has offsets 10, 3 and 7 and becomes
  // (60, 50). The point (60, 58) has 10, 8 and 2 and becomes (58, 58).
  const std::int32_t dx = std::abs(a.x - v.x), dy = std::abs(a.y - v.y);
  const std::int32_t dd = std::min(std::abs((a.x - v.x) + (a.y - v.y)), std::abs((v.x - a.x) - (v.y - a.y)));
  if (dx <= dy && dx <= dd) return {a.x, v.y};
  if (dy <= dd) return {v.x, a.y};
  const std::int32_t m = std::min(dx, dy);
  return {a.x + m * (v.x >= a.x ? 1 : -1), a.y + m * (v.y >= a.y ? 1 : -1)};
}

void CurveView::ButtonDown(VPoint v, bool right, bool ctrl) {
  if (!processor_) return;
  anchor_ = v;
  bool curve;
  // A handle wins over the curve unless Ctrl is held and the curve is near too. A second button
  // pressed away from both keeps the kind of drag under way; a first press there is ignored and
  // leaves pressed_ at 0.
  if (IsOnHandle(v)) curve = ctrl && IsNearCurve(v);
  else if (IsNearCurve(v)) curve = true;
  else if (pressed_ > 0) curve = curveDrag_;
  else return;
  // Only the first button grabs the pointer and starts a drag. Later ones just raise the count, so
  // the snapshot stays that of the drag's start.
  if (++pressed_ == 1) {
    grabPointer();
    if (curve) {
      setCursor(Qt::SizeAllCursor);
      BeginCurveDrag(v);
    } else {
      setCursor(Qt::CrossCursor);
      BeginHandleDrag(v);
    }
    // Focus brings the Escape key to this widget while the drag lasts.
    setFocus();
  }
  const VPoint c = GetCluePoint();
  if (!c.none()) {
    clueVisible_ = true;
    emitClue(ClueEvent::Begin, c);
    processor_->SetAuditionCentre(c.y);
    processor_->SetAudition(right);
  } else if (!right) {
    processor_->SetAudition(false);
  }
  if ((pressed_ > 1 || right) && filter_) filter_->RestartHostPlayback();
  redrawNow();
}

void CurveView::MouseMove(VPoint v, bool shift) {
  if (!processor_) return;
  if (pressed_ == 0) {
    if (IsOnHandle(v)) setCursor(Qt::CrossCursor);
    else if (IsNearCurve(v)) setCursor(Qt::SizeAllCursor);
    else unsetCursor();
    return;
  }
  // The anchor is the point of the latest press, so Shift holds the movement to a straight line
  // from there.
  if (shift) v = Constrain(anchor_, v);
  v.x = std::clamp(v.x, xMin_, xMax_);
  v.y = std::clamp(v.y, yMin_, yMax_);
  if (curveDrag_) {
    if (DragCurve(v)) {
      // A curve drag centres the audition on the pointer; a handle drag centres it on the handle,
      // which may have stopped at a limit.
      processor_->SetAuditionCentre(v.y);
      redrawNow();
    }
  } else if (DragHandle(v)) {
    const VPoint c = GetCluePoint();
    if (!c.none()) processor_->SetAuditionCentre(c.y);
    redrawNow();
  }
}

void CurveView::grabPointer() {
  grabMouse();
  // The plot's pixels, its right and bottom edges included.
  const QRect plot(QPoint(xLeft_, yTop_), QPoint(xRight_, yBottom_));
  confinement_.Confine(this, plot);
}

void CurveView::releasePointer() {
  confinement_.Release();
  releaseMouse();
}

void CurveView::endDrag() {
  EndClueDrag();
  curveDrag_ = false;
  clueVisible_ = false;
  unsetCursor();
  releasePointer();
}

// Ends the drag when the last button goes up; a release whose press was ignored finds pressed_ at
// 0 and does nothing. Letting go of the left button while the right is held turns the audition on,
// and letting go of the right turns it off.
void CurveView::ButtonUp(VPoint, bool right) {
  if (pressed_ == 0 || !processor_) return;
  if (--pressed_ == 0) endDrag();
  const VPoint c = GetCluePoint();
  if (!c.none()) processor_->SetAuditionCentre(c.y);
  if (right) processor_->SetAudition(false);
  else if (pressed_ > 0) processor_->SetAudition(true);
  if (filter_) filter_->RestartHostPlayback();
  redrawNow();
}

// Gives the drag up and restores the old shape, unlike CaptureLost, which keeps the new one. The
// buttons may still be down; their later releases find pressed_ at 0 and are ignored.
void CurveView::Escape() {
  if (pressed_ == 0 || !processor_) return;
  processor_->SetAudition(false);
  CancelDrag();
  unsetCursor();
  releasePointer();
  pressed_ = 0;
  if (filter_) filter_->RestartHostPlayback();
}

void CurveView::CaptureLost() {
  if (pressed_ == 0 || !processor_) return;
  // Set to 1 whatever number of buttons is held, so that the single ButtonUp below brings the
  // count to 0 and ends the drag.
  pressed_ = 1;
  processor_->SetAudition(false);
  ButtonUp(anchor_, false);
}

void CurveView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return QWidget::mousePressEvent(e);
  const QPoint at = e->position().toPoint();
  const VPoint v = toValue(at);
  const VPoint q = SnapPoint(v);
  // Moves the cursor onto the snapped point, so that the next move event is measured from there
  // and not from where the button went down.
  if (toPixel(q) != at) QCursor::setPos(mapToGlobal(toPixel(q)));
  ButtonDown(q, e->button() == Qt::RightButton, e->modifiers() & Qt::ControlModifier);
  e->accept();
}

void CurveView::mouseMoveEvent(QMouseEvent* e) {
  MouseMove(toValue(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
  e->accept();
}

void CurveView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return QWidget::mouseReleaseEvent(e);
  ButtonUp(toValue(e->position().toPoint()), e->button() == Qt::RightButton);
  e->accept();
}

void CurveView::keyPressEvent(QKeyEvent* e) {
  // Escape is taken only during a drag; otherwise it goes on to the base class and can still reach
  // the parent window.
  if (e->key() == Qt::Key_Escape && pressed_ > 0) {
    Escape();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool CurveView::event(QEvent* e) {
  // A grab taken away (window deactivated, popup) ends the drag as a release.
  if (e->type() == QEvent::UngrabMouse || e->type() == QEvent::WindowDeactivate) CaptureLost();
  return QWidget::event(e);
}

// ---- compressor and expander

VPoint CompressorView::HandlePoint(std::int32_t i) const {
  if (!processor_) return kNoPoint;
  const std::int32_t t = processor_->value(0);
  if (i == 0) return {t, t};
  if (i == 1) return RatioPoint(*processor_, t, processor_->value(1), expander());
  return {0, 0};
}

// Handles are hit within 2 values on both axes. Where the two overlap, the threshold handle wins.
int CompressorView::hitHandle(VPoint v) const {
  for (int i = 0; i < 2; ++i) {
    const VPoint h = HandlePoint(i);
    if (std::abs(v.x - h.x) <= 2 && std::abs(v.y - h.y) <= 2) return i;
  }
  return -1;
}

void CompressorView::DrawCurve(QPainter& p) {
  p.drawLine(toPixel({xMin_, yMin_}), toPixel(HandlePoint(0)));
  p.drawLine(toPixel(HandlePoint(0)), toPixel(HandlePoint(1)));
}

void ExpanderView::DrawCurve(QPainter& p) {
  p.drawLine(toPixel(HandlePoint(1)), toPixel(HandlePoint(0)));
  p.drawLine(toPixel(HandlePoint(0)), toPixel({xMax_, yMax_}));
}

void CompressorView::DrawHandles(QPainter& p) {
  Square(p, HandlePoint(0));
  Square(p, HandlePoint(1));
}

void CompressorView::BeginHandleDrag(VPoint v) {
  clueHandle_ = hitHandle(v);
  if (clueHandle_ < 0) return;
  CurveView::BeginHandleDrag(v);
}

bool CompressorView::DragHandle(VPoint v) {
  if (!processor_) return false;
  // Each step starts from the snapshot, so it depends on the pointer's present place alone and
  // rounding does not add up over a long drag.
  RestoreParameters(false);
  const std::int32_t t0 = saved_[0];
  if (clueHandle_ == 0) {
    processor_->SetParameter(0, std::max(v.x, v.y), false);
  } else if (clueHandle_ == 1) {
    std::int32_t a;
    if (!expander()) {
      // Carries the pointer to the top or right edge, keeps it at or above the threshold and takes
      // the angle from there, the inverse of RatioPoint. With threshold 64 and maximum 127, (80,
      // 100) becomes (80, 127) and the angle is 1000 * atan(63 / 16), about 1322. The q.x test
      // comes first so that the division never meets 0.
      VPoint q = v.y > v.x ? VPoint{v.x, yMax_} : VPoint{xMax_, v.y};
      q.x = std::max(q.x, t0);
      q.y = std::max(q.y, t0);
      a = q.x == t0 ? kVerticalAngle : (q.y == t0 ? 0 : RoundEven(1000.0 * std::atan(double(q.y - t0) / (q.x - t0))));
    } else {
      // The mirror image: the pointer goes to the bottom or left edge and is kept at or below the
      // threshold.
      VPoint q = v.x > v.y ? VPoint{v.x, yMin_} : VPoint{xMin_, v.y};
      q.x = std::min(q.x, t0);
      q.y = std::min(q.y, t0);
      a = q.x == t0 ? kVerticalAngle : (q.y == t0 ? 0 : RoundEven(1000.0 * std::atan(double(t0 - q.y) / (t0 - q.x))));
    }
    processor_->SetParameter(1, a, false);
  }
  processor_->NotifyAll();
  return true;
}

// ---- comp./exp.

VPoint CompExpView::HandlePoint(std::int32_t i) const {
  const VelocityProcessor& pr = *processor_;
  switch (i) {
    case 0: return {pr.value(0), pr.value(0)};
    case 1: return RatioPoint(pr, pr.value(0), pr.value(1), true);
    case 2: return {pr.value(2), pr.value(2)};
    case 3: return RatioPoint(pr, pr.value(2), pr.value(3), false);
    default: return {0, 0};
  }
}

void CompExpView::DrawCurve(QPainter& p) {
  p.drawLine(toPixel(HandlePoint(1)), toPixel(HandlePoint(0)));
  p.drawLine(toPixel(HandlePoint(0)), toPixel(HandlePoint(2)));
  p.drawLine(toPixel(HandlePoint(2)), toPixel(HandlePoint(3)));
}

void CompExpView::DrawHandles(QPainter& p) {
  for (int i = 0; i < 4; ++i) Square(p, HandlePoint(i));
}

// ---- enhancer

void EnhancerView::DrawCurve(QPainter& p) {
  // The cast relies on CreateGraphView making this view for kEnhancer alone.
  auto* e = static_cast<EnhancerProcessor*>(processor_.get());
  auto c = [e](int k) {
    Point q = e->ControlPoint(k);
    return VPoint{q[0], q[1]};
  };
  QPainterPath path(QPointF(px(xMin_), py(c(0).y)));
  if (c(0).x > xMin_) path.lineTo(toPixel(c(0)));
  // Passing one control point twice makes it pull on both ends of the segment. Points 0, 1 and 2
  // lie on the curve; 3 shapes the first segment and 5 the second. Flat runs fill the plot out to
  // its sides.
  path.cubicTo(toPixel(c(3)), toPixel(c(3)), toPixel(c(1)));
  path.cubicTo(toPixel(c(5)), toPixel(c(5)), toPixel(c(2)));
  if (c(2).x < xMax_) path.lineTo(px(xMax_), py(c(2).y));
  p.drawPath(path);
}

void EnhancerView::DrawHandles(QPainter& p) {
  auto* e = static_cast<EnhancerProcessor*>(processor_.get());
  for (int k : {0, 1, 2}) Square(p, {e->ControlPoint(k)[0], e->ControlPoint(k)[1]});
}

void EnhancerView::DrawControlPoints(QPainter& p) {
  auto* e = static_cast<EnhancerProcessor*>(processor_.get());
  for (int k : {3, 5}) Circle(p, {e->ControlPoint(k)[0], e->ControlPoint(k)[1]});
}

// ---- free curves

void FreeCurveView::DrawCurve(QPainter& p) {
  const auto pts = curve()->points();
  auto at = [&](std::size_t k) { return toPixel({pts[k][0], pts[k][1]}); };
  QPainterPath path(QPointF(xLeft_, at(0).y()));
  path.lineTo(at(0));
  // Points whose index is a multiple of 3 lie on the curve, and the two between them are the
  // segment's handles. Seven points give two segments, starting at k 1 and 4. The list must hold
  // at least one point.
  for (std::size_t k = 1; k + 2 < pts.size(); k += 3) path.cubicTo(at(k), at(k + 1), at(k + 2));
  path.lineTo(xRight_, at(pts.size() - 1).y());
  p.drawPath(path);
}

void FreeCurveView::DrawHandles(QPainter& p) {
  const auto pts = curve()->points();
  for (std::size_t k = 0; k < pts.size(); k += 3) Square(p, {pts[k][0], pts[k][1]});
}

void FreeCurveView::DrawControlPoints(QPainter& p) {
  const auto pts = curve()->points();
  for (std::size_t k = 0; k < pts.size(); ++k)
    if (k % 3) Circle(p, {pts[k][0], pts[k][1]});
}

int FreeCurveView::hitPoint(VPoint v) const {
  if (!processor_) return -1;
  const auto pts = curve()->points();
  // The first pass tests points on the curve and the second their handles, so a handle lying on
  // top of a curve point cannot hide it.
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t k = 0; k < pts.size(); ++k) {
      if ((k % 3 == 0) != (pass == 0)) continue;
      if (std::abs(v.x - pts[k][0]) <= 2 && std::abs(v.y - pts[k][1]) <= 2) return static_cast<int>(k);
    }
  return -1;
}

VPoint FreeCurveView::GetCluePoint() const {
  if (!processor_ || clueHandle_ < 0 || clueHandle_ >= curve()->pointCount()) return kNoPoint;
  const Point q = curve()->points()[static_cast<std::size_t>(clueHandle_)];
  return {q[0], q[1]};
}

// A free curve's state is its point list, so that is saved in place of the numbered parameters.
void FreeCurveView::SaveParameters() {
  if (processor_) savedPoints_ = curve()->points();
}

void FreeCurveView::RestoreParameters(bool) {
  if (!processor_) return;
  for (std::size_t k = 0; k < savedPoints_.size(); ++k)
    curve()->SetPoint(static_cast<std::int32_t>(k), savedPoints_[k]);
}

void FreeCurveView::BeginHandleDrag(VPoint v) {
  clueHandle_ = hitPoint(v);
  if (clueHandle_ < 0) return;
  // The drag moves points by their distance from here, so a press slightly off a point's centre
  // does not make it jump.
  start_ = v;
  CurveView::BeginHandleDrag(v);
}

bool FreeCurveView::DragHandle(VPoint v) {
  if (!processor_ || clueHandle_ < 0 || savedPoints_.empty()) return false;
  const int n = static_cast<int>(savedPoints_.size());
  const int k = clueHandle_;
  std::int32_t dx = v.x - start_.x, dy = v.y - start_.y;
  std::vector<int> moved;
  if (k % 3 == 0) {
    // The on-curve point stays strictly between its neighbours; its handles follow it.
    const std::int32_t lo = k >= 3 ? savedPoints_[static_cast<std::size_t>(k - 3)][0] + 1 : xMin_;
    const std::int32_t hi = k + 3 < n ? savedPoints_[static_cast<std::size_t>(k + 3)][0] - 1 : xMax_;
    const Point s = savedPoints_[static_cast<std::size_t>(k)];
    // Including the present x keeps the lower bound from passing the upper, which std::clamp does
    // not allow: neighbours at 10 and 11 with the point at 10 would give bounds 11 and 10.
    // Normally a point at 50 with its next neighbour at 60 stops at 59, so a dx of 15 becomes 9.
    dx = std::clamp(s[0] + dx, std::min(lo, s[0]), std::max(hi, s[0])) - s[0];
    dy = std::clamp(s[1] + dy, yMin_, yMax_) - s[1];
    moved = {k};
    if (k > 0) moved.push_back(k - 1);
    if (k + 1 < n) moved.push_back(k + 1);
  } else {
    // The two handles of one segment move as one point and stay inside the range together.
    const int first = k - (k % 3) + 1;
    moved = {first, first + 1};
    for (int m : moved) {
      const Point s = savedPoints_[static_cast<std::size_t>(m)];
      // Narrowed by one handle after the other, so the shift suits both. With handles at x 100 and
      // 120 and a maximum of 127, a dx of 20 becomes 7.
      dx = std::clamp(dx, xMin_ - s[0], xMax_ - s[0]);
      dy = std::clamp(dy, yMin_ - s[1], yMax_ - s[1]);
    }
  }
  RestoreParameters(false);
  for (int m : moved) {
    const Point s = savedPoints_[static_cast<std::size_t>(m)];
    // Clamps once more because the handles that follow a curve point were not part of its limits;
    // one may stop at the edge while the point moves on.
    curve()->SetPoint(m, {std::clamp(s[0] + dx, xMin_, xMax_), std::clamp(s[1] + dy, yMin_, yMax_)});
  }
  processor_->NotifyAll();
  return true;
}

// ---- factory

std::unique_ptr<CurveView> CreateGraphView(std::shared_ptr<VelocityProcessor> processor, QRect frame,
                                           VelocityFilter* filter, QWidget* parent) {
  // Returns null without a processor. With a parent given, Qt would also delete the view, so the
  // returned pointer must be let go before the parent is destroyed.
  if (!processor) return nullptr;
  switch (processor->fourcc()) {
    case kCompressor: return std::make_unique<CompressorView>(processor, frame, filter, parent);
    case kExpander: return std::make_unique<ExpanderView>(processor, frame, filter, parent);
    case kCompExp: return std::make_unique<CompExpView>(processor, frame, filter, parent);
    case kEnhancer: return std::make_unique<EnhancerView>(processor, frame, filter, parent);
    default:
      // Free curves are recognised by class and not by type code, which is what FreeCurveView's
      // use of curve points needs. A processor matching nothing gets the plain CurveView.
      if (dynamic_cast<CurveProcessor*>(processor.get()))
        return std::make_unique<FreeCurveView>(processor, frame, filter, parent);
      return std::make_unique<CurveView>(processor, frame, filter, parent);
  }
}

}  // namespace zk::kinetra
