// MIDI input: the dispatcher, key recording with the stroke window, chord-step and reset keys,
// chord input from MIDI keys, and the pedal, wheel and pressure controllers.
#include <algorithm>
#include <cstdint>

#include "zk/accomp/chart/chord_chart.h"
#include "zk/accomp/performer/rhythm_performer.h"

namespace zk::accomp {

namespace {
bool ValidChannel(std::int32_t c) { return c >= 0 && c <= 15; }
bool ValidData(std::int32_t v) { return v >= 0 && v <= 127; }
// A note-on with velocity 0 is a release in MIDI, so the velocity has to be tested as well.
bool IsPress(const MidiShortMsg& m) { return m.status == 0x90 && m.data2 != 0; }
}  // namespace

void CRhythmPerformer::RouteChannelMessage(std::uint8_t type, std::int32_t channel, std::int32_t data1,
                                           std::int32_t data2) {
  // Callers may pass a channel of -1, as a channel parameter of 0 yields; it is dropped here.
  // Unlike SendModified, this path does not go through ApplyOutputModifiers.
  if (!ValidChannel(channel) || !ValidData(data1) || !ValidData(data2)) return;
  RouteOutput(MidiShortMsg{std::uint8_t(type | channel), std::uint8_t(data1), std::uint8_t(data2)}, PortOutput());
}

// A chord can be held by the push key, by layer keys or by the sustain pedal. Releasing one of
// them may mark the chord keys released just when the other two are free as well.
bool CRhythmPerformer::NothingHoldsChord() const { return !pushLatched && layerKeys.count == 0 && !sustainLatch; }

void CRhythmPerformer::ResetLayerSwitches() {
  layerSwitches = {1, 1, 1};
  savedLayerSwitches = {1, 1, 1};
}

// ---- dispatch

void CRhythmPerformer::DispatchMidiInput(MidiShortMsg m) {
  if (!params) return;
  FollowSplitKey();
  if (m.status == 0x10 || m.status == 0x00) {
    // Internal key events: a code outside the key table is dropped; a velocity with bit 7 set
    // counts as 127.
    if (m.data1 >= kKeySlotCount) return;
    if (m.data2 > 127) m.data2 = 127;
    // With note statuses the internal events take the same path as played keys, but without the
    // key function lookup and the input curve.
    m.status = m.status == 0x10 ? 0x90 : 0x80;
    RecordKeyEvent(m);
    return;
  }
  // Anything else without a status byte, or with a data byte of bit 7 set, is no MIDI message.
  if (m.status < 0x80) return;
  const std::int32_t length = m.Length();
  if (m.data1 > 127 || (length == 3 && m.data2 > 127)) return;
  bool consumed = false;
  // The channel is stripped from channel messages, so the tests below work for input on all
  // sixteen channels. System messages keep their full status.
  const std::uint8_t type = m.IsChannelType() ? m.Type() : m.status;
  if (length == 3 && (type == 0x90 || type == 0x80)) {
    std::int32_t low = 0, high = 0, colour = 1;
    switch (params->KeyFunction(m.data1, &low, &high, &colour)) {
      case kKeyChordInputChart: MidiChordInput(m); break;
      case kKeyChartReset: ChartReset(m); break;
      case kKeyLayers:
        muteBlocked = 0;
        LayerKey(m);
        break;
      case kKeyChordAudition:
        // ChordStepKey applies the input curve to m in place, so RecordKeyEvent then stores the
        // curved velocity. The chord step also comes before the press is recorded.
        ChordStepKey(m, low, high, colour);
        RecordKeyEvent(m);
        break;
      case kKeyChordStep: ChordStepKey(m, low, high, colour); break;
      case kKeyReset: ResetKey(m); break;
      case kKeyStrum:
        ApplyInputCurve(m);
        RecordKeyEvent(m);
        break;
      case kKeyChordInput:
        ApplyInputCurve(m);
        ChordKey(m);
        break;
      default: break;  // no function: consumed
    }
    // Note messages end here whatever their function; none reaches the pass-through at the end.
    return;
  }
  if (length == 3 && type == 0xB0) {
    const std::int32_t controller = m.data1, value = m.data2;
    // The push controller is tested first, so choosing 1, 2, 7, 64 or 13 for it takes that
    // controller away from its usual function. Each message counts as a push, whatever its value.
    if (controller == GetParam(kParamPushChordController)) {
      consumed = true;
      PushController();
    } else if (controller == 1 || controller == 2) {
      // Controllers 1 and 2 share one signed axis: controller 1 gives 0 to 127 and controller 2
      // gives 0 to -127.
      modulation = std::int16_t(controller == 2 ? -value : value);
      consumed = OnModulation(modulation);
    } else if (controller == 7) {
      volumePedal = std::int16_t(value);
      consumed = OnVolumePedal(value);
    } else if (controller == 64) {
      sustainValue = std::int16_t(value);
      consumed = OnSustainPedal(value);
    } else if (controller == 13 && (value == 0 || value == 127)) {
      cc13Value = std::int16_t(value);
      consumed = OnPedal13(value);
    }
  } else if (length == 3 && type == 0xE0) {
    // The two 7-bit halves form a value centred on 0: bytes 0 and 64 give 64 * 128 - 8192 = 0, and
    // the range is -8192 to 8191.
    pitchBend = std::int16_t(m.data2 * 128 + m.data1 - 8192);
    consumed = OnPitchWheel(pitchBend);
  } else if (type == 0xD0) {
    pressureValue = channelPressure = std::int16_t(m.data1);
    consumed = OnChannelPressure(m.data1) || GetParam(kParamPressureSlowStrumOn) != 0;
  }
  if (consumed) return;
  // What nobody consumed goes out on the performer's own channel: 0xB5 becomes 0xB2 when that
  // channel is 2. System messages keep their status.
  if (m.IsChannelType()) {
    const std::int32_t channel = params->OutputChannel(0);
    if (!ValidChannel(channel)) return;
    m.status = std::uint8_t(type | channel);
  }
  RouteOutput(m, PortOutput());
}

void CRhythmPerformer::PushController() {
  // A push has no effect while stopped or while the view reports its focus flag.
  if (!playing || (view && !view->FocusFlag())) return;
  if (IsInPushWindow(GetParam(kParamPushChordWindow), chartPos, GetParam(kParamPushChordTime))) StepToNextChord(true);
}

void CRhythmPerformer::ChartReset(const MidiShortMsg& m) {
  if (!IsPress(m)) return;
  voicing.previousTop = -1;
  ReArm(0);
  ReArm(1);
  ResetState();
  if (chart) {
    ChartPos first;
    {
      // The chart lock covers just this read and is released before the position is stored and the
      // move begins.
      ChartReadLock lock(chart->Lock());
      first = chart->GetFirstChordPos();
    }
    StoreChartPos(first);
    MoveToChartPos(chartPos, true, true);
  }
  // Makes SendMixerState send the values of all switched-on groups again, even those that did not
  // change.
  mixerResend = 1;
}

// ---- key recording

void CRhythmPerformer::ChordChangeAtPress(std::int16_t key) {
  // The count is taken at the start and subtracted at the end, not set to zero: if it grows from 2
  // to 3 meanwhile, one change stays pending for the next press.
  const std::int16_t taken = pendingChordChanges;
  MarkChordKeysReleased(key);
  pushLatchCount = 0;
  voicing.CopyVoicing(chartVoicing);
  voicing.SetPerformer(this);
  // If nothing holds the chord, its keys are marked released as the new voicing starts; otherwise
  // earlier release marks are taken back.
  if (NothingHoldsChord()) MarkAllChordKeysReleased();
  else ClearChordKeyReleaseMarks();
  ++optionRefresh;
  chordRevoiced = true;
  releasedAtChordStart = true;
  pendingChordChanges = std::int16_t(pendingChordChanges - taken);
  altBassFlags[5] = altBassFlags[7] = 0;
}

void CRhythmPerformer::RecordKeyEvent(MidiShortMsg m) {
  const std::int16_t k = m.data1;
  if (!KeyQueue::InRange(k) || !params) return;
  KeySlot& slot = keyQueue[k];
  const std::int32_t now = Now();
  if (IsPress(m)) {
    if (layerListChanged) SaveLayerKeys(true);
    savedLayerSwitches = LayerSet{layerSwitches[1], layerSwitches[2], layerSwitches[0]};
    // A waiting chart chord is taken over before the key is queued, so this press already belongs
    // to the new voicing.
    if (chartSource && pendingChordChanges != 0) ChordChangeAtPress(k);
    // A nonzero count means the key is pressed again without a release in between. Note 49 on
    // channel 10 is the crash cymbal of General MIDI.
    if (slot.pressCount != 0 && GetParam(kParamCrashCymbal) != 0 && !IsInternalCode(k))
      SendOutput(MidiShortMsg{0x99, 49, 127}, PortOutput());
    // The press is counted before the early returns below, so that its later release finds a
    // matching count.
    ++slot.pressCount;
    if (inputPort != 0) return;  // a muted track's strokes only count
    if (!params->IsStringKey(k) && !IsRhythmCode(k)) {
      lastKeyTime = now;
      // Keys within the window join the running stroke: they widen its range and can raise the
      // first key's velocity, but are not queued. The window restarts with each key, so with a
      // window of 30, keys 20 apart stay one stroke however many follow. The unsigned comparison
      // makes a clock that went back start a new stroke.
      if (strokeStart != -1 && std::uint32_t(now - strokeStart) < std::uint32_t(GetParam(kParamStrokeWindow))) {
        if (k > keyMotion[2]) keyMotion[2] = k;
        else if (k < keyMotion[3]) keyMotion[3] = k;
        const std::int16_t first = keyMotion[4];
        if (KeyQueue::InRange(first) && keyQueue[first].velocity < m.data2) keyQueue[first].velocity = m.data2;
        strokeStart = now;
        return;
      }
      strokeStart = now;
      // The old highest and lowest keys move to places 0 and 1 before the new key fills highest,
      // lowest and first.
      keyMotion[0] = keyMotion[2];
      keyMotion[1] = keyMotion[3];
      keyMotion[2] = keyMotion[3] = keyMotion[4] = k;
    }
    // The queue state must be read before Unlink below changes it. A repress is a key whose
    // release is still queued or held back by sustain, or one whose press has already left the
    // queue. A press that is still waiting is simply replaced.
    const bool queued = keyQueue.IsQueued(k);
    if ((slot.state == 0 && (slot.heldBySustain != 0 || queued)) || (slot.state == 1 && !queued)) slot.repress = 1;
    slot.state = 1;
    slot.shiftDirection = slot.shiftVelocity = slot.shiftPass = 0;
    slot.fretShift = appliedFretShift;
    slot.velocity = m.data2;
    // Unlinking first keeps the key in the queue once, with its new time. The right-hand delay
    // does not apply to rhythm codes.
    keyQueue.Unlink(k);
    keyQueue.Insert(k, now + (IsRhythmCode(k) ? 0 : GetParam(kParamRightHandDelay)));
    if (!(chordKeysReleased != 0 || (params->IsStringKey(k) && GetParam(kParamMelodyFirst) != 0)))
      DropReleasedChordKeys();
    return;
  }
  // A key pressed twice needs two releases before it is let go. Presses that were merely counted
  // left the state unchanged, so their release ends here unless the key was already on.
  if (slot.pressCount > 0) --slot.pressCount;
  if (slot.pressCount > 0 || slot.state != 1) return;
  if (SustainsToChordChange(k)) return;
  slot.state = 0;
  slot.repress = 0;
  slot.heldBySustain = 0;
  keyQueue.Insert(k, now);
}

void CRhythmPerformer::ApplyInputCurve(MidiShortMsg& m) const {
  if (!IsPress(m)) return;
  // The lower limit of 1 matters: a curve that gave 0 would turn the press into a release.
  m.data2 = std::uint8_t(std::clamp(ApplyVelocityCurve(m.data2, GetParam(kParamInputCurve)), 1, 127));
}

// ---- chord-step keys

void CRhythmPerformer::ChordStepKey(MidiShortMsg& m, std::int32_t low, std::int32_t high, std::int32_t mode) {
  ApplyInputCurve(m);
  muteBlocked = 0;
  const std::int16_t k = m.data1;
  if (IsPress(m)) {
    const std::int32_t now = Now();
    stepTime = now;
    // A press less than 50 after the last accepted one is ignored. lastPushTime is not updated for
    // it, so a series of quick presses cannot block the key for good.
    if (lastPushTime != -1 && now - lastPushTime < 50) return;
    if (layerKeys.count == 0) ResetLayerSwitches();
    ClearChordKeyReleaseMarks();
    const bool black = IsBlackKey(k);
    int same = 0;
    if (!((mode == 2 && !black) || (mode == 3 && black)))
      for (std::int32_t key = std::max(low, 0); key <= std::min(high, 127) && same < 2; ++key)
        if (IsBlackKey(key) == black) ++same;
    // With two or more keys of the pressed colour in the range, the first press and a repeat of
    // the same key hold the chord without stepping; a different key steps. A single key of its
    // colour steps on each press. White keys in mode 2 and black keys in mode 3 skip this rule.
    const bool steps = !(same >= 2 && (pushKey == -1 || pushKey == k));
    // Black keys step back, except in mode 2, where both colours step forward.
    if (steps && black && mode != 2) {
      StepToPrevChord(true);
    } else if (steps) {
      if (!playing) {
        StepToNextChord(true);
      } else if (IsInPushWindow(GetParam(kParamFollow) != 0 ? GetParam(kParamPushChordWindow) : -1, chartPos,
                                GetParam(kParamPushChordTime))) {
        StepToNextChord(true);
      } else if (GetParam(kParamPushHold) != 0 &&
                 IsInPushWindow(GetParam(kParamPushDelay), chartPos, GetParam(kParamPushChordTime))) {
        StepToNextChord(true);
      }
    }
    pushKey = k;
    // From here on NothingHoldsChord is false until this same key is released; releases of other
    // step keys are ignored.
    pushLatched = true;
    lastPushTime = stepTime;
    pushLatchCount = 0;
    return;
  }
  if (k != pushKey) return;
  pushLatched = false;
  if (NothingHoldsChord()) MarkChordKeysReleased(-1);
}

// Tells whether the next chord is near enough to be taken early. A window of -1 accepts any
// position; a missing chart or port and the last chord give false.
bool CRhythmPerformer::IsInPushWindow(std::int32_t window, ChartPos pos, std::int32_t pushMs) {
  if (window == -1) return true;
  if (!chart || !port_) return false;
  const std::int32_t tpq = port_->GetTicksPerQuarter();
  std::int32_t next = 0, beat = 0, slot = 0;
  {
    // The chart is read under its lock and the results are copied to locals, so the port is asked
    // for times after the lock is gone.
    ChartReadLock lock(chart->Lock());
    if (chart->IsLastChordAt(pos)) return false;
    const auto it = chart->GetNextChord(pos);
    if (it == chart->ChordsEnd()) return false;
    beat = chart->GetBeatTicks(pos.measure, tpq);
    slot = chart->GetSlotTicks(pos.measure, tpq);
    next = chart->PosToTicks(it->pos, tpq);
  }
  // The window is a percentage of the shorter of slot and beat: 50 with a slot of 480 and a beat
  // of 240 ticks gives a lead of 120. The 64-bit product and the clamp below keep large values
  // from overflowing.
  const std::int64_t lead = std::int64_t(window) * std::min(slot, beat) / 100;
  const std::int32_t song = port_->GetCurrentTick();
  // The chord's chart ticks get the time offset added to become song ticks. With the chord at 1000
  // ms and the song plus lead at 900 ms, a pushMs of 100 or more is enough.
  return pushMs >= port_->TicksToMs(next + port_->GetTimeOffset()) -
                       port_->TicksToMs(std::int32_t(std::clamp<std::int64_t>(lead + song, INT32_MIN, INT32_MAX)));
}

// ---- reset key

void CRhythmPerformer::ResetKey(MidiShortMsg& m) {
  if (m.status != 0x90) return;
  ApplyInputCurve(m);
  voicing.previousTop = -1;
  ReArm(0);
  ReArm(1);
  mixerResend = 1;
  // A note-on with velocity 0 gets as far as the re-arming above but does not touch the shape, and
  // neither does a press while the voicing sounds.
  if (m.data2 == 0 || voicing.sounding != 0) return;
  if (!((GetParam(kParamRightHandSingle) != 0 && GetParam(kParamRightHandHarmony) != 0) ||
        GetParam(kParamSingleKeyShape) != 0 || GetParam(kParamHarmonyOn) != 0))
    return;
  const std::int16_t held = std::int16_t(std::clamp<int>(voicing.keyCount, 0, ChordVoicer::kMaxKeys));
  // The keys held now become the new shape; with none held, the previous shape stays and is used
  // below. The copy is limited to the size of shapeNotes.
  if (held != 0) {
    chordKeysChanged = 0;
    const std::int16_t n = std::min<std::int16_t>(held, std::int16_t(voicing.shapeNotes.size()));
    for (std::int16_t i = 0; i < n; ++i) voicing.shapeNotes[std::size_t(i)] = voicing.keys[std::size_t(i)].note;
    voicing.shapeCount = n;
  }
  // A single C sharp selects an octave interval in place of a shape: note 73 gives 12, note 61
  // gives 0 and note 49 gives -12.
  if (GetParam(kParamHarmonyOn) != 0 && voicing.shapeCount == 1 && voicing.shapeNotes[0] % 12 == 1) {
    harmonyMode = 1;
    harmonyInterval = std::int16_t((voicing.shapeNotes[0] - 61) / 12 * 12);
    DropReleasedChordKeys();
    return;
  }
  voicing.CommitShape();
}

// ---- chord input from MIDI keys

void CRhythmPerformer::SortKeysDescending(std::int16_t count, std::int16_t* keys) {
  if (count <= 1 || !keys) return;
  std::sort(keys, keys + count, [](std::int16_t a, std::int16_t b) { return a > b; });
}

std::unique_ptr<Chord> CRhythmPerformer::BuildChordFromKeys(std::int16_t* keys, std::int16_t count, const Chord& base) {
  auto chord = std::make_unique<Chord>();
  count = std::int16_t(std::clamp<int>(count, 0, 6));
  // The caller's array is sorted in place, highest key first; later steps rely on keys[0] being
  // the top and keys[count - 1] the bottom.
  SortKeysDescending(count, keys);
  std::array<VoiceRecord, ChordVoicer::kMaxVoices> list{};
  for (std::int16_t i = 0; i < count; ++i) list[std::size_t(i)].note = keys[i];
  const std::int32_t mode = core ? core->GetMidiMode() : 0;
  std::int16_t row = -1, rootKey = count > 0 ? keys[0] : 0;
  if (count > 0) {
    // Mode 1 looks up the exact key pattern and keeps the highest key as root. Otherwise the
    // matcher decides, and the root is the last note of the list as it stands after the match.
    if (mode == 1) {
      row = KeyPatternCode(count, std::span<const VoiceRecord>(list.data(), std::size_t(count)), true);
    } else {
      std::int16_t n = count;
      RowMatch match;
      LayerNotes layer;
      if (voicing.MatchChordType(list, n, 0, false, 0, match, layer) && n > 0) {
        row = match.row;
        rootKey = list[std::size_t(n - 1)].note;
      }
    }
  }
  if (mode != 0 && row >= 0) {
    chord->SetType(row);
    // The double modulo keeps the pitch class within 0 to 11 for negative keys too; 62 gives 2.
    chord->root.SetPitchClass(std::int16_t(((rootKey % 12) + 12) % 12));
  } else if (count > 0) {
    // Without a recognised type, and in mode 0 whatever was matched, the keys themselves form the
    // chord. They are added from the bottom up, with the lowest as root and the highest as
    // position.
    chord->SetUserChord();
    chord->SetName("user");
    for (std::int16_t i = count - 1; i >= 0; --i) chord->notes.Add(keys[i]);
    chord->root.SetMidiNote(keys[count - 1]);
    chord->position.SetMidiNote(keys[0]);
  }
  if (!(view && view->SharpNames())) chord->root.FlipEnharmonic();
  if (core) core->VoiceChordAfter(*chord, base);
  return chord;
}

void CRhythmPerformer::MidiChordInput(MidiShortMsg m) {
  const std::int16_t k = m.data1;
  HeldStringNotes& held = heldStringNotes;
  held.count = std::int16_t(std::clamp<int>(held.count, 0, 6));
  auto find = [&] {
    for (std::int16_t i = 0; i < held.count; ++i)
      if (held.keys[std::size_t(i)] == k) return i;
    return std::int16_t(-1);
  };
  const bool thru = core && core->IsMidiThru();
  const std::int32_t channel = params->OutputChannel(0);
  if (IsPress(m)) {
    if (find() != -1) return;
    // A seventh key replaces the entry in place 0 and the count stays at 6. The later release of
    // the replaced key is then not found and does nothing.
    if (held.count == 6) held.keys[0] = k;
    else held.keys[std::size_t(held.count++)] = k;
    // The first key of a new group fetches the chart's chord at the current position, which then
    // serves as the base for building the new one.
    if (held.count == 1 && chart) {
      ChartReadLock lock(chart->Lock());
      currentChord = chart->GetChordAt(chartPos);
    }
    std::array<std::int16_t, 6> keys{};
    // BuildChordFromKeys sorts its array, so it gets a copy and the held list keeps its own order.
    std::copy_n(held.keys.begin(), held.count, keys.begin());
    std::unique_ptr<Chord> chord = BuildChordFromKeys(keys.data(), held.count, currentChord);
    SetCurrentChord(*chord, false);
    ShowCurrentVoicing();
    if (port_ && port_->IsRealTime() && playing && chart) {
      const std::int32_t song = port_->GetCurrentTick();
      // Song ticks become chart ticks by subtracting the time offset: song 1000 with offset 200
      // gives 800, to which the push offset is added.
      const std::int32_t target = song - port_->GetTimeOffset();
      const std::int32_t at = target + PushChordOffset(target, false);
      ChartPos pos;
      {
        ChartReadLock lock(chart->Lock());
        pos = chart->TicksToPos(at, port_->GetTicksPerQuarter(), nullptr);
      }
      MoveToChartPos(pos, true, true);
      lastSongTick = song;
    }
    // This must be read before the chord is moved to the view, since the pointer is empty
    // afterwards.
    const bool user = chord->IsUserChord();
    // The view takes the chord; without a view it goes here.
    if (view) view->MidiChord(std::move(chord));
    if (thru) {
      // A user chord sounds key by key as it is played; a recognised one is played by the audition
      // command with code 153.
      if (user) SendOutput(MidiShortMsg{std::uint8_t(0x90 | (channel & 0x0F)), m.data1, m.data2}, PortOutput());
      else SendAuditionCommand(-1, -1);
    }
    return;
  }
  if (m.status != 0x80 && m.status != 0x90) return;
  const std::int16_t i = find();
  if (i == -1) return;
  if (thru && ValidChannel(channel))
    SendOutput(MidiShortMsg{std::uint8_t(0x80 | channel), m.data1, m.data2}, PortOutput());
  // Closing the gap keeps the remaining keys in order. A release does not rebuild the chord.
  for (std::int16_t j = i; j + 1 < held.count; ++j) held.keys[std::size_t(j)] = held.keys[std::size_t(j + 1)];
  --held.count;
}

// ---- controllers

void CRhythmPerformer::SendWheelToTargets(std::int32_t value, bool leftHand, bool rightHand) {
  value = std::clamp(value, 0, 16383);
  // The 14-bit value is split into two 7-bit bytes; the centre 8192 gives 0 and 64.
  const std::int32_t lsb = value & 0x7F, msb = (value & 0x3F80) >> 7;
  if (leftHand) {
    RouteChannelMessage(0xE0, OutputChannel(), lsb, msb);
    const std::int32_t second = SecondOutputChannel();
    if (second != -1) RouteChannelMessage(0xE0, second, lsb, msb);
  }
  if (rightHand) RouteChannelMessage(0xE0, melodyChannel, lsb, msb);
}

bool CRhythmPerformer::OnModulation(std::int32_t v) {
  const std::int32_t function = GetParam(kParamModulationFunction);
  // False lets the dispatcher pass the message on. With neither hand selected the message is
  // consumed without effect.
  if (function == 4) return false;
  const bool left = GetParam(kParamModulationLeftHand) != 0, right = GetParam(kParamModulationRightHand) != 0;
  if (!left && !right) return true;
  const std::int32_t range = GetParam(kParamModulationRange);
  switch (function) {
    case 1:
      if (range != 0) {
        // Dividing by 128 after scaling by range + 1 gives each fret an equal share of the travel.
        // With range 2, 42 gives 0, 43 gives 1 and 127 gives 2.
        fretShift = std::int16_t(v * (range + 1) / 128);
        // The code tells which hands the shift concerns: 1 both, -1 the left, -2 the right.
        fretShiftChanged = std::int16_t(left && right ? 1 : (left ? -1 : -2));
      }
      break;
    case 2: {
      const std::int32_t receiver = GetParam(kParamBendReceiverRange);
      if (receiver == 0) break;
      // The bend is scaled to the range the receiver is set to, and cannot exceed it. Range 2 on a
      // receiver of 12 with v = 127 gives 1365 + 8192 = 9557.
      const std::int32_t e = std::min(range, receiver);
      SendWheelToTargets(e * (v * 8191 / 127) / receiver + 8192, left, right && GetParam(kParamRightHandSingle) != 0);
      break;
    }
    case 3: {
      const bool down = v < 0 || (v == 0 && modulation < 0);
      const std::int32_t controller = down ? 2 : 1, value = down ? -v : v;
      if (left) {
        RouteChannelMessage(0xB0, OutputChannel(), controller, value);
        const std::int32_t second = SecondOutputChannel();
        if (second != -1) RouteChannelMessage(0xB0, second, controller, value);
      }
      if (right && GetParam(kParamRightHandSingle) != 0) RouteChannelMessage(0xB0, melodyChannel, controller, value);
      break;
    }
    default: break;
  }
  return true;
}

bool CRhythmPerformer::OnPitchWheel(std::int32_t b) {
  const std::int32_t function = GetParam(kParamBreathFunction);
  if (function == 3) return false;
  const bool left = GetParam(kParamBreathLeftHand) != 0, right = GetParam(kParamBreathRightHand) != 0;
  if (!left && !right) return true;
  const std::int32_t range = GetParam(kParamBreathRange);
  if (function == 1) {
    if (range != 0) {
      // The divisor is one more than the largest deflection, so -8192 with range 2 gives -2 and
      // not -3.
      fretShift = std::int16_t(b * (range + 1) / 8193);
      fretShiftChanged = std::int16_t(left && right ? 1 : (left ? -1 : -2));
    }
  } else if (function == 2) {
    const std::int32_t receiver = GetParam(kParamBendReceiverRange);
    if (receiver != 0)
      SendWheelToTargets(b * std::min(range, receiver) / receiver + 8192, left,
                         right && GetParam(kParamRightHandSingle) != 0);
  }
  return true;
}

bool CRhythmPerformer::OnVolumePedal(std::int32_t a) {
  switch (GetParam(kParamPedalMode)) {
    case 2: {
      const std::int32_t receiver = GetParam(kParamBendReceiverRange);
      if (receiver == 0) return true;
      const std::int32_t e = std::min(GetParam(kParamVolumePedalRange), receiver);
      // The pedal bends downwards from the centre: 127 gives 8192, and 0 with range 2 on a
      // receiver of 12 gives 8192 - 1365 = 6827.
      const std::int32_t value = std::clamp(8192 - e * ((127 - a) * 8192 / 127) / receiver, 0, 16383);
      const std::int32_t lsb = value & 0x7F, msb = (value & 0x3F80) >> 7;
      std::int32_t previous = OutputChannel();
      RouteChannelMessage(0xE0, previous, lsb, msb);
      const std::int32_t second = SecondOutputChannel();
      if (second != -1) {
        RouteChannelMessage(0xE0, second, lsb, msb);
        previous = second;
      }
      if (melodyKeyCount != 0) {
        for (std::int32_t id : {499, 500}) {
          const std::int32_t c = GetParam(id) - 1;
          // Skips a channel equal to the one served last, so that it does not get the same bend
          // twice in a row.
          if (c == previous) continue;
          RouteChannelMessage(0xE0, c, lsb, msb);
          previous = c;
        }
      }
      return true;
    }
    case 3: {
      const std::int32_t range = fretShiftRange;
      // For small ranges g brings the first fret closer, so it is reached after about 20 steps of
      // travel. With range 2, g is 43: a = 107 still gives 0, 106 gives -1 and 0 gives -2.
      const std::int32_t g = range != 0 ? std::max(127 / range - 20, 0) : 0;
      fretShift = std::int16_t(-((127 - a) + g) * range / 127);
      fretShiftChanged = 1;
      return true;
    }
    case 4: {
      const std::int32_t lowValue = GetParam(kParamVolumePedalLow), highValue = GetParam(kParamVolumePedalHigh);
      RouteChannelMessage(0xB0, OutputChannel(), GetParam(kParamVolumePedalController),
                          a * (highValue - lowValue) / 127 + lowValue);
      return true;
    }
    default: return false;
  }
}

bool CRhythmPerformer::OnSustainPedal(std::int32_t a) {
  const std::int32_t v = GetParam(kParamSustainInverted) != 0 ? 127 - a : a;
  bool consumed = false;
  if (GetParam(kParamSustainLeftHand) != 0) {
    consumed = true;
    muteBlocked = 0;
    // Any value but 0 holds the chord, while the switches further down need the full 127. A
    // half-pressed pedal at 64 therefore latches the chord but leaves sustainDown at 0.
    sustainLatch = v != 0;
    if (v != 0) {
      if (layerKeys.count == 0) ResetLayerSwitches();
      ClearChordKeyReleaseMarks();
      if (chartSource && GetParam(kParamPushHold) != 0 && playing &&
          IsInPushWindow(GetParam(kParamPushDelay), chartPos, GetParam(kParamPushChordTime)))
        StepToNextChord(true);
    } else if (NothingHoldsChord()) {
      MarkChordKeysReleased(-1);
    }
  }
  bool anyHold = false;
  for (std::int32_t id = 444; id <= 449; ++id) anyHold |= GetParam(id) != 0;
  if (anyHold) {
    consumed = true;
    sustainDown = std::int16_t(v == 127);
    // The choice is made anew with each pedal message, from what sounds at that moment. If both
    // kinds are enabled and nothing is held or sounding, both become -1.
    sustainString = sustainStrum = 0;
    if (v == 127) {
      const bool strings = GetParam(kParamSustainStrings) != 0 || GetParam(kParamSustainHarmony) != 0;
      bool layers = false;
      for (std::int32_t id = 446; id <= 449; ++id) layers |= GetParam(id) != 0;
      if (strings && layers) {
        if (melodyKeyCount != 0) sustainString = 1;
        if (soundingStrings != 0 || voicing.keyCount != 0) sustainStrum = 1;
        else if (melodyKeyCount == 0) sustainString = sustainStrum = -1;
      } else if (strings) {
        sustainString = 1;
      } else {
        sustainStrum = 1;
      }
    }
  }
  if (GetParam(kParamSustainTwoStates) != 0) {
    secondTranspose = std::int16_t(v == 127 ? -1 : 0);
    consumed = true;
  }
  if (GetParam(kParamSustainDamp) != 0) {
    altOutput = std::int16_t(v == 127 ? -1 : 0);
    consumed = true;
  }
  ++optionRefresh;
  if (chartSource && v == 127 && GetParam(kParamSustainNextChord) != 0) {
    StepToNextChord(true);
    consumed = true;
  }
  return consumed;
}

bool CRhythmPerformer::OnPedal13(std::int32_t a) {
  // DispatchMidiInput passes on just 0 and 127, so v is one of these two, with or without
  // inversion.
  const std::int32_t v = GetParam(kParamSostenutoInverted) != 0 ? 127 - a : a;
  bool consumed = false;
  if (GetParam(kParamSostenutoDamp) != 0) {
    altOutput = std::int16_t(v == 127 ? -1 : 0);
    consumed = true;
  }
  ++optionRefresh;
  if (chartSource && v == 127 && GetParam(kParamSostenutoNextChord) != 0) {
    StepToNextChord(true);
    consumed = true;
  }
  return consumed;
}

bool CRhythmPerformer::OnChannelPressure(std::int32_t p) {
  const std::int32_t function = GetParam(kParamAftertouchFunction);
  if (function == 0) return false;
  const std::int16_t held = voicing.keyCount;
  const bool applies = ((held == 1 || held == 2) && (soundingStrings == 0 || voicing.voiceCount <= 2)) ||
                       GetParam(kParamPartChannels) != 0 || (GetParam(kParamOctaveStringOn) != 0 && altOutput == 0);
  if (function == 1) {
    // When pressure does not apply, 0 is sent in its place, so that an earlier pressure does not
    // stay in effect.
    const std::int32_t value = applies ? p : 0;
    RouteChannelMessage(0xD0, OutputChannel(), value, 0);
    const std::int32_t second = SecondOutputChannel();
    if (second != -1) RouteChannelMessage(0xD0, second, value, 0);
  } else if (function == 2) {
    const std::int32_t receiver = GetParam(kParamBendReceiverRange);
    // The test protects the division below, which is reached just when applies is true and the
    // receiver range is therefore not 0. If pressure does not apply, the wheel returns to the
    // centre 8192.
    if (!applies || receiver != 0) {
      const std::int32_t value =
          applies ? std::min(GetParam(kParamAftertouchRange), receiver) * (p * 8191 / 127) / receiver + 8192 : 8192;
      SendWheelToTargets(value, true, false);
    }
  }
  return true;
}

}  // namespace zk::accomp
