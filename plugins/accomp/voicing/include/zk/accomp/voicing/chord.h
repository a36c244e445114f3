#pragma once
// The chord value: root, bass and melodic-position notes, a chord type row or a user chord's own
// notes and name, where the chart drew it, and the state of its last voicing; with its three
// stored forms (byte form, int form, one-chord Standard MIDI File).
#include <cstdint>
#include <string>
#include <string_view>

#include "zk/accomp/voicing/chord_voicer.h"
#include "zk/accomp/voicing/note_name.h"
#include "zk/shared/streams.h"

namespace zk::accomp {

struct ChordNotes {
  static constexpr int kMaxKeys = 7;

  std::int16_t count = 0;
  std::int16_t keys[kMaxKeys] = {};

  // 0 when empty.
  std::int16_t Highest() const;
  // 127 when empty.
  std::int16_t Lowest() const;
  // False when the list is full.
  bool Add(std::int16_t key);
  ChordNotes& operator=(const ChordNotes& other);
  ChordNotes() = default;
  ChordNotes(const ChordNotes& other) { *this = other; }
};

struct ChordRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const ChordRect&, const ChordRect&) = default;
};

class Chord {
 public:
  static constexpr std::int16_t kOctaveUnknown = -127;
  // Longest name the stored-form readers take.
  static constexpr std::int32_t kMaxStoredName = 15;

  Chord();
  // Copies everything, the voicer whole (its parameter-set link too).
  Chord(const Chord& other) = default;
  // Copies the voicing with CopyVoicing: the target keeps its parameter-set link.
  Chord& operator=(const Chord& other);

  void Reset();
  bool IsNoChord() const { return root.letter == kNoLetter; }
  bool IsUserChord() const { return userChord; }
  void SetUserChord() { userChord = true; }
  void ClearUserChord() { userChord = false; }
  void SetUserChordFlag(bool on) { userChord = on; }
  void SetType(std::int16_t row) { type = row; }
  void SetName(std::string_view text) { name = std::string(text); }

  // A user chord's name, else its row's suffix.
  std::string GetTypeText() const;
  static std::string NoteLetterText(const NoteName& note);
  std::string GetRootText() const { return NoteLetterText(root); }
  std::string BassSuffix() const;
  std::int16_t PositionStaffStep() const;
  void SetTypeByIds(std::int32_t family, std::int32_t subGroup, std::int32_t number);
  void SetFromMenuIds(std::int32_t rootId, std::int32_t typeMenuId);
  void Transpose(std::int16_t n);
  void RespellEnharmonic();
  bool IsEqual(const Chord& other) const;
  bool RootPitchClassLess(const Chord& other) const { return root.PitchClass() < other.root.PitchClass(); }
  bool TypeTextLess(const Chord& other) const { return GetTypeText() < other.GetTypeText(); }

  // Byte form (clipboard and drag data). Read answers false, the chord reset, for a record that
  // is short or out of range.
  bool Write(shared::CUniStream& s) const;
  bool Read(shared::CUniStream& s);
  // Int form (chart streams and chord banks); the format number is not used.
  bool Save(shared::CUniStream& s) const;
  bool Load(shared::CUniStream& s, std::int16_t format = 0);
  // The chord as a Standard MIDI File: a lyric with its name and its notes as a half note.
  bool WriteSmf(shared::File& file) const;
  // A user chord from the first note-ons (up to 7) of the file's last track.
  bool ReadSmf(shared::File& file);
  // The text of the lyric WriteSmf writes.
  std::string LyricText() const;

  NoteName root;
  NoteName bass;
  NoteName position;
  bool userChord = false;
  std::int16_t type = 0;
  std::string name;
  ChordNotes notes;
  ChordRect rect;
  ChordVoicer voicer;
  // Set by the chart while the position note is drawn with a natural sign; not stored.
  bool showsNatural = false;
};

}  // namespace zk::accomp
