#pragma once
// The point tables of the two map editors (velocity map; pan and modulation curve) and their curve.
// One line routine draws the curve and reads it back, so the text "Set" writes is what is drawn.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zk::app::report {

struct Pixel {
  int x = 0, y = 0;
  bool operator==(const Pixel&) const = default;
};

// The pixels of the line from (x0, y0) to (x1, y1), both ends included, appended to out.
void BresenhamLine(int x0, int y0, int x1, int y1, std::vector<Pixel>& out);

class GraphModel {
 public:
  enum class Kind { Velocity, Controller };
  static constexpr int kLeft = 5, kRight = 205, kTop = 5;
  static constexpr int kColumns = kRight - kLeft + 1;

  explicit GraphModel(Kind kind, int neutral = 64);

  Kind kind() const { return kind_; }
  int bottom() const { return kind_ == Kind::Velocity ? 105 : 132; }
  int none() const { return kind_ == Kind::Velocity ? 0 : 133; }
  int neutral() const { return neutral_; }
  void setNeutral(int v) { neutral_ = v; }

  // The entry of drawing column x (5..205): a row (velocity) or a value 0..127 (controller).
  int entry(int x) const { return points_.at(static_cast<std::size_t>(x - kLeft)); }
  void setEntry(int x, int v) { points_.at(static_cast<std::size_t>(x - kLeft)) = v; }
  bool hasPoint(int x) const { return entry(x) != none(); }
  // The row an entry is drawn at.
  int rowOf(int entry) const { return kind_ == Kind::Velocity ? entry : bottom() - entry; }
  // The entry a row stands for.
  int entryOfRow(int row) const { return kind_ == Kind::Velocity ? row : bottom() - row; }
  bool inside(int x, int y) const { return x >= kLeft && x <= kRight && y >= kTop && y <= bottom(); }

  // Start state: no points; the ends at row 5 (velocity) or at the neutral value (controller).
  void clear();
  // A flat line at a controller value (the value spin).
  void setFlat(int value);
  void invert();
  // Loads a map text as the editor does on opening; a text it does not load leaves the start state.
  void load(std::string_view mapText);

  // Mouse press and release at (x, y); release answers whether the points changed.
  void press(int x, int y);
  bool release(int x, int y);
  bool dragging() const { return dragging_; }

  // The curve's pixels, and the top-most curve row of each column 5..205 (-1: none).
  std::vector<Pixel> curvePixels() const;
  std::array<int, kColumns> topRows() const;
  // The text "Set" writes.
  std::string resultText() const;

  // "Time: 25% Vel: 80%" (velocity) or "Time: 25% Val: 100" (controller) for a position inside.
  std::string positionCaption(int x, int y) const;

 private:
  Kind kind_;
  int neutral_;
  std::array<int, kColumns> points_{};
  int dragColumn_ = 0;
  bool dragging_ = false;
};

}  // namespace zk::app::report
