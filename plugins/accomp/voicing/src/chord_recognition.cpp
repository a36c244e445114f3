/*
 * Recognises the chord in a set of voices and replaces them with a stored voicing near the
 * previous top voice. MatchChordType folds the keys into one octave and tries the chord table,
 * dropping a key after each failed round, and TemplateVoicing writes out the template it picked.
 * JazzVoicing skips that search and chooses a row of fixed voicings from the pattern
 * KeyPatternCode finds in the held keys. Both leave the voices as they were when they return
 * false, and sort the new voices high to low on success.
 */
#include <algorithm>
#include <cstdlib>

#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/voicing/chord_voicer.h"
#include "zk/accomp/voicing/voicing_rules.h"

namespace zk::accomp {

// The row index is the kind returned by KeyPatternCode. Notes in a voicing ascend, and the zeros
// that fill unused places end both a voicing and the list of voicings, so 0 can't be used as a
// note.
const std::array<JazzVoicingRow, kJazzRows> JazzVoicingTable = {{
    {{{60, 64, 67}, {55, 60, 64}, {52, 55, 60}}},                            // major
    {{{60, 63, 67}, {55, 60, 63}, {51, 55, 60}}},                            // minor
    {{{36, 40, 44}, {36, 52, 56, 60}, {36, 56, 60, 64}, {36, 68, 72, 76}}},  // augmented
    {{{36, 41, 43}, {41, 43, 48}, {43, 48, 53}}},                            // sus4
    {{{40, 43, 46, 48}, {43, 46, 48, 52}, {46, 48, 52, 55}}},                // seventh
    {{{60, 64, 69, 70, 72}, {52, 57, 58, 60, 64}, {58, 60, 64, 69}}},        // seventh, 13
    {{{60, 64, 67, 69}, {57, 60, 62, 64, 67}, {52, 57, 59, 60, 62}}},        // sixth
    {{{60, 63, 67, 69}, {57, 60, 62, 63, 67}, {51, 57, 59, 60, 62}}},        // minor sixth
    {{{39, 46, 48}, {46, 48, 51, 55}, {43, 46, 48, 51}}},                    // minor seventh
    {{{60, 64, 67, 71}, {52, 59, 60}, {55, 59, 60, 64}, {59, 60, 64, 67}}},  // major seventh
    {{{60, 63, 67, 71}, {51, 59, 60}, {55, 59, 60, 63}, {59, 60, 63, 67}}},  // minor, major seventh
    {{{45, 48, 51, 54}, {36, 51, 54, 57, 60}, {36, 54, 57, 60, 63}}},        // diminished seventh
    {{{60, 63, 66, 70}, {54, 58, 60, 63}, {58, 60, 63, 66}}},                // minor seventh flat five
    {{{54, 58, 60, 64}, {58, 60, 64, 66}}},                                  // seventh flat five
    {{{52, 58, 60, 63}, {58, 60, 63, 64, 67}}},                              // seventh sharp nine
    {{{41, 43, 46, 48}, {43, 46, 48, 53}, {46, 48, 53, 55}}},                // seventh sus4
    {{{60, 64, 68, 70}, {58, 60, 64, 68}}},                                  // seventh sharp five
    {{{52, 56, 58, 60, 61}, {58, 60, 61, 64, 68}}},                          // seventh #5 b9
    {{{52, 57, 58, 60, 62}, {58, 60, 62, 64, 69}}},                          // thirteenth, ninth
}};

namespace {

// The second modulo brings negative notes into 0..11 as well.
bool IsBlack(int note) { return In(((note % 12) + 12) % 12, {1, 3, 6, 8, 10}); }

int Length(const std::int16_t* notes, int capacity) {
  int n = 0;
  while (n < capacity && notes[n] != 0) ++n;
  return n;
}

// The intervals of list[lo..hi] above root, ascending; false when a key lies outside 1..127.
int Intervals(const RowSearch& s, std::int16_t* out, int capacity) {
  // The list runs high to low, so walking from hi down to lo gives ascending intervals. When lo
  // has passed hi the result is 0, which stands for the bare root.
  int n = 0;
  for (int i = s.hi; i >= s.lo && n < capacity; --i)
    out[n++] = static_cast<std::int16_t>(s.list[static_cast<std::size_t>(i)].note - s.root);
  return n;
}

}  // namespace

// Expects keys sorted high to low, since k(0) is taken as the top. Keys 67, 63, 60 have one black
// key below the top, giving kind 8, or 39 when rowCode is set. The colour of the top key is never
// looked at.
std::int16_t KeyPatternCode(std::int16_t count, std::span<const VoiceRecord> keys, bool rowCode) {
  auto code = [&](int kind, int row) { return static_cast<std::int16_t>(rowCode ? row : kind); };
  const auto k = [&](int i) { return static_cast<int>(keys[static_cast<std::size_t>(i)].note); };
  if (count == 1 && !keys.empty()) return code(0, 0);
  if (count == 2 && keys.size() >= 2) {
    if (k(0) - k(1) == 12) return code(3, 58);
    if (!IsBlack(k(1))) return code(4, 2);
    return code(1, 36);
  }
  if (count == 3 && keys.size() >= 3) {
    const bool b2 = IsBlack(k(1)), b3 = IsBlack(k(2));
    if (k(0) - k(2) == 12 && !b2) return code(15, 59);
    if (!b2 && !b3) return code(2, 66);
    if (b2 != b3) return code(8, 39);
    return code(11, 65);
  }
  // No keys, or more than three, end here. JazzVoicing has no voicings listed at 24, so it returns
  // false.
  return code(24, -1);
}

bool MatchRowIntervals(RowSearch& s, int row) {
  std::int16_t iv[ChordVoicer::kMaxVoices];
  const int n = Intervals(s, iv, ChordVoicer::kMaxVoices);
  if (!ChordTypeTable::Row(row).MatchIntervals(std::span<const std::int16_t>(iv, static_cast<std::size_t>(n))))
    return false;
  s.anyPassed = true;
  s.chosen = true;
  // Each later match overwrites the row, so the last matching row of the table wins.
  s.best.row = static_cast<std::int16_t>(row);
  return true;
}

// Returns true once the intervals fit, even if no placement was accepted. MatchChordType tells the
// two apart by anyPassed and chosen, and repeats the pass with looser limits when only the first
// is set.
bool ChooseRowTemplate(RowSearch& s, int row) {
  std::int16_t iv[ChordVoicer::kMaxVoices];
  const int n = Intervals(s, iv, ChordVoicer::kMaxVoices);
  const ChordType& type = ChordTypeTable::Row(row);
  if (!type.MatchIntervals(std::span<const std::int16_t>(iv, static_cast<std::size_t>(n)))) return false;
  s.anyPassed = true;
  const ChordVoicer& v = *s.voicer;
  const std::int32_t low = v.Param(kParamWindowLow), high = v.Param(kParamWindowHigh);
  const std::int32_t P = v.previousTop == -1 ? low : v.previousTop;
  const std::int32_t t = v.Param(kParamPositionNote);
  const int dir = s.direction;
  const bool none = dir == 0 || dir == 2;  // 2 counts as no direction in the comparisons
  for (int k = 0; k < type.TemplateCount(); ++k) {
    const int len = type.TemplateLength(k);
    const std::int32_t b = type.templates[k][0], top = type.templates[k][len - 1];
    bool first = true;
    // Tries the template's top note in each octave from the window's high end down. Outside strict
    // mode the first placement is tried even below the low end.
    for (std::int32_t off = ChordVoicer::OctaveBelow(s.root + top, high); off >= low || (first && !s.strict);
         off -= 12, first = false) {
      if (!v.IsLowEnough(off + b - top)) continue;
      const std::int32_t d = std::abs(off - P);
      const std::int32_t best = s.best.distance;
      // With a direction, the smaller distance to P wins. Without one, a tie goes to the side of P
      // where t lies: with P 66 and t 60, a top of 60 replaces 72, both being 6 away. A farther
      // top can still win if it is below t and at least P - 1, which draws the voicing up towards
      // t.
      const bool nearer = !s.chosen || (!none && d < best) ||
                          (none && ((d < best && (off >= t || off >= P - 1)) ||
                                    (d == best && ((t < P && off <= P) || (P <= t && P <= off))) ||
                                    (d > best && off < t && off >= P - 1)));
      // Direction 1 must move the top above P and a negative one below it. Staying exactly on P is
      // a way in only when strict is off.
      const bool allowed = (dir == 0 && (off >= t || off >= P - 1)) || dir == 2 || (dir == 1 && off > P) ||
                           (dir < 0 && off < P) || (!s.strict && off == P);
      if (!nearer || !allowed) continue;
      s.chosen = true;
      s.best.row = static_cast<std::int16_t>(row);
      s.best.templ = static_cast<std::int16_t>(k);
      s.best.distance = d;
      // Stored as a shift for the template notes: for root 48, template 4, 7, 12 and a high limit
      // of 76, off is 72 and the shift 60, giving 64, 67, 72.
      s.best.offset = static_cast<std::int16_t>(off - top);
    }
  }
  return true;
}

// Works in place: list and count come back folded, sorted and without duplicates even when no
// chord is found.
bool ChordVoicer::MatchChordType(std::span<VoiceRecord> list, std::int16_t& count, std::int16_t mode,
                                 bool chooseTemplate, std::int16_t direction, RowMatch& match,
                                 LayerNotes& layer) const {
  int n = std::clamp<int>(count, 0, static_cast<int>(list.size()));
  if (n == 0) return false;
  auto note = [&](int i) -> std::int16_t& { return list[static_cast<std::size_t>(i)].note; };
  const bool rootOnTop = mode == 6;
  int lo = 0, hi = 0;
  std::int32_t root = 0;
  layer = LayerNotes{};
  if (!rootOnTop) {
    std::int32_t lowest = note(0);
    for (int i = 1; i < n; ++i) lowest = std::min<std::int32_t>(lowest, note(i));
    // Subtracting 1 first lets an exact octave above the lowest key stay there. With 48 lowest, 67
    // drops to 55 and 72 to 60, while 60 stays.
    for (int i = 0; i < n; ++i) note(i) = static_cast<std::int16_t>(note(i) - 12 * ((note(i) - lowest - 1) / 12));
    SortVoices(list, static_cast<std::int16_t>(n));
    VoiceRecord removed;
    std::int16_t c = static_cast<std::int16_t>(n);
    RemoveDuplicates(list, c, removed);
    n = c;
    root = note(n - 1);
    hi = n - 2;
    lo = 0;
    layer.low = note(n - 1);
    // A key an octave above the root adds no interval, so it is kept out of the search and
    // reported as the upper layer note.
    if (n > 1 && note(0) - note(n - 1) == 12) {
      lo = 1;
      layer.high = note(0);
    }
  } else {
    std::int32_t top = note(0);
    for (int i = 1; i < n; ++i) top = std::max<std::int32_t>(top, note(i));
    // The mirror of the other fold, lifting keys to at most an octave below the top: with top 72,
    // 48 becomes 60.
    for (int i = 0; i < n; ++i) note(i) = static_cast<std::int16_t>(note(i) + 12 * ((top - note(i) - 1) / 12));
    SortVoices(list, static_cast<std::int16_t>(n));
    VoiceRecord removed;
    std::int16_t c = static_cast<std::int16_t>(n);
    RemoveDuplicates(list, c, removed);
    n = c;
    // Intervals are still measured upwards, so the root is taken an octave below the top key.
    root = top - 12;
    lo = 1;
    hi = n - 1;
    layer.high = note(0);
    if (n > 1 && note(n - 1) == top - 12) {
      hi = n - 2;
      layer.low = note(n - 1);
    }
  }
  count = static_cast<std::int16_t>(n);

  RowSearch s;
  s.voicer = this;
  s.list = std::span<const VoiceRecord>(list.data(), static_cast<std::size_t>(n));
  s.root = root;
  s.direction = direction;
  auto test = chooseTemplate ? ChooseRowTemplate : MatchRowIntervals;
  bool found = false;
  // Each failed round drops one key: the highest left, or the lowest when the root is on top.
  // Running to hi + 1 allows a last round with the root alone.
  while (!found && lo <= hi + 1) {
    s.lo = lo;
    s.hi = hi;
    s.strict = true;
    s.anyPassed = false;
    // The last row of the table is left out of the search.
    for (int row = 0; row < ChordTypeTable::kCount - 1; ++row) test(s, row);
    if (s.anyPassed && !s.chosen) {
      s.strict = false;
      for (int row = 0; row < ChordTypeTable::kCount - 1; ++row) test(s, row);
    }
    found = s.anyPassed && s.chosen;
    if (rootOnTop) --hi;
    else ++lo;
  }
  if (!found) return false;
  match = s.best;
  return true;
}

bool ChordVoicer::TemplateVoicing(std::int16_t mode, std::int16_t direction) {
  // The search folds and reorders its list, so it gets a copy and the real voices survive a failed
  // match.
  std::array<VoiceRecord, kMaxVoices> copy = voices;
  std::int16_t n = voiceCount;
  RowMatch m;
  LayerNotes layer;
  if (!MatchChordType(copy, n, mode, true, direction, m, layer) || m.templ < 0) return false;
  const ChordType& type = ChordTypeTable::Row(m.row);
  const int len = type.TemplateLength(m.templ);
  voiceCount = 0;
  for (int i = 0; i < len; ++i) {
    VoiceRecord r;
    r.note = static_cast<std::int16_t>(type.templates[m.templ][i] + m.offset);
    // MoveVoice refuses voices whose source is 0, so -1 leaves the new voices free to move.
    r.source = -1;
    voices[static_cast<std::size_t>(voiceCount++)] = r;
  }
  SortVoices(VoiceList(), voiceCount);
  return true;
}

bool ChordVoicer::JazzVoicing() {
  const int n = std::clamp<int>(voiceCount, 0, kMaxVoices);
  const std::int16_t code = KeyPatternCode(
      static_cast<std::int16_t>(n), std::span<const VoiceRecord>(voices.data(), static_cast<std::size_t>(n)), false);
  if (code < 0 || code >= kJazzRows) return false;
  const std::int32_t low = Param(kParamWindowLow), high = Param(kParamWindowHigh);
  const std::int32_t P = previousTop == -1 ? low : previousTop;
  // Relies on the voices being sorted high to low. This top key acts as the chord's root.
  const std::int32_t highest = voices[0].note;
  const JazzVoicingRow& row = JazzVoicingTable[static_cast<std::size_t>(code)];
  int chosen = -1;
  std::int32_t chosenOff = 0, best = 0;
  // The second pass runs only if the first found nothing, and then accepts the highest placement
  // of a voicing even below the window.
  for (int pass = 0; pass < 2 && chosen == -1; ++pass) {
    for (int k = 0; k < 7 && row[static_cast<std::size_t>(k)][0] != 0; ++k) {
      const auto& voicing = row[static_cast<std::size_t>(k)];
      const int len = Length(voicing.data(), 7);
      const std::int32_t b = voicing[0], s = voicing[static_cast<std::size_t>(len - 1)];
      bool first = true;
      // With a top key of 62, a high limit of 76 and the voicing 60, 64, 67, the sum 129 lands on
      // 69. The shift is then 2 and the result 62, 66, 69.
      for (std::int32_t off = OctaveBelow(s + highest, high); off >= low || (pass == 1 && first);
           off -= 12, first = false) {
        if (!IsLowEnough(b + off - s)) continue;
        const std::int32_t d = std::abs(off - P);
        // Only a strictly smaller distance replaces the choice, so ties keep the earlier voicing
        // or the higher octave.
        if (chosen == -1 || d < best) {
          chosen = k;
          chosenOff = off - s;
          best = d;
        }
      }
    }
  }
  if (chosen == -1) return false;
  const auto& voicing = row[static_cast<std::size_t>(chosen)];
  const int len = Length(voicing.data(), 7);
  voiceCount = 0;
  for (int i = 0; i < len; ++i) {
    VoiceRecord r;
    r.note = static_cast<std::int16_t>(voicing[static_cast<std::size_t>(i)] + chosenOff);
    r.source = -1;
    voices[static_cast<std::size_t>(voiceCount++)] = r;
  }
  SortVoices(VoiceList(), voiceCount);
  return true;
}

}  // namespace zk::accomp
