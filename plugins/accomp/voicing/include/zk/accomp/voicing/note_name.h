#pragma once
// A spelled note: letter, accidental and octave. Every operation is total and constant-time.
#include <array>
#include <cstdint>

namespace zk::accomp {

inline constexpr std::int32_t kNoLetter = 7;

// Semitone of each letter C..B, and -1 for the no-note letter.
inline constexpr std::array<std::int32_t, 8> kLetterSemitone = {0, 2, 4, 5, 7, 9, 11, -1};

// Root command ids: 56000..56016 name the seventeen note names, 56017 no note.
inline constexpr std::int32_t kRootCommandFirst = 56000;
inline constexpr std::int32_t kRootCommandNoNote = 56017;

// Pitch class 0..11 (and 12 for no note) to a root command id, spelled with sharps or flats.
inline constexpr std::array<std::int32_t, 13> kSharpRootCommands = {56000, 56001, 56003, 56004, 56006, 56007, 56008,
                                                                    56010, 56011, 56013, 56014, 56016, 56017};
inline constexpr std::array<std::int32_t, 13> kFlatRootCommands = {56000, 56002, 56003, 56005, 56006, 56007, 56009,
                                                                   56010, 56012, 56013, 56015, 56016, 56017};

struct NoteName {
  std::int32_t accidental = 0;      // -1 flat, 0 natural, +1 sharp
  std::int32_t letter = kNoLetter;  // 0..6 = C..B, 7 = no note
  std::int16_t octave = 0;          // MIDI note = 12 * octave + semitone

  bool HasLetter() const { return letter >= 0 && letter <= 6; }

  void Set(std::int32_t newLetter, std::int32_t newAccidental) {
    letter = newLetter;
    accidental = newAccidental;
  }
  // Letter and accidental of a root command id (any other id: C natural); the octave stays.
  void RootFromCommand(std::int32_t id);
  // 0..11; 0 without a letter.
  std::int32_t PitchClass() const;
  // Letter semitone plus accidental, unreduced (Cb -1, B# 12); 0 without a letter.
  std::int32_t Semitone() const;
  // Semitone + 12 * octave; -1 without a letter.
  std::int32_t MidiNote() const;
  // Sharp name of value mod 12; a negative value gives no note with the accidental kept. The
  // octave stays.
  void SetPitchClass(std::int16_t value);
  void SetMidiNote(std::int16_t note);
  // A black key's sharp becomes the flat of the next letter and its flat the sharp of the previous
  // one; naturals, no note and white keys with an accidental stay as they are.
  void FlipEnharmonic();
  // Moves by n semitones (never below MIDI 0); a downward move spells black keys as flats.
  void Transpose(std::int16_t n);
  // Spells note as the given letter with at most one accidental when that is possible.
  void SpellAgainstLetter(std::int16_t note, std::int32_t targetLetter);
  // Diatonic staff position, E of octave 5 = 0; -2 without a letter.
  std::int16_t StaffStep() const;
  // Two no-notes are equal whatever their accidental and octave.
  bool IsEqual(const NoteName& other) const;

 private:
  void spellMidi(std::int32_t note);
};

}  // namespace zk::accomp
