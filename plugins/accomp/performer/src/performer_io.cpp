// Key names, the key-to-string mapping, the input stage and the output chain.
#include <algorithm>
#include <string>

#include "zk/accomp/performer/rhythm_performer.h"

namespace zk::accomp {

// Index 0 is a blank placeholder, so a rhythm code from 1 to 22 indexes its own name directly.
// StrumKeyName also reads entries 8 to 13 backwards for the strings, so reordering them would
// mislabel string keys as well.
const char* const kRhythmCodeNames[23] = {
    " ",       "Top Grace 3", "Top Grace 2", "Top Grace 1", "Top Down",   "Top Up",     "Mute Top Down", "Mute Top Up",
    "Bass II", "Bass I",      "4th string",  "3rd string",  "2nd string", "1st string", "Grace 3",       "Grace 2",
    "Grace 1", "NORMAL Down", "NORMAL Up",   "Mute Down",   "Mute Up",    "Slow Down",  "Slow Up"};

// Indexed by the function number that KeyFunction returns. The blank entries hold their places so
// that later names keep their numbers.
const char* const CRhythmPerformer::kFunctionNames[12] = {
    "Chord Input(R)",    "Thru", " ",          "Chart Reset", "", "Layers", "", "", "Reset",
    "Push Chord Change", "",     "Chord Input"};

namespace {
// StringZoneIndexOf can return a plain key distance, negative or above 12, so this clamp has to
// come before a lookup in the thirteen-position zone tables.
std::int16_t ClampIndex(std::int32_t z) { return std::int16_t(std::clamp(z, 0, 12)); }

// Zero gives an empty suffix and a single semitone shows no number: 1 becomes " Grace #", -1
// becomes " Grace b" and -2 becomes " Grace b(2)".
std::string GraceSuffix(std::int32_t g) {
  std::string s;
  if (g > 0) s = " Grace #";
  if (g < 0) s = " Grace b";
  const std::int32_t a = g < 0 ? -g : g;
  if (a >= 2) s += "(" + std::to_string(a) + ")";
  return s;
}
}  // namespace

// ---- key names

bool CRhythmPerformer::BuildKeyNames(std::int32_t index, const KeyNameTable& tmpl) {
  Hold hold(*this);
  // These checks precede the first write, so a refused call leaves the table and its index as they
  // were.
  if (index < 0 || index >= KeyNameTable::kSlots || !params || !keyboardSnapshot) return false;
  keyNameTableIndex = index;
  const bool first = !keyNamesBuilt;
  if (first) {
    keyNameTable = tmpl;
    keyNames_ = std::make_unique<KeyNameEntry[]>(128);
    // The table receives a raw pointer while keyNames_ keeps ownership, so the array must live as
    // long as the table is in use. This must follow the copy of tmpl, which would overwrite the
    // pointer.
    keyNameTable.entries[static_cast<std::size_t>(index)] = keyNames_.get();
    keyNameTable.counts[static_cast<std::size_t>(index)] = 128;
    for (int k = 0; k < 128; ++k) keyNames_[k] = KeyNameEntry{k, std::nullopt};
    // The result is ignored on the first build because the names have to be filled in anyway. On
    // later builds a false result returns early and keeps the names already there.
    keyboardSnapshot->Refresh();
  } else if (!keyboardSnapshot->Refresh()) {
    return false;
  }
  for (int k = 0; k < 128; ++k) {
    // Codes 0 to 22 have fixed names, so they are written once. The keys above them depend on the
    // parameters and are named again on each rebuild.
    if (k <= 22) {
      if (first) keyNames_[k].name = kRhythmCodeNames[k];
      continue;
    }
    keyNames_[k].name = KeyName(k);
  }
  keyNamesBuilt = true;
  return true;
}

std::string CRhythmPerformer::KeyName(std::int32_t k) const {
  if (!params) return " ";
  // The name array ends at index 22, so this lookup relies on IsRhythmCode accepting nothing
  // outside 0 to 22.
  if (IsRhythmCode(k)) return kRhythmCodeNames[k];
  // A key outside the configured keyboard gets a blank without the hand prefix.
  if (k < params->P(kParamKeyboardLowest) || k > params->P(kParamKeyboardHighest)) return " ";
  const std::string prefix = k >= params->RightHandFirstKey() ? "RH:" : "LH:";
  std::int32_t low = 0, high = 0, colour = 1;
  const std::int32_t function = params->KeyFunction(k, &low, &high, &colour);
  // For the two chord functions a white key means "Next" and a black key "Prev", except that a
  // colour of 2 makes black keys "Next" too.
  const bool next = !IsBlackKey(k) || colour == 2;
  std::string name;
  switch (function) {
    case kKeyNumber: name = std::to_string(k); break;
    case kKeyChordAudition: name = next ? "Next Chord Audition" : "Prev Chord Audition"; break;
    case kKeyChordStep: name = next ? "Next Chord" : "Prev Chord"; break;
    case kKeyStrum: name = StrumKeyName(k); break;
    // The range test protects the twelve-entry name table from a function number it does not
    // cover.
    default: name = (function >= 0 && function < 12) ? kFunctionNames[function] : " "; break;
  }
  return prefix + name;
}

// Dereferences params without a test, so callers must check it first, as KeyName does.
std::string CRhythmPerformer::StrumKeyName(std::int32_t k) const {
  const GuitarParameters& g = *params;
  std::int32_t grace;
  std::string name;
  if (g.IsStringKey(k)) {
    // Passing false keeps the lookup from writing the alternator flags. That is what makes the
    // const_cast tolerable: naming a key must not change which bass string plays next.
    const std::int16_t z = ClampIndex(const_cast<CRhythmPerformer*>(this)->StringZoneIndexOf(k, false));
    const StringKeyEntry e = kKeyToString[5][z];
    grace = e.grace * g.P(kParamBlackKeyGrace);
    // A chord step key that is switched on replaces the grace from the table. Step 2 is tested
    // last, so it wins if both steps are set to the same key.
    if (g.P(kParamChordStepGrace) != 0) {
      if (k == g.P(kParamChordStep1Key) && g.P(kParamChordStep1On) != 0) grace = g.P(kParamChordStep1Transpose);
      if (k == g.P(kParamChordStep2Key) && g.P(kParamChordStep2On) != 0) grace = g.P(kParamChordStep2Transpose);
    }
    if (IsBlackKey(k) && g.P(kParamStringZoneBlackKeys) == 3 && e.string == 0) grace = 0;
    // Strings count from 0 at the first string: string 0 reads entry 13, "1st string", and string
    // 5 reads entry 8, "Bass II".
    name = kRhythmCodeNames[13 - e.string];
  } else {
    // The top tests come first, so a key that also lies in the bass layer zone is still named
    // "Top".
    if (g.IsTopStrumKey(k) || g.ZoneHolds(k, GuitarParameters::kTopStrumZone) ||
        (IsBlackKey(k) && g.P(kParamStrumZoneBlackKeys) == 2))
      name = "Top";
    else if (g.ZoneHolds(k, GuitarParameters::kBassLayerZone) || (IsBlackKey(k) && g.P(kParamStrumZoneBlackKeys) == 3))
      name = "Bass Layer";
    else name = "Normal";
    // For a key without a fixed direction the answer can depend on recent key motion or the last
    // stroke, so the same key may be named differently on a later rebuild.
    name += StrumDirection(k) > 0 ? " Up" : " Down";
    grace = GraceOf(k);
  }
  return name + GraceSuffix(grace);
}

// ---- key mapping

std::int16_t CRhythmPerformer::StringZoneIndex(std::int32_t k) { return StringZoneIndexOf(k, true); }

// Turns a key or string code into a zone position. Key distance is the starting point, string
// codes replace it, and the alternating bass overrides both. With act true the choice is also
// recorded in altBassFlags, so a caller that merely asks must pass false. The result is not
// limited to 0 to 12; callers clamp it.
std::int16_t CRhythmPerformer::StringZoneIndexOf(std::int32_t k, bool act) {
  if (!params) return 0;
  const GuitarParameters& g = *params;
  std::int32_t z = k - g.StringZoneOctaveBase();
  // Mirrors the zone: position 4 becomes 10 and position 12 becomes 2. Positions 0 and 1 would
  // give 14 and 13, hence the cap at 12.
  if (g.P(kParamStringZoneReversed) != 0) z = std::min(14 - z, 12);
  std::int32_t firstCode = -1;
  // Three runs of six codes name the strings directly, with the lowest string first. Code 8 is
  // offset 0 and reads string 5, while code 13 is offset 5 and reads string 0.
  if (k >= 136 && k <= 141) firstCode = 136;
  if (k >= 142 && k <= 147) firstCode = 142;
  if (k >= 8 && k <= 13) firstCode = 8;
  if (firstCode >= 0) z = kZoneKeyOfString[5 - (k - firstCode)];
  // Flag 5 is the request that RunAlternator leaves for the bass strings; 0 means no request is
  // waiting.
  std::int16_t& request = altBassFlags[5];
  if (g.P(kParamAlternateBass) != 0 && request != 0) {
    if (request == 2) z = 2;
    if (request == 1) z = 4;
    // Recording the position just used lets RunAlternator pick the other one next time: after 2 it
    // requests 1, and after 1 it requests 2.
    if (act) altBassFlags[4] = request;
  } else if (g.IsSwitchedStringKey2(k)) {
    z = 2;
    if (act) {  // re-arm the bass-string alternator
      // The same three values that ReArm(0) writes. A choice of 2 makes the next request 1, so the
      // alternation continues at position 4 after this key played position 2.
      altBassFlags[4] = 2;
      altBassFlags[1] = 1;
      altBassFlags[3] = 1;
    }
  } else if (g.IsSwitchedStringKey1(k)) {
    z = 4;
  }
  return std::int16_t(z);
}

// Goes through the acting lookup, so calling it can advance or re-arm the bass alternation. It is
// not a plain query.
std::int16_t CRhythmPerformer::StringOfKey(std::int32_t k) { return kStringOfZoneKey[ClampIndex(StringZoneIndex(k))]; }

// Returns -1 for a down stroke and 1 for an up stroke. Rhythm and internal codes with a built-in
// direction are settled by the switch, before any parameter is read. Other keys use the direction
// zones, then the motion of the hand, and finally repeat the last direction.
std::int16_t CRhythmPerformer::StrumDirection(std::int32_t k) const {
  switch (k) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 14:
    case 15:
    case 16:
    case 17:
    case 19:
    case 21:
    case 129:
    case 130:
    case 131:
    case 132:
    case 134:
    case 148:
    case 149:
    case 150:
    case 151:
    case 152:
    case 153:
    case 155:
    case 157: return -1;
    case 5:
    case 7:
    case 18:
    case 20:
    case 22:
    case 133:
    case 135:
    case 154:
    case 156:
    case 158: return 1;
    default: break;
  }
  if (!params) return -1;
  const GuitarParameters& g = *params;
  const std::int32_t upPosition = g.P(kParamUpStrumPosition);
  if (upPosition == 3) return -1;
  std::int32_t e = 0;
  // The zone with the higher lower edge counts as 1 and the other as -1, whichever of the two is
  // numbered first. The sign says where the key lies, not yet which way the stroke goes.
  if (g.ZoneHolds(k, GuitarParameters::kDirectionZone1)) {
    e = g.P(kParamDirectionZone1Low) > g.P(kParamDirectionZone2Low) ? 1 : -1;
  } else if (g.ZoneHolds(k, GuitarParameters::kDirectionZone2)) {
    e = g.P(kParamDirectionZone1Low) > g.P(kParamDirectionZone2Low) ? -1 : 1;
  } else if (keyMotion[0] != -1) {
    const std::int16_t prevHigh = keyMotion[0], prevLow = keyMotion[1], curHigh = keyMotion[2], curLow = keyMotion[3];
    // Both edges of the hand must move the same way. Going from 48-60 to 50-64 gives 1; if one
    // edge stays put or they move apart, the motion is undecided and the last direction holds.
    if (prevLow < curLow && prevHigh < curHigh) e = 1;
    else if (prevLow > curLow && prevHigh > curHigh) e = -1;
  }
  if (e == 0) return lastDirection;
  // Translates position into stroke: setting 1 makes the lower position an up stroke, setting 2
  // the higher one. The opposite position falls through to a down stroke.
  if (upPosition == 1 && e == -1) return 1;
  if (upPosition == 2 && e == 1) return 1;
  return -1;
}

// Returns the semitone shift for the stroke. The codes in the switch have fixed shifts of -3 to -1
// that override whatever the parameters gave.
std::int16_t CRhythmPerformer::GraceOf(std::int32_t k) const {
  std::int32_t g = 0;
  if (params) {
    const GuitarParameters& p = *params;
    // Codes are excluded because their numbers are not keyboard positions, so a black-key test on
    // them means nothing here. A top strum key inside the string zone is also left without the
    // black-key grace.
    if (IsBlackKey(k) && p.P(kParamStrumZoneBlackKeys) == 4 && !IsRhythmCode(k) && !IsInternalCode(k) &&
        k >= p.RightHandFirstKey() && !(p.IsTopStrumKey(k) && p.InStringZone(k)))
      g = -1;
    if (p.P(kParamChordStepGrace) != 0) {
      if (k == p.P(kParamChordStep1Key) && p.P(kParamChordStep1On) != 0) g = p.P(kParamChordStep1Transpose);
      if (k == p.P(kParamChordStep2Key) && p.P(kParamChordStep2On) != 0) g = p.P(kParamChordStep2Transpose);
    }
  }
  switch (k) {
    case 1:
    case 14:
    case 129:
    case 148: return -3;
    case 2:
    case 15:
    case 130:
    case 149: return -2;
    case 3:
    case 16:
    case 131:
    case 150: return -1;
    default: return std::int16_t(g);
  }
}

// ---- input stage

void CRhythmPerformer::OnMidiInput(MidiShortMsg m, std::int32_t fromPort) {
  Hold hold(*this);
  inputPort = std::int16_t(fromPort);
  if (disabled || !params) return;
  const std::int32_t bypassValue = GetParam(kParamBypass);
  // A changed bypass setting takes effect at the next incoming message. Sounding notes are
  // released before the new value is stored, because a key pressed under one setting would
  // otherwise have its release take the other path.
  if (bypassValue != bypass) {
    ReleaseAll(true);
    bypass = std::int16_t(bypassValue);
  }
  // A data byte with bit 7 set makes no MIDI message: dropped before any transposition clamps it.
  if (m.status >= 0x80 && (m.data1 > 127 || (m.Length() == 3 && m.data2 > 127))) return;
  if (m.status >= 0x80 && bypass) {
    // System messages keep their status byte: only channel messages are re-channelled.
    if (m.IsChannelType()) {
      const std::int32_t channel = params->OutputChannel(m.Channel());
      // An output channel outside 0 to 15 drops the message here, since it could not be packed
      // into the low four bits of the status byte.
      if (channel < 0 || channel > 15) return;
      m.status = std::uint8_t(m.Type() | channel);
    }
    // Bypassed input goes straight to the output chain: no input transpose, no report to the owner
    // and no key handling.
    RouteOutput(m, PortOutput());
    return;
  }
  // Strips the channel, so 0x93 becomes 0x90. The exact comparisons below depend on this, and
  // DispatchMidiInput receives channel messages without their original channel.
  if (m.status >= 0x80 && m.IsChannelType()) m.status = m.Type();
  if (m.status == 0x90 || m.status == 0x80) {
    // Transposition happens before the owner is told and before the split test, so both work with
    // the shifted note.
    m.AddToData1(GetParam(kParamInputTranspose));
    const std::uint8_t velocity = IsNoteOff(m) ? 0 : m.data2;
    OwnerMessage o;
    o.Set(OwnerMessage::kInputNote, m.data1, velocity, 0);
    PassToOwner(o);
    // The zone report combines two sources: played keys from the split upwards come from here, and
    // sounding notes below the split come from EmitNote.
    if (m.data1 >= params->SplitKey()) {
      o.Set(OwnerMessage::kZoneNote, m.data1, velocity, 0);
      PassToOwner(o);
    }
  }
  DispatchMidiInput(m);
}

// ---- output chain

void CRhythmPerformer::EmitNote(std::uint8_t status, std::int32_t note, std::int32_t velocity, std::int32_t outPort) {
  note = std::clamp(note, 0, 127);
  // The lower limit is 1 because a MIDI note-on with velocity 0 means note-off. Note-offs sent
  // through here get the same minimum.
  velocity = std::clamp(velocity, 1, 127);
  noteMsg = MidiShortMsg{status, std::uint8_t(note), std::uint8_t(velocity)};
  RouteOutput(noteMsg, outPort);
  if (noteMsg.IsNoteType() && params) {
    // The owner sees the note as it entered the output chain, before doubling, mixer and port
    // offset, with velocity 0 standing for a release.
    const std::uint8_t shown = IsNoteOff(noteMsg) ? 0 : std::uint8_t(velocity);
    OwnerMessage o;
    o.Set(OwnerMessage::kOutputNote, std::uint8_t(note), shown, 0);
    PassToOwner(o);
    if (note < params->SplitKey()) {
      o.Set(OwnerMessage::kZoneNote, std::uint8_t(note), shown, 0);
      PassToOwner(o);
    }
  }
}

// Sends a message on, and on a doubled channel also sends a copy on a second channel. Original and
// copy pass through ApplyOutputModifiers separately, so each gets the mixer settings of its own
// channel.
void CRhythmPerformer::RouteOutput(MidiShortMsg m, std::int32_t outPort) {
  if (!params || !m.IsChannelType() || m.status < 0x80) {
    ApplyOutputModifiers(m, outPort);
    return;
  }
  const std::int32_t c = m.Channel();
  if (GetParam(kParamDoublingOn) == 0 || GetParam(kParamDoubling0 + c) == 0) {
    ApplyOutputModifiers(m, outPort);
    return;
  }
  const bool noteOn = IsNoteOn(m);
  // Switching off the unmodified original holds back note-ons alone. Note-offs and controllers
  // still pass, so a note started on this channel before the setting changed can still end.
  if (GetParam(kParamDoublingUnmodified0 + c) != 0 || !noteOn) ApplyOutputModifiers(m, outPort);
  // The setting counts channels from 1; a value of 0 becomes -1 and yields no copy.
  const std::int32_t channel = GetParam(kParamDoublingChannel0 + c) - 1;
  if (channel < 0 || channel > 15) return;
  doubledMsg = m;
  doubledMsg.status = std::uint8_t(m.Type() | channel);
  if (m.IsNoteType()) {
    const std::int32_t shift = GetParam(kParamDoublingTranspose0 + c);
    const std::int32_t raised = std::int32_t(m.data1) + shift;
    // A shift that would leave the MIDI range is skipped rather than clamped: note 120 raised by
    // 12 would be 132, so the copy stays at 120.
    if (shift != 0 && raised >= 0 && raised <= 127) doubledMsg.data1 = std::uint8_t(raised);
  }
  if (noteOn)
    doubledMsg.data2 =
        std::uint8_t(std::clamp(ApplyVelocityCurve(m.data2, GetParam(kParamDoublingCurve0 + c)), 0, 127));
  ApplyOutputModifiers(doubledMsg, outPort);
}

// The order matters: transpose, velocity offset, velocity curve, then the port's own offset. The
// curve therefore sees the velocity after the mixer offset, and the port's offset is not shaped by
// it.
void CRhythmPerformer::ApplyOutputModifiers(MidiShortMsg m, std::int32_t outPort) {
  outputMsg = m;
  if (params && m.status >= 0x80 && m.IsNoteType()) {
    const std::int32_t c = m.Channel();
    if (GetParam(kParamMixerOn) != 0) {
      // Mixer settings lie ten parameters apart per channel, so channel 3 reads its transpose at
      // kParamMixerTranspose0 + 30.
      if (GetParam(kParamMixerTranspose) != 0) outputMsg.AddToData1(GetParam(kParamMixerTranspose0 + 10 * c));
      if (GetParam(kParamMixerVelocity) != 0) outputMsg.AddToData2(GetParam(kParamMixerVelocity0 + 10 * c));
      if (GetParam(kParamMixerCurve) != 0 && IsNoteOn(outputMsg))
        outputMsg.data2 =
            std::uint8_t(std::clamp(ApplyVelocityCurve(outputMsg.data2, GetParam(kParamMixerCurve0 + 10 * c)), 0, 127));
    }
  }
  if (port_ && m.IsNoteType()) {
    const std::int32_t offset = port_->GetVelocityOffset();
    if (offset != 0)
      outputMsg.data2 = std::uint8_t(std::clamp<std::int64_t>(std::int64_t(outputMsg.data2) + offset, 0, 127));
  }
  SendOutput(outputMsg, outPort);
}

void CRhythmPerformer::SendOutput(MidiShortMsg m, std::int32_t outPort) {
  if (port_) port_->OutputMessage(m, outPort);
}

// Curve 0 or below leaves the velocity alone, and a number above 16 gives full velocity even while
// curves are switched off, because that test comes first. Curves 1 to 16 take four consecutive
// parameters each: curve 1 reads 533 to 536, curve 16 reads 593 to 596.
std::int32_t CRhythmPerformer::ApplyVelocityCurve(std::int32_t v, std::int32_t c) const {
  if (c > 16) return 127;
  if (c <= 0 || GetParam(kParamCurvesOn) == 0) return v;
  const std::int32_t base = 533 + 4 * (c - 1);
  const std::int32_t inLow = GetParam(base), inHigh = GetParam(base + 1);
  const std::int32_t outLow = GetParam(base + 2), outHigh = GetParam(base + 3);
  // These two exits also protect the division below: past them v lies strictly between inLow and
  // inHigh, so the divisor cannot be zero, even with equal or swapped limits.
  if (v <= inLow) return outLow;
  if (v >= inHigh) return outHigh;
  // Linear interpolation in integers. With input 20 to 110 and output 40 to 100, velocity 50 gives
  // 40 + 30 * 60 / 90 = 60.
  return outLow + (v - inLow) * (outHigh - outLow) / (inHigh - inLow);
}

}  // namespace zk::accomp
