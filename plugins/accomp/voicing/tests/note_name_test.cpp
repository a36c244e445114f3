/*
 * Pins down how a NoteName turns a letter, accidental and octave into pitch numbers and how its
 * mutating calls choose a spelling. Tests build notes through N, apply one operation and compare
 * the three stored fields, because two names for one key would pass a check on pitch alone. Most
 * tests walk a table of cases, and a scoped trace tells which row failed. Letters run from 0 for C
 * to 6 for B, and octave 5 starts at MIDI 60.
 */
#include "zk/accomp/voicing/note_name.h"

#include <gtest/gtest.h>

namespace zk::accomp {
namespace {

// Takes the letter first, while the NoteName initializer takes the accidental first; swapping them
// would still compile.
NoteName N(std::int32_t letter, std::int32_t accidental, std::int16_t octave) {
  return NoteName{accidental, letter, octave};
}

void ExpectNote(const NoteName& n, std::int32_t letter, std::int32_t accidental, std::int16_t octave) {
  EXPECT_EQ(n.letter, letter);
  EXPECT_EQ(n.accidental, accidental);
  EXPECT_EQ(n.octave, octave);
}

TEST(NoteName, TransposeRespellsByDirection) {
  struct Case {
    NoteName from;
    std::int16_t by;
    NoteName to;
  };
  // Zero or upward steps land on sharp names and downward steps on flat ones, so even a step of 0
  // can rename a note.
  const Case cases[] = {
      {N(1, -1, 5), 0, N(0, 1, 5)},    // Db5 + 0 -> C#5
      {N(0, 0, 5), -1, N(6, 0, 4)},    // C5 - 1 -> B4
      {N(0, 0, 0), -5, N(0, 0, 0)},    // clamped at MIDI 0
      {N(2, 0, 5), 1, N(3, 0, 5)},     // E5 + 1 -> F5
      {N(2, 0, 5), -3, N(1, -1, 5)},   // E5 - 3 -> Db5
      {N(6, -1, 4), 2, N(0, 0, 5)},    // Bb4 + 2 -> C5
      {N(0, 0, 5), -11, N(1, -1, 4)},  // C5 - 11 -> Db4
  };
  for (const auto& c : cases) {
    NoteName n = c.from;
    n.Transpose(c.by);
    SCOPED_TRACE(testing::Message() << "letter " << c.from.letter << " by " << c.by);
    ExpectNote(n, c.to.letter, c.to.accidental, c.to.octave);
  }
}

// Without a letter the accidental and octave are ignored by the queries and left untouched by the
// mutators.
TEST(NoteName, NoNoteIsInert) {
  NoteName n = N(kNoLetter, 1, 3);
  EXPECT_EQ(n.PitchClass(), 0);
  EXPECT_EQ(n.Semitone(), 0);
  EXPECT_EQ(n.MidiNote(), -1);
  EXPECT_EQ(n.StaffStep(), -2);
  n.Transpose(7);
  ExpectNote(n, kNoLetter, 1, 3);
  n.FlipEnharmonic();
  ExpectNote(n, kNoLetter, 1, 3);
}

// A negative pitch class clears only the letter; 13 wraps to 1, giving C# in the old octave. MIDI
// 70 is 5 * 12 + 10, hence A# in octave 5.
TEST(NoteName, SetPitchClassAndMidiNote) {
  NoteName n = N(2, -1, 4);
  n.SetPitchClass(-1);
  ExpectNote(n, kNoLetter, -1, 4);
  n.SetPitchClass(13);
  ExpectNote(n, 0, 1, 4);
  n.SetMidiNote(70);
  ExpectNote(n, 5, 1, 5);
  n.SetMidiNote(-1);
  EXPECT_EQ(n.letter, kNoLetter);
  EXPECT_EQ(n.MidiNote(), -1);
}

TEST(NoteName, RootFromCommand) {
  struct Case {
    std::int32_t id;
    std::int32_t letter;
    std::int32_t accidental;
  };
  const Case cases[] = {{56000, 0, 0}, {56002, 1, -1}, {56008, 3, 1}, {56015, 6, -1}, {56016, 6, 0},
                        {56017, 7, 0}, {55000, 0, 0},  {57000, 0, 0}, {55999, 0, 0},  {56018, 0, 0}};
  for (const auto& c : cases) {
    // Starts from G#6 so that a command which left the letter or accidental unchanged would fail;
    // ids outside the range must give C natural.
    NoteName n = N(4, 1, 6);
    n.RootFromCommand(c.id);
    SCOPED_TRACE(c.id);
    ExpectNote(n, c.letter, c.accidental, 6);  // the octave is kept
  }
}

TEST(NoteName, RootCommandTablesNameEachPitchClass) {
  for (int pc = 0; pc < 12; ++pc) {
    NoteName sharp, flat;
    sharp.RootFromCommand(kSharpRootCommands[pc]);
    flat.RootFromCommand(kFlatRootCommands[pc]);
    EXPECT_EQ(sharp.PitchClass(), pc);
    EXPECT_EQ(flat.PitchClass(), pc);
    EXPECT_GE(sharp.accidental, 0);
    EXPECT_LE(flat.accidental, 0);
  }
  NoteName none;
  // The entry after the twelve pitch classes stands for no root.
  none.RootFromCommand(kSharpRootCommands[12]);
  EXPECT_EQ(none.letter, kNoLetter);
}

TEST(NoteName, SpellAgainstLetter) {
  struct Case {
    std::int16_t note;
    std::int32_t letter;
    NoteName want;
  };
  // The distance d from the letter's natural wraps around the octave: 60 against B is 0 - 11 =
  // -11, which becomes 1, so B takes a sharp. Its octave is 4 because 4 * 12 + 11 + 1 = 60.
  const Case cases[] = {
      {60, 6, N(6, 1, 4)},   // B#4
      {64, 3, N(3, -1, 5)},  // Fb5
      {61, 1, N(1, -1, 5)},  // Db5
      {61, 0, N(0, 1, 5)},   // C#5
      {67, 4, N(4, 0, 5)},   // G5
      {66, 0, N(3, 1, 5)},   // F#: too far from C, sharp name (d = 6)
      {63, 4, N(2, -1, 5)},  // far below G (d = -4): the sharp D# flips to Eb
      {63, 6, N(1, 1, 5)},   // far above B (d = 4): D# stays
      {63, 0, N(1, 1, 5)},   // too far from C above (d = 3): D# stays
  };
  for (const auto& c : cases) {
    NoteName n;
    n.SpellAgainstLetter(c.note, c.letter);
    SCOPED_TRACE(testing::Message() << c.note << " against " << c.letter);
    ExpectNote(n, c.want.letter, c.want.accidental, c.want.octave);
    EXPECT_EQ(n.MidiNote(), c.note);
  }
}

// Semitone is not wrapped, so Cb gives -1 and B# gives 12; that keeps MidiNote right across the
// octave boundary, while PitchClass folds them to 11 and 0.
TEST(NoteName, MidiNoteAcrossOctaveBoundaryAndStaffStep) {
  EXPECT_EQ(N(6, 1, 4).MidiNote(), 60);
  EXPECT_EQ(N(0, -1, 5).MidiNote(), 59);
  EXPECT_EQ(N(0, -1, 5).Semitone(), -1);
  EXPECT_EQ(N(0, -1, 5).PitchClass(), 11);
  EXPECT_EQ(N(6, 1, 4).Semitone(), 12);
  EXPECT_EQ(N(6, 1, 4).PitchClass(), 0);
  EXPECT_EQ(N(2, 0, 5).StaffStep(), 0);
  EXPECT_EQ(N(3, 0, 5).StaffStep(), 1);
  EXPECT_EQ(N(0, 0, 5).StaffStep(), -2);
}

// Equality compares spelling, not sound: C#5 and Db5 are both 61 yet differ. Two notes without a
// letter are equal whatever their other fields hold.
TEST(NoteName, IsEqual) {
  EXPECT_TRUE(N(kNoLetter, 0, 5).IsEqual(N(kNoLetter, 1, -127)));
  EXPECT_FALSE(N(0, 1, 5).IsEqual(N(1, -1, 5)));
  EXPECT_FALSE(N(0, 1, 5).IsEqual(N(0, 1, 4)));
  EXPECT_TRUE(N(0, 1, 5).IsEqual(N(0, 1, 5)));
}

TEST(NoteName, FlipEnharmonicOnlyMovesBlackKeys) {
  NoteName n = N(0, 1, 5);  // C#
  n.FlipEnharmonic();
  ExpectNote(n, 1, -1, 5);
  n.FlipEnharmonic();
  ExpectNote(n, 0, 1, 5);
  // The loop variable is a copy, so each flip starts from the listed spelling.
  for (NoteName white : {N(6, 1, 4), N(2, 1, 5), N(0, -1, 5), N(3, -1, 5), N(4, 0, 5)}) {
    const NoteName before = white;
    white.FlipEnharmonic();  // B#, E#, Cb, Fb keep their pitch and name
    ExpectNote(white, before.letter, before.accidental, before.octave);
  }
}

}  // namespace
}  // namespace zk::accomp
