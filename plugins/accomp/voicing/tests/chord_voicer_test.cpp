/*
 * Checks the low-level operations of ChordVoicer: string and floor limits, octave moves, the
 * sorted voice list, clearing, copying and the single-key shape. Voices are kept from high to low,
 * and the list operations must preserve that order together with the links between keys and
 * voices. Limits come from the linked parameter set and from state such as bass, range top and
 * string offset, which tests set directly before a call. Counts are checked against list sizes
 * throughout, since a wrong count would otherwise reach past an array. The last test covers the
 * sort helpers, which must be stable.
 */
#include "zk/accomp/voicing/chord_voicer.h"

#include <gtest/gtest.h>

#include <vector>

#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/voicing/voicing_sort.h"

namespace zk::accomp {
namespace {

class TestSet final : public CParamSet {
 public:
  TestSet() : CParamSet(CParamRegistry::Instance(), nullptr) {}

 protected:
  void OnParamChanged(std::int32_t) override {}
};

// Answers with a fixed offset and keeps its last arguments, so a test can see both that the
// performer was asked and what it was told.
class FixedOffset final : public VoicerPerformer {
 public:
  std::int16_t StringOffset(std::int16_t voiceCount, std::int16_t key) override {
    lastCount = voiceCount;
    lastKey = key;
    return 2;
  }
  std::int16_t lastCount = -1;
  std::int16_t lastKey = -1;
};

class VoicerTest : public testing::Test {
 protected:
  // The set is declared before the voicer, so it exists when the link is made and is destroyed
  // after the voicer.
  VoicerTest() { v.SetParamSet(&set); }

  // Voices from notes, high to low, each from a key (source 1).
  void SetVoices(std::initializer_list<std::int16_t> notes) {
    // Replaces the voice list only. Keys, bass and range settings from earlier in a test stay in
    // force.
    v.voiceCount = 0;
    for (auto n : notes) {
      VoiceRecord r;
      r.note = n;
      r.source = 1;
      // Read before the count goes up two lines below, so the first voice belongs to key 0.
      r.keyIndex = v.voiceCount;
      v.voices[static_cast<std::size_t>(v.voiceCount++)] = r;
    }
  }
  std::vector<std::int16_t> Notes() const {
    std::vector<std::int16_t> out;
    for (int i = 0; i < v.voiceCount; ++i) out.push_back(v.voices[static_cast<std::size_t>(i)].note);
    return out;
  }
  // Works on the voicer's own list and count; tests with a separate working list call InsertVoice
  // directly.
  bool Insert(std::int16_t note, std::int16_t offset = 0, bool force = false, std::int16_t* index = nullptr) {
    return v.InsertVoice(note, offset, force, v.VoiceList(), v.voiceCount, true, index);
  }

  TestSet set;
  ChordVoicer v;
};

// With the floor at 40, a third string needs a top of 50, a fourth 55, a fifth 59 and a sixth 64.
// These are distances above the floor: at floor 45 the third string starts at 55, so 54 gives only
// two.
TEST_F(VoicerTest, MaxStringsForTopOnTheDefaultFloor) {
  ASSERT_EQ(v.Floor(), 40);
  const std::pair<std::int16_t, std::int16_t> cases[] = {{49, 2}, {50, 3}, {54, 3}, {55, 4},
                                                         {59, 5}, {63, 5}, {64, 6}, {90, 6}};
  for (auto [top, strings] : cases) EXPECT_EQ(v.MaxStringsForTop(top), strings) << top;
  set.SetValue(kParamBassLowest, 45, false);  // the strings move with the floor
  EXPECT_EQ(v.MaxStringsForTop(54), 2);
  EXPECT_EQ(v.MaxStringsForTop(55), 3);
}

TEST_F(VoicerTest, OctaveBelowAndLowerOctave) {
  // Returns the highest note of the same pitch class that does not exceed the limit, so it can
  // also move up, as from 52 to 64. LowerOctave differs in going strictly below: 60 with limit 60
  // gives 48.
  EXPECT_EQ(ChordVoicer::OctaveBelow(64, 60), 52);
  EXPECT_EQ(ChordVoicer::OctaveBelow(52, 64), 64);
  EXPECT_EQ(ChordVoicer::OctaveBelow(60, 60), 60);
  EXPECT_EQ(ChordVoicer::OctaveBelow(61, 12), 1);
  EXPECT_EQ(v.LowerOctave(60, 60), 48);
  EXPECT_EQ(v.LowerOctave(64, 60), 52);

  // With a bass in use, the result stays above the bass zone (bass 40 + gap 4).
  SetVoices({67, 64, 60});
  v.bassNote = 40;
  v.bassTarget = 40;
  // The zone ends at 44, so 40 is not allowed and the result is 52, even though that lies above
  // the limit of 50. With the bass target at -1 the zone is off and 40 is returned.
  EXPECT_EQ(v.LowerOctave(64, 50), 52);
  v.bassTarget = -1;
  EXPECT_EQ(v.LowerOctave(64, 50), 40);

  VoiceRecord r;
  r.note = 67;
  // The octave shift is also recorded in bend, so 67 becomes 55 with a bend of -12 and the
  // original note can be worked out again.
  ChordVoicer::FoldVoice(r, 60);
  EXPECT_EQ(r.note, 55);
  EXPECT_EQ(r.bend, -12);
}

TEST_F(VoicerTest, FloorAndSpan) {
  // rangeTop -1: only the floor limits the lowest string.
  EXPECT_TRUE(v.IsLowEnough(40));
  EXPECT_FALSE(v.IsLowEnough(39));
  set.SetValue(kParamSpan, 20, false);
  EXPECT_TRUE(v.IsLowEnough(41));
  // A range top switches the span on: 64 - 20 = 44 now lies above the plain floor of 40 and
  // becomes the effective limit.
  v.rangeTop = 64;
  EXPECT_FALSE(v.IsLowEnough(43));
  EXPECT_TRUE(v.IsLowEnough(44));
  EXPECT_EQ(v.EffectiveFloor(), 44);
  EXPECT_EQ(v.BassRangeTop(), 44 + 54 - 40);
  // Two strings of offset take 2 * 5 = 10 from the span of 20, and 64 - 10 gives 54.
  v.stringOffset = 2;  // the span shrinks by five per string: floor 54
  EXPECT_FALSE(v.IsLowEnough(53));
  // Here 20 - 50 is negative. Taken as it is, it would put the floor above the range top; as 0 it
  // leaves the floor at 64.
  v.stringOffset = 10;  // a span that is not positive counts as 0
  EXPECT_EQ(v.SpanFloor(), 64);
  v.rangeTop = -1;
  EXPECT_EQ(v.BassRangeTop(), 54);
}

TEST_F(VoicerTest, InsertVoice) {
  SetVoices({64, 60, 55});
  // Preset to a value no insert would return here, so that -1 proves a refused insert writes the
  // index.
  std::int16_t index = 99;
  EXPECT_FALSE(Insert(64, 0, false, &index));  // at the top
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(Insert(70));  // above it
  index = 99;
  EXPECT_FALSE(Insert(60, 0, false, &index));  // present
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(Insert(38));  // below the floor

  // Links key 2 to the voice at index 2, the one about to be pushed down. The key count has to
  // include this key for it to be relinked.
  v.keys[2].voiceIndex = 2;
  v.keyCount = 3;
  // The stored note is 52 + 5 = 57 and the offset is kept as bend. It lands between 60 and 55, at
  // index 2, with no key and no link of its own.
  ASSERT_TRUE(Insert(52, 5, false, &index));  // pitch 57
  EXPECT_EQ(index, 2);
  EXPECT_EQ(Notes(), (std::vector<std::int16_t>{64, 60, 57, 55}));
  EXPECT_EQ(v.voices[2].bend, 5);
  EXPECT_EQ(v.voices[2].keyIndex, -1);
  EXPECT_EQ(v.voices[2].link, -1);
  EXPECT_EQ(v.keys[2].voiceIndex, 3);  // relinked to its moved voice
  ASSERT_TRUE(Insert(41, 0, false, &index));
  EXPECT_EQ(index, 4);  // below every voice: appended

  // The bass zone: with a bass in use, no voice at or below bass + gap unless forced.
  SetVoices({64, 60});
  v.bassNote = 40;
  v.bassTarget = 40;
  EXPECT_FALSE(Insert(44));
  EXPECT_TRUE(Insert(45));
  // Force gets a voice past the bass zone: 43 lies below the 44 that was refused above.
  EXPECT_TRUE(Insert(43, 0, true));
  v.bassNote = -1;  // no bass and parameter 180 off: the zone does not apply
  EXPECT_TRUE(Insert(42));
}

TEST_F(VoicerTest, ListsRefuseWhenFull) {
  v.voiceCount = 0;
  VoiceRecord top;
  top.note = 127;
  v.voices[0] = top;
  v.voiceCount = 1;
  // Going down by one from 127 keeps each note new and below the top, so nothing but the size
  // limit can stop the loop.
  for (std::int16_t n = 126; v.voiceCount < ChordVoicer::kMaxInsertVoices; --n) ASSERT_TRUE(Insert(n));
  // 60 is free, above the floor and below the other voices, so a full list is the only reason to
  // refuse it.
  EXPECT_FALSE(Insert(60));
  EXPECT_EQ(v.voiceCount, 26);

  // A short working list takes no more than it holds.
  std::array<VoiceRecord, 3> small{};
  std::int16_t count = 0;
  EXPECT_TRUE(v.InsertVoice(70, 0, false, small, count, false));
  EXPECT_TRUE(v.InsertVoice(60, 0, false, small, count, false));
  EXPECT_TRUE(v.InsertVoice(50, 0, false, small, count, false));
  // The limit follows the length of the list passed in, not the voicer's own maximum.
  EXPECT_FALSE(v.InsertVoice(45, 0, false, small, count, false));

  for (int i = 0; i < ChordVoicer::kMaxKeys; ++i) EXPECT_TRUE(v.AddKey(static_cast<std::int16_t>(40 + i)));
  EXPECT_FALSE(v.AddKey(90));
  for (int i = 0; i < ChordVoicer::kMaxInnerNotes; ++i) EXPECT_TRUE(v.AddInnerNote(50));
  EXPECT_FALSE(v.AddInnerNote(50));
  // A voicer starts with one shape note already in place, so the count is cleared before filling
  // the list.
  v.shapeCount = 0;
  for (int i = 0; i < ChordVoicer::kMaxShapeNotes; ++i) EXPECT_TRUE(v.AddShapeNote(50));
  EXPECT_FALSE(v.AddShapeNote(50));
  // One more than the list of last notes can take; storing must cut the count and not copy past
  // the end.
  v.voiceCount = 27;
  v.StoreLastNotes();
  EXPECT_EQ(v.lastCount, 26);
}

TEST_F(VoicerTest, MoveRemoveAndDuplicates) {
  SetVoices({67, 64, 60, 55});
  // The result is false when the voice was moved and true when it had to stay, so take care with
  // conditions built on it. Here 64 drops to 52 and is sorted in again below 55, taking its key
  // index along.
  EXPECT_FALSE(v.MoveVoice(1, -12, v.VoiceList(), v.voiceCount));
  EXPECT_EQ(Notes(), (std::vector<std::int16_t>{67, 60, 55, 52}));
  EXPECT_EQ(v.voices[3].bend, -12);
  EXPECT_EQ(v.voices[3].keyIndex, 1);
  EXPECT_TRUE(v.MoveVoice(3, -24, v.VoiceList(), v.voiceCount));  // below the floor
  // A voice with source 0 is refused whatever its target, although 60 - 12 = 48 would be free and
  // above the floor.
  v.voices[1].source = 0;
  EXPECT_TRUE(v.MoveVoice(1, -12, v.VoiceList(), v.voiceCount));  // never moved
  EXPECT_TRUE(v.MoveVoice(7, -12, v.VoiceList(), v.voiceCount));  // no such voice
  v.bassNote = 40;
  v.bassTarget = 40;
  EXPECT_TRUE(v.MoveVoice(2, -12, v.VoiceList(), v.voiceCount));  // 43 would sit in the bass zone

  ChordVoicer::RemoveVoice(0, v.VoiceList(), v.voiceCount);
  // Indexes outside the list are ignored, so only the first call takes a voice out.
  ChordVoicer::RemoveVoice(-1, v.VoiceList(), v.voiceCount);
  ChordVoicer::RemoveVoice(9, v.VoiceList(), v.voiceCount);
  EXPECT_EQ(Notes(), (std::vector<std::int16_t>{60, 55, 52}));

  SetVoices({64, 64, 60, 60, 55});
  v.voices[3].keyIndex = 7;
  VoiceRecord removed;
  // Of equal neighbours the first stays. Two voices go here, 64 and then 60, and the record handed
  // back is the last one removed, with its key index of 7.
  EXPECT_TRUE(ChordVoicer::RemoveDuplicates(v.VoiceList(), v.voiceCount, removed));
  EXPECT_EQ(Notes(), (std::vector<std::int16_t>{64, 60, 55}));
  EXPECT_EQ(removed.note, 60);
  EXPECT_EQ(removed.keyIndex, 7);
  // With nothing left to remove the result is false, so a caller can tell whether the record was
  // filled.
  EXPECT_FALSE(ChordVoicer::RemoveDuplicates(v.VoiceList(), v.voiceCount, removed));
}

TEST_F(VoicerTest, ClearGivesTheStartState) {
  v.sounding = v.stringPlayed = v.altChordUsed = v.voicingChanged = 1;
  v.rootNote = v.bassNote = v.topNote = 50;
  v.voiceCount = v.keyCount = 4;
  v.firstRun = 0;
  v.melodyTranspose = 12;
  v.shapeCount = 3;
  v.shapeNotes[0] = 60;
  v.lastCount = 4;
  v.lastBass = 40;
  v.rangeTop = 70;
  v.bassTarget = 33;
  FixedOffset perf;
  v.SetPerformer(&perf);
  // Clear restores the values of a new voicer, where -1 stands for no note. The shapes do not
  // become empty: they go back to a single 48 with its matching transpose of -24.
  v.Clear();
  EXPECT_EQ(v.sounding, 0);
  EXPECT_EQ(v.stringPlayed, 0);
  EXPECT_EQ(v.voicingChanged, 0);
  EXPECT_EQ(v.rootNote, -1);
  EXPECT_EQ(v.bassNote, -1);
  EXPECT_EQ(v.topNote, -1);
  EXPECT_EQ(v.layerLow, -1);
  EXPECT_EQ(v.previousTop, -1);
  EXPECT_EQ(v.voiceCount, 0);
  EXPECT_EQ(v.keyCount, 0);
  EXPECT_EQ(v.bassTarget, -1);
  EXPECT_EQ(v.firstRun, 1);
  EXPECT_EQ(v.bassVoiceFirst, -1);
  EXPECT_EQ(v.shapeCount, 1);
  EXPECT_EQ(v.shapeNotes[0], 48);
  EXPECT_EQ(v.shape2Count, 1);
  EXPECT_EQ(v.shape2Notes[0], 48);
  EXPECT_EQ(v.altShapeCount, 1);
  EXPECT_EQ(v.altShape[0], 48);
  EXPECT_EQ(v.altShapeValid, 1);
  EXPECT_EQ(v.melodyTranspose, -24);
  EXPECT_EQ(v.rangeTop, -1);
  EXPECT_EQ(v.lastCount, 0);
  EXPECT_EQ(v.lastBass, -1);
  EXPECT_EQ(v.params, &set);  // links are not touched
  EXPECT_EQ(v.performer, &perf);
}

TEST_F(VoicerTest, CopyVoicingKeepsTheParameterSetAndTakesThePerformer) {
  FixedOffset perf;
  v.SetPerformer(&perf);
  ChordVoicer chartChord;  // a chart chord's voicing: no parameter set, no performer
  chartChord.rootNote = 43;
  chartChord.voiceCount = 2;
  chartChord.voices[0].note = 67;
  chartChord.voices[1].note = 59;
  // Unlike a plain copy, this keeps the target's own parameter set, so a voicing from a voicer
  // without one does not cut the link.
  v.CopyVoicing(chartChord);
  EXPECT_EQ(v.params, &set);
  EXPECT_EQ(v.performer, nullptr);  // copied as it is, null included
  EXPECT_EQ(v.rootNote, 43);
  EXPECT_EQ(v.voiceCount, 2);
  // Without a performer the offset is 0, so callers need not test the link first.
  EXPECT_EQ(v.StringOffsetFor(3, 60), 0);

  const ChordVoicer plain(v);  // a plain copy takes the link too
  EXPECT_EQ(plain.params, &set);
}

TEST_F(VoicerTest, StringOffsetThroughThePerformerLink) {
  EXPECT_EQ(v.StringOffsetFor(4, 61), 0);
  FixedOffset perf;
  v.SetPerformer(&perf);
  EXPECT_EQ(v.StringOffsetFor(4, 61), 2);
  EXPECT_EQ(perf.lastCount, 4);
  EXPECT_EQ(perf.lastKey, 61);
}

TEST_F(VoicerTest, GetVoicingCopiesWhatFits) {
  SetVoices({67, 64, 60, 55, 48});
  v.rootNote = 48;
  v.bassNote = -1;
  std::array<std::int16_t, 3> out{};
  std::int16_t count = 0;
  NoteName root, bass;
  // Copies from the top down and reports how many notes fit: five voices into three places give
  // the upper three. A bass note of -1 comes back as a name without a letter.
  v.GetVoicing(out, count, root, bass);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(out, (std::array<std::int16_t, 3>{67, 64, 60}));
  EXPECT_EQ(root.MidiNote(), 48);
  EXPECT_EQ(root.letter, 0);
  EXPECT_EQ(bass.letter, kNoLetter);
  v.voiceCount = 300;  // a damaged count reads no further than the list
  std::array<std::int16_t, 40> wide{};
  v.GetVoicing(wide, count, root, bass);
  EXPECT_EQ(count, ChordVoicer::kMaxVoices);
}

// Parameter values are looked up on each call. Keeping a copy in the voicer would leave the floor
// at its old value after the change below.
TEST_F(VoicerTest, ParametersAreReadWhenNeeded) {
  ChordVoicer loose;  // without a parameter set: the registered defaults
  EXPECT_EQ(loose.Param(kParamSpan), 127);
  EXPECT_EQ(loose.Floor(), 40);
  EXPECT_EQ(loose.ParamState(kParamSpan), 0);
  EXPECT_EQ(v.Floor(), 40);
  set.SetValue(kParamUpperLowest, 50, false);
  EXPECT_EQ(v.Floor(), 38);  // no cached value
  // Sets the state by number and reads it by name: 182 is the id behind kParamSingleLower. State
  // and value are separate entries.
  set.SetState(182, 3);
  EXPECT_EQ(v.ParamState(kParamSingleLower), 3);
}

TEST_F(VoicerTest, SingleKeyShapeReloadsOnlyOnAChange) {
  std::array<std::int16_t, 8> out{};
  std::int16_t count = 0;
  v.GetSingleKeyShape(out, count);  // defaults: one note, 48
  EXPECT_EQ(count, 1);
  EXPECT_EQ(out[0], 48);
  EXPECT_EQ(v.melodyTranspose, -24);

  // A marker value: if the shape were loaded again, the transpose would be worked out anew and the
  // 99 would be gone.
  v.melodyTranspose = 99;  // unchanged parameters and a valid shape: nothing happens
  v.RefreshAltShape();
  EXPECT_EQ(v.melodyTranspose, 99);

  set.SetValue(kParamShapeCount, 3, false);
  set.SetValue(kParamShapeNote1, 62, false);
  // The changed parameters make the call reload the shape before copying it. The transpose changes
  // with it, from -24 to -12.
  v.GetSingleKeyShape(out, count);  // 62, 61, 62 (parameters 850..852) sorted high to low
  EXPECT_EQ(count, 3);
  EXPECT_EQ(out[0], 62);
  EXPECT_EQ(out[1], 62);
  EXPECT_EQ(out[2], 61);
  EXPECT_EQ(v.melodyTranspose, -12);

  // A committed shape that matches the parameters is only re-sorted.
  set.SetValue(kParamShapeCount, 1, false);
  set.SetValue(kParamShapeNote1, 72, false);
  v.shapeCount = 1;
  // Set by hand to the same single note as the parameters, so CommitShape finds a match and the
  // shape stays valid.
  v.shapeNotes[0] = 72;
  v.CommitShape();
  EXPECT_EQ(v.altShapeCount, 1);
  EXPECT_EQ(v.altShape[0], 72);
  EXPECT_EQ(v.melodyTranspose, 0);
  EXPECT_EQ(v.altShapeValid, 1);

  // Parameter 171 picks the second shape.
  set.SetValue(kParamSecondShape, 1, false);
  v.shape2Count = 2;
  v.shape2Notes[0] = 70;
  v.shape2Notes[1] = 65;
  std::array<std::int16_t, 1> one{};
  // Only one place is offered for two notes, so the upper one, 70, is returned.
  v.GetSingleKeyShape(one, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(one[0], 70);
}

TEST(VoicingSort, EqualNotesKeepTheirOrder) {
  std::array<VoiceRecord, 5> list{};
  const std::int16_t notes[] = {55, 64, 55, 67, 55};
  for (int i = 0; i < 5; ++i) {
    list[static_cast<std::size_t>(i)].note = notes[i];
    list[static_cast<std::size_t>(i)].keyIndex = static_cast<std::int16_t>(i);
  }
  // The three 55s come from keys 0, 2 and 4 and must keep that order after 67 and 64. An unstable
  // sort could swap which key owns which of the equal voices.
  ChordVoicer::SortVoices(list, 5);
  const std::int16_t wantKeys[] = {3, 1, 0, 2, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list[static_cast<std::size_t>(i)].keyIndex, wantKeys[i]);

  ChordVoicer v;
  for (std::int16_t n : {50, 60, 50, 55}) v.AddKey(n);
  // The repeat counts serve only to tell the two equal keys apart after sorting.
  v.keys[0].repeats = 1;
  v.keys[2].repeats = 2;
  v.SortKeys();
  EXPECT_EQ(v.keys[0].note, 60);
  EXPECT_EQ(v.keys[2].repeats, 1);
  EXPECT_EQ(v.keys[3].repeats, 2);

  std::array<std::pair<int, int>, 4> pairs = {{{3, 0}, {1, 1}, {3, 2}, {0, 3}}};
  // Sorts by the first member of each pair, so the two 3s must keep their original order: index 0
  // before index 2.
  SortLowToHigh(std::span<std::pair<int, int>>(pairs), &std::pair<int, int>::first);
  EXPECT_EQ(pairs[1].second, 1);
  EXPECT_EQ(pairs[2].second, 0);
  EXPECT_EQ(pairs[3].second, 2);
}

}  // namespace
}  // namespace zk::accomp
