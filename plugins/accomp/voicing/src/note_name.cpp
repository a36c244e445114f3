/*
 * Converts between a spelled note, made of letter, accidental and octave, and pitch classes, MIDI
 * numbers and staff steps. Notes set from a number are spelled with sharps through spellMidi, and
 * other methods then switch to flats with FlipEnharmonic where the direction or a wanted letter
 * asks for it. The octave is the MIDI number divided by 12 without an offset, so 60 lies in octave
 * 5.
 */
#include "zk/accomp/voicing/note_name.h"

namespace zk::accomp {
namespace {

struct Spelling {
  std::int32_t letter;
  std::int32_t accidental;
};

// Indexed by pitch class; the black keys appear as sharps only.
constexpr std::array<Spelling, 12> kSharpNames = {
    {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {3, 0}, {3, 1}, {4, 0}, {4, 1}, {5, 0}, {5, 1}, {6, 0}}};

// Indexed by command id minus kRootCommandFirst, with separate sharp and flat entries for each
// black key. The order must match the ids, and the id range must not exceed these 17 entries.
constexpr std::array<Spelling, 17> kRootCommandNames = {{{0, 0},
                                                         {0, 1},
                                                         {1, -1},
                                                         {1, 0},
                                                         {1, 1},
                                                         {2, -1},
                                                         {2, 0},
                                                         {3, 0},
                                                         {3, 1},
                                                         {4, -1},
                                                         {4, 0},
                                                         {4, 1},
                                                         {5, -1},
                                                         {5, 0},
                                                         {5, 1},
                                                         {6, -1},
                                                         {6, 0}}};

// Letters with a black key above (C D F G A) and below (D E G A B).
constexpr bool hasBlackAbove(std::int32_t letter) {
  return letter == 0 || letter == 1 || letter == 3 || letter == 4 || letter == 5;
}
constexpr bool hasBlackBelow(std::int32_t letter) {
  return letter == 1 || letter == 2 || letter == 4 || letter == 5 || letter == 6;
}

}  // namespace

// The no-note command clears the letter, while an id outside the range falls back to C natural.
void NoteName::RootFromCommand(std::int32_t id) {
  if (id == kRootCommandNoNote) {
    Set(kNoLetter, 0);
  } else if (id >= kRootCommandFirst && id < kRootCommandNoNote) {
    const auto& s = kRootCommandNames[static_cast<std::size_t>(id - kRootCommandFirst)];
    Set(s.letter, s.accidental);
  } else {
    Set(0, 0);
  }
}

std::int32_t NoteName::Semitone() const {
  if (!HasLetter()) return 0;
  return kLetterSemitone[static_cast<std::size_t>(letter)] + accidental;
}

// An accidental can push the semitone out of the octave, so it is wrapped: C with -1 gives 11. A
// missing letter gives 0 like C, so callers have to ask HasLetter.
std::int32_t NoteName::PitchClass() const {
  if (!HasLetter()) return 0;
  return ((Semitone() % 12) + 12) % 12;
}

std::int32_t NoteName::MidiNote() const {
  if (!HasLetter()) return -1;
  return Semitone() + 12 * static_cast<std::int32_t>(octave);
}

// A negative value clears only the letter, and accidental and octave keep their old values. Values
// from 12 up are wrapped.
void NoteName::SetPitchClass(std::int16_t value) {
  if (value < 0) {
    letter = kNoLetter;
    return;
  }
  const auto& s = kSharpNames[static_cast<std::size_t>(value % 12)];
  Set(s.letter, s.accidental);
}

void NoteName::SetMidiNote(std::int16_t note) { spellMidi(note); }

// 61 becomes letter 0, accidental 1, octave 5, which MidiNote turns back into 1 + 60.
void NoteName::spellMidi(std::int32_t note) {
  if (note < 0) {
    letter = kNoLetter;
  } else {
    const auto& s = kSharpNames[static_cast<std::size_t>(note % 12)];
    Set(s.letter, s.accidental);
  }
  octave = static_cast<std::int16_t>(note / 12);
}

// Switches between the two names of a black key. The pairs stay inside one octave, so the MIDI
// number does not change; other spellings are left alone.
void NoteName::FlipEnharmonic() {
  if (accidental == 1 && hasBlackAbove(letter)) {
    Set(letter + 1, -1);
  } else if (accidental == -1 && hasBlackBelow(letter)) {
    Set(letter - 1, 1);
  }
}

// Going down prefers flats: 62 moved by -1 is spelled D-flat, while 60 moved by 1 is C-sharp.
// Results below 0 stop at 0.
void NoteName::Transpose(std::int16_t n) {
  if (letter == kNoLetter) return;
  std::int32_t m = MidiNote() + n;
  if (m < 0) m = 0;
  spellMidi(m);
  if (n < 0 && accidental == 1) FlipEnharmonic();
}

// Finds the signed distance d from the target letter to the note, and within a semitone keeps that
// letter. For 60 against letter 6, d is 1: 59 is spelled as B in octave 4 and gets accidental 1,
// so the octave follows the letter and MidiNote still gives 60.
void NoteName::SpellAgainstLetter(std::int16_t note, std::int32_t targetLetter) {
  const std::int32_t base =
      (targetLetter >= 0 && targetLetter <= kNoLetter) ? kLetterSemitone[static_cast<std::size_t>(targetLetter)] : -1;
  std::int32_t d = (note - base + 12) % 12;
  if (d > 6) d -= 12;
  if (d >= -1 && d <= 1) {
    spellMidi(note - d);
    accidental = d;
    return;
  }
  spellMidi(note);
  if ((accidental == 1 && d < 0) || (accidental == -1 && d > 0)) FlipEnharmonic();
}

// Counts letters, not semitones, so accidentals do not matter. E at 64 is 2 + 35 - 37 = 0.
std::int16_t NoteName::StaffStep() const {
  if (!HasLetter()) return -2;
  return static_cast<std::int16_t>(letter + 7 * static_cast<std::int32_t>(octave) - 37);
}

// Two notes without a letter are equal whatever accidental and octave were left behind. Otherwise
// the spelling counts, so C-sharp and D-flat differ.
bool NoteName::IsEqual(const NoteName& other) const {
  if (letter == kNoLetter && other.letter == kNoLetter) return true;
  return letter == other.letter && accidental == other.accidental && octave == other.octave;
}

}  // namespace zk::accomp
