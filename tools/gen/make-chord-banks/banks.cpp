// Starter chord banks: table chords spelled as a guitarist reads them, each with its melodic
// position on the root an octave above the bass string range.
#include "banks.h"

#include <string_view>

namespace zk::accomp::gen {

namespace {

// Chord type rows of the chord type table.
constexpr std::int16_t kMajor = 0, kSeventh = 2, kMaj7 = 7, kAdd9 = 11, kNinth = 13, kSeventhFlat9 = 14, kMaj9 = 22,
                       kMinor = 36, kMinor6 = 37, kMinor7 = 39, kMinor7Flat5 = 41, kMinorMaj7 = 42, kMinorAdd9 = 44,
                       kMinor9 = 46, kSus = 58, kSeventhSus = 59, kNinthSus = 60, kDim7 = 65;

// "C", "F#", "Bb" ...
Chord chord(std::string_view root, std::int16_t type) {
  // The place of a letter in this string is its number, C = 0 up to B = 6. The root must start
  // with one of these capitals, as a failed search is not checked.
  static constexpr std::string_view kLetters = "CDEFGAB";
  Chord c;
  const auto letter = static_cast<std::int32_t>(kLetters.find(root[0]));
  // A second character other than '#' counts as a flat, and characters after it are ignored. "Bb"
  // gives letter 6 with accidental -1, "F#" gives letter 3 with 1, and "C" gives letter 0 with 0.
  const std::int32_t accidental = root.size() > 1 ? (root[1] == '#' ? 1 : -1) : 0;
  c.root.Set(letter, accidental);
  c.root.octave = 4;
  // The position repeats the root's letter and accidental so that the two are spelled alike; they
  // differ in the octave, 5 against 4. Fields not set here keep the defaults of Chord.
  c.position.Set(letter, accidental);
  c.position.octave = 5;
  c.type = type;
  return c;
}

}  // namespace

// Builds the list anew on each call. The name of a bank also goes into its file path in main, so
// it has to work as part of a file name and differ from the others; the chords keep the order
// given here.
std::vector<StarterBank> StarterBanks() {
  return {
      {"Open Chords",
       {chord("C", kMajor), chord("D", kMajor), chord("E", kMajor), chord("G", kMajor), chord("A", kMajor),
        chord("A", kMinor), chord("D", kMinor), chord("E", kMinor), chord("A", kSeventh), chord("B", kSeventh),
        chord("C", kSeventh), chord("D", kSeventh), chord("E", kSeventh), chord("G", kSeventh), chord("C", kMaj7),
        chord("F", kMaj7), chord("A", kMinor7), chord("E", kMinor7), chord("D", kMinor7)}},
      {"Barre Chords",
       {chord("F", kMajor), chord("Bb", kMajor), chord("B", kMajor), chord("Eb", kMajor), chord("Ab", kMajor),
        chord("F#", kMinor), chord("B", kMinor), chord("C#", kMinor), chord("G#", kMinor), chord("F", kMinor),
        chord("C", kMinor), chord("G", kMinor), chord("F", kSeventh), chord("Bb", kSeventh), chord("F#", kSeventh),
        chord("B", kMinor7), chord("C#", kMinor7), chord("F#", kMinor7)}},
      {"Jazz Sevenths",
       {chord("C", kMaj7), chord("D", kMinor7), chord("E", kMinor7), chord("F", kMaj7), chord("G", kSeventh),
        chord("A", kMinor7), chord("B", kMinor7Flat5), chord("Bb", kMaj7), chord("Eb", kMaj7), chord("Ab", kMaj7),
        chord("Db", kMaj7), chord("G", kSeventhFlat9), chord("C", kNinth), chord("D", kMinor9), chord("C", kMaj9),
        chord("B", kDim7), chord("C", kMinorMaj7), chord("F", kMinor6)}},
      {"Sus and Add",
       {chord("C", kSus), chord("D", kSus), chord("E", kSus), chord("G", kSus), chord("A", kSus),
        chord("C", kSeventhSus), chord("D", kSeventhSus), chord("G", kSeventhSus), chord("A", kSeventhSus),
        chord("C", kNinthSus), chord("C", kAdd9), chord("D", kAdd9), chord("G", kAdd9), chord("F", kAdd9),
        chord("A", kMinorAdd9), chord("E", kMinorAdd9)}},
  };
}

}  // namespace zk::accomp::gen
