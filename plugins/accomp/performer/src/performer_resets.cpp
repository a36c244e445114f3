// The held chord keys as the resets and the split follow drop them, and the performer's resets.
#include <algorithm>

#include "zk/accomp/performer/rhythm_performer.h"

namespace zk::accomp {

namespace {
// ReleaseHeldKey asks this so that releasing a layer or inner note does not restart the run.
bool IsSetAside(const ChordVoicer& v, std::int16_t note) {
  if (note == v.layerLow || note == v.layerHigh) return true;
  for (std::int16_t i = 0; i < v.innerCount && i < std::int16_t(v.innerNotes.size()); ++i)
    if (v.innerNotes[std::size_t(i)] == note) return true;
  return false;
}
}  // namespace

// Removes one key from the list and, if voices are to be released, ends its note or leaves it to
// the pedal. An index outside the list does nothing.
void CRhythmPerformer::ReleaseHeldKey(std::int16_t index) {
  ChordVoicer& v = voicing;
  const std::int16_t count = std::min<std::int16_t>(v.keyCount, ChordVoicer::kMaxKeys);
  if (index < 0 || index >= count) return;
  if (chordKeysRenew != 0) {
    for (std::int16_t i = 0; i < count; ++i) v.keys[std::size_t(i)].ignored = 0;
    v.firstRun = 1;
    chordKeysRenew = 0;
  }
  // The shape is taken before the key goes, so it still holds the full chord. The flag falls with
  // the first release, and later ones leave the shape as it was.
  if (chordKeysChanged != 0) {
    chordKeysChanged = 0;
    const auto n = std::min<std::int16_t>(count, std::int16_t(v.shapeNotes.size()));
    for (std::int16_t i = 0; i < n; ++i) v.shapeNotes[std::size_t(i)] = v.keys[std::size_t(i)].note;
    v.shapeCount = n;
  }
  HeldKey& key = v.keys[std::size_t(index)];
  const std::int16_t s = key.voiceIndex;
  if (s >= 0 && s < ChordVoicer::kMaxVoices && GetParam(kParamReleaseVoices) != 0 && v.voiceCount > 1) {
    VoiceRecord& voice = v.voices[std::size_t(s)];
    const std::int16_t e = voice.soundingSlot;
    if (e >= 0 && e < kStringNoteCount && noteSchedule[e].note != -1) {
      StringNote& r = noteSchedule[e];
      // A note without a key slot counts as pedal-held; the others need the strum sustain and the
      // option that fits how their key was doubled.
      bool pedal = r.keySlot < 0;
      if (!pedal && sustainStrum != 0 && KeyQueue::InRange(r.keySlot)) {
        const KeySlot& slot = keyQueue[r.keySlot];
        const bool doubled = slot.obDoubled != 0 || slot.osDoubled != 0;
        pedal = (!doubled && GetParam(kParamSustainUndoubled) != 0) ||
                (slot.obDoubled != 0 && slot.layerCount == 1 && GetParam(kParamSustainOctaveBass) != 0) ||
                (slot.osDoubled != 0 && slot.layerCount == 1 && GetParam(kParamSustainOctaveString) != 0) ||
                (doubled && slot.layerCount > 1 && GetParam(kParamSustainLayers) != 0);
      }
      if (pedal) {
        // Counted once per note, even if this is reached again.
        if (r.pedalHeld == 0) ++pedalHeldCount;
        r.pedalHeld = 1;
      } else {
        EmitStringNote(0x80, e, 1);
        // The slot is freed right after its note-off, so EndSoundingNotes skips it.
        noteSchedule.Unlink(e);
        r.note = -1;
        r.keySlot = -1;
      }
    }
    voice.previousNote = voice.note;
    voice.note = -1;
    ++v.runCount;
  }
  const std::int32_t mode = GetParam(kParamChordSource);
  if (!IsSetAside(v, key.note)) {
    for (std::int16_t i = 0; i < count; ++i) {
      if (i == index) continue;
      const std::int16_t other = v.keys[std::size_t(i)].note;
      // A run restarts when the released key was not the outer one. In mode 2 with 60 and 64 held,
      // releasing 60 restarts it and releasing 64 does not; mode 3 looks for keys below instead.
      if ((mode == 2 || mode == 6) && GetParam(kParamFirstRunLegato) == 0 && other >= key.note) v.firstRun = 1;
      if (mode == 3 && other <= key.note) v.firstRun = 1;
    }
  }
  // Closing the gap keeps the press order, so index 0 remains the oldest key.
  for (std::int16_t i = index; i + 1 < count; ++i) v.keys[std::size_t(i)] = v.keys[std::size_t(i + 1)];
  HeldKey& last = v.keys[std::size_t(count - 1)];
  last.note = -1;
  last.voiceIndex = last.released = last.state = -1;
  v.keyCount = std::int16_t(count - 1);
  // With the last key gone, nothing of the chord is left to sustain, and the first voices are
  // emptied if the setting is 0.
  if (v.keyCount == 0) {
    ReleaseSustainedKeys(-1);
    if (GetParam(kParamResetVoicing) == 0)
      for (std::int16_t i = 0; i < 7 && i < ChordVoicer::kMaxVoices; ++i)
        v.voices[std::size_t(i)].note = v.voices[std::size_t(i)].previousNote = -1;
  }
}

void CRhythmPerformer::ReleaseAllHeldKeys() {
  // From the end, so no entry has to be moved.
  for (std::int16_t i = std::int16_t(std::min<int>(voicing.keyCount, ChordVoicer::kMaxKeys) - 1); i >= 0; --i)
    ReleaseHeldKey(i);
}

bool CRhythmPerformer::AllHeldKeysReleased() const {
  const std::int16_t count = std::min<std::int16_t>(voicing.keyCount, ChordVoicer::kMaxKeys);
  // An empty list does not count as released; callers rely on this for the chordKeysReleased flag.
  if (count == 0) return false;
  for (std::int16_t i = 0; i < count; ++i)
    if (voicing.keys[std::size_t(i)].released == 0) return false;
  return true;
}

// The keys stay in the list with their marks until a later call drops them.
void CRhythmPerformer::MarkChordKeysReleased(std::int16_t spare) {
  const std::int16_t count = std::min<std::int16_t>(voicing.keyCount, ChordVoicer::kMaxKeys);
  for (std::int16_t i = 0; i < count; ++i) voicing.keys[std::size_t(i)].released = 1;
  ReleaseSustainedKeys(spare);
  chordKeysReleased = AllHeldKeysReleased() ? 1 : 0;
}

void CRhythmPerformer::ResetLayers() {
  layerKeys.count = layerKeys.previousCount = 0;
  layerSwitches = {1, 1, 1};
  // The saved switches are reset too, because LayerKey restores them when its list becomes empty.
  savedLayerSwitches = {1, 1, 1};
  layerCodeKey = false;
  MarkChordKeysReleased(-1);
}

// Marks the chord keys through the layer reset, lets the key slots go, and only then empties the
// held list.
void CRhythmPerformer::ReleaseAll(bool clearPressCounts) {
  ResetLayers();
  ReleaseAllKeySlots(clearPressCounts);
  ReleaseAllHeldKeys();
}

void CRhythmPerformer::ClearHeldKeys() {
  ReleaseAllHeldKeys();
  voicing.sounding = 0;
  voicing.stringPlayed = 0;
  // Both re-arm calls follow the emptying of the list.
  ReArm(0);
  ReArm(1);
}

void CRhythmPerformer::ResetState() {
  ClearHeldKeys();
  // The held list is already empty here, so this call deals with the layers and key slots.
  ReleaseAll(false);
  pushKey = -1;
  pushLatched = false;
  muteBlocked = 1;
  // Set, not added to, so changes counted before the reset are forgotten and exactly one is
  // pending.
  pendingChordChanges = 1;
}

}  // namespace zk::accomp
