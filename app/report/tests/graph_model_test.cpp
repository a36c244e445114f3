// The map editors' point tables: loading, mouse edits, and the text "Set" writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "graph_model.h"

using namespace zk::app::report;
using Kind = GraphModel::Kind;

namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::vector<std::string> tokens(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

TEST(Bresenham, LinesAreConnectedAndIncludeBothEnds) {
  const int cases[][4] = {{5, 5, 205, 105}, {5, 105, 7, 5}, {50, 50, 50, 50}, {60, 20, 10, 90}, {5, 132, 205, 132}};
  for (const auto& c : cases) {
    std::vector<Pixel> px;
    BresenhamLine(c[0], c[1], c[2], c[3], px);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(px.front(), (Pixel{c[0], c[1]}));
    EXPECT_EQ(px.back(), (Pixel{c[2], c[3]}));
    for (std::size_t i = 1; i < px.size(); ++i) {
      EXPECT_LE(std::abs(px[i].x - px[i - 1].x), 1);
      EXPECT_LE(std::abs(px[i].y - px[i - 1].y), 1);
    }
    EXPECT_EQ(px.size(), static_cast<std::size_t>(std::max(std::abs(c[2] - c[0]), std::abs(c[3] - c[1])) + 1));
  }
}

TEST(VelocityGraph, UntouchedAndClearedGiveFullVelocity) {
  GraphModel g(Kind::Velocity);
  EXPECT_EQ(g.resultText(), repeat("1.00 ", 101));
  g.invert();
  EXPECT_EQ(g.resultText(), repeat("0.00 ", 101));
  g.clear();
  EXPECT_EQ(g.resultText(), repeat("1.00 ", 101));
}

TEST(VelocityGraph, DrawnPointsReadBackAsDrawn) {
  GraphModel g(Kind::Velocity);
  // A gentle curve: each point is a vertex of two shallow segments, read back at its own row.
  const Pixel drawn[] = {{45, 25}, {85, 45}, {125, 35}, {165, 65}};
  for (const Pixel& p : drawn) {
    g.press(p.x, p.y);
    EXPECT_TRUE(g.release(p.x, p.y));
  }
  g.press(205, 5);
  EXPECT_TRUE(g.release(205, 95));  // the end moves only vertically
  const auto values = tokens(g.resultText());
  ASSERT_EQ(values.size(), 101u);
  auto at = [&](int x) { return values[static_cast<std::size_t>((x - 5) / 2)]; };
  EXPECT_EQ(at(5), "1.00");
  EXPECT_EQ(at(45), "0.80");
  EXPECT_EQ(at(85), "0.60");
  EXPECT_EQ(at(125), "0.70");
  EXPECT_EQ(at(165), "0.40");
  EXPECT_EQ(at(205), "0.10");
  EXPECT_EQ(at(25), "0.90");  // half way between 1.00 and 0.80
  // every value is the top-most curve row of its column
  const auto top = g.topRows();
  for (int x = 5; x <= 205; x += 2) {
    char buf[16];
    const int v = 105 - top[static_cast<std::size_t>(x - 5)];
    std::snprintf(buf, sizeof buf, "%d.%02d", v / 100, v % 100);
    EXPECT_EQ(at(x), buf) << x;
  }
}

TEST(VelocityGraph, PressingOnAPointPicksItUpAndEvenColumnsMoveLeft) {
  GraphModel g(Kind::Velocity);
  g.press(55, 55);
  g.release(56, 55);  // lands on column 55
  EXPECT_EQ(g.entry(55), 55);
  EXPECT_EQ(g.entry(56), 0);
  g.press(55, 80);                   // picks the point up
  EXPECT_FALSE(g.release(300, 80));  // released outside: the point stays removed
  EXPECT_FALSE(g.hasPoint(55));
  // A drag that did not start at the start point, released on column 6, overwrites the start row.
  g.press(99, 50);
  g.release(6, 50);
  EXPECT_EQ(g.entry(5), 50);
  // A drag from the start moves the start only vertically.
  g.press(5, 50);
  g.release(41, 90);
  EXPECT_EQ(g.entry(5), 90);
  EXPECT_FALSE(g.hasPoint(41));
}

TEST(VelocityGraph, LoadKeepsEveryEleventhColumnAndTheEnds) {
  GraphModel g(Kind::Velocity);
  g.load(repeat("0.50 ", 101));
  int points = 0;
  for (int x = 5; x <= 205; ++x) points += g.hasPoint(x) ? 1 : 0;
  EXPECT_EQ(points, 11);  // 5, 11, 33, .., 187, 205
  EXPECT_EQ(g.entry(11), 55);
  EXPECT_EQ(g.entry(187), 55);
  EXPECT_EQ(g.resultText(), repeat("0.50 ", 101));
}

TEST(VelocityGraph, BadMapTextsNeverOverrunAndFallBack) {
  struct Case {
    std::string text;
    int start, end;
  } cases[] = {
      {"123", 5, 5},                   // digit form: not loaded
      {"0.5 abc 0.2", 5, 5},           // not a number: not loaded
      {repeat("0.25 ", 500), 80, 80},  // more than 101 values: the first 101
      {"1.5 0.5", 5, 55},              // start out of range: the default start
      {"0.75 -2.0", 30, 30},           // end out of range: the last kept value
  };
  for (const Case& c : cases) {
    GraphModel g(Kind::Velocity);
    g.load(c.text);
    EXPECT_EQ(g.entry(5), c.start) << c.text.substr(0, 20);
    EXPECT_EQ(g.entry(205), c.end) << c.text.substr(0, 20);
    EXPECT_EQ(tokens(g.resultText()).size(), 101u);
  }
}

TEST(ControllerGraph, FlatLinesAndLoading) {
  GraphModel pan(Kind::Controller, 64);
  pan.setFlat(100);
  EXPECT_EQ(pan.resultText(), repeat("100 ", 100) + "100");
  pan.load("64");
  EXPECT_EQ(pan.resultText(), repeat("64 ", 100) + "64");
  pan.load("100");  // a single number: a flat line at that number
  EXPECT_EQ(pan.resultText(), repeat("100 ", 100) + "100");
  pan.invert();
  EXPECT_EQ(pan.resultText(), repeat("27 ", 100) + "27");
  GraphModel mod(Kind::Controller, 0);
  mod.load("x 5");
  EXPECT_EQ(mod.resultText(), repeat("0 ", 100) + "0");
  mod.load("300 -4");  // nothing valid: the converter's fallback end, the neutral start
  EXPECT_EQ(mod.entry(5), 0);
  EXPECT_EQ(mod.entry(205), 5);
  mod.load(repeat("127 ", 400));
  EXPECT_EQ(mod.resultText(), repeat("127 ", 100) + "127");
}

TEST(ControllerGraph, DrawnPointReadsBackItsValue) {
  GraphModel pan(Kind::Controller, 64);
  pan.press(105, 32);
  pan.release(105, 32);  // value 100
  const auto v = tokens(pan.resultText());
  ASSERT_EQ(v.size(), 101u);
  EXPECT_EQ(v[0], "64");
  EXPECT_EQ(v[50], "100");
  EXPECT_EQ(v[100], "64");
  EXPECT_EQ(pan.positionCaption(105, 32), "Time: 50% Val: 100");
  GraphModel vel(Kind::Velocity);
  EXPECT_EQ(vel.positionCaption(55, 25), "Time: 25% Vel: 80%");
}

}  // namespace
