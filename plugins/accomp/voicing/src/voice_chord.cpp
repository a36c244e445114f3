/*
 * Turns a chord into sounding voices and writes the result back into the chord. VoiceChord clears
 * the voicing for an empty chord, sends a user chord's own keys through octave rotations toward
 * the target, and sends other types through a search over chord templates. Both paths load held
 * keys, call Voice, respell root, position and bass, and finish in StoreChordNotes. The
 * accidentals are read at the start, because the respelling overwrites them.
 */
#include <algorithm>
#include <bitset>
#include <cstdlib>

#include "zk/accomp/voicing/chord.h"
#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/voicing/chord_voicer.h"

namespace zk::accomp {
namespace {

int Pc(int note) { return ((note % 12) + 12) % 12; }

// SetMidiNote spells black keys as sharps, so a chord that was written with flats is switched
// back: 61 becomes D-flat again.
void Spell(NoteName& name, int note, bool flat) {
  name.SetMidiNote(static_cast<std::int16_t>(note));
  if (flat) name.FlipEnharmonic();
}

}  // namespace

// Refills the chord's key list from the voices, up to its capacity, and then hands the whole
// voicing state to the chord's own voicer.
void ChordVoicer::StoreChordNotes(Chord& chord) {
  chord.notes.count = 0;
  for (int i = 0; i < voiceCount && i < ChordNotes::kMaxKeys; ++i)
    chord.notes.Add(voices[static_cast<std::size_t>(i)].note);
  chord.voicer.CopyVoicing(*this);
}

void ChordVoicer::VoiceChord(Chord& chord, std::int16_t direction, std::int16_t target) {
  // -1 means no target, and values outside the MIDI range are treated the same way.
  if (target < -1 || target > 127) target = -1;
  if (chord.IsNoChord()) {
    Clear();
    chord.voicer.CopyVoicing(*this);
    chord.notes.count = 0;
    return;
  }
  if (chord.IsUserChord()) VoiceUserChord(chord, direction, target);
  else VoiceTableChord(chord, direction, target, true);
}

// ---- user chords: the keys as they are, inverted toward the target

bool ChordVoicer::RotateUp() {
  if (keyCount <= 0) return false;
  // Keys are sorted from the top, so the last is the lowest. It rises by octaves until it passes
  // the highest: 67, 64, 60 becomes 72, 67, 64. A result above 127 is refused before any key has
  // changed.
  HeldKey& low = keys[static_cast<std::size_t>(keyCount - 1)];
  std::int32_t n = low.note;
  while (n <= keys[0].note) n += 12;
  if (n > 127) return false;
  low.note = static_cast<std::int16_t>(n);
  SortKeys();
  return true;
}

// The mirror of RotateUp: the highest key falls below the lowest, so 67, 64, 60 becomes 64, 60,
// 55. A result below 0 is refused.
bool ChordVoicer::RotateDown() {
  if (keyCount <= 0) return false;
  std::int32_t n = keys[0].note;
  const std::int32_t lowest = keys[static_cast<std::size_t>(keyCount - 1)].note;
  while (n >= lowest) n -= 12;
  if (n < 0) return false;
  keys[0].note = static_cast<std::int16_t>(n);
  SortKeys();
  return true;
}

void ChordVoicer::VoiceUserChord(Chord& chord, std::int16_t direction, std::int16_t target) {
  // 1, 2.
  Clear();
  const bool rootFlat = chord.root.accidental == -1;
  const bool positionFlat = chord.position.accidental == -1;
  for (int i = 0; i < chord.notes.count && i < ChordNotes::kMaxKeys; ++i) {
    const std::int16_t note = chord.notes.keys[i];
    if (note >= 0 && note <= 127) AddKey(note);
  }
  // 3. Inversions toward the target; a refused rotation ends its loop.
  std::int32_t root = chord.root.MidiNote();
  if (target != -1 && keyCount > 0) {
    SortKeys();
    if (keys[0].note < target) {
      std::int32_t old = -1;
      // Rotates past the target and then compares both sides. For 67, 64, 60 and target 69 the top
      // goes to 72; 67 was 2 away and 72 is 3 away, so the last rotation is taken back.
      while (keys[0].note < target) {
        old = keys[0].note;
        if (!RotateUp()) break;
      }
      if (old != -1 && target - old < keys[0].note - target) RotateDown();
    }
    // Also runs after an overshoot of the first loop and settles ties downward: with tops of 66
    // and 72 around 69 the chord ends on 66.
    if (keys[0].note > target) {
      std::int32_t old = -1;
      while (keys[0].note > target) {
        old = keys[0].note;
        if (!RotateDown()) break;
      }
      if (old != -1 && old - target < target - keys[0].note) RotateUp();
    }
    // A chord already on the target would not move, so a given direction forces one more
    // inversion.
    if (keys[0].note == target && direction != 0) {
      if (direction > 0) RotateUp();
      else RotateDown();
    }
    const int pc = chord.root.PitchClass();
    const int lowest = keys[static_cast<std::size_t>(keyCount - 1)].note;
    // Puts the root into the octave of the lowest key, then prefers an actual key when the root is
    // the lowest or second lowest.
    root = lowest - Pc(lowest) + pc;
    if (pc == Pc(lowest)) root = lowest;
    else if (keyCount >= 2 && pc == Pc(keys[static_cast<std::size_t>(keyCount - 2)].note))
      root = keys[static_cast<std::size_t>(keyCount - 2)].note;
  }
  // 4.
  SortKeys();
  Voice(-1, 1, 0, -1, -1);
  // 5.
  const bool noBass = !chord.bass.HasLetter();
  const std::int32_t bassMidi = noBass ? -1 : chord.bass.MidiNote();
  if (noBass || bassMidi == root) {
    if (voiceCount > 0) {
      // The root is brought down to the second lowest voice or below it; stopping at 11 keeps it
      // from turning negative.
      const int ref = voices[static_cast<std::size_t>(voiceCount >= 2 ? voiceCount - 2 : 0)].note;
      while (root > 11 && root > ref) root -= 12;
    }
  }
  if (root < 0) root = Pc(root);
  // 6.
  rootNote = static_cast<std::int16_t>(root);
  Spell(chord.root, root, rootFlat);
  bassNote = static_cast<std::int16_t>(noBass || bassMidi == root ? -1 : bassMidi);
  if (voiceCount > 0) Spell(chord.position, voices[0].note, positionFlat);
  // 7.
  StoreChordNotes(chord);
}

// ---- table chords: templates around the melodic position

std::int16_t ChordVoicer::ChooseTemplate(std::int16_t row, std::int16_t r, std::int16_t d, std::int16_t target,
                                         std::int16_t& templ) const {
  // For each template the nearest top note above and below T is computed, and the lowest upper and
  // highest lower candidates survive, the earlier template winning ties. With T at 70 and a top of
  // pitch class 0, up is 72 and down is 60. The returned value is the top note, and templ receives
  // the template's index.
  const ChordType& type = ChordTypeTable::Row(row);
  const std::int32_t p108 = Param(kParamPositionNote), p110 = Param(kParamUpperLowest);
  const std::int32_t base = std::max(p108, p110);
  std::int32_t T = target;
  if (T == -1) T = base;
  if (T < p110) T = p110;
  std::int32_t U = 0, D = 0;
  int ut = -1, dt = -1;
  for (int k = 0; k < type.TemplateCount(); ++k) {
    const std::int32_t X = r + type.templates[k][type.TemplateLength(k) - 1];
    std::int32_t up = T - Pc(T) + Pc(X);
    // With a direction given, T itself does not count as a candidate; without one it may be both.
    if (up == T && d != 0) up = T + 12;
    else if (up < T) up += 12;
    std::int32_t down = up - 12;
    if (Pc(X) == Pc(T)) down = d != 0 ? T - 12 : T;
    if (ut == -1 || up < U) U = up, ut = k;
    if (dt == -1 || down > D) D = down, dt = k;
  }
  if (ut == -1) {
    templ = 0;
    return static_cast<std::int16_t>(T);
  }
  std::int32_t dir = d;
  if (dir == 0) {
    // Without a direction the nearer candidate wins inside the preferred range, and a tie or a T
    // outside it leans toward base. A lower candidate below base turns the choice upward.
    if (base <= T && T <= p108 + Param(kParamPositionRange)) {
      if (T - D < U - T) dir = -1;
      else if (U - T < T - D) dir = 1;
      else dir = base - T;
    } else {
      dir = base - T;
    }
    if (dir == 0 || D < base) dir = 1;
  }
  // The lower candidate must not fall under p110, but it is also the way out when the upper one
  // exceeds 127.
  if ((dir < 0 && D >= p110) || (dir > 0 && U > 127)) {
    templ = static_cast<std::int16_t>(dt);
    return static_cast<std::int16_t>(D);
  }
  templ = static_cast<std::int16_t>(ut);
  return static_cast<std::int16_t>(U);
}

// Returns -1 when no separate bass is wanted. If the type asks for the root in the bass,
// chord.bass is overwritten with the root for the time being, and WriteBack clears its letter
// again.
std::int16_t ChordVoicer::ChooseBassNote(Chord& chord, std::int16_t e, bool& rootInBass) const {
  rootInBass = false;
  const ChordType& type = ChordTypeTable::Row(chord.type);
  const bool bassIsRoot = !chord.bass.HasLetter() || chord.bass.PitchClass() == chord.root.PitchClass();
  if (bassIsRoot) {
    if (type.rootInBass == 0) return -1;
    rootInBass = true;
    chord.bass.Set(chord.root.letter, chord.root.accidental);
  }
  const std::int32_t floor = std::max<std::int32_t>(Floor(), 0);
  // The lowest note of the bass pitch class at or above the floor: floor 40 and pitch class 0 give
  // 40 + 8 = 48. The loop then raises it until it is no more than the span below the top.
  std::int32_t b = floor + Pc(chord.bass.PitchClass() - floor);
  while (b < e - Param(kParamSpan)) b += 12;
  while (b > 127) b -= 12;
  return static_cast<std::int16_t>(b);
}

void ChordVoicer::WriteBack(Chord& chord, std::int16_t r, std::int16_t b, bool rootInBass, std::int32_t rootAccidental,
                            std::int32_t bassAccidental) {
  const int n = std::clamp<int>(voiceCount, 0, kMaxVoices);
  // 1.
  if (rootNote == -1 || Pc(rootNote) != Pc(r)) {
    int found = -1;
    // Searches from the lowest voice up, so the root is reported in its deepest sounding octave.
    for (int i = n - 1; i >= 0 && found == -1; --i)
      if (Pc(voices[static_cast<std::size_t>(i)].note) == Pc(r)) found = voices[static_cast<std::size_t>(i)].note;
    if (found == -1) {
      found = Pc(r);
      if (n > 0) {
        const int ref = voices[static_cast<std::size_t>(n >= 2 ? n - 2 : 0)].note;
        found = ref - Pc(ref) + Pc(r);
        while (found > 11 && found > ref) found -= 12;
      }
    }
    rootNote = static_cast<std::int16_t>(found);
  }
  // 2.
  if (rootInBass) {
    // The bass note chosen for the root becomes the root itself, and dropping the letter keeps the
    // chord from showing a separate bass.
    if (b != -1 && Pc(b) == Pc(rootNote)) rootNote = b;
    chord.bass.letter = kNoLetter;
    b = -1;
  }
  // 3.
  if (chord.type == ChordTypeTable::kSingleNote && n > 0) voices[0].note = rootNote;
  // 4.
  Spell(chord.root, rootNote, rootAccidental == -1);
  // The position is spelled relative to the root, so the root must have its final spelling by now.
  if (n > 0)
    ChordTypeTable::Row(chord.type)
        .SpellMember(voices[0].note, chord.position, chord.root.letter, chord.root.accidental);
  // 5.
  if (b != -1) {
    bassNote = b;
    Spell(chord.bass, b, bassAccidental == -1);
  }
}

bool ChordVoicer::IsAcceptable(const Chord& chord) const {
  const int n = voiceCount;
  if (Param(kParamAcceptThree) != 0 && chord.type != ChordTypeTable::kSingleNote && n < 3) return false;
  if (Param(kParamAcceptStrings) != 0 && n > MaxStringsForTop(TopVoice())) return false;
  if (Param(kParamAcceptSpan) != 0 && n >= 3 && n <= 6) {
    // Smallest span for 3, 4, 5 and 6 voices; the condition above keeps the index inside the
    // table. Four voices from 67 to 60 span 7, less than 9, and are refused.
    static constexpr int kMinSpan[] = {5, 9, 13, 16};
    if (voices[0].note - voices[static_cast<std::size_t>(n - 1)].note < kMinSpan[n - 3]) return false;
  }
  return true;
}

// Makes one complete attempt, so it can be repeated for another top note. It may change
// chord.bass, which is why the caller restores that before each attempt.
void ChordVoicer::VoiceTemplateAt(Chord& chord, std::int16_t templ, std::int16_t e, std::int16_t previous,
                                  std::int32_t rootAccidental, std::int32_t bassAccidental) {
  const ChordType& type = ChordTypeTable::Row(chord.type);
  const std::int16_t r = static_cast<std::int16_t>(chord.root.PitchClass());
  Clear();
  // d. The template as held keys, its top on e.
  const int len = type.TemplateLength(templ);
  // The last template entry is its top. A template ending on 7 with e at 67 gets a shift of 60.
  // Notes pushed out of the MIDI range are left out.
  const int shift = e - type.templates[templ][len - 1];
  for (int i = 0; i < len; ++i) {
    const int note = type.templates[templ][i] + shift;
    if (note >= 0 && note <= 127) AddKey(static_cast<std::int16_t>(note));
  }
  previousTop = previous;
  // e, f, g.
  bool rootInBass = false;
  const std::int16_t b = ChooseBassNote(chord, e, rootInBass);
  Voice(-1, 0, 0, b, r);
  WriteBack(chord, r, b, rootInBass, rootAccidental, bassAccidental);
}

// Walks from one candidate top to the next until IsAcceptable agrees. mayRestart allows one fresh
// run without direction; the nested call passes false, which bounds the recursion, and it stores
// the notes itself.
void ChordVoicer::VoiceTableChord(Chord& chord, std::int16_t direction, std::int16_t target, bool mayRestart) {
  if (chord.type < 0 || chord.type >= ChordTypeTable::kCount) chord.type = 0;
  const std::int32_t rootAccidental = chord.root.accidental, bassAccidental = chord.bass.accidental;
  const std::int16_t r = static_cast<std::int16_t>(chord.root.PitchClass());
  const std::int32_t p110 = Param(kParamUpperLowest);
  std::int16_t d = direction, u = target, first = -1;
  std::int16_t firstTempl = -1, firstU = -1;
  std::bitset<128> examined;
  const NoteName bassAtStart = chord.bass;
  bool accepted = false;
  for (;;) {
    std::int16_t templ = 0;
    const std::int16_t e = ChooseTemplate(chord.type, r, d, u, templ);
    if (first == -1) first = e;
    // A top outside the range, or one that lies against the direction, ends this run. The test
    // also comes first because e is used as an index into examined.
    if (e < p110 || e > 127 || (u != -1 && (e - u) * d < 0)) {
      if (mayRestart) {
        chord.bass = bassAtStart;
        VoiceTableChord(chord, 0, u, false);
        return;
      }
      break;
    }
    // Meeting the same top again means the search goes in a circle.
    if (examined.test(static_cast<std::size_t>(e))) break;
    examined.set(static_cast<std::size_t>(e));
    // Keeps the first candidate with its template and starting point, in case none is accepted.
    if (firstTempl == -1) firstTempl = templ, firstU = u, first = e;
    chord.bass = bassAtStart;
    VoiceTemplateAt(chord, templ, e, u, rootAccidental, bassAccidental);
    if (IsAcceptable(chord)) {
      accepted = true;
      break;
    }
    // A downward search gives up once it is two octaves below its start and begins again from the
    // original target.
    if (d < 0 && first - e > 23) {
      if (mayRestart) {
        chord.bass = bassAtStart;
        VoiceTableChord(chord, 0, target, false);
        return;
      }
      break;
    }
    // After a failed attempt the search needs a direction, or ChooseTemplate could return the same
    // top again.
    if (d >= 0) d = 1;
    u = e;
  }
  if (!accepted) {
    // No candidate passed: the first one examined stands.
    chord.bass = bassAtStart;
    // The voices still hold the last failed attempt, so the first candidate has to be voiced anew.
    if (firstTempl != -1) {
      VoiceTemplateAt(chord, firstTempl, first, firstU, rootAccidental, bassAccidental);
    } else {
      // Reached when not even the first top was usable; the choice is repeated without direction
      // and brought into range by octaves.
      std::int16_t templ = 0;
      std::int16_t e = ChooseTemplate(chord.type, r, 0, target, templ);
      while (e > 127) e = static_cast<std::int16_t>(e - 12);
      VoiceTemplateAt(chord, templ, e, target, rootAccidental, bassAccidental);
    }
  }
  StoreChordNotes(chord);
}

}  // namespace zk::accomp
