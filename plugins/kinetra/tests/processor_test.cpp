/*
 * Checks the velocity processors without any window: their type table, the input-to-output maps
 * they publish, their saved records and their column rectangles. A test usually creates a
 * processor by its four-letter code, sets parameters and reads the result through the published
 * map, so a change counts only once it has been published. Records are built and compared as lists
 * of 32-bit words, which keeps the expected bytes readable. Expected outputs are literal numbers,
 * or the output of a simpler processor set up the same way.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zk/kinetra/processor.h"
#include "zk/kinetra/processors.h"
#include "zk/numerics.h"

using namespace zk::kinetra;

namespace {

// Uses the same sink that Save writes to, so byte order cancels out when two records are compared.
// The byte order itself is pinned separately by the "pmoc" check.
std::vector<std::uint8_t> Int32Bytes(const std::vector<std::int32_t>& words) {
  ByteRecordSink s;
  for (auto w : words) s.PutInt32(w);
  return s.bytes;
}

std::vector<std::uint8_t> Record(const VelocityProcessor& p) {
  ByteRecordSink s;
  p.Save(s);
  return s.bytes;
}

// Reads the published map, not the parameters, so a value set without publishing is not seen here.
std::int32_t Out(const VelocityProcessor& p, std::int32_t v) { return p.map()->Lookup(v); }

// ASSERT leaves only this helper at the first wrong velocity; the calling test goes on.
void ExpectIdentity(const VelocityProcessor& p) {
  for (std::int32_t v = 1; v <= 127; ++v) ASSERT_EQ(Out(p, v), v) << FourccToText(p.fourcc()) << " at " << v;
}

// Counts published tables and keeps each shown index and value in order, so a test can tell a
// stored value from a published one.
struct CountingOwner : ProcessorOwner {
  int tables = 0;
  std::vector<std::pair<int, int>> shown;
  void TablePublished(const VelocityProcessor&) override { ++tables; }
  void ShowParameterValue(std::int32_t i, std::int32_t v) override { shown.emplace_back(i, v); }
  void AuditionChanged(const VelocityProcessor&) override {}
  void GainChanged(const VelocityProcessor&) override {}
};

}  // namespace

TEST(ProcessorTypes, RowsInSelectorOrder) {
  struct Row {
    const char* name;
    const char* fourcc;
    int segments, params;
  };
  // The position in this list matters as well as the contents, since rows are compared by index.
  const Row rows[] = {{"Enhancer", "ench", 0, 5},   {"Compressor", "comp", 0, 3},  {"Expander", "expd", 0, 3},
                      {"Comp./Exp.", "cmex", 0, 5}, {"3-pt. Curve", "Crv1", 1, 1}, {"5-pt. Curve", "Crv2", 2, 1},
                      {"7-pt. Curve", "Crv3", 3, 1}};
  const auto& table = ProcessorTypeTable();
  ASSERT_EQ(table.size(), std::size(rows));
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(table[i].name, rows[i].name);
    EXPECT_EQ(FourccToText(table[i].fourcc), rows[i].fourcc);
    EXPECT_EQ(table[i].segments, rows[i].segments);
    EXPECT_EQ(table[i].count, rows[i].params);
    EXPECT_EQ(table[i].velocityMin, 1);
    EXPECT_EQ(table[i].velocityMax, 127);
  }
  // The first letter sits in the highest byte: 63 6F 6D 70 spells "comp".
  EXPECT_EQ(kCompressor, 0x636F6D70);
  EXPECT_EQ(CreateProcessor(MakeFourcc("none")), nullptr);
}

TEST(ProcessorTypes, Descriptors) {
  struct D {
    const char* type;
    int index;
    const char* name;
    int min, max, def, kind;
    const char* text;
  };
  const D rows[] = {
      {"ench", 0, "min", 1, 127, 1, 0, "lowest velocity value"},
      {"ench", 1, "mid", 1, 127, 64, 0, "dynamics center"},
      {"ench", 2, "max", 1, 127, 127, 0, "highest velocity value"},
      {"ench", 3, "dyn", -100, 100, 0, 0, "dynamics level"},
      {"ench", 4, "gain", -65, 65, 0, 0, "overall velocity +/-"},
      {"comp", 0, "threshold", 1, 127, 100, 0, "threshold level"},
      {"comp", 1, "ratio", 0, 1570, 785, 1, "compressor ratio"},
      {"comp", 2, "gain", -65, 65, 0, 0, "overall velocity +/-"},
      {"expd", 0, "threshold", 1, 127, 30, 0, "threshold level"},
      {"expd", 1, "ratio", 0, 1570, 785, 2, "expander ratio"},
      {"expd", 2, "gain", -65, 65, 0, 0, "overall velocity +/-"},
      {"cmex", 0, "ex thr", 1, 127, 30, 0, "expander threshold level"},
      {"cmex", 1, "ex ratio", 0, 1570, 785, 2, "expander ratio"},
      {"cmex", 2, "cp thr", 1, 127, 100, 0, "compressor threshold level"},
      {"cmex", 3, "cp ratio", 0, 1570, 785, 1, "compressor ratio"},
      {"cmex", 4, "gain", -65, 65, 0, 0, "overall velocity +/-"},
      {"Crv1", 0, "gain", -65, 65, 0, 0, "overall velocity +/-"},
      {"Crv2", 0, "gain", -65, 65, 0, 0, "overall velocity +/-"},
      {"Crv3", 0, "gain", -65, 65, 0, 0, "overall velocity +/-"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.type) + " " + r.name);
    char f[5];
    // Five bytes take the terminator along, giving MakeFourcc a char[5] like that of a four-letter
    // literal.
    std::memcpy(f, r.type, 5);
    const auto* t = FindProcessorType(MakeFourcc(f));
    ASSERT_NE(t, nullptr);
    const auto& d = t->descriptors[r.index];
    EXPECT_STREQ(d.name, r.name);
    EXPECT_EQ(d.min, r.min);
    EXPECT_EQ(d.max, r.max);
    EXPECT_EQ(d.defaultValue, r.def);
    EXPECT_EQ(d.kind, r.kind);
    EXPECT_STREQ(d.description, r.text);
    auto p = CreateProcessor(t->fourcc);
    EXPECT_EQ(p->value(r.index), r.def);
    // The gain is the last parameter of each type, whatever their number.
    EXPECT_EQ(p->gainIndex(), t->count - 1);
  }
}

TEST(Rounding, HalvesToEven) {
  // Ties go to the even neighbour, so 1.5 and 2.5 both give 2; 2.4 is no tie and rounds as usual.
  const std::pair<double, std::int64_t> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4, 2}};
  for (auto [x, r] : cases) EXPECT_EQ(zk::RoundHalfEven(x), r) << x;
}

TEST(Processors, DefaultsAndRatio785AreTheIdentity) {
  for (const auto& t : ProcessorTypeTable()) ExpectIdentity(*CreateProcessor(t.fourcc));
  // 785 is not exactly 45 degrees: tan(0.785) is about 0.9992. Over the longest distance from a
  // threshold, 126, that is an error of only 0.1, which rounding removes, so the map stays the
  // identity at each threshold.
  for (std::int32_t fourcc : {kCompressor, kExpander}) {
    auto p = CreateProcessor(fourcc);
    for (std::int32_t th = 1; th <= 127; ++th) {
      p->SetParameter(0, th, true);
      ExpectIdentity(*p);
    }
  }
  auto p = CreateProcessor(kCompExp);
  for (std::int32_t th = 1; th <= 127; ++th) {
    p->SetParameter(0, th, true);
    // The thresholds move towards each other, meet at 64 and then cross, so both orders are
    // covered.
    p->SetParameter(2, 128 - th, true);
    ExpectIdentity(*p);
  }
}

// The default range from 0 to -1 is empty, so a case without a uniform part skips that loop.
struct ThresholdCase {
  std::int32_t fourcc, threshold, ratio;
  std::vector<std::pair<int, int>> io;                  // input -> output
  int uniformFrom = 0, uniformTo = -1, uniformOut = 0;  // inputs in [from, to] all give uniformOut
};

TEST(Processors, CompressorAndExpanderLines) {
  // Past the threshold the output is T + (v - T) * tan(angle), rounded and held to 1..127. With T
  // 100 and angle 392 the slope is about 0.413, so 110 gives 104.13, stored as 104. The expander
  // applies it below T: with T 30 and 1178 the slope is about 2.41, so 20 gives 5.9, stored as 6,
  // and 10 falls below zero and becomes 1.
  const ThresholdCase cases[] = {
      {kCompressor, 100, 392, {{100, 100}, {101, 100}, {110, 104}, {127, 111}, {50, 50}}},
      {kCompressor, 100, 0, {{100, 100}}, 101, 127, 100},
      {kCompressor, 100, 1570, {{100, 100}}, 101, 127, 127},
      {kCompressor, 100, 1569, {{100, 100}, {101, 127}}},
      {kExpander, 30, 1178, {{30, 30}, {29, 28}, {20, 6}, {10, 1}, {1, 1}, {90, 90}}},
      {kExpander, 30, 1570, {{30, 30}}, 1, 29, 1},
      {kExpander, 30, 0, {{30, 30}, {31, 31}}, 1, 29, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FourccToText(c.fourcc) + " T " + std::to_string(c.threshold) + " A " + std::to_string(c.ratio));
    auto p = CreateProcessor(c.fourcc);
    p->SetParameter(0, c.threshold, true);
    p->SetParameter(1, c.ratio, true);
    for (auto [in, out] : c.io) EXPECT_EQ(Out(*p, in), out) << in;
    for (int v = c.uniformFrom; v <= c.uniformTo; ++v) EXPECT_EQ(Out(*p, v), c.uniformOut) << v;
  }
}

// With the expander threshold above the compressor's, both lines claim the inputs from 40 to 80.
// The expander wins below its threshold: input 50 must give 68 by its line, where the compressor's
// would give 64.
TEST(Processors, CompExpThresholdsOutOfOrder) {
  auto ce = CreateProcessor(kCompExp);
  ce->SetParameter(0, 80, true);
  ce->SetParameter(1, 392, true);
  ce->SetParameter(2, 40, true);
  ce->SetParameter(3, 1178, true);
  auto ex = CreateProcessor(kExpander);
  ex->SetParameter(0, 80, true);
  ex->SetParameter(1, 392, true);
  for (int v = 1; v < 80; ++v) EXPECT_EQ(Out(*ce, v), Out(*ex, v)) << v;
  auto cp = CreateProcessor(kCompressor);
  cp->SetParameter(0, 40, true);
  cp->SetParameter(1, 1178, true);
  for (int v = 80; v <= 127; ++v) EXPECT_EQ(Out(*ce, v), Out(*cp, v)) << v;
}

TEST(Processors, Enhancer) {
  struct Case {
    std::int32_t m0, mid, m2, dyn;
    std::vector<std::pair<int, int>> io;
    std::vector<std::pair<int, Point>> points;
  };
  // Positive dynamics steepen the map around mid and negative ones flatten it: at -50 the end
  // outputs come about half way to 64, at 33 and 95. At +50 the points 3 and 5 lie symmetrically
  // about (64, 64), 16 across and 47 down or up. In the last row inputs outside 20..100 take the
  // nearest limit.
  const Case cases[] = {
      {1, 64, 127, 100, {{1, 1}, {32, 2}, {50, 5}, {60, 14}, {64, 64}, {70, 118}, {80, 124}, {100, 127}}, {}},
      {1,
       64,
       127,
       50,
       {{20, 8}, {40, 17}, {64, 64}, {80, 102}, {100, 117}, {127, 127}},
       {{3, {48, 17}}, {5, {80, 111}}}},
      {1, 64, 127, -50, {{1, 33}, {64, 64}, {127, 95}}, {{0, {1, 33}}, {2, {127, 95}}}},
      {20, 64, 100, 0, {{1, 20}, {19, 20}, {20, 20}, {50, 50}, {100, 100}, {101, 100}, {127, 100}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("dyn " + std::to_string(c.dyn) + " min " + std::to_string(c.m0));
    auto p = CreateProcessor(kEnhancer);
    p->SetParameter(0, c.m0, true);
    p->SetParameter(1, c.mid, true);
    p->SetParameter(2, c.m2, true);
    p->SetParameter(3, c.dyn, true);
    for (auto [in, out] : c.io) EXPECT_EQ(Out(*p, in), out) << in;
    // The cast is unchecked and relies on kEnhancer creating an EnhancerProcessor.
    auto& e = static_cast<EnhancerProcessor&>(*p);
    for (auto [k, pt] : c.points) EXPECT_EQ(e.ControlPoint(k), pt) << k;
    if (c.m0 == 20) {
      for (int v = 20; v <= 100; ++v) EXPECT_EQ(Out(*p, v), v);
    }
  }
  // At -100 both ends meet mid, so all velocities give 64.
  auto flat = CreateProcessor(kEnhancer);
  flat->SetParameter(3, -100, true);
  for (int v = 1; v <= 127; ++v) EXPECT_EQ(Out(*flat, v), 64) << v;
}

TEST(Processors, CurveDefaultsAndTail) {
  // Neighbouring segments share an end point, so n segments need 3n + 1 points: 4, 7 and 10. All
  // lie on the diagonal, which makes the default curve the identity.
  const std::vector<Point> defaults[] = {
      {{1, 1}, {64, 64}, {64, 64}, {127, 127}},
      {{1, 1}, {32, 32}, {32, 32}, {64, 64}, {95, 95}, {95, 95}, {127, 127}},
      {{1, 1}, {22, 22}, {22, 22}, {43, 43}, {64, 64}, {64, 64}, {85, 85}, {106, 106}, {106, 106}, {127, 127}},
  };
  const std::int32_t types[] = {kCurve3, kCurve5, kCurve7};
  for (int i = 0; i < 3; ++i) {
    auto p = CreateProcessor(types[i]);
    EXPECT_EQ(static_cast<CurveProcessor&>(*p).points(), defaults[i]);
  }
  auto p = CreateProcessor(kCurve3);
  auto& c = static_cast<CurveProcessor&>(*p);
  // The curve now ends at input 100, and later inputs keep the last point's output, 90.
  // ComputeTable comes after the move so that the map read below includes it.
  c.SetPoint(3, {100, 90});
  c.ComputeTable();
  for (int v = 101; v <= 127; ++v) EXPECT_EQ(Out(c, v), 90) << v;
  // Handles on the end points: a straight line.
  c.SetPoint(1, {1, 1});
  c.SetPoint(2, {127, 127});
  c.SetPoint(3, {127, 127});
  c.ComputeTable();
  ExpectIdentity(c);
  // The curve's Reset puts the points back.
  c.Reset();
  EXPECT_EQ(c.points(), defaults[0]);
}

TEST(Processors, SetParameterClampsAndSkipsEqualValues) {
  auto p = CreateProcessor(kCompressor);
  CountingOwner owner;
  p->SetOwner(&owner);
  // The return value tells whether the stored value changed after clamping. 500 becomes 127 and
  // counts as a change, so setting 127 again is none and publishes nothing.
  EXPECT_TRUE(p->SetParameter(0, 500, true));
  EXPECT_EQ(p->value(0), 127);
  EXPECT_EQ(owner.tables, 1);
  EXPECT_FALSE(p->SetParameter(0, 127, true));
  EXPECT_EQ(owner.tables, 1);
  // With false the value is stored, clamped to 0, but no table is published, so the count stays at
  // 1.
  EXPECT_TRUE(p->SetParameter(1, -5, false));
  EXPECT_EQ(p->value(1), 0);
  EXPECT_EQ(owner.tables, 1);
  // The gain is part of the published map.
  EXPECT_TRUE(p->SetParameter(2, 65, true));
  EXPECT_EQ(p->map()->gain, 65);
  EXPECT_EQ(owner.shown.back(), std::make_pair(2, 65));
}

TEST(Records, GoldenPerType) {
  struct Golden {
    std::int32_t fourcc;
    std::vector<std::int32_t> words;
  };
  // A record is the type, the number of parameters and their values. Curves add a tail: a word
  // that is 1 here, then x and y of each point. A 3-point curve thus has 3 + 1 + 8 = 12 words, or
  // 48 bytes.
  const Golden goldens[] = {
      {kEnhancer, {kEnhancer, 5, 1, 64, 127, 0, 0}},
      {kCompressor, {kCompressor, 3, 100, 785, 0}},
      {kExpander, {kExpander, 3, 30, 785, 0}},
      {kCompExp, {kCompExp, 5, 30, 785, 100, 785, 0}},
      {kCurve3, {kCurve3, 1, 0, 1, 1, 1, 64, 64, 64, 64, 127, 127}},
      {kCurve5, {kCurve5, 1, 0, 1, 1, 1, 32, 32, 32, 32, 64, 64, 95, 95, 95, 95, 127, 127}},
      {kCurve7, {kCurve7, 1, 0, 1, 1, 1, 22, 22, 22, 22, 43, 43, 64, 64, 64, 64, 85, 85, 106, 106, 106, 106, 127, 127}},
  };
  for (const auto& g : goldens) {
    auto p = CreateProcessor(g.fourcc);
    EXPECT_EQ(Record(*p), Int32Bytes(g.words)) << FourccToText(g.fourcc);
  }
  auto comp = Record(*CreateProcessor(kCompressor));
  // Words are stored with the lowest byte first, so the type reads backwards.
  EXPECT_EQ(std::string(comp.begin(), comp.begin() + 4), "pmoc");
  EXPECT_EQ(comp.size(), 20u);
  EXPECT_EQ(Record(*CreateProcessor(kCurve3)).size(), 48u);
  EXPECT_EQ(Record(*CreateProcessor(kCurve5)).size(), 72u);
  EXPECT_EQ(Record(*CreateProcessor(kCurve7)).size(), 96u);
}

TEST(Records, RoundTripAndShortCounts) {
  auto p = CreateProcessor(kCurve5);
  auto& c = static_cast<CurveProcessor&>(*p);
  c.SetPoint(3, {70, 40});
  // Set after the point, so that the map published here belongs to the final state that is
  // compared with the reloaded one.
  c.SetParameter(0, -12, true);
  auto bytes = Record(c);
  ByteRecordSource in(bytes.data(), bytes.size());
  auto q = ReadProcessor(in);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(Record(*q), bytes);
  // The reader must consume exactly its own record, or data following it would be read from the
  // wrong place.
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_EQ(*q->map(), *c.map());

  // Count 2 sets threshold and ratio and keeps the gain.
  auto comp = CreateProcessor(kCompressor);
  comp->SetParameter(2, 9, true);
  // Load starts at the count; the type word in front is read by ReadProcessor, which needs it to
  // choose the class.
  auto rec = Int32Bytes({2, 50, 392});
  ByteRecordSource two(rec.data(), rec.size());
  ASSERT_TRUE(comp->Load(two));
  EXPECT_EQ(comp->value(0), 50);
  EXPECT_EQ(comp->value(1), 392);
  EXPECT_EQ(comp->value(2), 9);
}

TEST(Records, BadInput) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> words;
    bool ok;
    std::vector<std::int32_t> saved;
  };
  // Out-of-range numbers are repaired by clamping, while an unknown type or missing data gives no
  // processor at all. Surplus values must be read past, not left: in the second case 6 and 7 are
  // dropped so that the tail starts at the following 1. The huge count must end in failure when
  // the data runs out.
  const Case cases[] = {
      {"values clamped", {kCompressor, 3, 500, -3, 99}, true, {kCompressor, 3, 127, 0, 65}},
      {"surplus skipped before the tail",
       {kCurve3, 3, 5, 6, 7, 1, 1, 1, 2, 2, 3, 3, 4, 4},
       true,
       {kCurve3, 1, 5, 1, 1, 1, 2, 2, 3, 3, 4, 4}},
      {"points clamped",
       {kCurve3, 1, 0, 1, -2000000000, 5, 64, 64, 64, 64, 2000000000, 300},
       true,
       {kCurve3, 1, 0, 1, 1, 5, 64, 64, 64, 64, 127, 127}},
      {"unknown type", {MakeFourcc("xxxx"), 1, 0}, false, {}},
      {"values cut short", {kCompressor, 3, 100}, false, {}},
      {"huge count cut short", {kCompressor, 0x7FFFFFFF, 1, 2, 3, 4}, false, {}},
      {"curve tail cut short", {kCurve3, 1, 0, 1, 1, 1}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = Int32Bytes(c.words);
    ByteRecordSource in(bytes.data(), bytes.size());
    auto p = ReadProcessor(in);
    ASSERT_EQ(p != nullptr, c.ok);
    if (p) {
      EXPECT_EQ(Record(*p), Int32Bytes(c.saved));
      // Starts at 0, one below the velocity range, because a lookup there must also give an output
      // within 1..127.
      for (int v = 0; v <= 127; ++v) {
        const int o = p->map()->Lookup(v);
        EXPECT_TRUE(o >= 1 && o <= 127);
      }
    }
  }
}

TEST(Layout, ColumnRectangles) {
  auto comp = CreateProcessor(kCompressor);
  // Rectangles are left, top, right, bottom. Column 1 spans 38 to 76, and its arrows are inset by
  // 7 on both sides, giving 45 to 69.
  EXPECT_EQ(comp->GetColumnRect(1), (Rect{38, 99, 76, 115}));
  EXPECT_EQ(comp->GetArrowsRect(1), (Rect{45, 99, 69, 115}));
  EXPECT_EQ(comp->GetValueRect(2), (Rect{81, 99, 109, 115}));
  auto ce = CreateProcessor(kCompExp);
  EXPECT_EQ(ce->GetColumnRect(3), (Rect{94, 0, 128, 1}));
  EXPECT_EQ(ce->GetColumnRect(2), (Rect{64, 0, 94, 1}));
  auto en = CreateProcessor(kEnhancer);
  EXPECT_EQ(en->GetColumnRect(0), (Rect{-4, 0, 20, 1}));
  // The last enhancer column is an ordinary 38-pixel column 1 moved right by 74, so it ends at
  // 150.
  EXPECT_EQ(en->GetColumnRect(4), (Rect{38 + 74, 99, 76 + 74, 115}));
}
