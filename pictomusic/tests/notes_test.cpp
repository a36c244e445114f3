/*
 * Checks the note tables and track settings that decide which pitches may sound. A scale mask is
 * expanded to 128 notes and then used to turn notes outside the scale into rests; the other tests
 * cover the range of a track and the key signature bytes. None of them needs a picture.
 */
#include <gtest/gtest.h>

#include "zk/pictomusic/notes.h"

using namespace zk::pic;

TEST(ScaleNotes, MajorMaskFromKeyAndBelowTheKey) {
  const TNoteArray c = BuildScaleNoteArray("101011010101", 0);
  ASSERT_EQ(c.size(), 128u);
  std::vector<int> marked;
  for (int i = 0; i < 13; ++i)
    if (c[static_cast<std::size_t>(i)].note == 1) marked.push_back(i);
  // Mask character i stands for i semitones above the key and repeats every 12 notes, so note 127
  // uses character 7.
  EXPECT_EQ(marked, (std::vector<int>{0, 2, 4, 5, 7, 9, 11, 12}));
  EXPECT_EQ(c[127].note, 1);  // G
  EXPECT_EQ(c[126].note, 0);

  // Key D: note 2 takes mask character 0, notes 0 and 1 take characters 10 and 11.
  const TNoteArray d = BuildScaleNoteArray("100000000001", 2);
  EXPECT_EQ(d[2].note, 1);
  EXPECT_EQ(d[0].note, 0);  // character 10
  EXPECT_EQ(d[1].note, 1);  // character 11
}

TEST(ScaleNotes, FilterKeepsScaleNotesAndRests) {
  const TNoteArray scale = BuildScaleNoteArray("101011010101", 0);
  const TNoteArray in = {{60, 10, 8}, {61, 20, 4}, {kRest, 30, 2}, {200, 1, 1}};
  const TNoteArray out = FilterNotesToScale(in, scale);
  EXPECT_EQ(out[0], (NoteEntry{60, 10, 8}));
  // A note outside the scale becomes a rest but keeps its velocity and duration, so the timing of
  // the phrase does not shift.
  EXPECT_EQ(out[1], (NoteEntry{kRest, 20, 4}));
  EXPECT_EQ(out[2], (NoteEntry{kRest, 30, 2}));
  EXPECT_EQ(out[3].note, kRest);
  // Without a scale every note is a rest.
  EXPECT_EQ(FilterNotesToScale(in, {})[0].note, kRest);
}

TEST(NoteRange, SwapsAndFallsBackToTheFullRange) {
  TrackRow row;
  row.patchIndex = 3;
  row.start = 72;
  row.stop = 60;
  EXPECT_EQ(TrackNoteRange(row, 128).low, 60);
  // The length is the difference, 72 - 60, without counting the upper note.
  EXPECT_EQ(TrackNoteRange(row, 128).length, 12);
  row.patchIndex = -1;
  EXPECT_EQ(TrackNoteRange(row, 128).length, 128);
  // Index 5 is not below the count of 4 passed in, so it is handled like -1.
  row.patchIndex = 5;
  EXPECT_EQ(TrackNoteRange(row, 4).low, 0);
  EXPECT_EQ(TrackNoteRange(row, 4).length, 128);
}

TEST(KeySignature, ListsAndTheirQuirks) {
  struct Case {
    const char* key;
    const char* mode;
    int value;
    int minor;
  } cases[] = {
      {"C", "Minor", 253, 1},   {"  a ", "harmonic minor", 0, 1}, {"F#", "Major", 0, 0},  // not in any list
      {"C#", "Major", 6, 0},                                                              // six, not seven
      {"F", "Major", 255, 0},   {"G#", "Major", 252, 0},          {"C", "Phrygian", 252, 0},
      {"D", "Locrian", 253, 0},  // first list holding it
      {"C", "Blues", 0, 0},     {"E", "Melodic Minor", 1, 1},
  };
  for (const Case& c : cases) {
    const KeySignature ks = KeySignatureOf(c.key, c.mode);
    EXPECT_EQ(ks.sharpsOrFlats, c.value) << c.key << " " << c.mode;
    EXPECT_EQ(ks.minor, c.minor) << c.key << " " << c.mode;
  }
}
