/*
 * Turns stored parameters into answers about the keyboard and strum: which role a key has, how
 * loud each voice of a strum is and how long the strum takes. Zone limits are stored as signed
 * offsets, and nearly every key question first passes through ZoneValueToKey to become a real key.
 * The string zone, top strum and switched key tests build on those limits, and KeyFunction ranks
 * the zones so that a key gets one role. The key, velocity and time queries are const and keep no
 * state of their own, so a parameter change shows in the next call.
 */
#include "zk/accomp/performer/guitar_params.h"

#include <algorithm>

#include "zk/accomp/performer/performer_seams.h"

namespace zk::accomp {

// Columns are semitone offsets 0 to 12. The second number is 1 exactly in columns 1, 3, 6, 8 and
// 10, the offsets IsBlackKey calls black, so keep both in step when editing a row.
const StringKeyEntry kKeyToString[6][13] = {
    {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 0}, {-1, 0}, {-1, 1}, {-1, 0}, {-1, 1}, {-1, 0}, {0, 1}, {0, 0}, {0, 0}},
    {{1, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 0}, {-1, 0}, {-1, 1}, {-1, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {0, 0}},
    {{2, 0}, {2, 1}, {2, 0}, {2, 1}, {2, 0}, {-1, 0}, {2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {0, 0}},
    {{3, 0}, {3, 1}, {3, 0}, {3, 1}, {3, 0}, {3, 0}, {2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {0, 0}},
    {{4, 0}, {4, 1}, {4, 0}, {4, 1}, {4, 0}, {3, 0}, {2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {0, 0}},
    {{5, 0}, {5, 1}, {5, 0}, {4, 1}, {4, 0}, {3, 0}, {2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {0, 0}},
};

bool IsBlackKey(std::int32_t key) {
  // The second modulo keeps negative keys in 0..11: -2 gives -2, then 10, which is black.
  const std::int32_t pc = ((key % 12) + 12) % 12;
  return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// A colour outside 1 to 3 matches no key, so a zone with such a colour is empty.
bool KeyMatchesColour(std::int32_t key, std::int32_t colour) {
  switch (colour) {
    case 1: return true;
    case 2: return IsBlackKey(key);
    case 3: return !IsBlackKey(key);
    default: return false;
  }
}

// The search starts beyond the given key, so a black key gives the next black one and not itself.
// It may run past 127; the caller has to check the range.
std::int32_t NextBlackKey(std::int32_t key) {
  do ++key;
  while (!IsBlackKey(key));
  return key;
}
std::int32_t NextWhiteKey(std::int32_t key) {
  do ++key;
  while (IsBlackKey(key));
  return key;
}
std::int32_t PrevBlackKey(std::int32_t key) {
  do --key;
  while (!IsBlackKey(key));
  return key;
}
std::int32_t PrevWhiteKey(std::int32_t key) {
  do --key;
  while (IsBlackKey(key));
  return key;
}

GuitarParameters::GuitarParameters(const CParamRegistry& registry, CParamPresetStore* presets, PerformerOwner* core)
    : CParamSet(registry, presets), core_(core) {}

GuitarParameters::~GuitarParameters() = default;

// Without a core the change is still stored but nobody is told.
void GuitarParameters::OnParamChanged(std::int32_t id) {
  if (core_) core_->NotifyParamChanged(id);
}

// Positive values count up from the octave start at or below the lowest key, negative ones down
// from the octave start at or above the highest. With keys 41 to 100 the origins are 36 and 108,
// so 5 gives 41 and -12 gives 96. Zero fits both ends, and fromLow decides which is meant.
std::int16_t GuitarParameters::ZoneValueToKey(std::int32_t v, bool fromLow) const {
  if (v > 0 || (v == 0 && fromLow)) return std::int16_t(P(kParamKeyboardLowest) / 12 * 12 + v);
  return std::int16_t((P(kParamKeyboardHighest) + 11) / 12 * 12 + v);
}

// Undoes ZoneValueToKey only while the sign fits the end: a key below the low origin gives a
// negative value, which would be read back from the high end.
std::int32_t GuitarParameters::KeyToZoneValue(std::int32_t key, bool fromLow) const {
  return fromLow ? key - P(kParamKeyboardLowest) / 12 * 12 : key - (P(kParamKeyboardHighest) + 11) / 12 * 12;
}

bool GuitarParameters::KeyInZone(std::int32_t key, std::int32_t low, std::int32_t high, std::int32_t colour,
                                 std::int32_t* lowKey, std::int32_t* highKey, std::int32_t* outColour) const {
  const std::int32_t lo = ZoneValueToKey(low, true);
  const std::int32_t hi = ZoneValueToKey(high, false);
  // The limits and colour are reported even when the key lies outside the zone.
  if (lowKey) *lowKey = lo;
  if (highKey) *highKey = hi;
  if (outColour) *outColour = colour;
  return lo <= key && key <= hi && KeyMatchesColour(key, colour);
}

bool GuitarParameters::KeyInZone(std::int32_t key, const Zone& z) const {
  return KeyInZone(key, P(z.low), P(z.high), P(z.colour), nullptr, nullptr, nullptr);
}

std::int32_t GuitarParameters::SplitKey() const { return ZoneValueToKey(P(kParamSplitKey), false); }

// The split key cuts off the lower part of the zone here, whereas InStringZone tests the zone's
// own low limit.
std::int32_t GuitarParameters::StringZoneLowKey() const {
  return std::max<std::int32_t>(ZoneValueToKey(P(kParamStringZoneLow), false), SplitKey());
}

std::int32_t GuitarParameters::StringZoneOctaveBase() const {
  return ZoneValueToKey(P(kParamStringZoneLow), false) / 12 * 12;
}

// Ending at most twelve semitones above the octave base keeps each key's offset in 0..12, the
// range of the per-key switches.
std::int32_t GuitarParameters::StringZoneHighKey() const {
  return std::min<std::int32_t>(StringZoneOctaveBase() + 12, ZoneValueToKey(P(kParamStringZoneHigh), false));
}

std::int32_t GuitarParameters::RightHandFirstKey() const {
  std::int32_t key = SplitKey();
  const std::int32_t source = P(kParamChordSource);
  if (source == 1 || (source == 0 && P(kParamChordMidiInput) != 0) || P(kParamStringZoneOn) == 0)
    key = std::max<std::int32_t>(key, ZoneValueToKey(P(kParamStringZoneHigh) + 1, false));
  return key;
}

bool GuitarParameters::InStringZone(std::int32_t key) const {
  if (P(kParamStringZoneOn) == 0) return false;
  return ZoneValueToKey(P(kParamStringZoneLow), false) <= key && key <= StringZoneHighKey() &&
         KeyMatchesColour(key, P(kParamStringZoneColour));
}

bool GuitarParameters::IsStringKey(std::int32_t key) const {
  // These codes count as string keys wherever the zone lies and even when it is off.
  if ((key >= 8 && key <= 13) || (key >= 136 && key <= 147)) return true;
  if (!InStringZone(key)) return false;
  if (IsTopStrumKey(key)) return false;
  if (IsBlackKey(key) && P(kParamStringZoneBlackKeys) == 1) return false;
  return true;
}

bool GuitarParameters::IsTopStrumKey(std::int32_t key) const {
  // Inside the zone, with the option on, only the per-key switches and the black key setting
  // decide; the fixed codes below are for the other cases.
  if (P(kParamTopStrumKeysInStringZone) != 0 && InStringZone(key)) {
    const std::int32_t index = key - StringZoneOctaveBase();
    return (index >= 0 && index <= 12 && P(kParamTopStrumKey0 + index) != 0) ||
           (IsBlackKey(key) && P(kParamStringZoneBlackKeys) == 1);
  }
  return (key >= 1 && key <= 7) || (key >= 129 && key <= 135);
}

namespace {
bool SwitchedStringKey(const GuitarParameters& g, std::int32_t key, std::int32_t code, std::int32_t internalCode,
                       std::int32_t master) {
  // The two codes match before the master switch is read, so they work even when it is off.
  if (key == code || key == internalCode) return true;
  if (!g.IsStringKey(key) || g.P(master) == 0) return false;
  if (key < g.StringZoneLowKey() || key > g.StringZoneHighKey()) return false;
  const std::int32_t index = key - g.StringZoneOctaveBase();
  // The thirteen per-key switches must directly follow their master parameter, since they are
  // reached by offset: the key four semitones above the octave base reads master + 5.
  return index >= 0 && index <= 12 && g.P(master + 1 + index) != 0;
}
}  // namespace

bool GuitarParameters::IsSwitchedStringKey1(std::int32_t key) const {
  return SwitchedStringKey(*this, key, 9, 137, kParamStringKeys1On);
}
bool GuitarParameters::IsSwitchedStringKey2(std::int32_t key) const {
  return SwitchedStringKey(*this, key, 8, 136, kParamStringKeys2On);
}

// The order of the tests is the priority of the roles, so moving one changes what overlapping
// zones do. The optional outputs receive the range and colour of the zone that decided.
std::int32_t GuitarParameters::KeyFunction(std::int32_t key, std::int32_t* low, std::int32_t* high,
                                           std::int32_t* colour) const {
  auto report = [&](std::int32_t lo, std::int32_t hi, std::int32_t c) {
    if (low) *low = lo;
    if (high) *high = hi;
    if (colour) *colour = c;
  };
  auto zone = [&](const Zone& z) {
    report(ZoneValueToKey(P(z.low), true), ZoneValueToKey(P(z.high), false), P(z.colour));
  };
  // Tested before the 0..127 check, so a rhythm code above the keyboard's range still counts as a
  // strum.
  if (IsRhythmCode(key)) {
    report(0, 22, 1);
    return kKeyStrum;
  }
  if (key < 0 || key > 127) {
    report(key, key, 1);
    return kKeyNone;
  }
  const std::int32_t rightHand = RightHandFirstKey();
  if (key >= rightHand) {
    if (ZoneHolds(key, kBlankZone)) {
      zone(kBlankZone);
      return kKeyNone;
    }
    report(rightHand, P(kParamKeyboardHighest), 1);
    return kKeyStrum;
  }
  const std::int32_t source = P(kParamChordSource);
  if (source != 0) {
    report(key, key, 1);
    // With sources 1 and 2 the lowest key is ordinary chord input; the second report then replaces
    // the single-key range.
    if (key == P(kParamKeyboardLowest) && source != 1 && source != 2) return kKeyReset;
    report(P(kParamKeyboardLowest), rightHand - 1, 1);
    return kKeyChordInput;
  }
  if (P(kParamChordMidiInput) != 0) {
    report(P(kParamKeyboardLowest), rightHand - 1, 1);
    return kKeyChordInputChart;
  }
  // Comes before the zones, so the lowest key stays the chart reset even if a zone covers it.
  if (key == P(kParamKeyboardLowest)) {
    report(key, key, 1);
    return kKeyChartReset;
  }
  if (ZoneHolds(key, kChordAuditionZone)) {
    zone(kChordAuditionZone);
    return kKeyChordAudition;
  }
  if (ZoneHolds(key, kLayersZone)) {
    zone(kLayersZone);
    return kKeyLayers;
  }
  report(P(kParamKeyboardLowest), rightHand - 1, 1);
  return kKeyChordStep;
}

std::int32_t GuitarParameters::OutputChannel(std::int32_t channel) const {
  const std::int32_t p = P(kParamOutputChannel);
  // Zero keeps the caller's channel; other values count from one, so 10 gives channel 9.
  return p == 0 ? channel : p - 1;
}

// Moves a voice's velocity away from v by its distance from a centre voice, which itself keeps v.
// The change comes from a curve over v and is then scaled for stroke and spread.
std::int32_t GuitarParameters::VoiceVelocity(std::int32_t s, std::int32_t n, std::int32_t v, bool up, std::int32_t kind,
                                             std::int16_t* centreOut) const {
  const std::int32_t centre = n <= 1 ? 0 : (n <= 4 ? 1 : 2);
  if (centreOut) *centreOut = std::int16_t(centre);
  if (s == -3) s = std::max(n - 1, 0);  // the separate bass string is the last string
  if (s == centre) return v;
  const bool upper = s < centre;
  const std::int32_t d = upper ? centre - s : s - centre;
  // A voice counted beyond the voices still has a side of one.
  const std::int32_t m = std::max<std::int32_t>(upper ? centre : n - centre - 1, 1);

  std::int32_t b = 0;
  switch (kind) {
    case kVoiceNormal:
    case kVoiceMuted:
      if (P(kParamNormalBalanceOn) == 0) return v;
      b = upper ? P(kParamNormalBalanceUpper) : P(kParamNormalBalanceLower);
      break;
    case kVoiceSlow:
      if (P(kParamSlowBalanceOn) == 0) return v;
      b = upper ? P(kParamSlowBalanceUpper) : P(kParamSlowBalanceLower);
      break;
    case kVoiceString:
      if (P(kParamStringsBalanceOn) == 0) return v;
      b = upper ? P(kParamStringsBalanceUpper) : P(kParamStringsBalanceLower);
      break;
    default: return v;
  }

  struct Point {
    std::int64_t x, y;
  };
  // Each point pairs a velocity with a change in hundredths, so later percentages lose less to
  // integer division.
  Point pts[3] = {{P(kParamBalanceBasePoint), std::int64_t(b) * 100}, {128, 0}, {128, 0}};
  int present = 1;
  const bool strum = kind == kVoiceNormal || kind == kVoiceMuted;
  if (strum && P(kParamAdditionalBalanceOn) != 0) {
    pts[1] = {P(kParamAdditionalBalancePoint),
              std::int64_t(b) * (upper ? P(kParamAdditionalBalanceUpper) : P(kParamAdditionalBalanceLower))};
    ++present;
  }
  if (P(kParamThirdBalanceOn) != 0) {
    pts[2] = {P(kParamThirdBalancePoint),
              std::int64_t(b) * (upper ? P(kParamThirdBalanceUpper) : P(kParamThirdBalanceLower))};
    ++present;
  }
  auto swapIf = [&](int i, int j) {
    if (pts[j].x < pts[i].x) std::swap(pts[i], pts[j]);
  };
  swapIf(0, 1);
  swapIf(1, 2);
  swapIf(0, 1);
  // Absent points (x = 128) sort last; present ones may share x = 128 only when set so.
  std::int64_t y;
  if (v <= pts[0].x) {
    y = pts[0].y;
  } else {
    y = pts[present - 1].y;
    for (int i = 1; i < present; ++i) {
      if (v <= pts[i].x) {
        // Here v is above the previous point and not above this one, so the divisor cannot be
        // zero. With points (40, -1500) and (100, -3000), v = 70 gives -2250.
        y = pts[i - 1].y + (v - pts[i - 1].x) * (pts[i].y - pts[i - 1].y) / (pts[i].x - pts[i - 1].x);
        break;
      }
    }
  }

  std::int64_t q;
  if (!strum) {
    y /= 100;
    q = upper ? 2 : 3;
  } else {
    const bool upCurve = up && P(kParamUpStrumBalanceOn) != 0;
    const bool mutedCurve = kind == kVoiceMuted && P(kParamMutedBalanceOn) != 0;
    const std::int64_t pU = upper ? P(kParamUpStrumBalanceUpper) : P(kParamUpStrumBalanceLower);
    const std::int64_t pM = upper ? P(kParamMutedBalanceUpper) : P(kParamMutedBalanceLower);
    // Each percentage brings a factor of 100 and y already carries one, hence a million for two
    // curves and 10000 for one.
    if (upCurve && mutedCurve) y = y * pU * pM / 1000000;
    else if (upCurve) y = y * pU / 10000;
    else if (mutedCurve) y = y * pM / 10000;
    else y /= 100;
    if (P(kParamBalanceSpreadOn) != 0) {
      // The fewer voices on a side, the closer the factor is to the spread value. With 60, the
      // upper side gets 60 or 100 percent for one or two voices, the lower 60, 80 or 100 for one
      // to three.
      if (upper) y = y * (P(kParamBalanceSpreadUpper) + (m - 1) * (100 - P(kParamBalanceSpreadUpper))) / 100;
      else y = y * (P(kParamBalanceSpreadLower) + ((m - 1) * (100 - P(kParamBalanceSpreadLower))) / 2) / 100;
      // Dividing by the side's voice count gives its outermost voice the full change.
      q = m;
    } else {
      q = upper ? 2 : 3;
    }
  }
  // For string 0 of six, y = -22 and q = 2, so d = 2 takes 70 down to 48.
  return std::int32_t(v + d * y / q);
}

std::int32_t GuitarParameters::StrumTime(std::int32_t h, std::int32_t n, std::int32_t m, bool audition, bool muted,
                                         bool top, bool fast) const {
  std::int64_t t;
  if (audition) {
    t = P(kParamAuditionArpeggioTime);
  } else if (m != 0 && P(kParamSlowStrumSpeedOn) != 0) {
    const std::int32_t start = P(kParamPressureSlowStrumStart);
    // A start value of 127 leaves no range to scale over: the slow time itself.
    if (start >= 127) t = P(kParamSlowStrumSpeed);
    else
      t = P(kParamNormalStrumSpeed) +
          std::int64_t(m - start) * (P(kParamSlowStrumSpeed) - P(kParamNormalStrumSpeed)) / (127 - start);
  } else {
    t = P(kParamNormalStrumSpeedOn) != 0 ? P(kParamNormalStrumSpeed) : 0;
  }
  // The scale grows evenly from three strings to 100 percent at six: a setting of 70 gives 70, 80,
  // 90 and 100. A single string is not scaled.
  if (n >= 3) t = t * (P(kParamStrumScaleThree) + (n - 3) * (100 - P(kParamStrumScaleThree)) / 3) / 100;
  else if (n == 2) t = t * P(kParamStrumScaleTwo) / 100;
  if (muted && P(kParamMutedStrumSpeedOn) != 0) t = t * P(kParamMutedStrumSpeed) / 100;
  if (top && P(kParamTopStrumSpeedOn) != 0) t = t * P(kParamTopStrumSpeed) / 100;
  if (P(kParamVelocityFunctionOn) != 0 && h != 0 && m == 0) {
    const std::int32_t level = P(kParamVelocityFunctionLevel);
    // Raising h to the level keeps softer strokes at 100 percent. With level 27 and function 50, h
    // = 77 gives 75 percent and 127 the full 50. Level 127 is handled apart because the divisor
    // would be zero.
    const std::int32_t hh = std::max(h, level);
    if (level == 127) t = t * P(kParamVelocityFunction) / 100;
    else t = t * ((std::int64_t(hh - level) * (P(kParamVelocityFunction) - 100) / (127 - level)) + 100) / 100;
  }
  if (fast) t = t * P(kParamFastStrumSpeed) / 100;
  return std::int32_t(t);
}

}  // namespace zk::accomp
