/*
 * Checks the rules behind the pages as plain function calls, without building a widget. Tables of
 * inputs and expected results cover control ids, trackbar steps, note names, typed numbers, level
 * fades and octave shifts. The tests for enabled controls go through disabledWith, which asks
 * ControlEnabled about each parameter in the registry and returns the ids that come out disabled.
 */
#include "zk/accomp/ui/page_rules.h"

#include <gtest/gtest.h>

#include <Qt>
#include <map>
#include <set>

namespace zk::accomp::ui {
namespace {

// The parameter number is what remains after the role's base: 10025 - 10000 and 12025 - 12000 both
// give 25. Ids that stand for no parameter give -1.
TEST(PageRules, ControlIdsMapToParameters) {
  struct Case {
    int id;
    ControlRole role;
    int param;
  } cases[] = {
      {10025, ControlRole::FirstControl, 25}, {12025, ControlRole::SecondControl, 25},
      {14009, ControlRole::SavePreset, 9},    {16009, ControlRole::DeletePreset, 9},
      {9004, ControlRole::Command, -1},       {20031, ControlRole::Command, -1},
      {20032, ControlRole::None, -1},         {4016, ControlRole::Led, -1},
      {4100, ControlRole::Swatch, -1},        {1000, ControlRole::None, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoleOfControl(c.id), c.role) << c.id;
    EXPECT_EQ(ParamOfControl(c.id), c.param) << c.id;
  }
}

// Page equals tick, and line is a tenth of it but at least 1: a tick of 500 gives 50, while the
// tick of 1 for 0..10 would give 0, a line step that moves nothing.
TEST(PageRules, TrackbarStepsFollowTheSpanAndLinesNeverZero) {
  struct Case {
    int min, max, tick, line;
  } cases[] = {{0, 127, 16, 1}, {0, 10, 1, 1},    {0, 999, 100, 10},  {0, 5000, 500, 50}, {-40, 40, 10, 1},
               {0, 30, 5, 1},   {50, 500, 20, 2}, {-200, 200, 20, 2}, {0, 150, 10, 1}};
  for (const auto& c : cases) {
    const auto s = TrackbarStepsFor(c.min, c.max);
    EXPECT_EQ(s.tick, c.tick) << c.min << ".." << c.max;
    EXPECT_EQ(s.page, c.tick) << c.min << ".." << c.max;
    EXPECT_EQ(s.line, c.line) << c.min << ".." << c.max;
  }
}

// A note number is 12 * (octave + 2) plus the step within the octave, so C3 is 12 * 5 = 60 and E-1
// is 12 + 4 = 16.
TEST(PageRules, NoteNamesFormatAndParse) {
  EXPECT_EQ(FormatNoteName(60), "C3");
  EXPECT_EQ(FormatNoteName(0), "C-2");
  EXPECT_EQ(FormatNoteName(61), "C#3");
  EXPECT_EQ(FormatNoteName(127), "G8");
  EXPECT_EQ(FormatNoteName(-1), "");

  const std::map<std::string, int> parsed = {
      {"c#4", 73}, {"Bb", 94},  {"E-1", 16}, {"", 5},      {"x", 24},
      {"C3", 60},  {"C-2", 0},  {"g", 91},   {"A0", 33},   {"42", 42},
      {"-3", -3},  {"4-2", 24}, {"-", 77},   {"C#45", 73}, {"99999999999", 2147483647},
      {"--1", 24}, {"H", 24},   {" C3", 24},
  };
  // The second argument answers empty text and the third a lone minus sign. A letter without an
  // octave takes octave 5, so g is 84 + 7 = 91, and unreadable text gives 24. In C#45 the 5 is
  // ignored.
  for (const auto& [text, want] : parsed) EXPECT_EQ(ParseNoteName(text, 5, 77), want) << '"' << text << '"';
  // Only the first 255 characters are read.
  EXPECT_EQ(ParseNoteName(std::string(255, '1') + "x", 0, 7), 2147483647);
  EXPECT_EQ(ParseNoteName(std::string(256, 'x'), 0, 7), 24);
  for (int n = 0; n < 128; ++n) EXPECT_EQ(ParseNoteName(FormatNoteName(n), 0, 0), n);
  EXPECT_EQ(NoteNameStep(10), 12);
  EXPECT_EQ(NoteNameStep(-10), -12);
  EXPECT_EQ(NoteNameStep(1), 1);
}

// A lone minus is a number still being typed, so it is not stored. Text without a number stores 0
// and asks for the edit to be rewritten; oversized numbers stop at the int limits.
TEST(PageRules, EditNumbers) {
  EXPECT_FALSE(ParseEditNumber("-").store);
  const auto abc = ParseEditNumber("abc");
  EXPECT_TRUE(abc.store);
  EXPECT_EQ(abc.value, 0);
  EXPECT_TRUE(abc.rewrite);
  EXPECT_EQ(ParseEditNumber("-17").value, -17);
  EXPECT_FALSE(ParseEditNumber("-17").rewrite);
  EXPECT_EQ(ParseEditNumber("99999999999").value, 2147483647);
  EXPECT_EQ(ParseEditNumber("-99999999999").value, -2147483647 - 1);
  EXPECT_EQ(AddStep(2147483647, 32767), 2147483647);
  EXPECT_EQ(AddStep(-2147483647 - 1, -32768), -2147483647 - 1);
}

// Zero and nullopt are different answers: Return gives a step of 0, an ordinary letter gives no
// step. Minus counts only when the second argument, the keypad flag, is true.
TEST(PageRules, ArrowKeys) {
  EXPECT_EQ(ArrowStepForKey(Qt::Key_Home, false), 32767);
  EXPECT_EQ(ArrowStepForKey(Qt::Key_End, false), -32768);
  EXPECT_EQ(ArrowStepForKey(Qt::Key_PageUp, false), 10);
  EXPECT_EQ(ArrowStepForKey(Qt::Key_Return, false), 0);
  EXPECT_EQ(ArrowStepForKey(Qt::Key_Minus, true), -1);
  EXPECT_EQ(ArrowStepForKey(Qt::Key_Minus, false), std::nullopt);
  EXPECT_EQ(ArrowStepForKey(Qt::Key_A, false), std::nullopt);
}

// The ids whose controls are disabled when the given values are set (others 1).
std::set<int> disabledWith(const std::map<int, int>& values, int hostMode = 0) {
  const auto& reg = CParamRegistry::Instance();
  // Unlisted parameters read as 1, so a switch not named in the map counts as on.
  auto value = [&](std::int32_t id) {
    auto it = values.find(id);
    return it == values.end() ? 1 : it->second;
  };
  std::set<int> out;
  for (int i = 0; i < reg.GetCount(); ++i) {
    const int id = reg.GetDescriptorAt(i).id;
    if (!ControlEnabled(reg, id, value, hostMode)) out.insert(id);
  }
  return out;
}

// With 24 off, ids 26 and 27 stay enabled, because 26 is a switch of its own outside that section.
TEST(PageRules, SwitchOffDisablesExactlyItsDependants) {
  EXPECT_TRUE(disabledWith({}).empty());
  // The strum-speed section holds the fast, muted, velocity and slow sub-switches and their rows.
  EXPECT_EQ(disabledWith({{24, 0}}), (std::set<int>{25, 28, 29, 30, 31, 32, 33, 34, 35, 36}));
  EXPECT_EQ(disabledWith({{32, 0}}), (std::set<int>{33, 34}));
  // The normal balance switch carries three sub-switches and their rows, up to the slow balance switch.
  EXPECT_EQ(disabledWith({{40, 0}}), (std::set<int>{41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53}));
  EXPECT_EQ(disabledWith({{44, 0}}), (std::set<int>{45, 46, 47}));
  // A row under two switches needs both.
  EXPECT_EQ(disabledWith({{24, 1}, {28, 0}}), (std::set<int>{29}));
  EXPECT_EQ(disabledWith({{24, 0}, {28, 1}}).count(29), 1u);
  EXPECT_EQ(disabledWith({{40, 0}, {44, 1}}).count(45), 1u);
  EXPECT_EQ(disabledWith({{122, 0}}), (std::set<int>{123, 124}));
  EXPECT_EQ(disabledWith({{128, 0}}), (std::set<int>{129, 130, 131}));

  // The rows a switch refreshes are exactly the rows it disables, so a page never keeps a stale state.
  const auto& reg = CParamRegistry::Instance();
  for (int i = 0; i < reg.GetCount(); ++i) {
    const auto& d = reg.GetDescriptorAt(i);
    if (ProvidedBits(d) == 0) continue;
    const auto deps = SwitchDependants(reg, d.id);
    // Two routes must agree: ControlEnabled, asked for each control, and SwitchDependants, asked
    // for the switch. A dependency known to one alone fails here.
    EXPECT_EQ(disabledWith({{d.id, 0}}), std::set<int>(deps.begin(), deps.end())) << d.TagText();
  }
}

TEST(PageRules, HostModeDisablesChannelAndPort) {
  EXPECT_EQ(disabledWith({}, 128), (std::set<int>{12, 13}));
  EXPECT_TRUE(disabledWith({}, 0x0F).empty());
}

// Up to age 200 the bar is full; the later heights fit (1200 - age) / 1000, so age 700 gives 50
// and age 1000 gives 20. Past 1000 a released note drops to 0, but a held one keeps one pixel.
TEST(PageRules, KeyboardLevelHeight) {
  PlayingNote e{60, 127, 1000, false};
  struct Case {
    std::uint32_t at;
    bool held;
    int height;
  } cases[] = {{1000, false, 100}, {1199, false, 100}, {1200, false, 100}, {1700, false, 50},
               {2000, false, 20},  {2001, false, 0},   {2001, true, 1},    {5000, true, 1}};
  for (const auto& c : cases) {
    e.held = c.held;
    EXPECT_EQ(LevelHeight(100, e, c.at), c.height) << c.at;
  }
  e.velocity = 1;
  EXPECT_EQ(LevelHeight(10, e, 1900), 1);  // fading never drops below one pixel
}

TEST(PageRules, LedLevelAndClicks) {
  EXPECT_EQ(LedLevelHeight(70, 127, 0, 0), 70);
  EXPECT_EQ(LedLevelHeight(70, 127, 0, 199), 70);
  // This fits 70 * (900 - 700) / 700 = 20. One unit later the bar is gone, though the animation is
  // not over until the age passes 900.
  EXPECT_EQ(LedLevelHeight(70, 127, 0, 700), 20);
  EXPECT_EQ(LedLevelHeight(70, 127, 0, 701), 0);
  EXPECT_EQ(LedLevelHeight(70, 127, 4294967000u, 4294967000u + 100), 70);  // clock wrap
  EXPECT_FALSE(LedAnimationOver(0, 900));
  EXPECT_TRUE(LedAnimationOver(0, 901));

  EXPECT_EQ(LedClickVelocity(57, 60), 40);
  EXPECT_EQ(LedClickVelocity(0, 60), 127);
  EXPECT_EQ(LedClickVelocity(3, 60), 127);
  EXPECT_EQ(LedClickVelocity(0, 6), 127);
  EXPECT_EQ(LedClickVelocity(0, 0), 127);
  EXPECT_EQ(LedClickVelocity(0, -5), 127);
}

// The range is half open, so 36..97 holds 61 keys and a note's index is note - low.
TEST(PageRules, KeyLayout) {
  const auto keys = KeyLayout(36, 97, 50);
  ASSERT_EQ(keys.size(), 61u);
  EXPECT_FALSE(keys[60 - 36].Empty());
  EXPECT_EQ(keys[0].left, 0);
  EXPECT_EQ(keys[0].right, 10);  // white key: a fifth of the height
  EXPECT_TRUE(keys[1].black);
  EXPECT_EQ(keys[1].left, 10 - 4);  // centred on the boundary, 8 wide
  EXPECT_EQ(keys[1].bottom, 30);
  EXPECT_EQ(keys[2].left, 10);
  EXPECT_EQ(keys.back().right, 36 * 10);  // 36 white keys from C to C

  // An inverted range is widened to one key, and the high end may reach 128 because it is
  // exclusive.
  int low = 64, high = 63;
  NormalizeKeyRange(low, high);
  EXPECT_EQ(KeyLayout(low, high, 50).size(), 1u);
  low = 200, high = 300;
  NormalizeKeyRange(low, high);
  EXPECT_EQ(low, 127);
  EXPECT_EQ(high, 128);
  low = -5, high = -9;
  NormalizeKeyRange(low, high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 1);
}

TEST(PageRules, HelpContextsAndOctaves) {
  EXPECT_EQ(HelpContextForPage(171), 0x10002u);
  EXPECT_EQ(HelpContextForPage(407), 0x1000Fu);
  EXPECT_EQ(HelpContextForPage(182), 0x10006u);
  EXPECT_EQ(HelpContextForPage(400), 0u);

  // Here both ends are inclusive keys: 115 + 12 = 127 still fits, 116 + 12 = 128 does not, and 11
  // - 12 falls below 0. A refused shift leaves both ends unchanged.
  struct Case {
    int low, high;
    bool up, moves;
  } cases[] = {{12, 127, true, false}, {0, 96, false, false}, {36, 96, true, true},   {36, 96, false, true},
               {12, 115, true, true},  {12, 13, false, true}, {11, 60, false, false}, {60, 116, true, false}};
  for (const auto& c : cases) {
    std::int32_t low = c.low, high = c.high;
    EXPECT_EQ(ShiftKeyboardOctave(low, high, c.up), c.moves) << c.low << ".." << c.high;
    const int d = c.moves ? (c.up ? 12 : -12) : 0;
    EXPECT_EQ(low, c.low + d);
    EXPECT_EQ(high, c.high + d);
  }
}

}  // namespace
}  // namespace zk::accomp::ui
