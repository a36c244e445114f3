// Parameter reactions, channel setup, the mixer, the synthesizer selection and the commands of the
// chart, the view and the frame window.
#include <algorithm>

#include "zk/accomp/performer/rhythm_performer.h"

namespace zk::accomp {

namespace {
// Mixer groups: bank, program, volume, pan, chorus, reverb, fine tuning.
constexpr std::int32_t kMixerOffset[7] = {0, -1, 1, 2, 6, 7, 8};
// The switch of group g is parameter 598 + g, so ids 598 to 604 serve the seven groups.
constexpr std::int32_t kMixerSwitch = 598;
// Program and fine tuning hold -1 because SendMixerValue gives each its own case; the other groups
// go out as one controller message.
constexpr std::int32_t kMixerGroupController[7] = {0, -1, 7, 10, 93, 91, -1};
bool ValidChannel(std::int32_t c) { return c >= 0 && c <= 15; }
bool ValidData(std::int32_t v) { return v >= 0 && v <= 127; }
}  // namespace

namespace {
// Deferred reaction bits of a parameter id (0: none).
std::uint32_t DeferBit(std::int32_t id) {
  // Ids 17 to 19 share a bit because their reaction is the same call. Bit 0 stands for the whole
  // channel setup and makes the other bits redundant.
  switch (id) {
    case 12: return 1u << 0;
    case 17:
    case 18:
    case 19: return 1u << 1;
    case 20: return 1u << 2;
    case 21: return 1u << 3;
    case 22: return 1u << 4;
    case 23: return 1u << 5;
    default: return 0;
  }
}
}  // namespace

// A change made by the other performer of the pair while its thread holds it must not wait for
// this one (its thread may be waiting for the other): the reaction then waits for the next slice.
void CRhythmPerformer::OnParamChanged(std::int32_t id) {
  if (peer_ && peer_->HeldByThisThread()) {
    Hold hold(*this, std::try_to_lock);
    if (!hold.Held()) {
      // Just the kind of change is kept, not the value: the Send methods read the parameter when
      // the bit is applied, so repeated changes of one id merge into a single send.
      deferredParams_.fetch_or(DeferBit(id), std::memory_order_relaxed);
      return;
    }
    OnParamChangedHeld(id);
    return;
  }
  Hold hold(*this);
  OnParamChangedHeld(id);
}

void CRhythmPerformer::OnParamChangedHeld(std::int32_t id) {
  // Reactions left over from an earlier failed lock go out before the one for this id.
  ApplyDeferredParams();
  if (!port_ || !port_->SendsChannelSetup()) return;
  if (id == 76 && playing) RepushOffset();
  switch (id) {
    case 12: SendChannelSetup(); break;
    case 17:
    case 18:
    case 19: SendBankProgram(); break;
    case 20: SendVolume(); break;
    case 21: SendPan(); break;
    case 22: SendChorus(); break;
    case 23: SendReverb(); break;
    default: break;
  }
}

void CRhythmPerformer::OnParamsChanged(std::int32_t) {
  if (peer_ && peer_->HeldByThisThread()) {
    Hold hold(*this, std::try_to_lock);
    if (!hold.Held()) {
      // Bit 0 is enough for a change of many parameters, since ApplyDeferredParams answers it with
      // the complete setup.
      deferredParams_.fetch_or(1u, std::memory_order_relaxed);
      return;
    }
    OnParamsChangedHeld();
    return;
  }
  Hold hold(*this);
  OnParamsChangedHeld();
}

void CRhythmPerformer::OnParamsChangedHeld() {
  // The pending bits can be dropped here because the full setup below covers each message they
  // could ask for.
  deferredParams_.store(0, std::memory_order_relaxed);
  if (playing) RepushOffset();
  if (port_ && port_->SendsChannelSetup()) SendChannelSetup();
}

void CRhythmPerformer::ApplyDeferredParams() {
  if (deferredParams_.load(std::memory_order_relaxed) == 0) return;
  // The exchange takes and clears the bits in one step. A bit that another thread sets after the
  // load above is either taken here or stays for the next call, so none is lost.
  const std::uint32_t bits = deferredParams_.exchange(0, std::memory_order_relaxed);
  // The bits are already cleared at this point: without a port that takes channel setup the
  // pending reactions are dropped, not kept.
  if (bits == 0 || !port_ || !port_->SendsChannelSetup()) return;
  if (bits & 1u) {
    SendChannelSetup();
    return;
  }
  if (bits & (1u << 1)) SendBankProgram();
  if (bits & (1u << 2)) SendVolume();
  if (bits & (1u << 3)) SendPan();
  if (bits & (1u << 4)) SendChorus();
  if (bits & (1u << 5)) SendReverb();
}

// A message on a channel through the output modifiers; nothing for a channel outside 0..15 or a
// data byte outside 0..127.
void CRhythmPerformer::SendModified(std::uint8_t type, std::int32_t channel, std::int32_t data1, std::int32_t data2) {
  // The range test has to come before the casts and the OR. Channel 16 would turn a program change
  // 0xC0 into 0xD0, a channel pressure message, and a value of -1 would become 255.
  if (!ValidChannel(channel) || !ValidData(data1) || !ValidData(data2)) return;
  ApplyOutputModifiers(MidiShortMsg{std::uint8_t(type | channel), std::uint8_t(data1), std::uint8_t(data2)},
                       PortOutput());
}

void CRhythmPerformer::SendController(std::int32_t channel, std::int32_t controller, std::int32_t value) {
  // A parameter value of -1 means that nothing is set, so the receiver keeps what it has.
  if (value == -1) return;
  SendModified(0xB0, channel, controller, value);
}

void CRhythmPerformer::SendChannelSetup() {
  SendBankProgram();
  SendVolume();
  SendPan();
  SendChorus();
  SendReverb();
}

void CRhythmPerformer::SendBankProgram() {
  if (!params) return;
  const std::int32_t c = OutputChannel();
  // Both bank selects go before the program change, because a receiver applies the bank with the
  // next program change.
  SendController(c, 0, GetParam(kParamBankMsb));
  SendController(c, 32, GetParam(kParamBankLsb));
  if (GetParam(kParamProgram) != -1) SendModified(0xC0, c, GetParam(kParamProgram), 0);
}

void CRhythmPerformer::SendVolume() {
  if (params) SendController(OutputChannel(), 7, GetParam(kParamVolume));
}
void CRhythmPerformer::SendPan() {
  if (params) SendController(OutputChannel(), 10, GetParam(kParamPan));
}
void CRhythmPerformer::SendChorus() {
  if (params) SendController(OutputChannel(), 93, GetParam(kParamChorus));
}
void CRhythmPerformer::SendReverb() {
  if (params) SendController(OutputChannel(), 91, GetParam(kParamReverb));
}

std::int32_t CRhythmPerformer::OutputChannel() const {
  if (!params) return 0;
  // The later rule wins: the part channel replaces the default, and the octave string channel
  // replaces both unless it runs in unison. These parameters count channels from 1, so a stored 0
  // gives -1, which SendModified drops.
  std::int32_t c = params->OutputChannel(0);
  if (GetParam(kParamPartChannels) != 0) c = GetParam(kParamPartChannel0) - 1;
  if (GetParam(kParamOctaveStringOn) != 0 && GetParam(kParamOctaveStringUnison) == 0)
    c = GetParam(kParamOctaveStringChannel) - 1;
  return c;
}

std::int32_t CRhythmPerformer::SecondOutputChannel() const {
  // This is the unison counterpart of the last rule in OutputChannel: the octave string channel
  // either replaces the main channel or is served in addition to it. -1 means there is no second
  // channel.
  return (GetParam(kParamOctaveStringOn) != 0 && GetParam(kParamOctaveStringUnison) != 0)
             ? GetParam(kParamOctaveStringChannel) - 1
             : -1;
}

void CRhythmPerformer::SendMixerValue(std::int32_t group, std::int32_t channel) {
  if (group < 0 || group > 6 || !ValidChannel(channel)) return;
  // Each channel owns a block of ten parameters. Pan (group 3) of channel 3 is kParamMixerBank0 +
  // 30 + 2, while the program lies one place before the bank.
  const std::int32_t value = GetParam(kParamMixerBank0 + 10 * channel + kMixerOffset[group]);
  // The value is noted even when it is -1 and nothing is sent; otherwise SendMixerState would see
  // the same difference again on its next pass.
  mixerState[std::size_t(group)][std::size_t(channel)] = std::int16_t(value);
  if (value == -1) return;
  switch (group) {
    case 1: SendModified(0xC0, channel, value, 0); break;
    case 6:
      // Controllers 101 and 100 select registered parameter 0/1, channel fine tuning, and
      // controller 6 then sets it. Data entry acts on the parameter selected last, so the order
      // must stay.
      SendModified(0xB0, channel, 101, 0);
      SendModified(0xB0, channel, 100, 1);
      SendModified(0xB0, channel, 6, value);
      break;
    default: SendModified(0xB0, channel, kMixerGroupController[group], value); break;
  }
}

void CRhythmPerformer::SendMixerState() {
  if (!params) return;
  const bool force = mixerResend != 0;
  const std::int32_t resonance = GetParam(kParamResonance);
  if (lastPedalMode == 4 && resonance != lastResonance) {
    lastResonance = std::int16_t(resonance);
    SendController(OutputChannel(), 71, resonance);
  }
  const std::int32_t pedalMode = GetParam(kParamPedalMode);
  // A new pedal mode cancels the fret shift left by the old one. Controller 71 is set to 0 on
  // leaving mode 4 and to the resonance on entering it.
  if (pedalMode != lastPedalMode) {
    fretShift = 0;
    fretShiftChanged = 1;
    if (lastPedalMode == 4) SendController(OutputChannel(), 71, 0);
    if (pedalMode == 4) SendController(OutputChannel(), 71, resonance);
    lastPedalMode = std::int16_t(pedalMode);
  }
  // With the mixer off the function leaves before mixerResend is cleared, so a requested resend
  // waits until the mixer is on.
  if (GetParam(kParamMixerOn) == 0) return;
  mixerResend = 0;
  for (std::int32_t g = 0; g < 7; ++g) {
    // A group that is switched off keeps its old entries in mixerState, so changes made meanwhile
    // go out once it is switched on.
    if (GetParam(kMixerSwitch + g) == 0) continue;
    for (std::int32_t c = 0; c < 16; ++c) {
      const std::int32_t value = GetParam(kParamMixerBank0 + 10 * c + kMixerOffset[g]);
      if (value == mixerState[std::size_t(g)][std::size_t(c)] && !force) continue;
      // The bank goes first so that the program change below picks its sound from the right bank.
      if (g == 1) SendMixerValue(0, c);
      SendMixerValue(g, c);
      // A new bank has no audible effect until a program change follows, so the program is
      // repeated. A bank of -1 is skipped by SendMixerValue, hence the explicit bank 0.
      if (g == 0 && !force && GetParam(kParamMixerBank) != 0) {
        if (GetParam(kParamMixerBank0 + 10 * c) == -1) SendModified(0xB0, c, 0, 0);
        SendMixerValue(1, c);
      }
    }
  }
}

void CRhythmPerformer::SendSynthSelect() {
  if (!params) return;
  // The four values are remembered in every mode, even when nothing is sent below.
  lastSongNumber = std::int16_t(GetParam(kParamSongNumber));
  lastSynthMode = std::int16_t(GetParam(kParamSynthMode));
  lastBank = std::int16_t(GetParam(kParamSynthBank));
  lastProgram = std::int16_t(GetParam(kParamSynthProgram));
  const std::int32_t outPort = PortOutput();
  switch (lastSynthMode) {
    case 1:
      if (lastSongNumber != -1 && ValidData(lastSongNumber))
        RouteOutput(MidiShortMsg{0xF3, std::uint8_t(lastSongNumber), 0}, outPort);
      break;
    case 2:
    case 3: {
      const std::int32_t c = GetParam(kParamChangeChannel) - 1;
      // One value out of range cancels the whole selection, so the receiver does not get a bank
      // without its program.
      if (!ValidChannel(c) || !ValidData(lastBank) || !ValidData(lastProgram)) break;
      const auto ch = std::uint8_t(c);
      RouteOutput(MidiShortMsg{std::uint8_t(0xB0 | ch), 0, 0}, outPort);
      RouteOutput(MidiShortMsg{std::uint8_t(0xB0 | ch), 32, std::uint8_t(lastBank)}, outPort);
      RouteOutput(MidiShortMsg{std::uint8_t(0xC0 | ch), std::uint8_t(lastProgram), 0}, outPort);
      break;
    }
    default: break;
  }
}

void CRhythmPerformer::SendAuditionCommand(std::int16_t index, std::int16_t state) {
  Hold hold(*this);
  if (index < -1 || index > 5 || !core) return;  // codes 142..147 only
  std::int32_t code = 152;
  // State -1 with index 2 gives code 144, and with index -1 code 153; other states use 152
  // whatever the index. Status 0x10 and 0x00 are what DispatchMidiInput turns into press and
  // release.
  if (state == -1) code = index == -1 ? 153 : 142 + index;
  const std::int32_t velocity = std::clamp(GetParam(kParamAuditionVelocity), 0, 127);
  core->PutImmediateInput(
      MidiShortMsg{std::uint8_t(state != 0 ? 0x10 : 0x00), std::uint8_t(code), std::uint8_t(velocity)});
}

void CRhythmPerformer::SetMidiChordInput(bool on) {
  Hold hold(*this);
  if (!params) return;
  // Turning the input on releases the notes still in the list. This must happen before the count
  // is cleared, as the keys would be unknown afterwards.
  if (GetParam(kParamChordMidiInput) == 0 && on) {
    const std::int32_t c = params->OutputChannel(0);
    const std::int32_t count = std::clamp<std::int32_t>(heldStringNotes.count, 0, 6);
    if (ValidChannel(c)) {
      for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t key = heldStringNotes.keys[std::size_t(i)];
        if (ValidData(key)) SendOutput(MidiShortMsg{std::uint8_t(0x80 | c), std::uint8_t(key), 0}, PortOutput());
      }
    }
  }
  heldStringNotes.count = 0;
  SetParamValue(kParamChordMidiInput, on ? 1 : 0);
}

// The keyboard display is a window: it is told after the mutex is let go.
void CRhythmPerformer::ShowCurrentVoicing() {
  ChordNotesRecord shown{};
  PerformerOwner* owner = nullptr;
  {
    Hold hold(*this);
    // While a chord change is pending, the chart's voicing is shown, the one ChordChangeAtPress
    // will copy at the next press.
    const ChordVoicer& source = pendingChordChanges != 0 ? chartVoicing : voicing;
    source.GetVoicing(shown.notes, shown.count, shown.root, shown.bass);
    display = shown;
    owner = core;
  }
  if (owner) owner->ShowChordNotes(shown);
}

// Counts the strings already held, keeping the result plus c within 6. With c = 4 and three held
// string notes the third overflows, and the fallback at the end returns 1.
std::int16_t CRhythmPerformer::StringOffset(std::int16_t c, std::int16_t k) {
  if (!params) return 0;
  std::int16_t total = 0;
  bool overflow = false;
  bool marked[6] = {};
  if (GetParam(kParamHoldStrings) != 0) {
    for (int v = 0; v < 6 && noteSchedule[v].note != -1; ++v) {
      const std::int16_t slot = noteSchedule[v].keySlot;
      if (slot < 0 || !params->IsStringKey(slot)) break;
      if (total + c > 5) {
        overflow = true;
        break;
      }
      ++total;
    }
  }
  if (!overflow && GetParam(kParamHoldStringZone) != 0 && GetParam(kParamStringZoneOn) != 0) {
    const std::int32_t base = params->StringZoneOctaveBase();
    const std::int32_t high = params->StringZoneHighKey();
    for (std::int32_t p = 0; p <= 12 && base + p <= high; ++p) {
      const std::int32_t key = base + p;
      if (!KeyQueue::InRange(key)) continue;
      const KeySlot& slot = keyQueue[key];
      // Strings are flagged, not counted, because the thirteen zone keys share six strings. Key k
      // itself and keys still queued are left out.
      if (slot.state == 1 && !keyQueue.IsQueued(key) && key != k && slot.noteCount == 0)
        marked[kStringOfZoneKey[p]] = true;
    }
    // Just the unbroken run from string 0 counts: flags on 0, 1 and 3 give 2.
    for (int s = 0; s < 6 && marked[s]; ++s) {
      if (total + c > 5) {
        overflow = true;
        break;
      }
      ++total;
    }
  }
  if (overflow) {
    if (c > 5) total = 0;
    else if (marked[0]) total = 1;
    else if (noteSchedule[0].note != -1) total = 1;
  }
  return total;
}

}  // namespace zk::accomp
