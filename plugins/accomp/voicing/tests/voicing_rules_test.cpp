#include "zk/accomp/voicing/voicing_rules.h"

#include <gtest/gtest.h>

#include "voicing_fixture.h"

namespace zk::accomp {
namespace {

using ::testing::ElementsAre;
using testing_support::VoicingTest;

class RecognitionTest : public VoicingTest {
 protected:
  // The row found for the keys with the root at the bottom; -1 when none.
  int Row(std::initializer_list<std::int16_t> keys) {
    SetVoices(keys);
    RowMatch m;
    LayerNotes layer;
    if (!v.MatchChordType(v.VoiceList(), v.voiceCount, 0, false, 0, m, layer)) return -1;
    return m.row;
  }
};

TEST_F(RecognitionTest, RowsFromKeys) {
  EXPECT_EQ(Row({67, 64, 60}), 0);
  EXPECT_EQ(Row({72, 67, 64, 60}), 0);       // the top C is the root's octave
  EXPECT_EQ(Row({74, 69, 67, 64, 60}), 12);  // D5 folds to D4: ".6,9"
  EXPECT_EQ(Row({70, 67, 64, 60}), 2);
  EXPECT_EQ(Row({67, 63, 60}), 36);
  EXPECT_EQ(Row({62, 61, 60}), 0);  // nothing fits: down to the root alone
}

TEST_F(RecognitionTest, OnlyRowTwelvePassesForTheSixNine) {
  SetVoices({74, 69, 67, 64, 60});
  RowMatch m;
  LayerNotes layer;
  ASSERT_TRUE(v.MatchChordType(v.VoiceList(), v.voiceCount, 0, false, 0, m, layer));
  RowSearch s;
  s.voicer = &v;
  s.list = std::span<const VoiceRecord>(v.voices.data(), static_cast<std::size_t>(v.voiceCount));
  s.root = 60;
  s.lo = 0;
  s.hi = v.voiceCount - 2;
  for (int row = 0; row < 67; ++row) EXPECT_EQ(MatchRowIntervals(s, row), row == 12) << row;
  EXPECT_EQ(layer.low, 60);
  EXPECT_EQ(layer.high, -1);
}

TEST_F(RecognitionTest, RootOnTopFoldsBelowTheTop) {
  // Mode 6: the top key is the root: C5 with E4 G4 below it is C major.
  SetVoices({72, 67, 52});
  RowMatch m;
  LayerNotes layer;
  ASSERT_TRUE(v.MatchChordType(v.VoiceList(), v.voiceCount, 6, false, 0, m, layer));
  EXPECT_EQ(m.row, 0);
  EXPECT_EQ(layer.high, 72);
}

TEST_F(RecognitionTest, TemplateVoicingNearThePreviousTop) {
  Param(kParamWindowLow, 64);
  Param(kParamWindowHigh, 72);
  SetVoices({67, 64, 60});
  v.previousTop = 64;
  ASSERT_TRUE(v.TemplateVoicing(3, 0));
  EXPECT_THAT(Notes(), ElementsAre(64, 60, 55));
  for (int i = 0; i < v.voiceCount; ++i) EXPECT_EQ(v.voices[static_cast<std::size_t>(i)].keyIndex, -1);
}

TEST_F(RecognitionTest, KeyPatternCodes) {
  struct Case {
    std::vector<std::int16_t> keys;
    std::int16_t kind, row;
  };
  const Case cases[] = {
      {{60}, 0, 0},          {{72, 60}, 3, 58},      {{72, 70}, 1, 36},
      {{72, 67}, 4, 2},      {{72, 67, 64}, 2, 66},  {{72, 67, 60}, 15, 59},
      {{72, 66, 64}, 8, 39}, {{72, 66, 63}, 11, 65}, {{72, 67, 64, 60}, 24, -1},  // four keys and more name nothing
  };
  for (const auto& k : cases) {
    std::vector<VoiceRecord> list;
    for (auto n : k.keys) list.push_back(VoiceRecord{n});
    const auto count = static_cast<std::int16_t>(list.size());
    EXPECT_EQ(KeyPatternCode(count, list, false), k.kind) << k.keys.size() << " " << k.keys.back();
    EXPECT_EQ(KeyPatternCode(count, list, true), k.row) << k.keys.size() << " " << k.keys.back();
  }
}

TEST_F(RecognitionTest, JazzVoicingOnD) {
  // Window 64..72: A4 (69) from the first voicing, F#4 (66) from the second, none from the
  // third; F#4 is nearer to 64: A3 D4 F#4. The registered window 57..76 chooses the same.
  for (auto [low, high] : {std::pair{64, 72}, std::pair{57, 76}}) {
    Param(kParamWindowLow, low);
    Param(kParamWindowHigh, high);
    SetVoices({62});
    v.previousTop = 64;
    ASSERT_TRUE(v.JazzVoicing());
    EXPECT_THAT(Notes(), ElementsAre(66, 62, 57));
  }
  SetVoices({72, 67, 64, 60});
  EXPECT_FALSE(v.JazzVoicing());
  EXPECT_THAT(Notes(), ElementsAre(72, 67, 64, 60));
}

class ShapeTest : public VoicingTest {
 protected:
  VoicingShape Analyze(std::initializer_list<std::int16_t> notes, std::int16_t start = 0) {
    SetVoices(notes);
    return v.AnalyzeShape(v.VoiceList(), start, v.voiceCount);
  }
};

TEST_F(ShapeTest, ThreeVoiceShapes) {
  VoicingShape s = Analyze({67, 64, 60});
  EXPECT_EQ(s.shape, 1);
  EXPECT_EQ(s.chordClass, 2);
  EXPECT_EQ(s.kind, 0);
  EXPECT_EQ(s.rootVoice, 2);
  EXPECT_EQ(s.thirdVoice, 1);
  EXPECT_EQ(s.fifthVoice, 0);

  s = Analyze({72, 67, 64});
  EXPECT_EQ(s.shape, 3);
  EXPECT_EQ(s.rootVoice, 0);
  EXPECT_EQ(s.thirdVoice, 2);
  EXPECT_EQ(s.fifthVoice, 1);

  s = Analyze({70, 64, 60});
  EXPECT_EQ(s.shape, 7);
  EXPECT_EQ(s.chordClass, 9);
  EXPECT_EQ(s.kind, 4);
  EXPECT_EQ(s.rootVoice, 2);
  EXPECT_EQ(s.seventhVoice, 0);

  EXPECT_EQ(Analyze({71, 64, 60}).kind, 9);
  EXPECT_EQ(Analyze({62, 60, 57}).shape, 0);
}

TEST_F(ShapeTest, FourAndFiveVoiceShapes) {
  // C7 with the root on top: C5 Bb4 G4 E4.
  VoicingShape s = Analyze({72, 70, 67, 64});
  EXPECT_EQ(s.shape, 4);
  EXPECT_EQ(s.chordClass, 2);
  EXPECT_EQ(s.kind, 4);
  EXPECT_EQ(s.seventhVoice, 1);
  // From the second voice: the group under D5 is C major in root position.
  s = Analyze({74, 67, 64, 60}, 1);
  EXPECT_EQ(s.shape, 1);
  EXPECT_EQ(s.rootVoice, 3);
  // Five voices: the sixth shape moves the start to 1.
  s = Analyze({71, 69, 67, 64, 60});
  EXPECT_EQ(s.shape, 4);
  EXPECT_EQ(s.chordClass, 10);
  EXPECT_EQ(s.start, 1);
  EXPECT_EQ(s.rootVoice, 4);
  EXPECT_EQ(s.seventhVoice, 1);
}

TEST_F(ShapeTest, RulesStandAlone) {
  VoicingShape s;
  ShapeIntervals x;
  x.i1 = 3;
  x.i2 = 4;
  EXPECT_TRUE(ThreeVoiceShapeRules()[0](x, s));
  EXPECT_FALSE(ThreeVoiceShapeRules()[1](x, s));
  x.i1 = x.i2 = 3;
  EXPECT_TRUE(ThreeVoiceShapeRules()[1](x, s));
  EXPECT_EQ(s.chordClass, 4);
  EXPECT_EQ(ThreeVoiceShapeRules().size(), 10u);
  EXPECT_EQ(FourVoiceShapeRules().size(), 7u);
  EXPECT_EQ(FiveVoiceShapeRules().size(), 2u);
}

TEST_F(ShapeTest, CloseIntoWindow) {
  Param(kParamWindowLow, 64);
  Param(kParamWindowHigh, 72);
  SetVoices({67, 64, 60});
  v.CloseIntoWindow();
  EXPECT_THAT(Notes(), ElementsAre(64, 60, 55));
  EXPECT_EQ(v.previousTop, 64);
  EXPECT_EQ(v.voices[2].bend, -12);
}

class OpeningTest : public VoicingTest {};

TEST_F(OpeningTest, CloseTriadOpensByStringCount) {
  SetVoices({67, 64, 60});
  EXPECT_TRUE(v.OpeningRules(0));
  EXPECT_THAT(Notes(), ElementsAre(67, 60, 55, 52, 48));

  Param(kParamStrings, 1);
  SetVoices({67, 64, 60});
  EXPECT_TRUE(v.OpeningRules(0));
  EXPECT_THAT(Notes(), ElementsAre(67, 60, 55, 52));

  SetVoices({67, 64, 60});
  EXPECT_FALSE(v.OpeningRules(1));
  EXPECT_THAT(Notes(), ElementsAre(67, 64, 60));
}

TEST_F(OpeningTest, RefusedLoweringMakesRuleFourNotFire) {
  // B4 G4 E4 C4 in source 7 (rules 1-3 do not apply there) with 408 on: rule 4 lowers C4 to C3,
  // then G4 to G3.
  Param(kParamOpenFour, 1);
  SetVoices({71, 67, 64, 60});
  EXPECT_TRUE(v.OpeningRules(7));
  EXPECT_THAT(Notes(), ElementsAre(71, 64, 55, 48));
  // With the floor at 50 the first lowering is refused: rule 4 did not fire, and the fallback
  // lowers G4 alone.
  Param(kParamBassLowest, 50);
  SetVoices({71, 67, 64, 60});
  OpeningContext x = MakeOpeningContext(v, 7);
  EXPECT_FALSE(OpeningRuleList()[4](x));
  EXPECT_THAT(Notes(), ElementsAre(71, 67, 64, 60));
  EXPECT_TRUE(v.OpeningRules(7));
  EXPECT_THAT(Notes(), ElementsAre(71, 64, 60, 55));
}

TEST_F(OpeningTest, AbsentVoicesAreSkipped) {
  SetVoices({67, 64});
  OpeningContext x = MakeOpeningContext(v, 0);
  EXPECT_FALSE(x.Lower(3, 12));
  for (const OpeningRule rule : OpeningRuleList()) {
    SetVoices({67, 64});
    OpeningContext y = MakeOpeningContext(v, 0);
    rule(y);
    EXPECT_LE(v.voiceCount, 2);
  }
}

class DegreeTest : public VoicingTest {};

TEST_F(DegreeTest, CloseTriadOnSixStrings) {
  SetVoices({67, 64, 60});
  EXPECT_TRUE(v.DegreeOptions(0));
  EXPECT_THAT(Notes(), ElementsAre(67, 64, 60, 55, 48, 43));
  EXPECT_EQ(v.rootNote, 48);
  EXPECT_EQ(v.rangeTop, -1);
  EXPECT_EQ(v.alteredChord, 0);
}

TEST_F(DegreeTest, SourcesOneAndSevenNeverRun) {
  for (std::int16_t m : {1, 7}) {
    SetVoices({67, 64, 60});
    EXPECT_FALSE(v.DegreeOptions(m));
    EXPECT_THAT(Notes(), ElementsAre(67, 64, 60));
  }
}

TEST_F(DegreeTest, RemovedDuplicateOfClassElevenFallsToTheOpeningRules) {
  // C5 G4 E4 D4 with D3: D3 folds onto D4 and is removed; (5, 3, 2) is class 11.
  SetVoices({72, 67, 64, 62, 50});
  EXPECT_FALSE(v.DegreeOptions(4));
  EXPECT_EQ(v.duplicateRemoved, 1);
  EXPECT_EQ(v.removedDuplicate.note, 62);

  ChordVoicer rules;
  rules.SetParamSet(&set);
  rules.voiceCount = v.voiceCount;
  rules.voices = v.voices;
  rules.OpeningRules(4);

  v.Clear();
  SetKeys({72, 67, 64, 62, 50});
  v.Voice(-1, 4, 0, -1, -1);
  EXPECT_EQ(v.doublingApplied, 0);
  EXPECT_EQ(Notes(), Notes(rules));
}

// The fifth voices of the laid-out chord.
std::vector<int> Fifths(const ChordVoicer& v, int rootPc, int fifthInterval) {
  std::vector<int> out;
  for (int i = 0; i < v.voiceCount; ++i) {
    const int pc = ((v.voices[static_cast<std::size_t>(i)].note - rootPc) % 12 + 12) % 12;
    if (pc == fifthInterval || pc == 7) out.push_back(pc);
  }
  return out;
}

TEST_F(DegreeTest, AlteredFifthDoublings) {
  // C7#5 as Bb3 C4 E4 G#4 (shape 6, class 7): the fifth is normalised to G, the seventh set
  // aside, the triad laid out on six strings (G4 E4 C4 G3 C3 G2), the seventh put back over the
  // root C4; then the first G from the top goes back to G#, and with "fl5" every further one
  // too; the lowest voice, a fifth, is removed. "sh11" leaves the doubled fifth natural.
  Param(kParamAlteredFifth, 1);
  SetVoices({68, 64, 60, 58});
  ASSERT_TRUE(v.DegreeOptions(0));
  EXPECT_EQ(v.alteredChord, 1);
  EXPECT_THAT(Notes(), ElementsAre(68, 64, 58, 56, 48));
  auto fl5 = Fifths(v, 0, 8);
  ASSERT_GE(fl5.size(), 2u);
  for (int pc : fl5) EXPECT_EQ(pc, 8);

  Param(kParamAlteredFifth, 2);
  SetVoices({68, 64, 60, 58});
  ASSERT_TRUE(v.DegreeOptions(0));
  EXPECT_THAT(Notes(), ElementsAre(68, 64, 58, 55, 48));
  auto sh11 = Fifths(v, 0, 8);
  ASSERT_GE(sh11.size(), 2u);
  EXPECT_EQ(sh11.front(), 8);
  for (std::size_t i = 1; i < sh11.size(); ++i) EXPECT_EQ(sh11[i], 7);

  // A seventh-flat-five group is only ever found in shape 4 (the other shapes that spell it are
  // taken by earlier rules), and shape 4 flattens every doubled fifth with either setting.
  for (int setting : {1, 2}) {
    Param(kParamAlteredFifth, setting);
    SetVoices({72, 70, 66, 64});
    ASSERT_TRUE(v.DegreeOptions(0));
    auto fifths = Fifths(v, 0, 6);
    ASSERT_GE(fifths.size(), 1u);
    for (int pc : fifths) EXPECT_EQ(pc, 6) << setting;
  }
}

}  // namespace
}  // namespace zk::accomp
