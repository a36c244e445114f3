/*
 * Carries out the value operations of a chord: copying, naming, transposing, respelling and
 * comparing. A table chord is described by its type row, while a user chord brings its own name
 * and keys, so these operations branch on userChord where the two differ. The key count is a
 * public field, so it is clamped to 0..7 before the key array is walked.
 */
#include "zk/accomp/voicing/chord.h"

#include <algorithm>

#include "zk/accomp/voicing/chord_types.h"

namespace zk::accomp {
namespace {

int validCount(std::int16_t count) { return std::clamp<int>(count, 0, ChordNotes::kMaxKeys); }

}  // namespace

std::int16_t ChordNotes::Highest() const {
  const int n = validCount(count);
  if (n == 0) return 0;
  return *std::max_element(keys, keys + n);
}

std::int16_t ChordNotes::Lowest() const {
  const int n = validCount(count);
  if (n == 0) return 127;
  return *std::min_element(keys, keys + n);
}

// A negative count is refused as well, since it would index before the array.
bool ChordNotes::Add(std::int16_t key) {
  if (count < 0 || count >= kMaxKeys) return false;
  keys[count++] = key;
  return true;
}

ChordNotes& ChordNotes::operator=(const ChordNotes& other) {
  // Keys past count keep their old values, so only the first count entries have meaning.
  count = static_cast<std::int16_t>(validCount(other.count));
  std::copy_n(other.keys, count, keys);
  return *this;
}

Chord::Chord() { Reset(); }

Chord& Chord::operator=(const Chord& other) {
  if (&other == this) return *this;
  root = other.root;
  bass = other.bass;
  type = other.type;
  position = other.position;
  rect = other.rect;
  userChord = other.userChord;
  name = other.name;
  voicer.CopyVoicing(other.voicer);
  notes = other.notes;
  showsNatural = other.showsNatural;
  return *this;
}

// The voicer is not touched, so its last voicing and its parameter set survive a reset.
void Chord::Reset() {
  root = NoteName{0, kNoLetter, kOctaveUnknown};
  bass = NoteName{0, kNoLetter, kOctaveUnknown};
  position = NoteName{0, kNoLetter, 5};
  type = 0;
  userChord = false;
  notes.count = 0;
  name.clear();
  rect = ChordRect{};
  showsNatural = false;
}

std::string Chord::GetTypeText() const {
  if (userChord) return name;
  return std::string(ChordTypeTable::Row(type).Suffix());
}

std::string Chord::NoteLetterText(const NoteName& note) {
  static constexpr const char* kLetters[] = {"C", "D", "E", "F", "G", "A", "B"};
  return note.HasLetter() ? kLetters[note.letter] : "NC";
}

std::string Chord::BassSuffix() const {
  // Octaves count here: root 60 over bass 48 still gives "/C".
  if (bass.letter == kNoLetter || bass.MidiNote() == root.MidiNote()) return {};
  return "/" + NoteLetterText(bass);
}

std::int16_t Chord::PositionStaffStep() const {
  // 0 is also the step of E in octave 5, so callers cannot tell these cases from that note.
  if (IsNoChord() || type == ChordTypeTable::kSingleNote) return 0;
  return position.StaffStep();
}

void Chord::SetTypeByIds(std::int32_t family, std::int32_t subGroup, std::int32_t number) {
  type = ChordTypeTable::FindByIds(family, subGroup, number);
}

void Chord::SetFromMenuIds(std::int32_t rootId, std::int32_t typeMenuId) {
  root.RootFromCommand(rootId);
  const std::int32_t m = typeMenuId - 20000;
  // The digits of m carry the three ids: 23115 gives m = 3115, so family 3, subgroup 1, number 15.
  SetTypeByIds(m / 1000, (m / 100) % 10, m % 100);
}

void Chord::Transpose(std::int16_t step) {
  std::int32_t n = step;
  // A note without a letter sets no limit.
  const auto limit = [&n](std::int32_t note) {
    if (note < 0) return;
    // Works on the n already narrowed by earlier calls: note 120 with a step of 12 cuts n to 7.
    if (note + n > 127) n = 127 - note;
    else if (note + n < 0) n = -note;
  };
  const std::int32_t p = position.MidiNote();
  limit(p);
  if (userChord) {
    limit(root.MidiNote());
    // Without keys this is 0 - 127 = -127, so the test below leaves n alone.
    const std::int32_t span = notes.Highest() - notes.Lowest();
    // Keeps the position at least the key span above 0: span 12, position 20 and n = -12 would
    // land on 8, so n becomes -8.
    if (p >= 0 && p + n < span) n = span - p;
    // The keys themselves stay inside 0..127.
    if (notes.count > 0) {
      // Comes last so that the key range has the final word over the limits above.
      if (notes.Highest() + n > 127) n = 127 - notes.Highest();
      if (notes.Lowest() + n < 0) n = -notes.Lowest();
    }
  }
  const auto by = static_cast<std::int16_t>(n);
  root.Transpose(by);
  bass.Transpose(by);
  position.Transpose(by);
  if (userChord)
    for (int i = 0; i < validCount(notes.count); ++i) notes.keys[i] = static_cast<std::int16_t>(notes.keys[i] + n);
}

void Chord::RespellEnharmonic() {
  root.FlipEnharmonic();
  bass.FlipEnharmonic();
  if (userChord) position.FlipEnharmonic();
}

// User chords compare root, bass and keys in stored order, ignoring name and position; table
// chords compare type and position instead of keys. Neither looks at the rectangle or the voicer.
bool Chord::IsEqual(const Chord& other) const {
  if (userChord != other.userChord) return false;
  if (userChord) {
    if (!root.IsEqual(other.root) || !bass.IsEqual(other.bass) || notes.count != other.notes.count) return false;
    for (int i = 0; i < validCount(notes.count); ++i)
      if (notes.keys[i] != other.notes.keys[i]) return false;
    return true;
  }
  return type == other.type && root.IsEqual(other.root) && bass.IsEqual(other.bass) && position.IsEqual(other.position);
}

}  // namespace zk::accomp
