/*
 * Fills the velocity tables of the concrete processors and lays out their parameter columns. The
 * base's ComputeTable calls Fill with a map that already holds the identity; Fill reads parameters
 * by index and stores results through Write, which does the range checks. The threshold types draw
 * straight lines, the Enhancer and the curves Bezier segments. A CurveProcessor also keeps control
 * points, guarded by pointsLock_ and saved after the base's values.
 */
#include "zk/kinetra/processors.h"

#include <cmath>

#include "zk/numerics.h"

namespace zk::kinetra {
namespace {
std::int32_t Round(double x) { return static_cast<std::int32_t>(zk::RoundHalfEven(x)); }
// The angle is in thousandths of a radian: 785 gives about 0.999, close to an unchanged velocity.
double Slope(std::int32_t angle) { return std::tan(angle * 0.001); }
}  // namespace

// Velocities up to the threshold pass unchanged; those above follow a line through (t, t). With t
// = 100 and a = 464 the slope is about 0.5, so 120 becomes 110.
void CompressorProcessor::Fill(VelocityMap& m) const {
  const std::int32_t t = value(0), a = value(1);
  const double s = Slope(a);
  std::int32_t v = min();
  for (; v <= t && v <= max(); ++v) Write(m, v, v);
  for (; v <= max(); ++v) Write(m, v, a == kVerticalAngle ? max() : Round((v - t) * s) + t);
}

// Runs downwards, as the compressor's mirror. With t = 30 and a = 1107 the slope is about 2, so 20
// becomes 10, while 10 gives -10, which Write raises to the minimum.
void ExpanderProcessor::Fill(VelocityMap& m) const {
  const std::int32_t t = value(0), a = value(1);
  const double s = Slope(a);
  std::int32_t v = max();
  for (; v >= t && v >= min(); --v) Write(m, v, v);
  for (; v >= min(); --v) Write(m, v, a == kVerticalAngle ? min() : Round((v - t) * s) + t);
}

// One v runs on through all three loops, so if the expander threshold lies above the compressor's,
// the middle loop does nothing and the expander wins between them.
void CompExpProcessor::Fill(VelocityMap& m) const {
  const std::int32_t et = value(0), ea = value(1), ct = value(2), ca = value(3);
  const double es = Slope(ea), cs = Slope(ca);
  std::int32_t v = min();
  for (; v < et && v <= max(); ++v) Write(m, v, ea == kVerticalAngle ? min() : Round((v - et) * es) + et);
  for (; v <= ct && v <= max(); ++v) Write(m, v, v);
  for (; v <= max(); ++v) Write(m, v, ca == kVerticalAngle ? max() : Round((v - ct) * cs) + ct);
}

// Each threshold and its ratio form a pair of columns.
static std::int32_t PairX(std::int32_t i) { return 30 * i + 4 * (i / 2); }
Rect CompExpProcessor::GetColumnRect(std::int32_t i) const {
  const std::int32_t x = PairX(i);
  return {x, 0, x + (i % 2 ? 34 : 30), 1};
}
Rect CompExpProcessor::GetArrowsRect(std::int32_t i) const { return {PairX(i) + 3, 0, PairX(i) + 27, 1}; }
Rect CompExpProcessor::GetValueRect(std::int32_t i) const { return {PairX(i) + 1, 0, PairX(i) + 29, 1}; }

// Points 0 to 2 are the ends and centre of the curve, 3 and 5 the handles of its lower and upper
// half. At d = 100 the lower handle is (mid, m0), which makes the centre steep; at d = -100 ends
// and handles all have output mid, a flat line.
Point EnhancerProcessor::ControlPoint(std::int32_t k) const {
  const std::int32_t m0 = value(0), mid = value(1), m2 = value(2), d = value(3);
  switch (k) {
    case 0: return {m0, d < 0 ? m0 + Round((mid - m0) * static_cast<double>(-d) * 0.01) : m0};
    case 1: return {mid, mid};
    case 2: return {m2, d < 0 ? m2 - Round((m2 - mid) * static_cast<double>(-d) * 0.01) : m2};
    case 3: {
      if (d == 0) {
        // One rounded value serves both axes. With m0 = 1 and mid = 64 the sum is odd, so m0 + r
        // and mid - r could not be equal and the handle would leave the diagonal.
        const std::int32_t h = Round((m0 + mid) * 0.5);
        return {h, h};
      }
      const std::int32_t r = Round((mid - m0) * static_cast<double>(d + 100) * 0.005);
      return {d > 0 ? m0 + r : Round((mid + m0) * 0.5), mid - r};
    }
    case 5: {
      if (d == 0) {
        const std::int32_t h = Round((m2 + mid) * 0.5);
        return {h, h};
      }
      const std::int32_t r = Round((m2 - mid) * static_cast<double>(d + 100) * 0.005);
      return {d > 0 ? m2 - r : Round((m2 + mid) * 0.5), mid + r};
    }
    default: return {0, 0};
  }
}

void EnhancerProcessor::Fill(VelocityMap& m) const {
  const Point p0 = ControlPoint(0), p1 = ControlPoint(1), p2 = ControlPoint(2);
  const Point lo = ControlPoint(3), up = ControlPoint(5);
  for (std::int32_t v = min(); v < p0[0]; ++v) Write(m, v, p0[1]);
  FillBezierSegment(m, {p0, lo, lo, p1});
  FillBezierSegment(m, {p1, up, up, p2});
  for (std::int32_t v = p2[0]; v <= max(); ++v) Write(m, v, p2[1]);
}

Rect EnhancerProcessor::GetColumnRect(std::int32_t i) const {
  if (i < 3) return {28 * i - 4, 0, 28 * i + 20, 1};
  Rect r = VelocityProcessor::GetColumnRect(i - 3);
  const std::int32_t dx = i == 3 ? 76 : 74;
  return {r.left + dx, r.top, r.right + dx, r.bottom};
}
Rect EnhancerProcessor::GetArrowsRect(std::int32_t i) const {
  if (i < 3) return {24 * i, 0, 24 * i + 20, 1};
  Rect r = VelocityProcessor::GetArrowsRect(i - 3);
  const std::int32_t dx = i == 3 ? 76 : 74;
  return {r.left + dx, r.top, r.right + dx, r.bottom};
}
Rect EnhancerProcessor::GetValueRect(std::int32_t i) const {
  if (i < 3) return {26 * i - 2, 0, 26 * i + 22, 1};
  Rect r = VelocityProcessor::GetValueRect(i - 3);
  const std::int32_t dx = i == 3 ? 76 : 74;
  return {r.left + dx, r.top, r.right + dx, r.bottom};
}

CurveProcessor::CurveProcessor(const ProcessorType& type)
    : VelocityProcessor(type), n_(3 * type.segments + 1), points_(static_cast<std::size_t>(n_)) {
  ResetPoints();
}

std::vector<Point> CurveProcessor::points() const {
  std::lock_guard lock(pointsLock_);
  return points_;
}

// Clamps and stores the point but leaves the table alone; a ComputeTable must follow before map()
// shows the change.
void CurveProcessor::SetPoint(std::int32_t k, Point p) {
  if (k < 0 || k >= pointCount()) return;
  for (auto& c : p) c = c < min() ? min() : (c > max() ? max() : c);
  std::lock_guard lock(pointsLock_);
  points_[static_cast<std::size_t>(k)] = p;
}

void CurveProcessor::ResetPoints() {
  std::lock_guard lock(pointsLock_);
  const auto n = pointCount();
  points_[0] = {min(), min()};
  for (std::int32_t k = 3; k < n; k += 3) {
    // With 7 points the joints land on 1, 64 and 127. Both handles of a segment sit on its
    // midpoint, (32, 32) for the first, so the curve follows the diagonal.
    const std::int32_t x = min() + ((max() - min()) * k) / (n - 1);
    auto& pk = points_[static_cast<std::size_t>(k)];
    pk = {x, x};
    const auto& pa = points_[static_cast<std::size_t>(k - 3)];
    const Point h{(pa[0] + pk[0]) / 2, (pa[1] + pk[1]) / 2};
    points_[static_cast<std::size_t>(k - 2)] = h;
    points_[static_cast<std::size_t>(k - 1)] = h;
  }
}

void CurveProcessor::Reset() {
  // Goes first because the base's Reset computes the table from these points.
  ResetPoints();
  VelocityProcessor::Reset();
  ComputeTable();
}

void CurveProcessor::Save(RecordSink& out) const {
  VelocityProcessor::Save(out);
  out.PutInt32(1);
  for (const auto& p : points()) {
    out.PutInt32(p[0]);
    out.PutInt32(p[1]);
  }
}

bool CurveProcessor::Load(RecordSource& in) {
  if (!VelocityProcessor::Load(in)) return false;
  std::int32_t version = 0;
  if (!in.GetInt32(version)) return false;
  // Read into a local first, so a record cut short leaves the old points in place.
  std::vector<Point> pts(points_.size());
  for (auto& p : pts) {
    if (!in.GetInt32(p[0]) || !in.GetInt32(p[1])) return false;
    // Points outside the range would make the fill run for billions of steps.
    for (auto& c : p) c = c < min() ? min() : (c > max() ? max() : c);
  }
  std::lock_guard lock(pointsLock_);
  points_ = std::move(pts);
  return true;
}

void CurveProcessor::Fill(VelocityMap& m) const {
  const auto n = pointCount();
  // This copy hides the member of the same name, so a SetPoint during the fill cannot mix two
  // states into one table.
  const std::vector<Point> points_ = points();
  for (std::int32_t v = min(); v < points_[0][0]; ++v) Write(m, v, points_[0][1]);
  for (std::int32_t i = 0; i < n - 1; i += 3)
    FillBezierSegment(m, {points_[static_cast<std::size_t>(i)], points_[static_cast<std::size_t>(i + 1)],
                          points_[static_cast<std::size_t>(i + 2)], points_[static_cast<std::size_t>(i + 3)]});
  for (std::int32_t v = points_[static_cast<std::size_t>(n - 1)][0] + 1; v <= max(); ++v)
    Write(m, v, points_[static_cast<std::size_t>(n - 1)][1]);
}

}  // namespace zk::kinetra
