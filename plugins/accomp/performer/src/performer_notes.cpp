// Note sources besides the strum itself: 'string' keys, strum notes, melody keys and triggers.
#include <algorithm>

#include "zk/accomp/performer/rhythm_performer.h"

namespace zk::accomp {

namespace {
// PlayString maps these six codes straight to a voice and skips SelectString.
bool IsStringAuditionCode(std::int16_t k) { return k >= 142 && k <= 147; }
// The clamp keeps a zone outside 0 to 12 within the table; -1 reads entry 0.
std::int16_t RowSix(std::int16_t z) { return kStringOfZoneKey[std::clamp<std::int16_t>(z, 0, 12)]; }
}  // namespace

// Corrects the zone for the first string of a chord if asked to, reports the stroke, then plays
// one or two strings.
void CRhythmPerformer::PlayStringKey(std::int16_t key) {
  if (key < 0 || key >= kKeySlotCount || !params) return;
  std::int16_t z = StringZoneIndex(key);
  bool extraFifth = false;
  // Applies only while nothing of the chord has sounded. Zone 2, and zone 5 if the fifth option is
  // set, is replaced by 4. Other zones except 4 keep their string and get zone 4 as well: zone 7
  // plays 7, then 4.
  if (GetParam(kParamBassCorrectionOn) != 0 && voicing.sounding == 0 && IsRhythmCode(key)) {
    if (z == 2 || (z == 5 && GetParam(kParamBassCorrectionFifth) != 0)) z = 4;
    else if (z != 4) extraFifth = true;
  }
  if (!IsStringAuditionCode(key))
    SendStroke(kStrokeString, keyQueue[key].velocity + GetParam(kParamStringsAddVelocity), 0, RowSix(z), 15);
  // PlayString sets the sounding flag, so the correction has to be decided before this call.
  PlayString(z, key, 0);
  // The added string gets a delay of 1, so it follows the main one.
  if (extraFifth) PlayString(4, key, 1);
}

// Turns a key zone into a voice index, a grace interval and a part. In the result -1 means no
// string and -3 means the chart's bass note itself, which PlayString handles apart from the
// voices.
void CRhythmPerformer::SelectString(std::int16_t key, std::int16_t z, std::int16_t offset, std::int16_t& string,
                                    std::int16_t& grace, std::int16_t& part) {
  const ChordVoicer& v = voicing;
  const std::int16_t e = v.voiceCount;
  string = -1;
  grace = 0;
  part = -1;
  // An empty voicing has no row in the table: no string.
  if (e <= 0 || z < 0 || z > 12) return;
  const bool chart = GetParam(kParamChordSource) == 0;
  // The table row follows the number of voices: four voices use row 3.
  std::int32_t g = e - 1;
  // A chart chord without its own bass note, whose root is in neither of the last two voices, uses
  // one row more, as if the root were a further voice: four voices then use row 4.
  if (chart && v.bassNote == -1 && v.rootNote != -1 && v.rootNote != v.voices[std::size_t(e - 1)].note &&
      (e < 2 || v.rootNote != v.voices[std::size_t(e - 2)].note) && e <= 5)
    g = e;
  // The string offset moves the row on, up to 5, and is taken off the string again below: with
  // offset 1, a table string of 3 becomes voice 2.
  g = std::min<std::int32_t>(g + offset, 5);
  if (g < 0) return;
  const StringKeyEntry entry = kKeyToString[g][z];
  string = entry.string;
  grace = std::int16_t(entry.grace * GetParam(kParamBlackKeyGrace));
  if (IsBlackKey(key) && GetParam(kParamStringZoneBlackKeys) == 3 && string == 0) grace = 0;
  if (string != -1) {
    string = std::int16_t(string - offset);
    // Held at -2 for now, because string 0 less an offset of 1 would give -1 and read as no
    // string. The end of the method turns -2 into voice 0.
    if (string < 0) string = -2;
  }
  part = string;
  // Raises the note an octave while the single-lower option is on with its state at 0, but not for
  // chart chords.
  auto octaveRule = [&] {
    if (GetParam(kParamSingleLower) != 0 && GetParamState(kParamSingleLower) == 0 && GetParam(kParamChordSource) != 0)
      grace = 12;
  };
  // With one voice, zones 1 to 4 play it as the bass, and zones 2 and 4 drop the grace interval.
  if (e == 1) {
    if (z >= 1 && z <= 4) {
      string = 0;
      part = kBassVoice;
      if (z == 2 || z == 4) grace = 0;
    } else if (offset == 0) {
      if (z >= 9) {
        // The result can lie past the only voice; PlayString's range check then plays nothing.
        string = RowSix(z);
        part = string;
        grace = 0;
        octaveRule();
      }
    } else if (z >= 5) {
      // Zones that map below the offset keep the table's result instead of voice 0.
      if (RowSix(z) >= offset) {
        string = 0;
        part = 0;
        grace = 0;
      }
      octaveRule();
    }
  } else if (z >= 1 && z <= 4 && chart && (v.bassNote != -1 || v.rootNote != -1)) {
    // Zones 1 and 2 play w, zones 3 and 4 play vv. With four voices and the bass in voice 3, all
    // four zones play 3; with the bass in voice 2, zones 3 and 4 play 2 while zones 1 and 2 play
    // 3.
    const std::int16_t bass = v.bassNote != -1 ? v.bassNote : v.rootNote;
    std::int16_t vv = std::int16_t(e - 1), w = std::int16_t(e - 2);
    if (v.voices[std::size_t(e - 1)].note == bass) {
      if (e < 2) w = 0;
      else if (e <= 5) w = vv;
    } else if (e >= 2 && v.voices[std::size_t(e - 2)].note == bass) {
      std::swap(vv, w);
    } else {
      if (e < 6) w = vv;
      // The bass is in neither of the last two voices, so zones 3 and 4 ask for the bass note
      // itself.
      vv = -3;
    }
    string = (z == 1 || z == 2) ? w : vv;
    part = string;
  } else if (z >= 1 && z <= 4 &&
             ((v.doublingApplied != 0 && GetParam(kParamBassDoubling) != 0 && v.bassTarget == -1) ||
              (GetParam(kParamBassDoubling) != 0 && e != 1 && (v.bassTarget != -1 || v.doublingApplied != 0))) &&
             v.bassVoiceFirst >= 0 && v.bassVoiceLast >= 0) {
    // A voice index counts only if it is within the voicing and holds a note; a released voice has
    // -1.
    auto has = [&](std::int32_t s) { return s >= 0 && s < e && v.voices[std::size_t(s)].note >= 0; };
    if (z <= 2) {
      string = has(v.bassVoiceLast) ? v.bassVoiceLast : v.bassVoiceFirst;
    } else {
      string = v.bassVoiceFirst;
      if (!has(string))
        string = std::int16_t(v.bassVoiceFirst - 1 == v.bassVoiceLast ? v.bassVoiceFirst - 2 : v.bassVoiceFirst - 1);
    }
    part = string;
  } else if (z >= 5) {
    if (GetParam(kParamUpperVoices) != 0 && GetParam(kParamChordSource) != 1 && e <= 5 - offset) {
      // Here the zone maps straight to a voice, whatever the table said.
      string = std::int16_t(RowSix(z) - offset);
      if (string < 0) string = -2;
      // With offset 0 and three or four voices, the last voice and those beyond it stay silent for
      // the upper zones: of four voices, string 3 becomes -1.
      if (e >= 3 - offset && e <= 4 - offset && string >= e - 1) string = -1;
      part = string;
    } else if (v.doublingApplied != 0 && e <= 5 - offset && string > 0) {
      const std::int32_t target =
          GetParam(kParamBassDoubling) != 0 ? v.bassVoiceFirst + 2 : kKeyToString[g][2].string - offset + 2;
      if (e == target) {
        // Lines the zones up with the end of the voicing. For four voices and offset 0, a row
        // value of 5 gives voice 3, while a value of 2 gives 0, which counts as no string.
        const std::int32_t moved = RowSix(z) + e - 6 + offset;
        string = std::int16_t(moved > 0 ? moved : -1);
        part = string;
      }
    }
  }
  if (string == -2) string = 0;
  if (part == -2) part = 0;
}

// Plays one string of the chord for a key: picks the voice, then the part and channel, then starts
// the note and updates the strum history.
void CRhythmPerformer::PlayString(std::int16_t z, std::int16_t key, std::int32_t delay) {
  if (key < 0 || key >= kKeySlotCount || !params) return;
  ChordVoicer& v = voicing;
  strumStartTime = Now();
  std::int16_t string = -1, grace = 0, part = -1;
  const bool audition = IsStringAuditionCode(key);
  if (audition) {
    string = RowSix(z);
    part = string;
  } else {
    SelectString(key, z, v.stringOffset, string, grace, part);
  }
  const bool chart = GetParam(kParamChordSource) == 0;
  const bool inVoicing = string >= 0 && string < v.voiceCount && v.voices[std::size_t(string)].note >= 0;
  const bool bassItself = string == -3 && chart && v.voiceCount > 0;
  // Returns before the sounding flag and the history change; only the strum start time has been
  // set by then.
  if (!inVoicing && !bassItself) return;
  // Turns off the bass correction in PlayStringKey for the strings that follow.
  v.sounding = 1;
  performMode = 3;
  std::int16_t note;
  std::int16_t voiceString = string;
  if (bassItself) {
    note = std::int16_t((v.bassNote != -1 ? v.bassNote : v.rootNote) + grace);
    // The bass note is not a voice of its own, so it borrows the last voice's index for the mark
    // tests and the call to StartVoice.
    voiceString = std::int16_t(v.voiceCount - 1);
  } else {
    note = std::int16_t(v.voices[std::size_t(string)].note + grace);
  }
  const KeySlot& slot = keyQueue[key];
  const std::int16_t velocity = std::int16_t(params->VoiceVelocity(
      string, v.voiceCount, slot.velocity + GetParam(kParamStringsAddVelocity), false, 3, nullptr));
  std::int16_t channel = std::int16_t(params->OutputChannel(0));
  std::int16_t extra = 0;
  if (!audition) {
    if (voiceString >= 0 && v.voices[std::size_t(voiceString)].bassMark == 1) {
      part = kBassVoice;
    } else if (part != kBassVoice) {
      // Goes back from voice index to string number: voice 2 with offset 1 is part 3. The bass
      // note's -3 with offset 0 stays negative, so it becomes part 0 with the extra flag set.
      part = std::int16_t(std::min(part + v.stringOffset, 5));
      if (part < 0) {
        part = 0;
        extra = 1;
      }
    }
    const std::int32_t src = GetParam(kParamChordSource);
    // For these chord sources the zone, not the voice, decides between the two lowest parts.
    if (src >= 2 && src <= 6 && v.bassVoiceFirst >= 0 && v.bassVoiceFirst < 4 && z >= 1 && z <= 4)
      part = z <= 2 ? 5 : 4;
  }
  if (part < 0) part = 0;
  if (GetParam(kParamMergeBassPart) != 0 && !IsRhythmCode(key) && part == 5) part = 4;
  if (GetParam(kParamPartChannels) != 0)
    channel = std::int16_t(GetParam(kParamPartChannel0 + std::min<std::int16_t>(part, 5)) - 1);
  // Comes after the part channels so that the doubling channel wins.
  if (altOutput != 0) {
    note = std::int16_t(note + GetParam(kParamDoubleTranspose) - GetParam(kParamOutputTranspose));
    channel = std::int16_t(GetParam(kParamDoubleChannel) - 1);
  }
  const bool bassString = voiceString == v.bassVoiceFirst || voiceString == v.bassVoiceLast ||
                          (v.voiceCount >= 2 && voiceString == v.voiceCount - 1);
  if (bassString) {
    v.stringPlayed = 1;
    // Only bass strings move the strum history on. PlayMelodyKey takes the gap between these two
    // times as its measure of fast playing.
    previousStrumTime = lastStrumTime;
    lastStrumTime = Now();
    previousStrumTick = lastStrumTick;
    lastStrumTick = port_ ? port_->GetCurrentTick() : 0;
  }
  // -1 means no fixed length; for internal codes a setting of 2 gives 2000.
  std::int32_t duration = -1;
  if (IsInternalCode(key)) duration = GetParam(kParamAuditionSustainTime) * 1000;
  StartVoice(key, note, channel, velocity, part, voiceString, delay, duration, voiceString, extra);
  if (GetParam(kParamBassZoneAlways) != 0 && ((v.voiceCount == 1 && part == kBassVoice) ||
                                              (voiceString >= 0 && v.voices[std::size_t(voiceString)].bassMark == 1))) {
    // With the single-lower state at 0 the bass target is an octave below the played note: 40
    // gives 28.
    const bool down = GetParam(kParamSingleLower) != 0 && GetParamState(kParamSingleLower) == 0;
    v.SetBassTarget(std::int16_t(down ? note - 12 : note), 0);
  }
  previousVelocity = lastVelocity;
  lastVelocity = slot.velocity;
  // Without a strum key, PlayMelodyKey does not realign its transposition.
  lastStrumKey = -1;
}

// Works out note, channel, velocity and part for one voice and appends them to the strum, counting
// up the caller's noteCount. Nothing sounds until PlayStrumNote.
void CRhythmPerformer::AddStrumNote(std::int16_t key, std::int16_t string, std::int16_t grace, std::int16_t channel,
                                    std::int16_t add, std::int16_t stringCount, std::int16_t& noteCount,
                                    std::int16_t direction, std::int16_t position, bool /*slow*/) {
  ChordVoicer& v = voicing;
  // The strum holds at most seven notes.
  if (noteCount >= std::int16_t(strumNotes.size()) || string < 0 || string >= ChordVoicer::kMaxVoices) return;
  std::int32_t note = v.voices[std::size_t(string)].note + grace;
  std::int32_t duration = -1;
  if (altOutput != 0) note += GetParam(kParamDoubleTranspose) - GetParam(kParamOutputTranspose);
  // Muted strums have their own transposition and a fixed length.
  if (performMode == 1) {
    note += GetParam(kParamMutedTranspose) - GetParam(kParamOutputTranspose);
    duration = GetParam(kParamMutedStrumLength);
  }
  // Replaces the muted length as well, except for code 152, which keeps the length found so far.
  if (IsInternalCode(key) && key != 152) duration = GetParam(kParamAuditionSustainTime) * 1000;
  std::int16_t part = std::int16_t(string + v.stringOffset);
  if ((v.voiceCount == 1 && GetParam(kParamSingleVoiceBass) != 0) || v.voices[std::size_t(string)].bassMark == 1)
    part = kBassVoice;
  part = std::min<std::int16_t>(part, kBassVoice);
  // The audition channel comes before the part channels, and muted strums ignore the part
  // channels. The doubling channel below overrides both.
  if (IsInternalCode(key) && GetParam(kParamAuditionChannel) != 0)
    channel = std::int16_t(GetParam(kParamAuditionChannel) - 1);
  else if (GetParam(kParamPartChannels) != 0 && performMode != 1)
    channel = std::int16_t(GetParam(kParamPartChannel0 + std::min<std::int16_t>(part, 5)) - 1);
  if (altOutput != 0) channel = std::int16_t(GetParam(kParamDoubleChannel) - 1);
  if (v.voiceCount == 1 && part != 0 && keyQueue[key].topStrum == 0)
    add = std::int16_t(add + GetParam(kParamSingleBassAddVelocity));
  std::int32_t velocity = keyQueue[key].velocity + add;
  // For the doubling output the velocity stays the key's own plus the addition, without the
  // per-voice shaping.
  if (altOutput == 0 && params)
    velocity = params->VoiceVelocity(position, stringCount, velocity, direction != -1, performMode, nullptr);
  strumNotes[std::size_t(noteCount++)] = StrumNote{key,  std::int16_t(note),     channel, std::int16_t(velocity),
                                                   part, std::int16_t(duration), string,  position};
  if (v.voiceCount == 1 && GetParam(kParamSingleVoiceBass) != 0) {
    const bool down = GetParam(kParamSingleLower) != 0 && GetParamState(kParamSingleLower) == 0;
    v.SetBassTarget(std::int16_t(down ? note - 12 : note), 0);
  }
}

// Position in the strum and string of the voicing go in as separate arguments; PlayString passes
// one index for both.
void CRhythmPerformer::PlayStrumNote(const StrumNote& n, std::int32_t delay) {
  StartVoice(n.key, n.note, n.channel, n.velocity, n.voice, n.position, delay, n.duration, n.string, 0);
}

// Plays the key as a whole chord shape if harmony is on and a shape exists, otherwise as a single
// note.
void CRhythmPerformer::PlayMelodyKey(std::int16_t key) {
  if (key < 0 || key >= kKeySlotCount || !params) return;
  SetPerformMode(6);
  KeySlot& slot = keyQueue[key];
  slot.melodyKey = 1;
  slot.harmonyKey = 0;
  std::int16_t c = melodyChannel;
  if (++melodyKeyCount == 1) firstMelodyKey = key;
  if (melodyKeyCount == 2) {
    std::int16_t A = std::int16_t(GetParam(kParamRhythmChannel) - 1),
                 B = std::int16_t(GetParam(kParamRhythmHomeChannel) - 1);
    // With the melody on one of two different channels, A becomes the other one, so the second key
    // sounds apart from the first.
    if (A == melodyChannel) std::swap(A, B);
    c = A;
    // The melody channel ends up as that of the lower of the two keys; the old channel's bend is
    // centred before a switch.
    const std::int16_t next = key < firstMelodyKey ? A : B;
    if (next != melodyChannel) {
      SendBendCentre(melodyChannel);
      melodyChannel = next;
    }
  }
  std::array<std::int16_t, ChordVoicer::kMaxShapeNotes> shape{};
  std::int16_t count = 0;
  voicing.GetSingleKeyShape(shape, count);
  if (GetParam(kParamRightHandHarmony) != 0 && count != 0 && harmonyMode == 0) {
    SetPerformMode(7);
    // If the last strum key and the shape's first note are whole octaves apart, the shift brings
    // that key onto the shape: strum key 60 and first note 48 give -12.
    if (GetParam(kParamSecondShape) != 0 && lastStrumKey >= 0 && (lastStrumKey - shape[0]) % 12 == 0)
      voicing.melodyTranspose = std::int16_t(shape[0] - lastStrumKey);
    const bool fast =
        GetParam(kParamHarmonyFast) != 0 && lastStrumTime - previousStrumTime <= GetParam(kParamAutoStrumFastTime);
    const std::int32_t T = params->StrumTime(slot.velocity, count, channelPressure, false, false, false, fast);
    for (std::int16_t i = 0; i < count; ++i) {
      if (shape[std::size_t(i)] == -1) continue;
      // Moves the shape's intervals onto the key: shape 48, 52, 55 with no transposition turns key
      // 60 into 60, 64, 67.
      const std::int32_t n = key + voicing.melodyTranspose + shape[std::size_t(i)] - shape[0];
      const std::int32_t vel = ApplyVelocityCurve(
          params->VoiceVelocity(i, count, slot.velocity, false, 0, &centreString), GetParam(kParamRhythmCurve));
      // The floor is tested before the rhythm transposition is added.
      if (n < voicing.Floor()) continue;
      // Spreads the notes evenly over T: three notes with T at 60 start at 0, 30 and 60. A single
      // note starts at 0, which also avoids dividing by zero.
      StartVoice(key, std::int16_t(n + GetParam(kParamRhythmTranspose)), c, std::int16_t(vel), -1, i,
                 count <= 1 ? 0 : i * T / (count - 1), -1, -1, 0);
    }
  } else {
    std::int32_t n = key + voicing.melodyTranspose;
    std::int32_t vel = ApplyVelocityCurve(slot.velocity, GetParam(kParamRhythmCurve));
    // Harmony mode replaces note, channel and velocity curve, so the melody transposition has no
    // effect here.
    if (harmonyMode != 0) {
      slot.harmonyKey = 1;
      n = key + harmonyInterval + GetParam(kParamHarmonyTranspose);
      c = std::int16_t(GetParam(kParamHarmonyChannel) - 1);
      vel = ApplyVelocityCurve(slot.velocity, GetParam(kParamHarmonyCurve));
    }
    StartVoice(key, std::int16_t(n), c, std::int16_t(vel), -1, -1, 0, -1, -1, 0);
  }
  // Cleared after use, so the realignment above needs a new strum key before it can happen again.
  lastStrumKey = -1;
}

// Starts the notes of all triggers bound to the key. The result is false once a started trigger
// has its pass-on setting at 0.
bool CRhythmPerformer::PlayTriggers(std::int16_t key) {
  if (key < 0 || key >= kKeySlotCount) return true;
  bool go = true;
  std::int32_t selecting = key;
  // The alternate state can make this key stand for one of the two alternate keys. Only the
  // trigger lookup uses the substitute; the notes still belong to the pressed key's slot.
  if (GetParam(kParamAlternateTrigger) != 0) {
    if (key == GetParam(kParamAlternateKey2)) {
      ReArm(1);
    } else if (altBassFlags[7] == 1) {
      selecting = GetParam(kParamAlternateKey1);
      altBassFlags[6] = 1;
    } else if (altBassFlags[7] == 2) {
      selecting = GetParam(kParamAlternateKey2);
      altBassFlags[6] = 2;
    }
  }
  for (int i = 0; i < 20; ++i) {
    // Twenty triggers with seven parameters each, from 265 on; trigger 3 starts at 286. In order
    // they are: on, key, note, channel, skip while split doubling is active, pass the key on,
    // velocity curve.
    const std::int32_t base = 265 + 7 * i;
    if (GetParam(base) == 0 || GetParam(base + 1) != selecting) continue;
    if (GetParam(base + 4) != 0 && GetParamState(kParamSplitDoubling) != 0) continue;
    StartVoice(key, std::int16_t(GetParam(base + 2) + GetParam(kParamTriggerTranspose)),
               std::int16_t((GetParam(base + 3) - 1) & 0x0F),
               std::int16_t(ApplyVelocityCurve(keyQueue[key].velocity, GetParam(base + 6))),
               std::int16_t(kFirstTriggerVoice + i), -1, 0, -1, -1, 0);
    // The loop goes on, so further triggers on the same key still sound.
    if (GetParam(base + 5) == 0) {
      go = false;
      lastStrumKey = -1;
    }
  }
  return go;
}

}  // namespace zk::accomp
