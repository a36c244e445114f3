/*
 * Keeps the state of a voicing and offers the basic operations on its voices, keys and shapes.
 * Voice lists run from high to low, an order that inserting and duplicate removal depend on. Range
 * checks combine a floor from the parameters with one that hangs below rangeTop, and IsLowEnough
 * applies both before a voice is inserted or moved. Shape notes are collected first, then
 * CommitShape copies them and RefreshAltShape brings the copy in line with the parameters.
 */
#include "zk/accomp/voicing/chord_voicer.h"

#include <algorithm>

#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/core/params.h"
#include "zk/accomp/voicing/voicing_sort.h"

namespace zk::accomp {

// The value -1 means "not set" for notes, targets and rangeTop, and other methods test for it. The
// arrays aren't wiped, as their counts decide what is valid.
void ChordVoicer::Clear() {
  sounding = stringPlayed = altChordUsed = alteredChord = droppedVoices = 0;
  rootNote = bassNote = topNote = layerLow = layerHigh = -1;
  innerCount = 0;
  voicingChanged = 0;
  previousTop = -1;
  voiceCount = 0;
  bassTarget = -1;
  pendingRuns = 0;
  firstRun = 1;
  reserved = 0;
  stringOffset = 0;
  doublingApplied = 0;
  bassVoiceFirst = bassVoiceLast = -1;
  runCount = 0;
  keyCount = 0;
  melodyMode = 0;
  dropOctave = 0;
  shapeCount = 1;
  shapeNotes[0] = 48;
  shape2Count = 1;
  shape2Notes[0] = 48;
  // Agrees with the single shape note 48, for which RefreshAltShape would compute 48 - 72 = -24,
  // so the alternative shape can start out as valid.
  melodyTranspose = -24;
  rangeTop = -1;
  altShapeCount = 1;
  altShape[0] = 48;
  altShapeValid = 1;
  lastCount = 0;
  lastBass = -1;
}

void ChordVoicer::CopyVoicing(const ChordVoicer& other) {
  if (&other == this) return;
  // Saved beforehand because the assignment overwrites it. The copy goes on reading its own
  // parameters.
  CParamSet* const own = params;
  *this = other;
  params = own;
}

void ChordVoicer::GetVoicing(std::span<std::int16_t> notes, std::int16_t& count, NoteName& root, NoteName& bass) const {
  // Limited by both the caller's buffer and the voice count. If the buffer is short, the lowest
  // voices are the ones left out.
  const std::size_t n =
      std::min<std::size_t>(notes.size(), static_cast<std::size_t>(std::clamp<int>(voiceCount, 0, kMaxVoices)));
  for (std::size_t i = 0; i < n; ++i) notes[i] = voices[i].note;
  count = static_cast<std::int16_t>(n);
  root.SetMidiNote(rootNote);
  bass.SetMidiNote(bassNote);
}

void ChordVoicer::GetSingleKeyShape(std::span<std::int16_t> notes, std::int16_t& count) {
  const std::int16_t* from = nullptr;
  int n = 0;
  if (Param(kParamSecondShape) != 0) {
    from = shape2Notes.data();
    n = shape2Count;
  } else {
    // Parameters may have changed since the last call, so the shape is brought up to date before
    // it is copied.
    RefreshAltShape();
    from = altShape.data();
    n = altShapeCount;
  }
  n = std::clamp<int>(n, 0, std::min<int>(kMaxShapeNotes, static_cast<int>(notes.size())));
  std::copy_n(from, n, notes.begin());
  count = static_cast<std::int16_t>(n);
}

void ChordVoicer::CommitShape() {
  altShapeCount = static_cast<std::int16_t>(std::clamp<int>(shapeCount, 0, kMaxShapeNotes));
  std::copy_n(shapeNotes.begin(), altShapeCount, altShape.begin());
  // Clearing the flag forces a new sort and transposition even if the notes equal the parameters.
  // If they differ, RefreshAltShape replaces the committed notes with the parameter values.
  altShapeValid = 0;
  RefreshAltShape();
}

void ChordVoicer::RefreshAltShape() {
  const std::int32_t count = Param(kParamShapeCount);
  bool equal = count == altShapeCount;
  for (int i = 0; equal && i < std::min<int>(count, kMaxParamShapeNotes); ++i)
    equal = altShape[static_cast<std::size_t>(i)] == Param(kParamShapeNote1 + i);
  if (equal && altShapeValid != 0) return;
  if (!equal) {
    altShapeCount = static_cast<std::int16_t>(std::clamp<std::int32_t>(count, 0, kMaxParamShapeNotes));
    for (int i = 0; i < altShapeCount; ++i)
      altShape[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(Param(kParamShapeNote1 + i));
  }
  const int n = std::clamp<int>(altShapeCount, 0, kMaxShapeNotes);
  SortHighToLow(std::span<std::int16_t>(altShape.data(), static_cast<std::size_t>(n)));
  // Needs the sort above, since it takes the first note as the highest. A highest note of 64 gives
  // 60 - 72 = -12.
  melodyTranspose = static_cast<std::int16_t>((altShape[0] / 12) * 12 - 72);
  altShapeValid = 1;
}

// Without a parameter set the registered default is used, and 0 for an id the registry doesn't
// know.
std::int32_t ChordVoicer::Param(std::int32_t id) const {
  if (params) return params->GetValue(id);
  const ParamDescriptor* d = CParamRegistry::Instance().Find(id);
  return d ? d->defaultValue : 0;
}

std::int32_t ChordVoicer::ParamState(std::int32_t id) const { return params ? params->GetState(id) : 0; }

std::int16_t ChordVoicer::StringOffsetFor(std::int16_t count, std::int16_t key) const {
  return performer ? performer->StringOffset(count, key) : std::int16_t(0);
}

std::int32_t ChordVoicer::Floor() const { return std::min(Param(kParamUpperLowest) - 12, Param(kParamBassLowest)); }

// Each step of stringOffset narrows the span by 5, down to 0. With span 24, offset 2 and rangeTop
// 64 the floor is 64 - 14 = 50. An unset rangeTop gives -1 or less.
std::int32_t ChordVoicer::SpanFloor() const {
  std::int32_t f = Param(kParamSpan) - 5 * stringOffset;
  if (f <= 0) f = 0;
  return rangeTop - f;
}

std::int32_t ChordVoicer::EffectiveFloor() const { return std::max(Floor(), SpanFloor()); }

// The limits move with the floor. At floor 45, d is 5, so a top of 57 misses the first two limits
// (55 and 60 bound the range) and allows 3 strings.
std::int16_t ChordVoicer::MaxStringsForTop(std::int32_t top) const {
  const std::int32_t d = EffectiveFloor() - 40;
  if (top < d + 50) return 2;
  if (top < d + 55) return 3;
  if (top < d + 59) return 4;
  if (top < d + 64) return 5;
  return 6;
}

// Shifts the bass limit up by as much as the span floor exceeds the general one: floor 40, span
// floor 45 and a parameter of 52 give 57.
std::int32_t ChordVoicer::BassRangeTop() const {
  const std::int32_t floor = Floor();
  const std::int32_t span = SpanFloor();
  if (floor >= span) return Param(kParamBassRangeTop);
  return span + Param(kParamBassRangeTop) - floor;
}

// True when the note is at or above the floors. It sets no upper limit, and the span counts only
// once rangeTop is set.
bool ChordVoicer::IsLowEnough(std::int32_t note) const {
  if (note < Floor()) return false;
  if (rangeTop == -1) return true;
  return note >= SpanFloor();
}

// Finds the highest note of the same pitch class that doesn't exceed limit. For limit 60, note 64
// goes down to 52 and note 40 goes up to 52.
std::int16_t ChordVoicer::OctaveBelow(std::int32_t note, std::int32_t limit) {
  const std::int32_t pc = ((note % 12) + 12) % 12;
  return static_cast<std::int16_t>(limit - (((limit - pc) % 12) + 12) % 12);
}

void ChordVoicer::FoldVoice(VoiceRecord& voice, std::int32_t limit) {
  const std::int16_t moved = OctaveBelow(voice.note, limit);
  // Replaces any earlier bend, while MoveVoice adds to it.
  voice.bend = static_cast<std::int16_t>(moved - voice.note);
  voice.note = moved;
}

// Never returns a itself: with a 60 and b 65 the octave search gives 60, and the last step makes
// it 48.
std::int16_t ChordVoicer::LowerOctave(std::int32_t a, std::int32_t b) const {
  std::int32_t r = OctaveBelow(a, b);
  const bool bassInUse = Param(kParamBassZoneAlways) != 0 || bassNote != -1;
  if (b < a && bassInUse && bassTarget != -1) {
    const std::int32_t zone = bassTarget + Param(kParamBassGap);
    if (zone < TopVoice())
      while (r <= zone) r += 12;
  }
  if (r == a) r = a - 12;
  return static_cast<std::int16_t>(r);
}

// Adds n + o in sorted position, strictly below the current top, so the top voice never changes in
// a filled list. A pitch already present, a full list or a note under the floor is refused.
bool ChordVoicer::InsertVoice(std::int16_t n, std::int16_t o, bool force, std::span<VoiceRecord> list,
                              std::int16_t& count, bool relink, std::int16_t* index) {
  if (index) *index = -1;
  const int capacity = std::min<int>(kMaxInsertVoices, static_cast<int>(list.size()));
  const int c = std::clamp<int>(count, 0, static_cast<int>(list.size()));
  const std::int32_t p = n + o;
  // An empty list has no top voice to stay under.
  const std::int32_t top = c > 0 ? list[0].note : 128;
  if (p >= top || c >= capacity || !IsLowEnough(p)) return false;
  const std::int32_t zone = bassTarget + Param(kParamBassGap);
  // The bass zone test looks at n before the offset is added. It is waived by force, or when the
  // top voice itself lies within the zone.
  const bool allowed =
      (Param(kParamBassZoneAlways) == 0 && bassNote == -1) || bassTarget == -1 || n > zone || top <= zone || force;
  if (!allowed) return false;
  int at = 0;
  while (at < c && list[static_cast<std::size_t>(at)].note > p) ++at;
  if (at < c && list[static_cast<std::size_t>(at)].note == p) return false;
  // Runs from the end so that no voice is overwritten before it is copied. With relink, each held
  // key follows its voice to the new index; without it those links are left alone.
  for (int i = c; i > at; --i) {
    auto& moved = list[static_cast<std::size_t>(i)];
    moved = list[static_cast<std::size_t>(i - 1)];
    if (relink && moved.keyIndex >= 0 && moved.keyIndex < keyCount && moved.keyIndex < kMaxKeys)
      keys[static_cast<std::size_t>(moved.keyIndex)].voiceIndex = static_cast<std::int16_t>(i);
  }
  VoiceRecord& v = list[static_cast<std::size_t>(at)];
  v.note = static_cast<std::int16_t>(p);
  v.bend = o;
  v.link = -1;
  v.keyIndex = -1;
  v.bassMark = 0;
  count = static_cast<std::int16_t>(c + 1);
  if (index) *index = static_cast<std::int16_t>(at);
  return true;
}

// Closes the gap and keeps the order, but doesn't update the voiceIndex of held keys. An index
// outside the list does nothing.
void ChordVoicer::RemoveVoice(std::int32_t index, std::span<VoiceRecord> list, std::int16_t& count) {
  const int c = std::clamp<int>(count, 0, static_cast<int>(list.size()));
  if (index < 0 || index >= c) return;
  std::copy(list.begin() + index + 1, list.begin() + c, list.begin() + index);
  count = static_cast<std::int16_t>(c - 1);
}

// Returns true when the move is refused and false when it was made. Voices with source 0 are
// fixed, and a voice may not enter the bass zone while the top voice is above it.
bool ChordVoicer::MoveVoice(std::int32_t i, std::int16_t d, std::span<VoiceRecord> list, std::int16_t& count) const {
  const int c = std::clamp<int>(count, 0, static_cast<int>(list.size()));
  if (i < 0 || i >= c) return true;
  VoiceRecord r = list[static_cast<std::size_t>(i)];
  const std::int32_t p = r.note + d;
  std::int32_t zone = bassTarget + Param(kParamBassGap);
  if (zone != -1 && zone < Floor()) zone += 12;
  if (!IsLowEnough(p) || r.source == 0) return true;
  const bool bassInUse = Param(kParamBassZoneAlways) != 0 || bassNote != -1;
  if (bassInUse && zone != -1 && p <= zone && zone < list[0].note) return true;
  int j = i;
  // Looks only towards lower voices, so the order holds for downward moves or upward ones that
  // don't pass the voice above. It stops ahead of an equal note, leaving duplicates side by side.
  while (j + 1 < c && list[static_cast<std::size_t>(j + 1)].note > p) {
    list[static_cast<std::size_t>(j)] = list[static_cast<std::size_t>(j + 1)];
    ++j;
  }
  r.note = static_cast<std::int16_t>(p);
  r.bend = static_cast<std::int16_t>(r.bend + d);
  list[static_cast<std::size_t>(j)] = r;
  return false;
}

// Compares neighbours only, so the list must be sorted first. The earlier of two equal voices
// stays, and removed holds the last one taken out, or is untouched if there was none.
bool ChordVoicer::RemoveDuplicates(std::span<VoiceRecord> list, std::int16_t& count, VoiceRecord& removed) {
  int c = std::clamp<int>(count, 0, static_cast<int>(list.size()));
  bool any = false;
  for (int i = 1; i < c;) {
    if (list[static_cast<std::size_t>(i)].note == list[static_cast<std::size_t>(i - 1)].note) {
      removed = list[static_cast<std::size_t>(i)];
      std::copy(list.begin() + i + 1, list.begin() + c, list.begin() + i);
      --c;
      any = true;
    } else {
      ++i;
    }
  }
  count = static_cast<std::int16_t>(c);
  return any;
}

bool ChordVoicer::AddKey(std::int16_t note, std::int16_t state) {
  if (keyCount < 0 || keyCount >= kMaxKeys) return false;
  HeldKey& k = keys[static_cast<std::size_t>(keyCount++)];
  // Clears what an earlier key left in this slot. Keys are appended as they come, and SortKeys
  // puts them in order.
  k = HeldKey{};
  k.note = note;
  k.held = 1;
  k.state = state;
  return true;
}

bool ChordVoicer::AddInnerNote(std::int16_t note) {
  if (innerCount < 0 || innerCount >= kMaxInnerNotes) return false;
  innerNotes[static_cast<std::size_t>(innerCount++)] = note;
  return true;
}

bool ChordVoicer::AddShapeNote(std::int16_t note) {
  if (shapeCount < 0 || shapeCount >= kMaxShapeNotes) return false;
  shapeNotes[static_cast<std::size_t>(shapeCount++)] = note;
  return true;
}

void ChordVoicer::StoreLastNotes() {
  // As voices run from high to low, the highest ones are kept when there are more than fit.
  const int n = std::clamp<int>(voiceCount, 0, kMaxLastNotes);
  for (int i = 0; i < n; ++i) lastNotes[static_cast<std::size_t>(i)] = voices[static_cast<std::size_t>(i)].note;
  lastCount = static_cast<std::int16_t>(n);
}

void ChordVoicer::SortKeys() {
  const int n = std::clamp<int>(keyCount, 0, kMaxKeys);
  // Keys change places here, so any keyIndex a voice took before the sort may then point to a
  // different key.
  SortHighToLow(std::span<HeldKey>(keys.data(), static_cast<std::size_t>(n)), &HeldKey::note);
}

// Sorts only the first count entries, clamped to the list, and leaves those behind them untouched.
void ChordVoicer::SortVoices(std::span<VoiceRecord> list, std::int16_t count) {
  const int n = std::clamp<int>(count, 0, static_cast<int>(list.size()));
  SortHighToLow(list.first(static_cast<std::size_t>(n)), &VoiceRecord::note);
}

}  // namespace zk::accomp
