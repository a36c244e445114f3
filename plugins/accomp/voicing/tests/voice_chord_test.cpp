#include <gtest/gtest.h>

#include "voicing_fixture.h"
#include "zk/accomp/voicing/chord_types.h"

namespace zk::accomp {
namespace {

using ::testing::ElementsAre;
using testing_support::VoicingTest;

class VoiceChordTest : public VoicingTest {};

TEST_F(VoiceChordTest, ChooseTemplateForCMajorWithTheDefaults) {
  // T = 64; candidates up/down: top G 67/55, top E 64/64, top C 72/60. U = D = 64, the tie gives
  // d = base - T = 0, so d = +1 and U wins: the second template (G, C, E) with its top on 64.
  std::int16_t templ = -1;
  EXPECT_EQ(v.ChooseTemplate(0, 0, 0, -1, templ), 64);
  EXPECT_EQ(templ, 1);
  const ChordType& major = ChordTypeTable::Row(0);
  const int shift = 64 - major.templates[1][2];
  EXPECT_EQ(major.templates[1][0] + shift, 55);
  EXPECT_EQ(major.templates[1][1] + shift, 60);
}

TEST_F(VoiceChordTest, CMajorThroughTheWholeRun) {
  // Keys 55 60 64 in the chart mode: no split (span 9). The degree options see G3 C4 E4 as shape 2
  // (i1 = 4, i2 = 5), root C4, fifth G3; six strings on top 64. Low root r = LowerOctave(60, 54) =
  // 48, low fifth f = LowerOctave(55, 48) = 43, g = 55. r is inserted (below 55); f + 12 = 55 is
  // not below g, so f = 43 is inserted, and r - 12 = 36 is refused by the floor 40. The root is
  // the second-lowest voice, 48; the position is the top voice E4 (64).
  Chord c = TableChord(0, 0, 0);
  v.VoiceChord(c, 0, -1);
  EXPECT_THAT(Notes(c), ElementsAre(64, 60, 55, 48, 43));
  EXPECT_EQ(c.root.MidiNote(), 48);
  EXPECT_EQ(c.root.letter, 0);
  EXPECT_EQ(c.position.MidiNote(), 64);
  EXPECT_EQ(c.position.letter, 2);
  EXPECT_EQ(c.position.octave, 5);
  EXPECT_EQ(c.voicer.voiceCount, 5);
  EXPECT_EQ(c.voicer.rootNote, 48);
  EXPECT_EQ(c.voicer.params, nullptr);  // the chord's copy keeps its own parameter-set link
}

TEST_F(VoiceChordTest, DirectionFromTheCurrentTopAlwaysMoves) {
  // Row 67 is left out: its one voice always becomes its root, sounded as the bass.
  const std::int16_t rows[] = {0, 2, 7, 36, 39, 58, 65, 66, 13, 30};
  for (const std::int16_t row : rows) {
    for (int letter = 0; letter < 7; ++letter) {
      Chord c = TableChord(letter, 0, row);
      v.VoiceChord(c, 0, -1);
      const int top = c.notes.keys[0];
      Chord up = c;
      v.VoiceChord(up, 1, static_cast<std::int16_t>(top));
      EXPECT_GT(up.notes.keys[0], top) << "row " << row << " letter " << letter;
      Chord down = up;
      v.VoiceChord(down, -1, up.notes.keys[0]);
      EXPECT_LT(down.notes.keys[0], up.notes.keys[0]) << "row " << row << " letter " << letter;
    }
  }
}

TEST_F(VoiceChordTest, SingleNoteRowIsOneVoiceOnItsRoot) {
  // D: candidates 74 up, 62 down; 62 is nearer but below base 64, so the template lands on 74.
  // The row puts its root in the bass: the bass note is D3 (50, the lowest D on the floor 40),
  // the root note becomes that bass and the one voice becomes the root note.
  Chord c = TableChord(1, 0, ChordTypeTable::kSingleNote);
  v.VoiceChord(c, 0, -1);
  EXPECT_THAT(Notes(c), ElementsAre(50));
  EXPECT_EQ(c.root.MidiNote(), 50);
  EXPECT_FALSE(c.bass.HasLetter());
  EXPECT_TRUE(v.IsAcceptable(c));
}

TEST_F(VoiceChordTest, UserChordInvertsTowardTheTarget) {
  struct Case {
    std::vector<std::int16_t> keys;
    std::int16_t direction, target;
    std::vector<int> notes;
  };
  const Case cases[] = {
      {{48, 52, 55}, 0, 60, {60, 55, 52}},  // one rotation up reaches the target
      {{48, 52, 55}, 1, 60, {64, 60, 55}},  // on the target, the direction rotates once more
      {{60, 64, 67}, 0, 55, {55, 52, 48}},  // rotations down
      {{48, 52, 55}, 0, -1, {55, 52, 48}},  // no target: as entered
      {{120, 125}, 0, 127, {125, 120}},     // the rotation above 127 is refused and ends the loop
      {{2, 7}, 0, 0, {7, 2}},               // likewise below 0
  };
  for (const auto& k : cases) {
    Chord c;
    c.SetUserChord();
    c.root = NoteName{0, 0, 4};
    for (auto n : k.keys) c.notes.Add(n);
    v.VoiceChord(c, k.direction, k.target);
    EXPECT_EQ(Notes(c), k.notes) << k.target;
  }
}

TEST_F(VoiceChordTest, UserChordRootTakesTheOctaveOfItsKeys) {
  // Bb2 D3 F3 toward 70: rotations give D4 F4 Bb4 (62 65 70). The root Bb in the octave of the
  // lowest key is 70, not a key's pitch class below it; it is lowered under the second-lowest
  // voice 65 to 58, spelled flat like the chord's root; the position keeps its flat name too.
  Chord c;
  c.SetUserChord();
  c.root = NoteName{-1, 6, 2};
  c.position = NoteName{-1, 6, 5};
  for (std::int16_t n : {46, 50, 53}) c.notes.Add(n);
  v.VoiceChord(c, 0, 70);
  EXPECT_THAT(Notes(c), ElementsAre(70, 65, 62));
  EXPECT_EQ(c.root.MidiNote(), 58);
  EXPECT_EQ(c.root.accidental, -1);
  EXPECT_EQ(c.position.MidiNote(), 70);
  EXPECT_EQ(c.position.letter, 6);
  EXPECT_EQ(c.position.accidental, -1);
}

TEST_F(VoiceChordTest, AugmentedGetsItsRootAsSeparateBass) {
  Chord c = TableChord(0, 0, 66);
  v.VoiceChord(c, 0, -1);
  EXPECT_FALSE(c.bass.HasLetter());
  const auto& low = c.voicer.voices[static_cast<std::size_t>(c.voicer.voiceCount - 1)];
  EXPECT_EQ(low.note % 12, 0);
  EXPECT_EQ(low.bassMark, 2);
  EXPECT_EQ(c.root.MidiNote(), low.note);
}

TEST_F(VoiceChordTest, NoChordClearsTheVoicing) {
  Chord c;
  c.notes.Add(60);
  v.voiceCount = 2;
  v.VoiceChord(c, 0, -1);
  EXPECT_EQ(c.notes.count, 0);
  EXPECT_EQ(c.voicer.voiceCount, 0);
}

TEST_F(VoiceChordTest, SearchesThatFindNothingReturn) {
  // C/E with its bass raised to the top note (411 = 0) and a gap of 24 above it keeps only the
  // top voice and the bass of every candidate: none has three voices. The upward search ends above 127, the
  // restart without direction does the same and the first candidate stands.
  Param(kParamSpan, 0);
  Param(kParamBassGap, 24);
  Chord c = TableChord(0, 0, 0);
  c.bass = NoteName{0, 2, 3};
  v.VoiceChord(c, 0, -1);
  ASSERT_EQ(c.notes.count, 2);
  EXPECT_EQ(c.notes.keys[1] % 12, 4);
  EXPECT_FALSE(v.IsAcceptable(c));
  Param(kParamSpan, 127);
  Param(kParamBassGap, 4);
  // With parameter 110 at 127 almost every candidate leaves the range.
  Param(kParamUpperLowest, 127);
  // With parameter 110 at 127 almost every candidate leaves the range.
  for (int row = 0; row < ChordTypeTable::kCount; ++row) {
    for (int letter = 0; letter < 7; ++letter) {
      Chord t = TableChord(letter, 1, static_cast<std::int16_t>(row));
      v.VoiceChord(t, 1, 127);
      ASSERT_GE(t.notes.count, 1);
      for (int i = 0; i < t.notes.count; ++i) EXPECT_LE(t.notes.keys[i], 127);
    }
  }
}

TEST_F(VoiceChordTest, MovingDownGivesUpAndVoicesAroundTheTarget) {
  // C/E with the bass raised to the top (411 = 0) and a gap of 24 above it: every voice but the
  // top drops, so no candidate has three voices. Moving down from 70 gives up once a candidate
  // lies more than 23 below the first; the chord is then voiced without direction around 70,
  // which fails upward too and, not restarting again, keeps its first candidate: the top of
  // ChooseTemplate(70).
  Param(kParamUpperLowest, 30);
  Param(kParamSpan, 0);
  Param(kParamBassGap, 24);
  Chord c = TableChord(0, 0, 0);
  c.bass = NoteName{0, 2, 3};
  v.VoiceChord(c, -1, 70);
  std::int16_t templ = 0;
  const std::int16_t expected = v.ChooseTemplate(0, 0, 0, 70, templ);
  ASSERT_GE(c.notes.count, 1);
  EXPECT_EQ(c.notes.keys[0], expected);
  EXPECT_EQ(expected, 72);
}

}  // namespace
}  // namespace zk::accomp
