// Key events: presses and releases, chord changes, the alternating bass and the strum.
#include <algorithm>

#include "zk/accomp/chart/chord_chart.h"
#include "zk/accomp/performer/rhythm_performer.h"

namespace zk::accomp {

namespace {

// Covers the four rhythm codes named "Mute" and their internal counterparts. A new muted code must
// be added here, or PerformStrum would play it as an ordinary strum on the normal channel.
bool IsMutedCode(std::int16_t k) {
  switch (k) {
    case 6:
    case 7:
    case 19:
    case 20:
    case 134:
    case 135:
    case 155:
    case 156: return true;
    default: return false;
  }
}
bool IsSlowCode(std::int16_t k) { return k == 21 || k == 22 || k == 157 || k == 158; }
bool IsAuditionStrum(std::int16_t k) { return k == 152 || k == 153; }

// Alternator field indexes: A (the bass strings) and B (the trigger key).
struct AltFields {
  // The fields index two different arrays: lastKey, armedAt and savedArmedAt point into
  // altBassTimes, the other four into altBassFlags. The initialisers below depend on this order.
  int lastKey, armedAt, savedArmedAt, armed, savedArmed, choice, request;
};
// Within each array the two alternators use separate slots, so they can run for the same key
// without disturbing each other. Time slot 2 belongs to neither and takes the strum time. Flags 4
// and 5 of the first set are the ones StringZoneIndexOf works with.
constexpr AltFields kAlt[2] = {{0, 4, 6, 1, 3, 4, 5}, {1, 3, 5, 0, 2, 6, 7}};

// Equal notes count as octaves too, and the order does not matter: 52 against 40 and 40 against 52
// both leave remainder 0. A note of -1 means none and gives false.
bool IsOctaveOf(std::int16_t note, std::int16_t bass) { return note >= 0 && bass >= 0 && (note - bass) % 12 == 0; }

}  // namespace

// The parameter counts channels from 1, which leaves 0 free to mean that muted strokes share the
// normal output channel.
std::int32_t CRhythmPerformer::MutedChannel() const {
  const std::int32_t m = GetParam(kParamMutedChannel);
  if (m != 0) return m - 1;
  return params ? params->OutputChannel(0) : 0;
}

void CRhythmPerformer::SendStroke(std::int32_t kind, std::int32_t velocity, std::int32_t direction, std::int32_t low,
                                  std::int32_t high) {
  auto limit5 = [](std::int32_t v) { return std::uint8_t(std::clamp(v, 0, 5)); };
  OwnerMessage o;
  // Packs a stroke into three bytes. The top bit of the velocity byte marks an up stroke, so
  // velocity 100 is sent as 100 going down and 228 going up. The last byte holds low in its lower
  // half and high in its upper half: 2 and 5 give 82. A high of 15 passes unclamped as a special
  // value.
  o.Set(OwnerMessage::kDisplayEvent, std::uint8_t(kind + 128),
        std::uint8_t(std::clamp(velocity, 0, 127) + (direction >= 0 ? 128 : 0)),
        std::uint8_t(limit5(low) + 16 * (high == 15 ? 15 : limit5(high))));
  PassToOwner(o);
}

// A choice of 2 makes the next request 1, so the alternation restarts from the same side. The
// saved flag is set as well, since RunAlternator may copy it back over the armed one.
void CRhythmPerformer::ReArm(int which) {
  const AltFields& f = kAlt[which];
  altBassFlags[std::size_t(f.choice)] = 2;
  altBassFlags[std::size_t(f.armed)] = 1;
  altBassFlags[std::size_t(f.savedArmed)] = 1;
}

// Decides whether a trigger key gets an alternation request, and which. PerformStrum arms an
// alternator, this method spends the arming, and the request is then read by the code that plays
// the key. HandleKeyEvent clears the request beforehand, so leaving it untouched means no
// alternation for this press.
void CRhythmPerformer::RunAlternator(int which, std::int16_t) {
  const AltFields& f = kAlt[which];
  auto& t = altBassTimes;
  auto& fl = altBassFlags;
  const std::int32_t now = Now();
  // A long enough pause restarts the pattern. The test needs the time of the previous trigger, so
  // it must come before that time is overwritten below. The limit scales with timeScale: a setting
  // of 48 at scale 1000 is 500.
  if (GetParam(kParamAlternateRearmTime) != 0 &&
      now - t[std::size_t(f.lastKey)] > GetParam(kParamAlternateRearmTime) * timeScale / 96)
    ReArm(which);
  t[std::size_t(f.lastKey)] = now;
  // A trigger arriving too soon after the strum that armed it takes that arming back, restoring
  // the state PerformStrum saved beforehand. Without this, a key struck almost together with a
  // strum would count as a separate bass note.
  if (GetParam(kParamAlternateMinTime) != 0 &&
      t[std::size_t(f.lastKey)] - t[std::size_t(f.armedAt)] < GetParam(kParamAlternateMinTime) * timeScale / 12) {
    t[std::size_t(f.armedAt)] = t[std::size_t(f.savedArmedAt)];
    fl[std::size_t(f.armed)] = fl[std::size_t(f.savedArmed)];
  }
  // A new voicing starts the pattern afresh. Clearing the flag keeps one chord change from
  // restarting it on each later trigger.
  if (voicing.voicingChanged != 0) {
    voicing.voicingChanged = 0;
    ReArm(which);
  }
  // An unarmed alternator makes no request unless the skip setting is on, so repeated triggers
  // without a strum between them do not keep alternating.
  if (GetParam(kParamAlternateSkip) != 0 || fl[std::size_t(f.armed)] != 0) {
    fl[std::size_t(f.request)] = fl[std::size_t(f.choice)] == 1 ? 2 : 1;
    fl[std::size_t(f.armed)] = 0;
    fl[std::size_t(f.savedArmed)] = 0;
  }
}

// A key at or above the split plays melody while no chord keys are held, provided the single-note
// setting or a harmony mode is active.
bool CRhythmPerformer::IsMelodyKey(std::int16_t key) const {
  if (!params || voicing.keyCount != 0) return false;
  if (GetParam(kParamRightHandSingle) == 0 && harmonyMode == 0) return false;
  return key >= params->SplitKey();
}

// Handles both directions of a key, with slot state 1 meaning pressed. A press first brings the
// chord up to date and ends what still sounds from the old one, then runs the alternators, and
// finally plays a string or a strum. This order lets the new notes use the new voicing and the
// fresh alternator requests.
void CRhythmPerformer::HandleKeyEvent(std::int16_t key) {
  if (key < 0 || key >= kKeySlotCount || !params) return;
  KeySlot& slot = keyQueue[key];
  if (slot.state != 1) {
    if (GetParam(kParamStaccato) != 0 && GetParam(kParamLeftHandArticulation) == 0) {
      // The key's sounding records sound again before the release ends them.
      for (std::int16_t i = 0; i < slot.noteCount; ++i) {
        const std::int16_t e = slot.notes[std::size_t(i)].voice;
        if (e < 0 || e >= kStringNoteCount || noteSchedule[e].keySlot != key || !noteSchedule.IsIdleOrOffDue(e))
          continue;
        StringNote& r = noteSchedule[e];
        // Emitting the note again can change soundedNote, so the old pitch is kept here for the
        // comparison afterwards.
        const std::int16_t sounding = r.soundedNote;
        // The record leaves the schedule before it sounds again, so that its earlier entry no
        // longer applies to the repeated note.
        noteSchedule.Unlink(e);
        r.action = 0;
        EmitStringNote(0x90, e, r.velocity);
        // Under another play mode the repeat can take a different shift: the earlier pitch still ends.
        if (sounding != -1 && r.soundedNote != sounding) {
          PrevNoteInfo info;
          VoiceInfo(info, e);
          SoundVoice(std::uint8_t(0x80 | (r.channel & 0x0F)), sounding, 1, 0, e, true, info, r.outputPort, nullptr);
        }
      }
    }
    ReleaseKey(key);
    return;
  }
  lastPressedKey = key;
  layerChangePending = 1;
  slot.melodyKey = 0;
  slot.obDoubled = 0;
  slot.osDoubled = 0;
  // -1 means undecided; MarkTopStrum replaces it with 0 or 1 before the strum reads it.
  slot.topStrum = -1;
  // While a chart drives the chords and a push is latched, ordinary keys stay silent and internal
  // codes still play.
  if (chartSource && pushLatched && !IsInternalCode(key)) return;
  // Melody keys leave here, so they neither voice a pending chord nor touch the alternators or the
  // strum history.
  if (IsMelodyKey(key)) {
    PlayMelodyKey(key);
    return;
  }
  // Chord changes are applied lazily, at the next key that plays. If the chord has been revoiced
  // already, Voice is skipped but the old notes must still be ended, hence changed is set
  // directly.
  if (voicing.pendingRuns != 0 || voicing.firstRun != 0 || chordRevoiced) {
    bool changed;
    if (chordRevoiced) {
      chordRevoiced = false;
      changed = true;
    } else {
      voicing.melodyMode = altOutput;
      voicing.dropOctave = secondTranspose;
      changed = voicing.Voice(key, -1, 0, -1, -1);
      if (port_ && port_->IsRealTime()) {
        ChordNotesRecord shown{};
        voicing.GetVoicing(shown.notes, shown.count, shown.root, shown.bass);
        display = shown;
        if (core) core->ShowChordNotes(shown);
      }
      ++optionRefresh;
    }
    OwnerMessage o;
    // 128 lies outside the MIDI note range, so it cannot be mistaken for one of the notes that
    // EmitNote reports under the same message kind.
    o.Set(OwnerMessage::kOutputNote, 128, 0, 0);
    PassToOwner(o);
    if (changed) {
      if (slot.repress != 0 && !keyQueue.IsQueued(key) && slot.noteCount != 0 && slot.melodyKey == 0) {
        // The pressed key still owns notes of the old chord. It is shown as up while ReleaseKey
        // ends them, then marked as pressed again so that the current press can continue.
        slot.state = 0;
        ReleaseKey(key);
        slot.state = 1;
      }
      for (std::int16_t k = kKeySlotCount - 1; k >= 0; --k) {
        if (k == key) continue;
        KeySlot& o2 = keyQueue[k];
        const bool queued = keyQueue.IsQueued(k);
        // Takes keys that are down and not queued, and queued keys that are either up already or
        // waiting to be pressed again. A queued key that is down without a repress is left alone.
        if (!((o2.state == 1 && !queued) || (queued && (o2.repress != 0 || o2.state == 0)))) continue;
        // Both values are read now because the lines below clear the repress flag and take the
        // slot out of the queue.
        const bool queuedRepress = queued && o2.repress != 0;
        const std::int32_t due = o2.due;
        o2.state = 0;
        // Notes held by the sustain pedal are not ended on the spot: the slot is queued again as
        // due now, and the queue handles the release.
        if (o2.heldBySustain != 0 && !queuedRepress) {
          keyQueue.Unlink(k);
          keyQueue.Insert(k, Now());
          continue;
        }
        o2.repress = 0;
        keyQueue.Unlink(k);
        ReleaseKey(k);
        // The old notes have ended but the pending press is still wanted, so the slot returns to
        // the queue at its original due time.
        if (queuedRepress) {
          o2.state = 1;
          keyQueue.Insert(k, due);
        }
      }
    }
  }
  // Requests last for one press. A leftover value would steer StringZoneIndexOf to an alternating
  // string on a key that did not ask for it.
  altBassFlags[5] = 0;
  if (params->IsSwitchedStringKey1(key)) RunAlternator(0, key);
  altBassFlags[7] = 0;
  if (key == GetParam(kParamAlternateKey1)) RunAlternator(1, key);
  if (GetParam(kParamSplitDoubling) != 0 && !PlayTriggers(key)) return;
  if (GetParam(kParamSecondShape) != 0 && soundingStrings == 0) voicing.shape2Count = 1;
  if (params->IsStringKey(key)) PlayStringKey(key);
  else PerformStrum(key);
}

void CRhythmPerformer::MarkTopStrum(std::int16_t key) {
  if (key < 0 || key >= kKeySlotCount || !params) return;
  // Measures the pause since the previous strum, so PerformStrum must call this before it updates
  // lastStrumTime.
  if (GetParam(kParamSkipResetTime) != 0 && Now() - lastStrumTime > GetParam(kParamSkipResetTime) * timeScale / 96)
    voicing.stringPlayed = 0;
  bool mark = true;
  // With the skip setting on, once a string has been played, a non-string key stays marked as a
  // top strum whatever zone it is in. Otherwise the zone or the black-key setting decides, and
  // being a top strum key suffices just when the setting is off.
  if (GetParam(kParamSkipAll) == 0 || params->IsStringKey(key) || voicing.stringPlayed == 0) {
    if (GetParam(kParamSkipAll) != 0 || !params->IsTopStrumKey(key))
      mark = params->ZoneHolds(key, GuitarParameters::kTopStrumZone) ||
             (IsBlackKey(key) && GetParam(kParamStrumZoneBlackKeys) == 2);
  }
  keyQueue[key].topStrum = mark ? 1 : 0;
}

// Decides which of bass, middle and upper sound in this stroke. The chart or the held chord keys
// set the starting point, the bass layer zone can override it, and the automatic strum may then
// thin the result according to speed, direction and force. The caller must already have updated
// the strum times and performMode, while the last velocities and layers must still be those of the
// previous stroke.
CRhythmPerformer::Layers CRhythmPerformer::ChooseLayers(std::int16_t key, std::int16_t d, std::int16_t previous) {
  Layers l;
  if (chartSource) {
    l.upper = layerSwitches[0] != 0;
    l.bass = layerSwitches[1] != 0;
    l.middle = layerSwitches[2] != 0;
    // A middle switch of -1 turns the middle layer on without marking it as key-controlled, which
    // later affects how wide the upper layer is.
    l.byKey = layerSwitches[2] != -1;
  } else if (GetParam(kParamLegato) == 0 && GetParam(kParamLayerSplit) != 0) {
    l.byKey = voicing.innerCount != 0;
    auto held = [&](std::int16_t note) {
      for (std::int16_t i = 0; i < voicing.keyCount && i < ChordVoicer::kMaxKeys; ++i)
        if (voicing.keys[std::size_t(i)].held != 0 && voicing.keys[std::size_t(i)].note == note) return true;
      return false;
    };
    // Letting go of the lowest or highest chord key mutes its layer. With 48, 52 and 67 making up
    // the chord, releasing 48 and 52 leaves 67 alone: bass off, middle off, upper on.
    if (voicing.layerLow != -1 && !held(voicing.layerLow)) l.bass = false;
    if (voicing.layerHigh != -1 && !held(voicing.layerHigh)) l.upper = false;
    bool allOuter = true;
    for (std::int16_t i = 0; i < voicing.keyCount && i < ChordVoicer::kMaxKeys; ++i) {
      const HeldKey& k = voicing.keys[std::size_t(i)];
      if (k.held != 0 && k.note != voicing.layerLow && k.note != voicing.layerHigh) allOuter = false;
    }
    if (allOuter) l.middle = false;
  }
  // Bass and upper together always bring the middle with them, so a stroke has no gap in its
  // centre.
  if (l.bass && !l.middle && l.upper) l.middle = true;
  const bool top = keyQueue[key].topStrum != 0;
  if ((params && params->ZoneHolds(key, GuitarParameters::kBassLayerZone)) ||
      (IsBlackKey(key) && GetParam(kParamStrumZoneBlackKeys) == 3 && !IsRhythmCode(key) && !IsInternalCode(key) &&
       !top)) {
    l.upper = l.middle = false;
    l.bass = true;
  }
  const bool bassOnly = l.bass && !l.middle && !l.upper;
  const bool upperOnly = l.upper && !l.middle && !l.bass;
  // A bass layer that has just been switched back on differs from layerMemory and is exempt for
  // this stroke, so the player hears it return before automatic thinning resumes.
  const bool bassTest = GetParam(kParamAutoStrumBass) != 0 && voicing.voiceCount >= 5 && !bassOnly &&
                        (!l.bass || std::int16_t(l.bass) == layerMemory[0]);
  const bool upperTest =
      GetParam(kParamAutoStrumUpper) != 0 && !upperOnly && (!l.upper || std::int16_t(l.upper) == layerMemory[1]);
  // Remembers the layers as requested, before any thinning below. Storing them afterwards would
  // make each automatic change look like one made by the player.
  layerMemory[0] = l.bass;
  layerMemory[1] = l.upper;
  if (GetParam(kParamAutoStrumOn) != 0 && performMode != 1 && !top && voicing.sounding != 0 && soundingStrings != 0 &&
      voicing.voiceCount >= 3) {
    const std::int32_t t = lastStrumTime - previousStrumTime;
    // Strokes at or beyond the slow time keep their layers. Between the two times the finer rules
    // below apply, and at or under the fast time the bass is simply dropped.
    if (t >= GetParam(kParamAutoStrumSlowTime)) {
    } else if (t > GetParam(kParamAutoStrumFastTime)) {
      if (bassTest) {
        const bool unknown = bassStrokeTime == -1 || bassStrokeTick == -1;
        if (!unknown) {
          if (d == -1 && chart) {
            std::int32_t distance = 0;
            {
              // The lock covers the chart reads and is released at the end of this block, before
              // the result is used.
              ChartReadLock lock(chart->Lock());
              const std::int32_t tpq = port_ ? port_->GetTicksPerQuarter() : 240;
              if (playing) {
                const ChartPos at = chart->TicksToPos(bassStrokeTick, tpq, nullptr);
                const std::int32_t half = chart->GetSlotTicks(at.measure, tpq) / 2;
                const std::int32_t start =
                    chart->PosToTicks(chart->TicksToPos(bassStrokeTick + half, tpq, nullptr), tpq);
                const ChartPos last = chart->TicksToPos(lastStrumTick, tpq, nullptr);
                // At least 1, so a measure reporting no slot length cannot cause a division by
                // zero.
                const std::int32_t slot = std::max<std::int32_t>(chart->GetSlotTicks(last.measure, tpq), 1);
                // Whole slots since the last stroke with bass. From tick 960 to 1440 with slots of
                // 240 the distance is 2, which keeps the bass at a setting of 2 and drops it at 3.
                distance = (lastStrumTick - start) / slot;
              } else {
                const std::int32_t ticks = port_ ? port_->MsToTicks(Now() - bassStrokeTime) : 0;
                const std::int32_t slot = std::max<std::int32_t>(chart->GetSlotTicks(chartPos.measure, tpq), 1);
                distance = ticks / slot;
              }
            }
            // A negative distance means the remembered bass stroke lies ahead of this one in the
            // chart; its distance says nothing then, so the bass plays.
            l.bass = distance < 0 || distance >= GetParam(kParamAutoStrumBassDistance);
          } else if (d != -1) {
            l.bass = false;
          }
        }
      }
      // On a change of direction the upper layer drops out if this stroke is softer than either of
      // the two before it.
      if (upperTest && d != previous &&
          (keyQueue[key].velocity < lastVelocity || keyQueue[key].velocity < previousVelocity))
        l.upper = false;
      // The thinned layers equal those of the previous stroke, so the caller is asked to vary it
      // by leaving out one more voice.
      if (GetParam(kParamAutoStrumAlternate) != 0 && d != previous &&
          LayerSet{std::int16_t(l.bass), std::int16_t(l.middle), std::int16_t(l.upper)} == lastLayers)
        l.alt = true;
    } else if (bassTest) {
      l.bass = false;
    }
  }
  if (l.bass) {
    bassStrokeTime = lastStrumTime;
    bassStrokeTick = lastStrumTick;
  }
  return l;
}

// Plays a whole strum. It works out stroke type, direction and grace, stops strings that must not
// ring on, selects voices, spreads them over the strum time, takes over strings still ringing, and
// finally stores the history the next stroke relies on. Voice 0 is the highest, and larger numbers
// go down towards the bass.
void CRhythmPerformer::PerformStrum(std::int16_t key) {
  if (key < 0 || key >= kKeySlotCount || !params) return;
  KeySlot& slot = keyQueue[key];
  ChordVoicer& v = voicing;
  std::int16_t channel = std::int16_t(params->OutputChannel(0));
  // Must run before the strum times are shifted below, because it measures the pause since the
  // previous strum.
  MarkTopStrum(key);
  const bool top = slot.topStrum != 0;
  if (top && GetParam(kParamBassCorrectionOn) != 0 && v.sounding == 0 && IsRhythmCode(key) &&
      GetParam(kParamBassCorrectionPlay) != 0)
    PlayString(4, key, 1);
  performMode = 0;
  const std::int32_t now = Now();
  strumStartTime = now;
  previousStrumTime = lastStrumTime;
  lastStrumTime = now;
  previousStrumTick = lastStrumTick;
  lastStrumTick = port_ ? port_->GetCurrentTick() : 0;
  const std::int16_t d = StrumDirection(key);
  const std::int16_t g = GraceOf(key);
  std::int32_t a = 0;
  const bool audition = IsAuditionStrum(key);
  const bool slow = IsSlowCode(key) || (GetParam(kParamPressureSlowStrumOn) != 0 &&
                                        channelPressure > GetParam(kParamPressureSlowStrumStart));
  if (slow) {
    performMode = 2;
    a += GetParam(kParamSlowStrumAddVelocity);
    if (!audition) SendStroke(kStrokeSlow, slot.velocity + a, d);
  }
  std::int16_t n = v.voiceCount;
  const std::int16_t f = 0;
  std::int32_t m = slow ? GetParam(kParamSlowStrumVoices) : GetParam(kParamNormalStrumVoices);
  const std::int16_t bass = v.bassNote != -1 ? v.bassNote : v.rootNote;
  auto voiceNote = [&](std::int32_t s) -> std::int16_t {
    return s >= 0 && s < ChordVoicer::kMaxVoices ? v.voices[std::size_t(s)].note : std::int16_t(-1);
  };
  const bool bassSplit = GetParam(kParamSplitBassDoubling) != 0 && v.bassTarget == -1 && v.doublingApplied != 0 &&
                         v.bassVoiceFirst < v.bassVoiceLast && !IsOctaveOf(voiceNote(v.bassVoiceLast), bass);
  if (top) {
    // The top strum limit is reduced by the string offset: a setting of 4 with offset 1 leaves 3
    // voices. The general cap is then lifted to 7, and an applied doubling ends the range before
    // its first bass voice.
    const std::int32_t lim = GetParam(kParamTopStrumVoices) - v.stringOffset;
    if (lim < n) n = std::int16_t(std::max(0, lim));
    m = 7;
    if (v.doublingApplied != 0 && v.bassVoiceFirst < v.bassVoiceLast && v.bassVoiceFirst < n && v.bassVoiceFirst >= 0)
      n = v.bassVoiceFirst;
  } else if (bassSplit) {
    n = v.bassVoiceLast;
  }
  n = std::int16_t(std::min<std::int32_t>(n, m));
  // Drops voices from the low end until the span fits. With notes 64, 60, 55, 40 and a range of
  // 12, 40 is 24 below the top and goes, while 55 is 9 below and stays. One voice is always left.
  if (GetParam(kParamTopStrumRange) != 0)
    while (n > 1 && v.topNote - voiceNote(n - 1) > GetParam(kParamTopStrumRange)) --n;

  // A stroke is muted by its code or, in right-hand mode 2, because the chord keys are up. This
  // replaces a slow performMode, but the slow velocity addition and voice cap already chosen
  // remain in force.
  const bool muted =
      (IsMutedCode(key) || (!IsRhythmCode(key) && !IsInternalCode(key) && GetParam(kParamRightHandMode) == 2 &&
                            chordKeysReleased != 0 && !(muteBlocked != 0 && chartSource)));
  if (muted) {
    performMode = 1;
    channel = std::int16_t(MutedChannel());
    a += GetParam(kParamMutedStrumAddVelocity);
    if (!audition) SendStroke(kStrokeMuted, slot.velocity + a, d);
  }
  if (performMode == 0) {
    a += GetParam(kParamNormalStrumAddVelocity);
    if (d != -1) a += GetParam(kParamUpStrumAddVelocity);
    if (!audition) SendStroke(top ? kStrokeTop : kStrokeNormal, slot.velocity + a, d);
  }
  // A different grace while strings still sound is treated as a bend of the same stroke: the old
  // pitches stop, the previous layers are reused and the new notes start together.
  const bool restrike = soundingStrings != 0 && v.sounding != 0 && g != lastGrace;
  if (muted || restrike) {
    for (std::int16_t e = 0; e <= kBassVoice; ++e) {
      StringNote& r = noteSchedule[e];
      if (r.note == -1 || !noteSchedule.IsIdleOrOffDue(e)) continue;
      // A 'string' key the player still holds keeps sounding; one that sustains to the chord
      // change is stopped with the rest.
      if (r.keySlot >= 0 && params->IsStringKey(r.keySlot) && !SustainsToChordChange(r.keySlot)) continue;
      // The note-off goes out while the record still holds its note and key; both are cleared
      // afterwards.
      EmitStringNote(0x80, e, 1);
      noteSchedule.Unlink(e);
      r.action = 0;
      // Detaches the voice from the stopped record, so the take-over loop further down does not
      // hand a dead string to the new key.
      if (r.string >= 0 && r.string < ChordVoicer::kMaxVoices) v.voices[std::size_t(r.string)].soundingSlot = -1;
      r.note = -1;
      r.keySlot = -1;
      if (soundingStrings > 0) --soundingStrings;
    }
  }
  if (pendingOff.stopTime != 0) {
    EmitNote(std::uint8_t(0x80 | pendingOff.channel), pendingOff.note, 1, pendingOff.outputPort);
    pendingOff.stopTime = 0;
  }
  Layers l;
  if (audition || slow) {
  } else if (restrike) {
    // Choosing layers afresh could thin the stroke in the middle of a grace, so the last choice is
    // repeated.
    l.bass = lastLayers.a != 0;
    l.middle = lastLayers.b != 0;
    l.upper = lastLayers.c != 0;
    l.alt = layerMemory[2] != 0;
  } else {
    l = ChooseLayers(key, d, lastDirection);
  }

  // Selection in strum order.
  const std::int16_t count = std::min<std::int16_t>(v.voiceCount, ChordVoicer::kMaxVoices);
  std::array<std::int16_t, 7> order{};
  // A down stroke runs from the last voice to the first, low to high; with six voices the order is
  // 5, 4, 3, 2, 1, 0. An up stroke reverses it.
  for (std::int16_t i = 0; i < count; ++i) order[std::size_t(i)] = d == -1 ? std::int16_t(count - 1 - i) : i;
  std::array<bool, 7> sel{};
  for (std::int16_t i = 0; i < count; ++i) {
    const std::int16_t s = order[std::size_t(i)];
    const VoiceRecord& vr = v.voices[std::size_t(s)];
    bool ok = true;
    const bool ob = StringRole(s, s, key) == 1;
    // A voice outside the range can still join when StringRole returns 1 for it, but not in a top
    // strum, in a split bass or when it carries bass mark 1.
    if (s < f || s >= n) {
      ok = ob &&
           !(chordKeysReleased != 0 && GetParam(kParamRightHandMode) == 2 && GetParam(kParamOctaveBassMuted) == 0) &&
           !top && vr.bassMark != 1 && !bassSplit;
    }
    if (v.doublingApplied != 0 && GetParam(kParamBassDoubling) != 0 && top) {
      if (s == v.bassVoiceFirst) ok = false;
      if (s == v.bassVoiceLast && !(GetParam(kParamBassVoiceTwo) != 0 && v.bassVoiceFirst >= v.bassVoiceLast))
        ok = false;
    }
    // A top strum without doubling leaves out its lowest voice once there are more than two,
    // unless the two-voice bass setting applies with a chord source outside 2 to 6.
    if (top && v.doublingApplied == 0 && v.voiceCount > 2 && (s == v.voiceCount - 1 || ob)) {
      const std::int32_t p84 = GetParam(kParamChordSource);
      if (!(GetParam(kParamBassVoiceTwo) != 0 && (p84 < 2 || p84 > 6))) ok = false;
    }
    if (vr.bassMark == 1) ok = false;
    sel[std::size_t(s)] = ok;
  }
  auto selectedCount = [&] {
    int c = 0;
    for (std::int16_t s = 0; s < count; ++s) c += sel[std::size_t(s)];
    return c;
  };
  if (!l.upper || (!l.middle && l.byKey) || !l.bass) {
    const int c = selectedCount();
    // b is how many of the selected voices belong to the bass: none for up to three, one for four,
    // two for more. The special cases below adjust this for particular layer combinations.
    int b = c == 4 ? 1 : (c <= 3 ? 0 : 2);
    if (l.bass && !l.middle && !l.upper && c == 6) b = GetParam(kParamBassLayerVoices);
    if (l.middle && !l.upper && !l.bass) {
      if (c == 5) b = 1;
      else if (c <= 4) b = 0;
    }
    if (l.upper && l.middle && !l.bass && c == 5) b = 1;
    int u = c - b;
    // When the middle is controlled by keys, the upper layer gives up its lowest voice as long as
    // two remain.
    if (l.byKey && u - 1 > 1) --u;
    int k = 0;
    for (std::int16_t s = 0; s < count; ++s) {
      if (!sel[std::size_t(s)]) continue;
      // k counts selected voices from the top. With six voices and b of 2, upper takes 0 to 3,
      // middle 1 to 3 and bass 4 and 5. With three voices b is 0, so a bass-only stroke takes
      // voices 1 and 2 instead of falling silent.
      const bool keep =
          (l.upper && k < u) || (k >= 1 && k < c - b && (l.middle || (!l.upper && b == 0))) || (l.bass && k >= c - b);
      sel[std::size_t(s)] = keep;
      ++k;
    }
  }
  if (performMode == 1) {
    const int q = GetParam(kParamDropVoices);
    int dropLow = q;
    // If the drop setting equals the number of selected voices, one fewer is dropped so that the
    // muted stroke still has a note.
    if (q == selectedCount()) dropLow = q - 1;
    int keep = GetParam(kParamMutedStrumVoices);
    int dropped = 0;
    for (std::int16_t s = 0; s < count; ++s) {
      if (!sel[std::size_t(s)]) continue;
      // Removes the highest voices first, then keeps a limited number of the rest. With six
      // voices, a drop of 1 and a limit of 3, voice 0 goes, 1 to 3 stay, and 4 and 5 are switched
      // off.
      if (s < q && dropped < dropLow) {
        sel[std::size_t(s)] = false;
        ++dropped;
      } else if (s >= q) {
        if (keep > 0) --keep;
        else sel[std::size_t(s)] = false;
      }
    }
  } else if (l.alt && !l.bass && d != -1 && selectedCount() > 3) {
    // The requested variation: an up stroke without bass and with more than three voices loses its
    // lowest selected one.
    for (std::int16_t s = std::int16_t(count - 1); s >= 0; --s)
      if (sel[std::size_t(s)]) {
        sel[std::size_t(s)] = false;
        break;
      }
  }
  if (!l.upper && !l.middle && l.bass) a += GetParam(kParamSingleBassAddVelocity);
  std::int16_t first = 0;
  while (first < count && !sel[std::size_t(first)]) ++first;

  const std::int16_t c = std::int16_t(selectedCount());
  std::int16_t noteCount = 0;
  for (std::int16_t i = 0; i < count; ++i) {
    const std::int16_t s = order[std::size_t(i)];
    if (!sel[std::size_t(s)] || v.voices[std::size_t(s)].note < 0) continue;
    const bool ob = StringRole(s, s, key) == 1;
    // Once the chord keys are up, the settings decide whether the voices with StringRole 1 are the
    // ones that remain or the ones left out.
    if (chordKeysReleased != 0 && GetParam(kParamRightHandMode) != 2 && GetParam(kParamOctaveBassMuted) != 0 && !ob &&
        !(v.voiceCount == 1 && GetParam(kParamSingleVoiceBass) != 0))
      continue;
    if (chordKeysReleased != 0 && GetParam(kParamRightHandMode) == 2 && GetParam(kParamOctaveBassMuted) == 0 && ob)
      continue;
    AddStrumNote(key, s, g, channel, std::int16_t(a), c, noteCount, d, std::int16_t(s - first), slow);
    v.sounding = 1;
  }
  const bool shape2 = GetParam(kParamSecondShape) != 0 && v.altChordUsed == 0;
  if (shape2) v.shape2Count = 0;
  // A restrike takes no strum time. The last argument tells StrumTime whether this stroke followed
  // the previous one within the fast time.
  const std::int32_t T =
      restrike ? 0
               : params->StrumTime(slot.velocity, noteCount, slow ? 127 : 0, audition, performMode == 1, top,
                                   GetParam(kParamAutoStrumFastTime) >= lastStrumTime - previousStrumTime);
  for (std::int16_t i = 0; i < noteCount; ++i) {
    // Spreads the notes evenly with the last one landing on T: six notes over 50 start at 0, 10,
    // 20, 30, 40 and 50. A single note has no gaps to divide by, so it starts at once.
    const std::int32_t delay = noteCount < 2 ? 0 : i * T / (noteCount - 1);
    const StrumNote& sn = strumNotes[std::size_t(i)];
    const std::int16_t before = slot.noteCount;
    PlayStrumNote(sn, delay);
    // A changed note count shows that the note was really added to the slot; others are left out
    // of the remembered shape.
    if (slot.noteCount != before && shape2 && v.shape2Count < std::int16_t(v.shape2Notes.size()))
      v.shape2Notes[std::size_t(v.shape2Count++)] = sn.note;
  }
  // Voices this stroke leaves out may still ring from an earlier strum key. Their records move to
  // the current key, so that releasing this key ends them. Strings owned by a string key stay with
  // that key.
  for (std::int16_t s = f; s < n && s < count; ++s) {
    if (sel[std::size_t(s)]) continue;
    const std::int16_t e = v.voices[std::size_t(s)].soundingSlot;
    if (e < 0 || e > kBassVoice) continue;
    StringNote& r = noteSchedule[e];
    if (r.note == -1 || r.keySlot < 0 || r.keySlot == key || params->IsStringKey(r.keySlot)) continue;
    if (slot.noteCount >= kStringNoteCount) break;
    KeyNote& kn = slot.notes[std::size_t(slot.noteCount++)];
    kn = KeyNote{r.note, r.soundedNote, r.outputPort, r.channel, r.velocity, e, -1};
    slot.noteShift = keyQueue[r.keySlot].noteShift;
    r.keySlot = key;
    ++soundingStrings;
  }
  // Sorted from high to low, and limited to the filled part of the array.
  if (shape2) std::sort(v.shape2Notes.begin(), v.shape2Notes.begin() + v.shape2Count, std::greater<>());
  for (int which = 0; which < 2; ++which) {
    const AltFields& fl = kAlt[which];
    altBassTimes[2] = now;
    // The counterpart of the minimum-time test in RunAlternator: a strum too close after the
    // trigger key does not arm again. When it does arm, the previous state is saved first so that
    // RunAlternator can undo it.
    if (GetParam(kParamAlternateMinTime) == 0 ||
        now - altBassTimes[std::size_t(fl.lastKey)] >= GetParam(kParamAlternateMinTime) * timeScale / 12) {
      altBassTimes[std::size_t(fl.savedArmedAt)] = altBassTimes[std::size_t(fl.armedAt)];
      altBassFlags[std::size_t(fl.savedArmed)] = altBassFlags[std::size_t(fl.armed)];
      altBassTimes[std::size_t(fl.armedAt)] = now;
      altBassFlags[std::size_t(fl.armed)] = 1;
    }
  }
  lastGrace = g;
  // Internal codes stop here, after updating the grace and the alternators, so they do not
  // influence the direction, velocity comparison or layer choice of the player's next stroke.
  if (IsInternalCode(key)) return;
  lastDirection = d;
  previousVelocity = lastVelocity;
  lastVelocity = slot.velocity;
  lastStrumKey = key;
  lastLayers = LayerSet{std::int16_t(l.bass), std::int16_t(l.middle), std::int16_t(l.upper)};
  layerMemory[2] = l.alt;
}

}  // namespace zk::accomp
