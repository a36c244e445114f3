// Keyboard chord keys (the held-key list of the current voicing) and the "Layers" keys.
#include <algorithm>

#include "zk/accomp/performer/rhythm_performer.h"

namespace zk::accomp {

namespace {
// A press of another note while six keys are held first releases the key at index 0, so the list
// never grows past six through ChordKey.
constexpr int kMaxChordKeys = 6;
constexpr int kMaxLayerKeys = 15;

// Tells whether a note is one of the layer or inner notes the voicing keeps apart from the run.
// The inner count is clamped before the loop, so a bad count cannot index outside the array.
bool IsSetAsideKey(const ChordVoicer& v, std::int16_t note) {
  if (note == v.layerLow || note == v.layerHigh) return true;
  const int inner = std::clamp<int>(v.innerCount, 0, ChordVoicer::kMaxInnerNotes);
  for (int i = 0; i < inner; ++i)
    if (v.innerNotes[std::size_t(i)] == note) return true;
  return false;
}

// Works out the clamped count afresh on each call, so a loop that uses it as its limit follows
// removals made inside its body.
std::int16_t HeldCount(const ChordVoicer& v) {
  return std::int16_t(std::clamp<int>(v.keyCount, 0, ChordVoicer::kMaxKeys));
}
}  // namespace

// A press appends to the key list, which therefore stays in press order, and a release removes the
// entry or, under the hold, only marks it.
std::int32_t CRhythmPerformer::ChordKey(MidiShortMsg m) {
  if (!params) return 0;
  ChordVoicer& v = voicing;
  if (GetParam(kParamChordSource) != 1) m.AddToData1(GetParam(kParamAlternateTranspose));
  const std::int16_t k = m.data1;
  // Index of the note in the held list, or -1.
  auto find = [&] {
    for (std::int16_t i = 0; i < HeldCount(v); ++i)
      if (v.keys[std::size_t(i)].note == k) return i;
    return std::int16_t(-1);
  };
  // A note-on with velocity 0 is a release in MIDI, so it falls through to the code below this
  // block.
  if (m.status == 0x90 && m.data2 != 0) {
    const std::int32_t t = Now();
    harmonyMode = 0;
    // Keys that were only kept by the hold go before the new note is looked up, because removals
    // shift the indexes that find() returns.
    DropReleasedChordKeys();
    std::int16_t repeats = 1;
    // A repeated press moves the key to the end of the list and carries its count on: two presses
    // without a release give 2.
    if (const std::int16_t i = find(); i != -1) {
      const std::int16_t had = v.keys[std::size_t(i)].repeats;
      repeats = std::int16_t(had + 1);
      // A count of 0 means the earlier press was already let go, so that key is not a repeat.
      // Status 0x99 is a note-on for channel 10.
      if (GetParam(kParamCrashCymbal) != 0 && had != 0) SendOutput(MidiShortMsg{0x99, 49, 127}, PortOutput());
      ReleaseHeldKey(i);
    } else if (HeldCount(v) >= kMaxChordKeys) {
      ReleaseHeldKey(0);  // the oldest goes
    }
    // Emptying the list here also makes the fresh-chord block below run, since the count is then
    // 0.
    if (GetParam(kParamMono) != 0 && altOutput == 0) ReleaseAllHeldKeys();
    // The first key of a chord starts from clean voicing state. The set-aside notes must be reset
    // before IsSetAsideKey is asked about the new key, or those of the last chord would still
    // match.
    if (HeldCount(v) == 0) {
      v.runCount = 0;
      v.sounding = 0;
      v.layerLow = v.layerHigh = -1;
      v.innerCount = 0;
      // The stop time stays: the slice sends the note-off again when it falls due.
      if (pendingOff.stopTime != 0)
        EmitNote(std::uint8_t(0x80 | (pendingOff.channel & 0x0F)), pendingOff.note, 1, pendingOff.outputPort);
    }
    const std::int16_t at = HeldCount(v);
    if (at < ChordVoicer::kMaxKeys) {
      HeldKey& key = v.keys[std::size_t(at)];
      // ReleaseHeldKey leaves -1 in fields of the freed place, so the entry is reset before it is
      // filled.
      key = HeldKey{};
      key.note = k;
      key.voiceIndex = -1;
      key.held = 1;
      key.repeats = repeats;
      if (IsSetAsideKey(v, k)) {
        key.state = 0;
        // ReleaseHeldKey raises this count when it clears a voice; a set-aside key takes one back,
        // but not below 0.
        if (v.runCount > 0) --v.runCount;
      } else {
        key.state = 1;
      }
      v.keyCount = std::int16_t(at + 1);
    }
    // Makes the next ReleaseHeldKey copy the list into the voicing's shape before it removes
    // anything.
    chordKeysChanged = 1;
    strumStartTime = t;
    return GetParam(kParamShowChords);
  }
  if (m.status != 0x80 && m.status != 0x90) return GetParam(kParamShowChords);
  const std::int16_t i = find();
  if (i == -1) return GetParam(kParamShowChords);
  HeldKey& key = v.keys[std::size_t(i)];
  // Only the release that matches the last open press goes on: with a count of 2 the first release
  // leaves 1 and returns, the second reaches 0 and continues.
  if (key.repeats > 0 && --key.repeats > 0) return GetParam(kParamShowChords);
  if (GetParam(kParamHold) != 0) {
    if (GetParamState(kParamHold) != 0) {
      ReleaseHeldKey(i);
    } else {
      // The entry stays in the list and its voice keeps the note. The next chord key press removes
      // it through DropReleasedChordKeys, unless the mark is cleared before then.
      key.released = 1;
      if (AllHeldKeysReleased() && NothingHoldsChord()) ReleaseSustainedKeys(-1);
    }
  } else {
    ReleaseHeldKey(i);
  }
  // AllHeldKeysReleased is false for an empty list, so this flag is 0 once the last key has been
  // removed.
  chordKeysReleased = AllHeldKeysReleased() ? 1 : 0;
  return GetParam(kParamShowChords);
}

void CRhythmPerformer::DropReleasedChordKeys() {
  // Runs from the end because ReleaseHeldKey moves later entries down; the indexes still to be
  // visited stay valid.
  for (std::int16_t i = std::int16_t(HeldCount(voicing) - 1); i >= 0; --i)
    if (i < HeldCount(voicing) && voicing.keys[std::size_t(i)].released != 0) ReleaseHeldKey(i);
  chordKeysReleased = AllHeldKeysReleased() ? 1 : 0;
}

void CRhythmPerformer::ClearChordKeyReleaseMarks() {
  // Must read the flag before the marks are cleared and the flag is worked out again.
  if (chordKeysReleased != 0) voicing.sounding = 0;
  for (std::int16_t i = 0; i < HeldCount(voicing); ++i) voicing.keys[std::size_t(i)].released = 0;
  chordKeysReleased = AllHeldKeysReleased() ? 1 : 0;
}

// Marks only; unlike MarkChordKeysReleased it leaves the sustained keys alone.
void CRhythmPerformer::MarkAllChordKeysReleased() {
  for (std::int16_t i = 0; i < HeldCount(voicing); ++i) voicing.keys[std::size_t(i)].released = 1;
  chordKeysReleased = AllHeldKeysReleased() ? 1 : 0;
}

// The list is stored once per change. The switches turn all on only when no layer key is held:
// a held combination keeps deciding the layers of the press that stores it.
void CRhythmPerformer::SaveLayerKeys(bool allOn) {
  // LayerKey compares later presses with this copy to tell a new combination from a repeated one.
  layerKeys.previous = layerKeys.held;
  layerKeys.previousCount = layerKeys.count;
  layerListChanged = false;
  if (allOn && layerKeys.count == 0) layerSwitches = {1, 1, 1};
}

// Updates the held list, then derives the switches from the whole list again, even when the
// message changed nothing.
void CRhythmPerformer::LayerKey(MidiShortMsg m) {
  if (!params) return;
  const std::int16_t k = m.data1;
  LayerKeys& l = layerKeys;
  l.count = std::int16_t(std::clamp<int>(l.count, 0, kMaxLayerKeys));
  l.previousCount = std::int16_t(std::clamp<int>(l.previousCount, 0, kMaxLayerKeys));
  auto indexIn = [](const std::array<std::int16_t, 16>& list, std::int16_t count, std::int16_t key) {
    for (std::int16_t i = 0; i < count; ++i)
      if (list[std::size_t(i)] == key) return i;
    return std::int16_t(-1);
  };
  bool changed = false;
  const std::int16_t at = indexIn(l.held, l.count, k);
  if (m.status == 0x90 && m.data2 != 0) {
    // A key already in the list, or a press with fifteen held, is not added.
    if (at == -1 && l.count < kMaxLayerKeys) {
      // Remembered until the list is empty, where it turns all switches on instead of restoring
      // the saved ones.
      if (IsRhythmCode(k)) layerCodeKey = true;
      pushLatchCount = 0;
      // Inside the push window the chord steps on before the key joins the list. A null view
      // counts as focused.
      if (chartSource && GetParam(kParamPushHold) != 0 && playing && (!view || view->FocusFlag()) &&
          IsInPushWindow(GetParam(kParamPushDelay), chartPos, GetParam(kParamPushChordTime)))
        StepToNextChord(true);
      l.held[std::size_t(l.count++)] = k;
      changed = indexIn(l.previous, l.previousCount, k) == -1;
      // With the marks gone, the next chord key press finds nothing to drop and adds to the held
      // chord.
      if (chordKeysReleased != 0) {
        for (std::int16_t i = 0; i < HeldCount(voicing); ++i) voicing.keys[std::size_t(i)].released = 0;
        chordKeysReleased = 0;
      }
    }
  } else if ((m.status == 0x80 || m.status == 0x90) && at != -1) {
    for (std::int16_t i = at; i + 1 < l.count; ++i) l.held[std::size_t(i)] = l.held[std::size_t(i + 1)];
    --l.count;
    if (NothingHoldsChord()) {
      MarkChordKeysReleased(-1);
      // Set directly, because MarkChordKeysReleased leaves the flag at 0 when no chord key is
      // held.
      chordKeysReleased = 1;
      ++pendingChordChanges;
    }
  }
  if (l.count > 0) {
    // upper, bass, middle
    layerSwitches = {0, 0, 0};
    // The first five usable keys of the zone, -1 where there are fewer. From low key 36 with white
    // keys only (colour 3) they are 36, 38, 40, 41 and 43, if the high key allows it.
    std::array<std::int32_t, 5> zone{-1, -1, -1, -1, -1};
    const std::int32_t colour = GetParam(kParamLayersZoneColour);
    const std::int32_t high = params->ZoneValueToKey(GetParam(kParamLayersZoneHigh), false);
    std::int32_t key = params->ZoneValueToKey(GetParam(kParamLayersZoneLow), true);
    for (std::size_t n = 0; n < zone.size(); ++n) {
      if (colour == 2 && !IsBlackKey(key)) key = NextBlackKey(key);
      if (colour == 3 && IsBlackKey(key)) key = NextWhiteKey(key);
      if (key > high) break;
      zone[n] = key;
      ++key;
    }
    // In a two-key zone the second key takes the third place: 36, 37 becomes 36, -1, 37, so it
    // switches the upper layer.
    if (zone[2] == -1) {
      zone[2] = zone[1];
      zone[1] = -1;
    }
    for (std::int16_t i = 0; i < l.count; ++i) {
      const std::int32_t h = l.held[std::size_t(i)];
      const bool first = h == zone[0], second = h == zone[1] && zone[1] != -1, third = h == zone[2] && zone[2] != -1,
                 fourth = h == zone[3] && zone[3] != -1, fifth = h == zone[4] && zone[4] != -1;
      // The fourth key acts as bass and the fifth as upper, both with the middle switch at -1. A
      // second key held later in the list sets it to 1 again.
      if (fourth || fifth) layerSwitches[2] = -1;
      if ((first && zone[0] != -1) || fourth) layerSwitches[1] = 1;
      else if (second) layerSwitches[2] = 1;
      else if (third || fifth) layerSwitches[0] = 1;
    }
    // A zone without a key for the middle layer leaves that layer on.
    if (zone[1] == -1) layerSwitches[2] = 1;
  } else {
    if (layerCodeKey) layerSwitches = {1, 1, 1};
    else layerSwitches = {savedLayerSwitches.c, savedLayerSwitches.a, savedLayerSwitches.b};
    layerCodeKey = false;
  }
  // Stays set over further presses until SaveLayerKeys clears it.
  layerListChanged = layerListChanged || changed;
}

// ---- reset helpers

void CRhythmPerformer::ClearPedalHolds() {
  // Clears the flags only; notes already held by the pedal are not ended here.
  sustainDown = sustainString = sustainStrum = 0;
  sustainLatch = false;
}

void CRhythmPerformer::MakeQueuedKeysDue() {
  const std::int32_t now = Now();
  for (std::int16_t k = kKeySlotCount - 1; k >= 0; --k) {
    // Keys already due keep their place. The others are unlinked first, then inserted again with
    // one common time.
    if (!keyQueue.IsQueued(k) || keyQueue[k].due <= now) continue;
    keyQueue.Unlink(k);
    keyQueue.Insert(k, now);
  }
}

// Ends the notes in the string schedule, then key notes without a voice, then the pending
// note-off, freeing the slots on the way.
void CRhythmPerformer::EndSoundingNotes() {
  for (std::int16_t e = 0; e < kStringNoteCount; ++e) {
    StringNote& r = noteSchedule[e];
    if (r.note == -1) continue;
    if (noteSchedule.IsIdleOrOffDue(e)) {
      EmitStringNote(0x80, e, 1);
    } else if (r.prevNote != -1) {
      // The slot's own note gets no note-off in this case; the previous note does, on the channel
      // and port it was recorded with.
      PrevNoteInfo info = r.prevInfo;
      SoundVoice(std::uint8_t(0x80 | (r.prevChannel & 0x0F)), r.prevNote, 1, 0, e, true, info, r.prevOutputPort,
                 nullptr);
    }
    r.prevNote = -1;
    noteSchedule.Unlink(e);
    r.action = 0;
    // ReleaseHeldKey reaches a slot through this index, so it must not go on pointing at a freed
    // one.
    if (r.string >= 0 && r.string < ChordVoicer::kMaxVoices) voicing.voices[std::size_t(r.string)].soundingSlot = -1;
    r.note = -1;
    r.keySlot = -1;
    r.pedalHeld = 0;
  }
  pedalHeldCount = 0;
  soundingStrings = 0;
  for (std::int16_t k = 0; k < kKeySlotCount; ++k) {
    KeySlot& slot = keyQueue[k];
    for (std::int16_t i = 0; i < std::min<std::int16_t>(slot.noteCount, kStringNoteCount); ++i) {
      const KeyNote& n = slot.notes[std::size_t(i)];
      // Only entries with voice -1 are ended in this loop.
      if (n.voice != -1) continue;
      PrevNoteInfo info;
      VoiceInfo(info, -1);
      SoundVoice(std::uint8_t(0x80 | (n.channel & 0x0F)), n.soundedNote, 1, 0, -1, true, info, n.outputPort, nullptr);
    }
    slot.noteCount = 0;
    slot.layerCount = 0;
  }
  if (pendingOff.stopTime != 0) {
    EmitNote(std::uint8_t(0x80 | (pendingOff.channel & 0x0F)), pendingOff.note, 1, pendingOff.outputPort);
    // Cleared after sending, so nothing stays pending, in contrast to ChordKey, which leaves the
    // stop time set.
    pendingOff.stopTime = 0;
  }
}

}  // namespace zk::accomp
