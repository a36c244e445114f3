/*
 * Checks how Voice assigns the held keys to voices and what state a run leaves behind. The tests
 * prepare keys, parameters and earlier state on the shared object v, call Voice, then look at the
 * resulting notes, the links between keys and voices, and the counters. State carries over from
 * one call to the next, so some tests call Voice twice, and others preset values that the run must
 * clear or keep. The legato tests start from a chord that is already partly sounding, so that the
 * placing of one new key can be seen alone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "voicing_fixture.h"

namespace zk::accomp {
namespace {

using ::testing::ElementsAre;
using testing_support::VoicingTest;

class VoicingRunTest : public VoicingTest {
 protected:
  // Returns the first voice with a nonzero bassMark, or null when no voice has one; the pointer
  // goes into v.voices, so it shows whatever the next run writes there.
  const VoiceRecord* BassVoice() const {
    for (int i = 0; i < v.voiceCount; ++i)
      if (v.voices[static_cast<std::size_t>(i)].bassMark != 0) return &v.voices[static_cast<std::size_t>(i)];
    return nullptr;
  }
};

TEST_F(VoicingRunTest, FirstCallMakesOneFullRun) {
  SetKeys({60, 64, 67});
  // These three start nonzero so that the zeros expected below can only come from the run.
  v.sounding = 1;
  v.pendingRuns = 3;
  v.runCount = 5;
  EXPECT_TRUE(v.Voice(-1, 1, 0, -1, -1));
  EXPECT_EQ(v.firstRun, 0);
  EXPECT_EQ(v.sounding, 0);
  EXPECT_EQ(v.pendingRuns, 0);
  EXPECT_EQ(v.runCount, 0);
  EXPECT_THAT(Notes(), ElementsAre(67, 64, 60));
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(v.voices[static_cast<std::size_t>(v.keys[static_cast<std::size_t>(k)].voiceIndex)].note,
              v.keys[static_cast<std::size_t>(k)].note);
}

TEST_F(VoicingRunTest, BassSplitInTheChartMode) {
  struct Case {
    std::vector<std::int16_t> keys;
    std::int16_t bassTarget;  // -1: nothing split
    // Whether a voice with a bassMark is expected; the third case has a bassTarget but no such
    // voice.
    bool returns;
  };
  const Case cases[] = {
      {{55, 60, 64}, -1, false},      // span 9
      {{40, 64, 67, 72}, 40, true},   // E2 lies 32 below the top
      {{36, 64, 67, 72}, 36, false},  // C2 is split but below the floor 40
  };
  for (const auto& k : cases) {
    v.Clear();
    v.keyCount = 0;
    for (auto n : k.keys) v.AddKey(n);
    v.Voice(-1, 0, 0, -1, -1);
    EXPECT_EQ(v.bassTarget, k.bassTarget) << k.keys[0];
    const VoiceRecord* bass = BassVoice();
    // A mismatch ends the whole test here, so the later cases do not run.
    ASSERT_EQ(bass != nullptr, k.returns) << k.keys[0];
    if (bass) {
      EXPECT_EQ(bass->note, k.bassTarget);
      EXPECT_EQ(bass->bassMark, 2);
      EXPECT_EQ(&v.voices[static_cast<std::size_t>(v.voiceCount - 1)], bass);
      EXPECT_EQ(v.rootNote, k.bassTarget);
    }
    const auto notes = Notes();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), 36), 0);
  }
}

TEST_F(VoicingRunTest, GivenBassClearsItsGap) {
  SetKeys({48, 52, 55, 60, 64});
  v.Voice(-1, 0, 0, 45, 0);
  const auto notes = Notes();
  // Guards back() and the loop below, which need at least a top note and a bass.
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes.back(), 45);
  EXPECT_EQ(v.voices[static_cast<std::size_t>(v.voiceCount - 1)].bassMark, 2);
  // Top note and bass are left out; the notes between must be 50 or higher, so the held key 48 may
  // not appear there.
  for (std::size_t i = 1; i + 1 < notes.size(); ++i) EXPECT_GT(notes[i], 45 + 4) << notes[i];
}

TEST_F(VoicingRunTest, EqualVoicingKeepsTheChangeState) {
  SetKeys({55, 60, 64});
  v.Voice(-1, 0, 0, -1, 0);
  const auto before = Notes();
  const std::int16_t lastBass = v.lastBass;
  // Both values are the opposite of what a changed voicing leaves (0 and 1, checked below), so
  // taking the equal chord for a change would show.
  v.stringPlayed = 1;
  v.voicingChanged = 0;
  v.lastNotes[0] = before[0];
  EXPECT_TRUE(v.Voice(-1, 0, 0, -1, 0));
  EXPECT_EQ(Notes(), before);
  EXPECT_EQ(v.stringPlayed, 1);
  EXPECT_EQ(v.voicingChanged, 0);
  EXPECT_EQ(v.lastBass, lastBass);
  EXPECT_EQ(v.lastCount, static_cast<std::int16_t>(before.size()));

  // A changed voicing clears stringPlayed and notes the new bass.
  SetKeys({57, 60, 64});
  EXPECT_TRUE(v.Voice(-1, 0, 0, -1, 9));
  EXPECT_EQ(v.stringPlayed, 0);
  EXPECT_EQ(v.voicingChanged, 1);
  // 57 % 12 is 9, the last argument of the call; the octave of the bass is left open.
  EXPECT_EQ(v.lastBass % 12, 9);
}

TEST_F(VoicingRunTest, OneVoiceGrowingAndKeepingItIsNoChange) {
  SetKeys({60});
  v.Voice(-1, 1, 0, -1, -1);
  ASSERT_EQ(v.lastCount, 1);
  v.keyCount = 0;
  v.AddKey(60);
  v.AddKey(64, 1);
  v.AddKey(67, 1);
  // False although one voice became three, since 60 is still held and sounding.
  EXPECT_FALSE(v.Voice(-1, 1, 0, -1, -1));
  EXPECT_THAT(Notes(), ElementsAre(67, 64, 60));
  EXPECT_EQ(v.keys[1].state, 0);  // taken by the run, then done
}

// Top string and bassVoiceFirst freed, one new key below the other held key.
class LegatoTest : public VoicingRunTest {
 protected:
  void SetUp() override {
    // A full first run leaves firstRun at 0, so this stands for a later call.
    v.firstRun = 0;
    SetKeys({64});
    v.AddKey(50, 1);
    // Voices 0 and 3 are free, while 60 and 55 sound without a key.
    SetVoices({-1, 60, 55, -1});
    for (int i = 0; i < 4; ++i) v.voices[static_cast<std::size_t>(i)].keyIndex = -1;
    v.doublingApplied = 1;
    v.bassVoiceFirst = 3;
    v.bassVoiceLast = 2;
    v.pendingRuns = 1;
    v.runCount = 2;
  }
};

TEST_F(LegatoTest, NewKeyGoesToTheBassStringWithParameter186) {
  // Voices 0 and 3 are both free; the parameter decides for 3, the index in bassVoiceFirst.
  Param(kParamNewToBass, 1);
  EXPECT_FALSE(v.Voice(-1, 1, 0, -1, -1));
  EXPECT_EQ(v.voices[3].note, 50);
  EXPECT_EQ(v.voices[0].note, -1);
  EXPECT_EQ(v.keys[1].voiceIndex, 3);
  EXPECT_EQ(v.pendingRuns, 0);
  EXPECT_EQ(v.runCount, 0);
  EXPECT_EQ(v.keys[1].state, 0);
}

TEST_F(LegatoTest, NewKeyGoesToTheFirstFreeStringWithout186) {
  EXPECT_FALSE(v.Voice(-1, 1, 0, -1, -1));
  EXPECT_EQ(v.voices[0].note, 50);
  EXPECT_EQ(v.voices[3].note, -1);
  EXPECT_EQ(v.keys[1].voiceIndex, 0);
  // Links follow pitch: 60, 55, 50, then the silent string.
  EXPECT_EQ(v.voices[1].link, 0);
  EXPECT_EQ(v.voices[2].link, 1);
  EXPECT_EQ(v.voices[0].link, 2);
  EXPECT_EQ(v.voices[3].link, 3);
}

TEST_F(LegatoTest, NoNewKeyLeavesTheCounters) {
  // With no key in state 1 the run places nothing, so voice 0 stays at -1 and the counters keep
  // their values.
  v.keys[1].state = 0;
  v.pendingRuns = 2;
  v.runCount = 3;
  EXPECT_FALSE(v.Voice(-1, 1, 0, -1, -1));
  EXPECT_EQ(v.pendingRuns, 2);
  EXPECT_EQ(v.runCount, 3);
  EXPECT_EQ(v.voices[0].note, -1);
}

TEST_F(LegatoTest, FreedTopSilencesCloseStringsAndDoublingsFollow) {
  // 414: the new top string silences keyless strings within 415 semitones below it.
  Param(kParamTopSilences, 1);
  Param(kParamSilenceRange, 6);
  v.keys[1].note = 63;
  // Puts the other key below the new one, the reverse of SetUp, so 63 takes the top voice.
  v.keys[0].note = 40;
  EXPECT_FALSE(v.Voice(-1, 1, 0, -1, -1));
  EXPECT_EQ(v.voices[0].note, 63);
  EXPECT_EQ(v.voices[1].note, -1);  // 60 lies within 6 below 63
  // 55 lies 8 below 63, outside the range of 6.
  EXPECT_EQ(v.voices[2].note, 55);

  // 185: octave doublings of a re-allocated string's previous note follow it.
  SetUp();
  // SetUp leaves parameters alone, so the first half's setting is switched off by hand.
  Param(kParamTopSilences, 0);
  Param(kParamFollowDoublings, 1);
  v.voices[3].previousNote = 43;
  v.voices[2].note = 55;  // an octave above the previous note
  v.voices[0].link = 5;   // the bass string comes first in link order
  v.keys[1].note = 45;
  EXPECT_FALSE(v.Voice(-1, 1, 0, -1, -1));
  EXPECT_EQ(v.voices[3].note, 45);
  // The voice moves from 43 to 45, and its octave 55 moves by the same 2 to 57; 60 is 17 above 43,
  // no octave, and stays.
  EXPECT_EQ(v.voices[2].note, 57);
  EXPECT_EQ(v.voices[1].note, 60);
}

TEST_F(VoicingRunTest, SingleKeyShapeAndOctaveDrop) {
  Param(kParamSingleKeyShape, 1);
  Param(kParamShapeCount, 3);
  Param(kParamShapeNote1, 60);
  Param(kParamShapeNote2, 55);
  Param(kParamShapeNote3, 52);
  SetKeys({67});
  v.Voice(-1, 4, 0, -1, -1);
  EXPECT_EQ(v.altChordUsed, 1);
  // The shape 60, 55, 52 is shifted by 7 so that its first note meets the key 67.
  EXPECT_THAT(Notes(), ElementsAre(67, 62, 59));
  for (int i = 0; i < v.voiceCount; ++i) EXPECT_EQ(v.voices[static_cast<std::size_t>(i)].keyIndex, 0);

  v.Clear();
  Param(kParamSingleKeyShape, 0);
  Param(kParamSingleLower, 1);
  SetKeys({67});
  v.Voice(-1, 4, 0, -1, -1);
  // 67 - 12 = 55, and the same -12 is kept in bend.
  EXPECT_THAT(Notes(), ElementsAre(55));
  EXPECT_EQ(v.voices[0].bend, -12);
}

}  // namespace
}  // namespace zk::accomp
