/*
 * Keeps one entry per drawing column, turns the points into a pixel curve and reads that curve
 * back as map text. Points come in through load or the mouse pair press and release. On the way
 * out, curvePixels joins them, topRows reduces the pixels to one row per column and resultText
 * samples every second column. An end column is never emptied by a press, and curvePixels relies
 * on finding a point in both.
 */
#include "graph_model.h"

#include <cstdlib>

#include "zk/pictomusic/convert.h"

namespace zk::app::report {

// The error term holds dx plus the negative dy, and one pass may step in x, in y or in both. From
// (0, 0) to (4, 2) it starts at 4 - 2 = 2 and gives (0, 0), (1, 1), (2, 1), (3, 2), (4, 2). Equal
// ends give one pixel.
void BresenhamLine(int x0, int y0, int x1, int y1, std::vector<Pixel>& out) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    out.push_back({x0, y0});
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

GraphModel::GraphModel(Kind kind, int neutral) : kind_(kind), neutral_(neutral) { clear(); }

void GraphModel::clear() {
  points_.fill(none());
  const int end = kind_ == Kind::Velocity ? kTop : neutral_;
  setEntry(kLeft, end);
  setEntry(kRight, end);
}

void GraphModel::setFlat(int value) {
  points_.fill(none());
  setEntry(kLeft, value);
  setEntry(kRight, value);
}

void GraphModel::invert() {
  // Mirrors around the middle: row 30 becomes 80, and value 0 becomes 127. Empty entries must be
  // skipped, or a velocity 0 would turn into a point at row 110.
  const int sum = kind_ == Kind::Velocity ? 110 : 127;
  for (int& e : points_)
    if (e != none()) e = sum - e;
}

void GraphModel::load(std::string_view mapText) {
  clear();
  std::array<int, zk::pic::kGraphColumns> cols{};
  try {
    if (kind_ == Kind::Velocity) {
      if (mapText.empty() || mapText.find('.') == std::string_view::npos) return;
      cols = zk::pic::VelocityMapToGraph(mapText);
    } else {
      if (mapText.empty() || mapText == "64" || mapText == "0") return;
      cols = zk::pic::ControllerMapToGraph(mapText);
    }
  } catch (const zk::pic::ConversionError&) {
    return;  // a text the editor cannot read: start from the default line
  }
  static_assert(zk::pic::kGraphColumns == kColumns);
  for (int x = kLeft; x <= kRight; ++x) {
    // Besides the ends, just the columns 11, 22 and so on up to 198 become points; the curve
    // between them is straight lines.
    const bool keep = x == kLeft || x == kRight || x % 11 == 0;
    setEntry(x, keep ? cols[static_cast<std::size_t>(x - kLeft)] : none());
  }
  // The ends always hold a point.
  const int fallback = kind_ == Kind::Velocity ? kTop : neutral_;
  if (!hasPoint(kLeft)) setEntry(kLeft, fallback);
  if (!hasPoint(kRight)) setEntry(kRight, fallback);
}

void GraphModel::press(int x, int y) {
  if (!inside(x, y)) return;
  dragColumn_ = x;
  dragging_ = true;
  // An inner point is taken out here and set again by release, perhaps in another column. An end
  // point stays, as the curve starts or stops there.
  if (x != kLeft && x != kRight) setEntry(x, none());
}

bool GraphModel::release(int x, int y) {
  // Rounding comes before the range test, so a release at column 206 counts as 205, and one at 100
  // as 99.
  if (x % 2 == 0 && x > kLeft) --x;  // points sit on odd columns
  if (!inside(x, y) || !dragging_) return false;
  if (dragColumn_ == kLeft || dragColumn_ == kRight) setEntry(dragColumn_, entryOfRow(y));
  else setEntry(x, entryOfRow(y));
  dragging_ = false;
  return true;
}

std::vector<Pixel> GraphModel::curvePixels() const {
  std::vector<Pixel> out;
  int px = kLeft, py = rowOf(entry(kLeft));
  for (int x = kLeft + 1; x < kRight; ++x) {
    if (!hasPoint(x)) continue;
    const int y = rowOf(entry(x));
    BresenhamLine(px, py, x, y, out);
    px = x;
    py = y;
  }
  BresenhamLine(px, py, kRight, rowOf(entry(kRight)), out);
  return out;
}

std::array<int, GraphModel::kColumns> GraphModel::topRows() const {
  std::array<int, kColumns> top;
  top.fill(-1);
  for (const Pixel& p : curvePixels()) {
    if (p.x < kLeft || p.x > kRight || p.y < kTop || p.y > bottom()) continue;
    int& t = top[static_cast<std::size_t>(p.x - kLeft)];
    // A steep stretch covers several rows in one column; the smallest row, which is the highest
    // value, wins.
    if (t < 0 || p.y < t) t = p.y;
  }
  return top;
}

std::string GraphModel::resultText() const {
  const auto top = topRows();
  auto topOf = [&](int x) { return top[static_cast<std::size_t>(x - kLeft)]; };
  std::string text;
  if (kind_ == Kind::Velocity) {
    for (int x = kLeft; x <= kRight; x += 2) {
      const int r = topOf(x);
      if (r < 0) continue;
      // Row 5 gives 100 and "1.00", row 60 gives 45 and "0.45", row 100 gives 5 and "0.05".
      const int v = 105 - r;  // hundredths, 0..100
      const int frac = v % 100;
      text += std::to_string(v / 100) + "." + (frac < 10 ? "0" : "") + std::to_string(frac) + " ";
    }
    return text;
  }
  // The ends come from their entries and not from the curve, because a steep neighbouring stretch
  // can raise the top row within an end column.
  text = std::to_string(entry(kLeft)) + " ";
  for (int x = kLeft + 2; x <= kRight - 2; x += 2) {
    const int r = topOf(x);
    if (r >= 0) text += std::to_string(bottom() - r) + " ";
  }
  text += std::to_string(entry(kRight));
  return text;
}

std::string GraphModel::positionCaption(int x, int y) const {
  const std::string time = "Time: " + std::to_string((x - kLeft) / 2) + "%";
  if (kind_ == Kind::Velocity) return time + " Vel: " + std::to_string(105 - y) + "%";
  return time + " Val: " + std::to_string(132 - y);
}

}  // namespace zk::app::report
