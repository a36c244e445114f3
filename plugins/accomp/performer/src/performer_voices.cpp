// Voices and note output: how a note takes one of the performer's note records, sounds with its
// doublings and ends.
#include <algorithm>

#include "zk/accomp/performer/rhythm_performer.h"

namespace zk::accomp {

namespace {
// Index 12 is the last one used, as in the clamp of SustainsToChordChange; the string zone scan in
// StartVoice stops there even if the zone's high key lies further up.
constexpr std::int32_t kStringZoneKeys = 13;
}  // namespace

// Gives a note its part in the octave bass doubling: 0 for none, 2 if the voice is bassVoiceLast,
// 1 for the other bass voices. It is worked out once at the start of a note and kept in the
// record, so the note-off follows the same path as the note-on.
std::int16_t CRhythmPerformer::StringRole(std::int16_t s, std::int16_t e, std::int16_t key) const {
  if (GetParam(kParamOctaveBassOn) == 0 || GetParamState(kParamOctaveBassOn) != 0) return 0;
  if (altOutput != 0 || key == 152 || key == 153) return 0;
  const ChordVoicer& v = voicing;
  std::int16_t g = -1;
  if (v.bassVoiceFirst != -1 && v.bassVoiceLast != -1) {
    g = v.bassVoiceFirst;
    const std::int16_t bass = v.bassNote != -1 ? v.bassNote : v.rootNote;
    if (v.bassVoiceLast > v.bassVoiceFirst && v.bassVoiceLast < ChordVoicer::kMaxVoices) {
      const std::int16_t n = v.voices[std::size_t(v.bassVoiceLast)].note;
      // The last bass voice is preferred when it plays the bass note in some octave: with bass 40
      // and a note of 52 the difference is 12, so it takes the role from the first one.
      if (n >= 0 && bass >= 0 && (n - bass) % 12 == 0) g = v.bassVoiceLast;
    }
  }
  bool role = s == g || e == kBassVoice;
  // Without a bass zone the highest voice index stands in, but with just two voices only if
  // kParamBassZoneAlways is set.
  if (!role && g == -1 && s > 0 && s == v.voiceCount - 1 && (v.voiceCount != 2 || GetParam(kParamBassZoneAlways) != 0))
    role = true;
  if (!role && (s == v.bassVoiceFirst || s == v.bassVoiceLast) && s != -1 && e >= 4) role = true;
  if (!role) return 0;
  return s == v.bassVoiceLast ? 2 : 1;
}

bool CRhythmPerformer::IsOctaveBassVoice(std::int16_t e) const {
  if (e < 0 || e > kBassVoice) return false;
  const StringNote& r = noteSchedule[e];
  if (r.obRole == 1) return true;
  // Role 2 counts as octave bass just while the note belongs to a string key; role 1 needs no such
  // test.
  return r.obRole == 2 && r.keySlot >= 0 && params && params->IsStringKey(r.keySlot);
}

void CRhythmPerformer::VoiceInfo(PrevNoteInfo& out, std::int16_t e) const {
  // SoundVoice reads these by position: octave bass flag, role, owning key, octave string flag,
  // key velocity. An index of -1 keeps these defaults, so a note outside the schedule has no owner
  // and gets no doubling.
  out.values = {0, 0, -1, 0, 0};
  if (e < 0 || e >= kStringNoteCount) return;
  const StringNote& r = noteSchedule[e];
  out.values = {std::int16_t(IsOctaveBassVoice(e)), r.obRole, r.keySlot, r.osFlag, r.keyVelocity};
}

// Works in stages: velocity and shift for the voice, then the decision whether the plain note
// sounds, then the octave bass and octave string copies, and last the plain note. A copy may
// switch the plain note off. With force unset, a voice that takes no shift sends nothing at all.
void CRhythmPerformer::SoundVoice(std::uint8_t status, std::int32_t note, std::int32_t velocity, std::int32_t shift,
                                  std::int16_t e, bool force, const PrevNoteInfo& info, std::int32_t outPort,
                                  std::int16_t* out) {
  // The doublings start from this untouched velocity, so their own curves are not stacked on the
  // voice's curves.
  const std::int32_t vin = velocity;
  bool sound = true;
  std::int32_t t = 0;
  const bool noteOn = (status & 0xF0) == 0x90;
  const bool stringVoice = e >= 0 && e <= kBassVoice;
  const std::int16_t owner = info.values[2];
  const bool ownerIsString = owner >= 0 && params && params->IsStringKey(owner);
  if (stringVoice) {
    t = GetParam(kParamOutputTranspose);
    if (altOutput != 0) {
      if (noteOn && velocity != 0) velocity = ApplyVelocityCurve(velocity, GetParam(kParamDoubleCurve));
    } else if (performMode == 1) {
      if (noteOn && velocity != 0 && velocity != 1) velocity = ApplyVelocityCurve(velocity, GetParam(kParamMutedCurve));
      shift = 0;
      sound = false;
    } else if (noteOn && velocity != 0) {
      velocity =
          ApplyVelocityCurve(ApplyVelocityCurve(velocity, GetParam(kParamPartCurve0 + e)), GetParam(kParamOutputCurve));
    }
  }
  if (info.values[0] != 0 && GetParam(kParamFretOctaveBass) == 0) {
    shift = 0;
    sound = false;
  } else if (info.values[0] == 0 && GetParam(kParamFretUpperVoices) != 0 && e >= 1 && e <= kBassVoice &&
             voicing.voiceCount != 1 && !(e == 1 && voicing.voiceCount == 2)) {
    shift = 0;
    sound = false;
  }
  // Real starts and ends pass force, so the exclusions above then take away just the shift and the
  // note still sounds. ApplyFretShift leaves it unset.
  if (force) sound = true;
  if (GetParam(kParamNoRoll) != 0) shift = 0;
  note += shift;
  if (sound && noteOn) {
    // The low byte of the key offset is read as signed, so 0xFE means -2. It goes into note-ons
    // alone: the note handed back through out already contains offset and shift, and the note-off
    // is sent with that value, so it matches even if either has changed since. The output
    // transpose t is not contained and is added at the final emit both times.
    note += std::int8_t(port_ ? port_->GetKeyOffset() & 0xFF : 0);
    if (out) *out = std::int16_t(std::clamp(note, -1, 127));
  }
  if (sound && stringVoice && info.values[1] != 0) {
    if (info.values[0] != 0) {
      std::int32_t ov = vin;
      if (noteOn && vin != 0 && GetParam(kParamOctaveBassVelocity) == 0) ov = info.values[4];
      std::int32_t n = note;
      const std::int32_t lo = GetParam(kParamOctaveBassLowest), hi = GetParam(kParamOctaveBassHighest);
      // Folds the note into the range by whole octaves: with a lowest note of 28, a 20 becomes 20
      // + 12 * ((8 + 11) / 12) = 32. The transpose comes after the folding, so the result can lie
      // outside the range again and is clamped to valid MIDI notes.
      if (n < lo) n += 12 * ((lo - n + 11) / 12);
      if (n > hi) n -= 12 * ((n - hi + 11) / 12);
      n = std::clamp(n + GetParam(kParamOctaveBassTranspose), 0, 127);
      if (noteOn && vin != 0) ov = ApplyVelocityCurve(ov, GetParam(kParamOctaveBassCurve));
      const std::int32_t ch = (GetParam(kParamOctaveBassChannel) - 1) & 0x0F;
      // In mono the copy still sounding is ended first, on the channel and port it was started
      // with, which is why octaveBass keeps both.
      if (GetParam(kParamOctaveBassMono) != 0 && octaveBass.note != -1) {
        EmitNote(std::uint8_t(0x80 | octaveBass.channel), octaveBass.note, 1, octaveBass.outputPort);
        octaveBass.note = -1;
      }
      if (noteOn) octaveBass = {std::int16_t(n), std::int16_t(ch), outPort, std::int16_t(ov)};
      else octaveBass.note = -1;
      EmitNote(std::uint8_t((status & 0xF0) | ch), n, ov, outPort);
      // IsKeyHeldBySustain reads this mark to choose the pedal rule for the key.
      if (owner >= 0 && owner < kKeySlotCount) keyQueue[owner].obDoubled = 1;
    }
    // Suppressing the plain note concerns note-ons; a note-off still goes out, so a note that was
    // sounding cannot be left on here.
    if (noteOn) {
      if (GetParam(kParamOctaveBassUnison) == 0) {
        if (voicing.voiceCount == 1 || ownerIsString) sound = false;
      } else if (chordKeysReleased != 0 && GetParam(kParamOctaveBassMuted) != 0 && !ownerIsString &&
                 info.values[0] != 0) {
        sound = false;
      }
    }
  }
  if (sound && e == 0 && info.values[3] != 0) {
    if (owner >= 0 && owner < kKeySlotCount) keyQueue[owner].osDoubled = 1;
    const std::int32_t v = noteOn && vin != 0 ? ApplyVelocityCurve(vin, GetParam(kParamOctaveStringCurve)) : vin;
    EmitNote(std::uint8_t((status & 0xF0) | ((GetParam(kParamOctaveStringChannel) - 1) & 0x0F)),
             note + GetParam(kParamOctaveStringTranspose), v, outPort);
    if (GetParam(kParamOctaveStringUnison) == 0) sound = false;
  }
  if (sound) EmitNote(status, note + t, velocity, outPort);
}

// A note-on first ends the note it replaces, using the info saved with that note, since the record
// already describes the new one. Note-offs are sent with a shift of 0 because soundedNote has the
// shift in it.
void CRhythmPerformer::EmitStringNote(std::uint8_t status, std::int16_t e, std::int32_t velocity) {
  if (e < 0 || e >= kStringNoteCount) return;
  StringNote& r = noteSchedule[e];
  std::int32_t shift = 0;
  if (e <= kBassVoice && r.keySlot >= 0 && r.keySlot < kKeySlotCount) shift = keyQueue[r.keySlot].noteShift;
  PrevNoteInfo info;
  VoiceInfo(info, e);
  if (status == 0x90) {
    if (r.prevNote != -1) {
      SoundVoice(std::uint8_t(0x80 | r.prevChannel), r.prevNote, 1, 0, e, true, r.prevInfo, r.prevOutputPort, nullptr);
      r.prevNote = -1;
    }
    SoundVoice(std::uint8_t(0x90 | (r.channel & 0x0F)), r.note, velocity, shift, e, true, info, r.outputPort,
               &r.soundedNote);
    SendStroke(kStrokePluck, velocity, 0, e, r.displayIndex + 2 - centreString);
  } else {
    SoundVoice(std::uint8_t(0x80 | (r.channel & 0x0F)), r.soundedNote, velocity, 0, e, true, info, r.outputPort,
               nullptr);
  }
}

// Starts a note for a key, or returns false if the slot is full or the string may not be taken.
// With e at -1 the note sounds directly and uses no schedule record; otherwise it claims record e,
// ends or keeps the note there, and is scheduled after the delay.
bool CRhythmPerformer::StartVoice(std::int16_t key, std::int16_t note, std::int16_t channel, std::int16_t velocity,
                                  std::int16_t e, std::int16_t display, std::int32_t delay, std::int32_t duration,
                                  std::int16_t h, std::int16_t extra) {
  if (key < 0 || key >= kKeySlotCount || e < -1 || e >= kStringNoteCount) return false;
  if (h == -1 && e != -1) h = e;
  KeySlot& slot = keyQueue[key];
  // A full slot refuses a further note.
  if (slot.noteCount >= kStringNoteCount) return false;
  KeyNote& rec = slot.notes[std::size_t(slot.noteCount)];
  const std::int32_t outPort = PortOutput();
  // Written just past the last counted note. It becomes part of the slot when noteCount rises, so
  // a refusal further down leaves the list as it was.
  rec = KeyNote{note, -1, outPort, channel, velocity, e, -1};
  slot.noteShift = slot.fretShift;

  if (e == -1) {
    ++slot.noteCount;
    PrevNoteInfo info;
    VoiceInfo(info, -1);
    SoundVoice(std::uint8_t(0x90 | (channel & 0x0F)), note, velocity, slot.noteShift, -1, true, info, outPort,
               &rec.soundedNote);
    return true;
  }

  StringNote& r = noteSchedule[e];
  const GuitarParameters* g = params;
  bool blocked = false;
  if (g && g->P(kParamBlockStringZone) != 0 && g->P(kParamStringZoneOn) != 0) {
    const std::int32_t base = g->StringZoneOctaveBase();
    const std::int32_t high = std::min<std::int32_t>(g->StringZoneHighKey(), base + kStringZoneKeys - 1);
    for (std::int32_t k = std::max(base, 0); k <= high && k < kKeySlotCount && !blocked; ++k) {
      const KeySlot& o = keyQueue[k];
      // A string zone key that is pressed and handled but sounds no note of its own blocks its
      // string for other keys.
      if (kStringOfZoneKey[k - base] == e && o.state == 1 && !keyQueue.IsQueued(k) && k != key && o.noteCount == 0)
        blocked = true;
    }
  }
  const bool busy = r.note != -1 && noteSchedule.IsIdleOrOffDue(e);
  const bool busyBelow = e == voicing.stringOffset && voicing.stringOffset != 0 && noteSchedule[0].note != -1 &&
                         noteSchedule.IsIdleOrOffDue(0);
  const bool thisIsString = g && g->IsStringKey(key);
  bool cut = false;
  if (blocked || busy || busyBelow) {
    const bool K = busy && ((r.keySlot >= 0 && g && g->IsStringKey(r.keySlot)) || r.singleVoice != 0);
    const bool L = busyBelow && noteSchedule[0].extraMark != 0 && noteSchedule[0].keySlot >= 0 && g &&
                   g->IsStringKey(noteSchedule[0].keySlot);
    // The string is taken freely if nothing protected sounds on it and it is not blocked. String
    // keys and single-voice chords take it in any case. Otherwise the block must be absent and
    // both parameters must agree: one guards a note of the same pitch, the other the outer voices.
    const bool take =
        (!K && !L && !blocked) || thisIsString || voicing.voiceCount == 1 ||
        (!blocked &&
         (GetParam(kParamBlockSameNote) == 0 || !((K && note == r.note) || (L && note == noteSchedule[0].note))) &&
         (GetParam(kParamBlockMelodyLayer) == 0 || (e != 0 && voicing.voiceCount != h + 1)));
    if (!take) return false;
    if (r.note != -1) {
      cut = true;
      if (r.pedalHeld != 0) {
        r.pedalHeld = 0;
        --pedalHeldCount;
      }
      if (voicing.bassTarget != -1 && e == kBassVoice && r.note == voicing.bassTarget) voicing.SetBassTarget(-1, 0);
      if (voicing.sounding != 0) {
        // The old note is kept and ended by EmitStringNote when the new one starts. With a delay
        // of 30 ms it rings on for those 30 ms instead of leaving a gap.
        r.prevNote = r.soundedNote;
        r.prevChannel = r.channel;
        r.prevOutputPort = r.outputPort;
        VoiceInfo(r.prevInfo, e);
      } else {
        EmitStringNote(0x80, e, 1);
      }
      if (r.string >= 0 && r.string < ChordVoicer::kMaxVoices) voicing.voices[std::size_t(r.string)].soundingSlot = -1;
    }
  }

  ++soundingStrings;
  if (h >= 0 && h < ChordVoicer::kMaxVoices) voicing.voices[std::size_t(h)].soundingSlot = e;
  r.string = h;
  bool overwritten = false;
  if (slot.repress != 0) {
    for (std::int16_t i = 0; i < slot.noteCount; ++i) {
      KeyNote& old = slot.notes[std::size_t(i)];
      // A repeated press replaces the entry of the same pitch instead of adding one. The count
      // raised above is then taken back, as the old entry was already counted.
      if (old.note == note && (!cut || old.voice == e)) {
        old = rec;
        overwritten = true;
        if (--soundingStrings <= 0) {
          soundingStrings = 0;
          lastStringsOff = Now();
        }
        break;
      }
    }
  }
  if (!overwritten) {
    ++slot.noteCount;
    if (e <= kBassVoice) ++slot.layerCount;
  }
  r.channel = channel;
  r.outputPort = outPort;
  r.velocity = velocity;
  r.displayIndex = display;
  r.keySlot = key;
  r.keyVelocity = slot.velocity;
  r.extraMark = extra;
  noteSchedule.Unlink(e);
  noteSchedule.ScheduleNote(e, Now() + delay, duration);
  r.note = note;
  r.singleVoice = voicing.voiceCount == 1;
  if (e <= kBassVoice) r.obRole = StringRole(h, e, key);
  r.osFlag = (e == 0 && GetParam(kParamOctaveStringOn) != 0 && altOutput == 0) ? 1 : 0;
  // A note due now sounds here without waiting for RunDueWork. The role and the octave string flag
  // must be set before this, because EmitStringNote reads them from the record to choose the
  // doublings.
  if (r.due <= Now()) {
    noteSchedule.Advance(e);
    EmitStringNote(0x90, e, velocity);
  }
  return true;
}

void CRhythmPerformer::SendBendCentre(std::int32_t channel) {
  // Pitch bend sends the low seven bits first: 0x00 and 0x40 make 0x40 * 128 = 8192, the middle of
  // the 14-bit range.
  RouteOutput(MidiShortMsg{std::uint8_t(0xE0 | (channel & 0x0F)), 0x00, 0x40}, PortOutput());
}

// Ends the notes a key started. A key whose first note has voice -1 counts as a melody key, so the
// melody count and channel are settled first, while the slot still holds its notes.
void CRhythmPerformer::ReleaseKey(std::int16_t key) {
  if (key < 0 || key >= kKeySlotCount) return;
  KeySlot& slot = keyQueue[key];
  if (slot.noteCount > 0 && slot.notes[0].voice == -1 && melodyKeyCount > 0) {
    --melodyKeyCount;
    const std::int16_t home = std::int16_t(GetParam(kParamRhythmHomeChannel) - 1);
    // When the last melody key goes up, the bend is centred on the channel being left before the
    // home channel takes over, so no bend stays behind on it.
    if (melodyKeyCount == 0 && melodyChannel != home) {
      SendBendCentre(melodyChannel);
      melodyChannel = home;
    } else if (melodyKeyCount == 1) {
      // One melody key remains: the scan finds it from the top down and makes it the first key.
      // The melody channel follows that key's first note.
      for (std::int16_t k = kKeySlotCount - 1; k >= 0; --k) {
        const KeySlot& o = keyQueue[k];
        if (k == key || o.state != 1 || keyQueue.IsQueued(k) || o.noteCount == 0 || o.notes[0].voice != -1) continue;
        firstMelodyKey = k;
        if (o.notes[0].channel != melodyChannel) {
          SendBendCentre(melodyChannel);
          melodyChannel = o.notes[0].channel;
        }
        break;
      }
    }
  }
  for (std::int16_t i = std::int16_t(slot.noteCount - 1); i >= 0; --i) {
    const KeyNote& n = slot.notes[std::size_t(i)];
    const std::int16_t e = n.voice;
    if (voicing.bassTarget != -1 && e == kBassVoice && n.note == voicing.bassTarget) voicing.SetBassTarget(-1, 0);
    if (e == -1) {
      PrevNoteInfo info;
      VoiceInfo(info, -1);
      SoundVoice(std::uint8_t(0x80 | (n.channel & 0x0F)), n.soundedNote, 1, 0, -1, true, info, n.outputPort, nullptr);
    } else if (e >= 0 && e < kStringNoteCount) {
      StringNote& r = noteSchedule[e];
      // Counted down even if another key has since taken the string, because StartVoice counted
      // each accepted note. The record itself is touched below only while it still belongs to this
      // key.
      if (--soundingStrings <= 0) {
        soundingStrings = 0;
        lastStringsOff = Now();
      }
      if (r.keySlot == key && r.note != -1) {
        if (noteSchedule.IsIdleOrOffDue(e)) {
          EmitStringNote(0x80, e, 1);
        } else if (r.prevNote != -1) {
          // The new note had not started yet, so there is no note-off for it; the note it was to
          // replace still rings and has to end here.
          SoundVoice(std::uint8_t(0x80 | r.prevChannel), r.prevNote, 1, 0, e, true, r.prevInfo, r.prevOutputPort,
                     nullptr);
        }
        r.prevNote = -1;
        noteSchedule.Unlink(e);
        r.action = 0;
        if (r.string >= 0 && r.string < ChordVoicer::kMaxVoices)
          voicing.voices[std::size_t(r.string)].soundingSlot = -1;
        r.note = -1;
        r.keySlot = -1;
      }
    }
    --slot.noteCount;
    // A fret noise note follows when the last string of a chord of three or more voices falls
    // silent.
    if (e >= 0 && e <= kBassVoice && GetParam(kParamFretNoise) != 0 &&
        (GetParam(kParamHold) == 0 || GetParamState(kParamHold) != 0) && soundingStrings == 0 &&
        voicing.voiceCount >= 3 && (voicing.keyCount == 0 || voicing.sounding == 0)) {
      if (pendingOff.stopTime != 0) {
        // A noise note still sounding is ended first, since pendingOff has room for one.
        EmitNote(std::uint8_t(0x80 | pendingOff.channel), pendingOff.note, 1, pendingOff.outputPort);
        pendingOff.stopTime = 0;
      }
      const std::int32_t v = slot.velocity;
      const std::int32_t lo = GetParam(kParamFretNoiseLowest), hi = GetParam(kParamFretNoiseHighest),
                         vl = GetParam(kParamFretNoiseVelocityLow), vh = GetParam(kParamFretNoiseVelocityHigh);
      std::int32_t pitch;
      // Velocity picks the pitch between the two limits. With pitches 40 to 52 and velocities 20
      // to 100, a velocity of 60 gives 40 + 40 * 12 / 80 = 46. The two outer cases also keep the
      // divisor above zero.
      if (v <= vl) pitch = lo;
      else if (v >= vh) pitch = hi;
      else pitch = lo + (v - vl) * (hi - lo) / (vh - vl);
      pitch += GetParam(kParamFretNoiseTranspose);
      pendingOff.note = std::int16_t(pitch);
      pendingOff.channel = std::int16_t((GetParam(kParamFretNoiseChannel) - 1) & 0x0F);
      pendingOff.outputPort = PortOutput();
      pendingOff.velocity = std::int16_t(ApplyVelocityCurve(v, GetParam(kParamFretNoiseCurve)));
      EmitNote(std::uint8_t(0x90 | pendingOff.channel), pendingOff.note, pendingOff.velocity, pendingOff.outputPort);
      pendingOff.stopTime = Now() + GetParam(kParamFretNoiseLength);
      // Zero would read as no pending off and the note would not end, so it is moved by one.
      if (pendingOff.stopTime == 0) pendingOff.stopTime = 1;
    }
  }
  slot.noteCount = 0;
  slot.layerCount = 0;
}

void CRhythmPerformer::ApplyFretShift() {
  if (fretShiftChanged == 0) return;
  // -1 limits the change to the strings and -2 to the melody notes; any other non-zero value
  // covers both.
  const bool strings = fretShiftChanged != -2, extras = fretShiftChanged != -1;
  fretShiftChanged = 0;
  const std::int16_t s = fretShift;
  if (s == appliedFretShift) return;
  appliedFretShift = s;
  auto step = [&](KeySlot& k) {
    const std::int16_t d = s < k.noteShift ? -1 : (s > k.noteShift ? 1 : 0);
    // A change of direction takes off the fast amount. Going on upwards takes off a quarter of the
    // normal amount, going on downwards all of it: with 8 that is 2 or 8 per step. The sum builds
    // up until TakeKeyFromQueue clears it.
    if (d != 0 && d != k.shiftDirection) {
      k.shiftVelocity = std::int16_t(k.shiftVelocity - GetParam(kParamShiftFastVelocity));
      k.shiftDirection = d;
    } else if (d == 1) {
      k.shiftVelocity = std::int16_t(k.shiftVelocity - GetParam(kParamShiftVelocity) / 4);
    } else if (d == -1) {
      k.shiftVelocity = std::int16_t(k.shiftVelocity - GetParam(kParamShiftVelocity));
    }
  };
  if (strings) {
    std::array<std::int16_t, kBassVoice + 1> keys{};
    keys.fill(-1);
    for (std::int16_t e = 0; e <= kBassVoice; ++e) {
      StringNote& r = noteSchedule[e];
      if (r.note == -1 || r.keySlot < 0 || r.keySlot >= kKeySlotCount || !noteSchedule.IsIdleOrOffDue(e)) continue;
      KeySlot& k = keyQueue[r.keySlot];
      // Several strings can belong to one key. The mark lets the velocity step happen once per key
      // and pass, and it is cleared after the loop.
      if (k.shiftPass == 0) {
        step(k);
        k.shiftPass = 1;
      }
      keys[std::size_t(e)] = r.keySlot;
      PrevNoteInfo info;
      VoiceInfo(info, e);
      // Voices that take no shift ring on unchanged.
      SoundVoice(std::uint8_t(0x80 | (r.channel & 0x0F)), r.soundedNote, 1, 0, e, false, info, r.outputPort, nullptr);
      // The same record sounds again at the new shift, and soundedNote is updated if the voice
      // takes part. The velocity stays at 1 or more because a MIDI note-on with velocity 0 acts as
      // a note-off.
      SoundVoice(std::uint8_t(0x90 | (r.channel & 0x0F)), r.note, std::clamp(r.velocity + k.shiftVelocity, 1, 127), s,
                 e, false, info, r.outputPort, &r.soundedNote);
    }
    for (std::int16_t k : keys)
      if (k >= 0) {
        keyQueue[k].shiftPass = 0;
        keyQueue[k].noteShift = s;
      }
  }
  if (extras && (melodyKeyCount == 0 || (voicing.keyCount == 0 && soundingStrings == 0) || !strings)) {
    for (std::int16_t key = kKeySlotCount - 1; key >= 0; --key) {
      KeySlot& k = keyQueue[key];
      // Picks keys that are down, already handled and hold notes without a schedule record; their
      // notes are listed in the key slot alone.
      if (k.state != 1 || keyQueue.IsQueued(key) || k.noteCount == 0 || k.notes[0].voice != -1) continue;
      step(k);
      PrevNoteInfo info;
      VoiceInfo(info, -1);
      for (std::int16_t i = 0; i < k.noteCount; ++i) {
        KeyNote& n = k.notes[std::size_t(i)];
        SoundVoice(std::uint8_t(0x80 | (n.channel & 0x0F)), n.soundedNote, 1, 0, -1, false, info, n.outputPort,
                   nullptr);
        SoundVoice(std::uint8_t(0x90 | (n.channel & 0x0F)), n.note, std::clamp(n.velocity + k.shiftVelocity, 1, 127), s,
                   -1, false, info, n.outputPort, &n.soundedNote);
      }
      k.noteShift = s;
    }
  }
}

}  // namespace zk::accomp
