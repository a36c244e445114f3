/*
 * Does the note and key arithmetic that turns a scale mask, a key and a track's settings into
 * tables and ranges. A scale becomes a 128-entry array of 1 and 0, which the filter looks up by
 * note number to turn notes outside the scale into rests. Key text is matched against a fixed
 * table, so the spelling of its rows decides what is recognised. Nothing is kept between calls.
 */
#include "zk/pictomusic/notes.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace zk::pic {

namespace {

std::string trimUpper(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  std::string out(s.substr(b, e - b));
  // Without the cast a byte above 127 could be negative, which toupper must not be given.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

struct KeyList {
  std::uint8_t value;
  const char* items;
};

// Values above 127 are negative counts held in a byte: 255 is -1, the one flat of F Major. Tonics
// are spelled with sharps, so Bb Major matches no row.
constexpr KeyList kKeyLists[] = {
    {0, "C Major,D Dorian,E Phrygian,F Lydian,G Mixolydian,A Minor,A Harmonic Minor,A Melodic Minor,B Locrian"},
    {1, "G Major,A Dorian,B Phrygian,C Lydian,D Mixolydian,E Minor,E Harmonic Minor,E Melodic Minor,F# Locrian"},
    {2, "D Major,E Dorian,F# Phrygian,G Lydian,A Mixolydian,B Minor,B Harmonic Minor,B Melodic Minor,C# Locrian"},
    {3, "A Major,B Dorian,C# Phrygian,D Lydian,E Mixolydian,F# Minor,F# Harmonic Minor,F# Melodic Minor,G# Locrian"},
    {4, "E Major,F# Dorian,G# Phrygian,A Lydian,B Mixolydian,C# Minor,C# Harmonic Minor,C# Melodic Minor,D# Locrian"},
    {5, "B Major,C# Dorian,D# Phrygian,E Lydian,F# Mixolydian,G# Minor,G# Harmonic Minor,G# Melodic Minor,A# Locrian"},
    {6, "C# Major,D# Dorian,F Phrygian,F# Lydian,G# Mixolydian,A# Minor,A# Harmonic Minor,A# Melodic Minor,C Locrian"},
    {255, "F Major,G Dorian,A Phrygian,A# Lydian,C Mixolydian,D Minor,D Harmonic Minor,D Melodic Minor,E Locrian"},
    {254, "A# Major,C Dorian,D Phrygian,D# Lydian,F Mixolydian,G Minor,G Harmonic Minor,G Melodic Minor,A Locrian"},
    {253, "D# Major,F Dorian,G Phrygian,G# Lydian,A# Mixolydian,C Minor,C Harmonic Minor,C Melodic Minor,D Locrian"},
    {252, "G# Major,A# Dorian,C Phrygian,C# Lydian,D# Mixolydian,F Minor,F Harmonic Minor,F Melodic Minor,G Locrian"},
};

bool listHolds(std::string_view list, const std::string& upperItem) {
  std::size_t pos = 0;
  // The <= lets an empty last item be compared too; the last pass sets pos to size + 1, which ends
  // the loop.
  while (pos <= list.size()) {
    std::size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos) comma = list.size();
    if (trimUpper(list.substr(pos, comma - pos)) == upperItem) return true;
    pos = comma + 1;
  }
  return false;
}

}  // namespace

TNoteArray BuildScaleNoteArray(std::string_view mask, int key) {
  TNoteArray out(128);
  for (int i = 0; i < 128; ++i) {
    // Adding 12 keeps the result in 0 to 11 when i is below key: note 0 with key 2 gives -2, then
    // mask position 10.
    const int k = (((i - key) % 12) + 12) % 12;
    out[static_cast<std::size_t>(i)].note = (static_cast<std::size_t>(k) < mask.size() && mask[k] == '1') ? 1 : 0;
  }
  return out;
}

TNoteArray FilterNotesToScale(const TNoteArray& notes, const TNoteArray& scaleNotes) {
  TNoteArray out = notes;
  for (NoteEntry& e : out) {
    if (e.note >= 128) {
      e.note = kRest;
    } else if (e.note >= scaleNotes.size() || scaleNotes[e.note].note != 1) {
      e.note = kRest;
    }
  }
  return out;
}

NoteRange TrackNoteRange(const TrackRow& row, int patchesGridRows) {
  if (row.patchIndex < 0 || row.patchIndex > patchesGridRows) return {0, 128};
  int low = row.start, high = row.stop;
  if (high < low) std::swap(low, high);
  // The length excludes the upper bound: start 72 and stop 48 are swapped and give low 48, length
  // 24.
  return {low, high - low};
}

KeySignature KeySignatureOf(std::string_view keyText, std::string_view modeText) {
  const std::string key = trimUpper(keyText), mode = trimUpper(modeText);
  KeySignature ks;
  // The mode text alone decides this, so minor is set even when no table row matches and
  // sharpsOrFlats keeps its default.
  ks.minor = mode.find("MINOR") != std::string::npos ? 1 : 0;
  std::string joined = key;
  joined += ' ';
  joined += mode;
  for (const KeyList& l : kKeyLists) {
    if (listHolds(l.items, joined)) {
      ks.sharpsOrFlats = l.value;
      break;
    }
  }
  return ks;
}

std::string_view KeyName(int key) {
  static constexpr std::string_view kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return kNames[((key % 12) + 12) % 12];
}

}  // namespace zk::pic
