/*
 * Matches and spells chord tones against the type table, looks rows up by their ids and turns
 * chord suffixes into plain text.
 */
#include "zk/accomp/voicing/chord_types.h"

namespace zk::accomp {

void ChordType::SpellMember(std::int16_t note, NoteName& target, std::int32_t rootLetter,
                            std::int32_t rootAccidental) const {
  NoteName root;
  root.Set(rootLetter, rootAccidental);
  const std::int32_t r = root.PitchClass();
  const std::int32_t wanted = ((note - r) % 12 + 12) % 12;
  int i = 0;
  while (i < kMaxTones && tones[i] != 0 && tones[i] % 12 != wanted) ++i;
  // A note that is no tone of this chord gets the default spelling for its pitch.
  if (i == kMaxTones || tones[i] == 0) {
    target.SetMidiNote(note);
    return;
  }
  // Degrees count from 1, so root letter 5 with degree 3 gives 7, which wraps to letter 0.
  const std::int32_t letter = ((rootLetter + degrees[i] - 1) % 7 + 7) % 7;
  target.SpellAgainstLetter(note, letter);
}

// Keys must ascend. With intervals 4, 7, 10 and 7 optional, keys 4, 10 match, but 4, 7 fail
// because 10 is still required.
bool ChordType::MatchIntervals(std::span<const std::int16_t> ascending) const {
  const int n = IntervalCount();
  int j = 0;
  for (const std::int16_t key : ascending) {
    while (j < n && intervals[j] != key) {
      if (optional[j] == 0) return false;
      ++j;
    }
    if (j == n) return false;
    ++j;
  }
  for (; j < n; ++j)
    if (optional[j] == 0) return false;
  return true;
}

std::int16_t ChordTypeTable::FindByIds(std::int32_t family, std::int32_t subGroup, std::int32_t number) {
  for (int i = 0; i < kCount; ++i) {
    const auto& t = detail::kChordTypes[static_cast<std::size_t>(i)];
    if (t.number == number && t.family == family && t.subGroup == subGroup) return static_cast<std::int16_t>(i);
  }
  // Unknown ids give row 0, the same answer as a real match there.
  return 0;
}

std::string PlainChordSuffix(std::string_view suffix) {
  std::string plain;
  for (char ch : suffix)
    if (ch != '.' && ch != ',' && ch != '[' && ch != ']' && ch != '/' && ch != '-') plain += ch;
  return (plain.empty() || plain == " ") ? std::string("ma") : plain;
}

}  // namespace zk::accomp
