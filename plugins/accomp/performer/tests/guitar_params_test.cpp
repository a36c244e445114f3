#include <gtest/gtest.h>

#include "performer_fakes.h"

namespace zk::accomp::test {
namespace {

class GuitarParamsTest : public ::testing::Test {
 protected:
  RecordingCore core;
  GuitarParameters& g = core.params;
  void Set(std::int32_t id, std::int32_t v) { g.SetValue(id, v, false); }
};

TEST_F(GuitarParamsTest, DefaultKeyboardZones) {
  EXPECT_EQ(g.SplitKey(), 65);
  EXPECT_EQ(g.StringZoneOctaveBase(), 72);
  EXPECT_EQ(g.StringZoneLowKey(), 72);
  EXPECT_EQ(g.StringZoneHighKey(), 83);
  EXPECT_EQ(g.RightHandFirstKey(), 65);
  EXPECT_EQ(g.KeyFunction(65), kKeyNone);
  EXPECT_EQ(g.KeyFunction(66), kKeyNone);
  EXPECT_EQ(g.KeyFunction(67), kKeyStrum);
  // Zone value 0: the C at or below the lowest key as a low bound, the C at or above the highest
  // key as a high bound.
  EXPECT_EQ(g.ZoneValueToKey(0, true), 36);
  EXPECT_EQ(g.ZoneValueToKey(0, false), 96);
  EXPECT_EQ(g.KeyToZoneValue(65, false), -31);
  EXPECT_EQ(g.KeyToZoneValue(38, true), 2);
  // A 'string' high value more than an octave above the base ends at base + 12.
  Set(kParamStringZoneHigh, -2);
  EXPECT_EQ(g.StringZoneHighKey(), 84);
  // Low key never below the split.
  Set(kParamStringZoneLow, -40);
  EXPECT_EQ(g.StringZoneOctaveBase(), 48);
  EXPECT_EQ(g.StringZoneLowKey(), 65);
}

TEST_F(GuitarParamsTest, RightHandStartsAboveStringZoneWhenItIsOff) {
  Set(kParamStringZoneOn, 0);
  EXPECT_EQ(g.RightHandFirstKey(), 84);
  Set(kParamStringZoneOn, 1);
  Set(kParamChordSource, 1);
  EXPECT_EQ(g.RightHandFirstKey(), 84);
  Set(kParamChordSource, 0);
  Set(kParamChordMidiInput, 1);
  EXPECT_EQ(g.RightHandFirstKey(), 84);
  EXPECT_EQ(g.KeyFunction(40), kKeyChordInputChart);
}

TEST_F(GuitarParamsTest, KeyMatchesColourAndNeighbours) {
  EXPECT_TRUE(KeyMatchesColour(61, 2));
  EXPECT_FALSE(KeyMatchesColour(60, 2));
  EXPECT_TRUE(KeyMatchesColour(60, 3));
  EXPECT_FALSE(KeyMatchesColour(60, 0));
  EXPECT_FALSE(KeyMatchesColour(60, 4));
  EXPECT_EQ(NextBlackKey(61), 63);
  EXPECT_EQ(NextWhiteKey(64), 65);
  EXPECT_EQ(PrevBlackKey(61), 58);
  EXPECT_EQ(PrevWhiteKey(60), 59);
}

std::string KeyFunctionTable(const GuitarParameters& g) {
  std::string out;
  for (int k = 0; k < 128; ++k) {
    std::int32_t lo = 0, hi = 0, colour = 0;
    const std::int32_t f = g.KeyFunction(k, &lo, &hi, &colour);
    out += std::to_string(k) + " " + std::to_string(f) + " " + std::to_string(lo) + ".." + std::to_string(hi) + " " +
           std::to_string(colour) + "\n";
  }
  return out;
}

TEST_F(GuitarParamsTest, KeyFunctionGoldenChart) {
  const std::string table = KeyFunctionTable(g);
  EXPECT_EQ(table, Golden("key_function_chart.txt", table));
  EXPECT_EQ(g.KeyFunction(36), kKeyChartReset);
  EXPECT_EQ(g.KeyFunction(37), kKeyChordAudition);
  EXPECT_EQ(g.KeyFunction(38), kKeyChordAudition);
  EXPECT_EQ(g.KeyFunction(39), kKeyChordStep);
  EXPECT_EQ(g.KeyFunction(54), kKeyLayers);
  EXPECT_EQ(g.KeyFunction(55), kKeyChordStep);  // white key of the black-only layers zone
  EXPECT_EQ(g.KeyFunction(128), kKeyNone);
  EXPECT_EQ(g.KeyFunction(-1), kKeyNone);
  EXPECT_EQ(g.KeyFunction(22), kKeyStrum);
}

TEST_F(GuitarParamsTest, KeyFunctionGoldenKbdAdd) {
  Set(kParamChordSource, 3);
  const std::string table = KeyFunctionTable(g);
  EXPECT_EQ(table, Golden("key_function_kbd_add.txt", table));
  EXPECT_EQ(g.KeyFunction(36), kKeyReset);
  EXPECT_EQ(g.KeyFunction(37), kKeyChordInput);
  Set(kParamChordSource, 2);
  EXPECT_EQ(g.KeyFunction(36), kKeyChordInput);
}

TEST_F(GuitarParamsTest, StringAndTopStrumKeys) {
  // Defaults: switches of keys 6 and 8 make Top strums; black keys are strings (p67 = 3).
  EXPECT_TRUE(g.IsStringKey(72));
  EXPECT_TRUE(g.IsStringKey(73));
  EXPECT_FALSE(g.IsStringKey(78));
  EXPECT_TRUE(g.IsTopStrumKey(78));
  EXPECT_TRUE(g.IsTopStrumKey(80));
  EXPECT_FALSE(g.IsStringKey(84));
  EXPECT_FALSE(g.IsStringKey(71));
  for (int code : {8, 13, 136, 147}) EXPECT_TRUE(g.IsStringKey(code)) << code;
  EXPECT_TRUE(g.IsTopStrumKey(1));
  EXPECT_TRUE(g.IsTopStrumKey(135));
  EXPECT_FALSE(g.IsTopStrumKey(136));
  Set(kParamStringZoneBlackKeys, 1);  // black keys: three-voice strums
  EXPECT_FALSE(g.IsStringKey(73));
  EXPECT_TRUE(g.IsTopStrumKey(73));
  // Bass keys: Bass I on keys 3, 4, 11, 12; Bass II on 0, 1, 2, 11.
  Set(kParamStringZoneBlackKeys, 3);
  EXPECT_TRUE(g.IsSwitchedStringKey1(75));
  EXPECT_TRUE(g.IsSwitchedStringKey1(76));
  EXPECT_FALSE(g.IsSwitchedStringKey1(74));
  EXPECT_TRUE(g.IsSwitchedStringKey2(72));
  EXPECT_TRUE(g.IsSwitchedStringKey2(83));
  EXPECT_TRUE(g.IsSwitchedStringKey1(9));
  EXPECT_TRUE(g.IsSwitchedStringKey2(136));
  Set(kParamStringZoneOn, 0);
  EXPECT_FALSE(g.IsStringKey(72));
  EXPECT_FALSE(g.IsSwitchedStringKey2(72));
}

TEST_F(GuitarParamsTest, OutputChannel) {
  EXPECT_EQ(g.OutputChannel(4), 4);
  Set(kParamOutputChannel, 3);
  EXPECT_EQ(g.OutputChannel(4), 2);
}

TEST_F(GuitarParamsTest, VoiceVelocityNormalStrum) {
  std::int16_t centre = -1;
  const int expected[6] = {90, 95, 100, 90, 80, 70};
  for (int s = 0; s < 6; ++s) {
    EXPECT_EQ(g.VoiceVelocity(s, 6, 100, false, kVoiceNormal, &centre), expected[s]) << s;
    EXPECT_EQ(centre, 2);
  }
  for (int s = 0; s < 6; ++s) EXPECT_EQ(g.VoiceVelocity(s, 6, 100, false, kVoiceMuted, &centre), 100) << s;
  EXPECT_EQ(g.VoiceVelocity(0, 1, 77, false, kVoiceNormal, &centre), 77);
  EXPECT_EQ(centre, 0);
  g.VoiceVelocity(0, 4, 100, false, kVoiceNormal, &centre);
  EXPECT_EQ(centre, 1);
  // Balance off: every voice keeps its velocity.
  Set(kParamNormalBalanceOn, 0);
  EXPECT_EQ(g.VoiceVelocity(5, 6, 100, false, kVoiceNormal, nullptr), 100);
}

TEST_F(GuitarParamsTest, VoiceVelocityBeyondCountHasASideOfOne) {
  // A strum position counted past the voices would divide by an empty side.
  std::int16_t centre = 0;
  // lower side of one: y = -30 * (60 + 0) / 100 = -18, divided by 1
  EXPECT_EQ(g.VoiceVelocity(1, 1, 100, false, kVoiceNormal, &centre), 82);
  EXPECT_EQ(g.VoiceVelocity(3, 2, 100, false, kVoiceNormal, &centre), 100 + 2 * -18 / 1);
  // The separate bass (-3) is the last string.
  EXPECT_EQ(g.VoiceVelocity(-3, 6, 100, false, kVoiceNormal, &centre),
            g.VoiceVelocity(5, 6, 100, false, kVoiceNormal, &centre));
}

TEST_F(GuitarParamsTest, VoiceVelocityInterpolatesBetweenPoints) {
  Set(kParamAdditionalBalanceOn, 1);  // second point (127, b * 100%)
  Set(kParamAdditionalBalancePoint, 127);
  Set(kParamAdditionalBalanceUpper, 200);
  // upper b = -10: point A (90, -1000), B (127, -2000); v = 127 -> y = -2000 -> -20
  EXPECT_EQ(g.VoiceVelocity(0, 6, 127, false, kVoiceNormal, nullptr), 127 - 20);
  // v = 90 -> -10, spread 100%, q 2 -> 90 - 10
  EXPECT_EQ(g.VoiceVelocity(0, 6, 90, false, kVoiceNormal, nullptr), 80);
}

TEST_F(GuitarParamsTest, StrumTimes) {
  const int normal[6] = {20, 6, 10, 13, 16, 20};
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(g.StrumTime(0, n, 0, false, false, false, false), normal[n - 1]) << n;
  EXPECT_EQ(g.StrumTime(0, 6, 0, false, true, false, false), 10);
  EXPECT_EQ(g.StrumTime(0, 6, 127, false, false, false, false), 150);
  EXPECT_EQ(g.StrumTime(0, 6, 0, true, false, false, false), 100);
  Set(kParamNormalStrumSpeedOn, 0);
  EXPECT_EQ(g.StrumTime(0, 6, 0, false, false, false, false), 0);
  EXPECT_EQ(g.StrumTime(100, 3, 0, false, true, true, true), 0);
  // A start value of 127 leaves no range: a slow strum takes the slow time.
  Set(kParamPressureSlowStrumStart, 127);
  EXPECT_EQ(g.StrumTime(0, 6, 127, false, false, false, false), 150);
  Set(kParamSlowStrumSpeed, 300);
  EXPECT_EQ(g.StrumTime(0, 6, 127, false, false, false, false), 300);
}

TEST_F(GuitarParamsTest, StrumTimeVelocityFunction) {
  Set(kParamVelocityFunctionOn, 1);  // 70% at velocity 127, from level 80
  EXPECT_EQ(g.StrumTime(80, 6, 0, false, false, false, false), 20);
  EXPECT_EQ(g.StrumTime(127, 6, 0, false, false, false, false), 14);
  EXPECT_EQ(g.StrumTime(10, 6, 0, false, false, false, false), 20);
  Set(kParamVelocityFunctionLevel, 127);
  EXPECT_EQ(g.StrumTime(127, 6, 0, false, false, false, false), 14);
}

TEST_F(GuitarParamsTest, SingleChangesReachTheCore) {
  Set(kParamNormalStrumSpeed, 30);
  ASSERT_FALSE(core.changed.empty());
  EXPECT_EQ(core.changed.back(), 25);
}

}  // namespace
}  // namespace zk::accomp::test
