#include "zk/accomp/performer/guitar_params.h"

#include <algorithm>

#include "zk/accomp/performer/performer_seams.h"

namespace zk::accomp {

const StringKeyEntry kKeyToString[6][13] = {
    {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 0}, {-1, 0}, {-1, 1}, {-1, 0}, {-1, 1}, {-1, 0}, {0, 1}, {0, 0}, {0, 0}},
    {{1, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 0}, {-1, 0}, {-1, 1}, {-1, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {0, 0}},
    {{2, 0}, {2, 1}, {2, 0}, {2, 1}, {2, 0}, {-1, 0}, {2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {0, 0}},
    {{3, 0}, {3, 1}, {3, 0}, {3, 1}, {3, 0}, {3, 0}, {2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {0, 0}},
    {{4, 0}, {4, 1}, {4, 0}, {4, 1}, {4, 0}, {3, 0}, {2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {0, 0}},
    {{5, 0}, {5, 1}, {5, 0}, {4, 1}, {4, 0}, {3, 0}, {2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}, {0, 0}},
};

bool IsBlackKey(std::int32_t key) {
  const std::int32_t pc = ((key % 12) + 12) % 12;
  return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

bool KeyMatchesColour(std::int32_t key, std::int32_t colour) {
  switch (colour) {
    case 1: return true;
    case 2: return IsBlackKey(key);
    case 3: return !IsBlackKey(key);
    default: return false;
  }
}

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

void GuitarParameters::OnParamChanged(std::int32_t id) {
  if (core_) core_->NotifyParamChanged(id);
}

std::int16_t GuitarParameters::ZoneValueToKey(std::int32_t v, bool fromLow) const {
  if (v > 0 || (v == 0 && fromLow)) return std::int16_t(P(63) / 12 * 12 + v);
  return std::int16_t((P(64) + 11) / 12 * 12 + v);
}

std::int32_t GuitarParameters::KeyToZoneValue(std::int32_t key, bool fromLow) const {
  return fromLow ? key - P(63) / 12 * 12 : key - (P(64) + 11) / 12 * 12;
}

bool GuitarParameters::KeyInZone(std::int32_t key, std::int32_t low, std::int32_t high, std::int32_t colour,
                                 std::int32_t* lowKey, std::int32_t* highKey, std::int32_t* outColour) const {
  const std::int32_t lo = ZoneValueToKey(low, true);
  const std::int32_t hi = ZoneValueToKey(high, false);
  if (lowKey) *lowKey = lo;
  if (highKey) *highKey = hi;
  if (outColour) *outColour = colour;
  return lo <= key && key <= hi && KeyMatchesColour(key, colour);
}

bool GuitarParameters::KeyInZone(std::int32_t key, const Zone& z) const {
  return KeyInZone(key, P(z.low), P(z.high), P(z.colour), nullptr, nullptr, nullptr);
}

std::int32_t GuitarParameters::SplitKey() const { return ZoneValueToKey(P(65), false); }

std::int32_t GuitarParameters::StringZoneLowKey() const {
  return std::max<std::int32_t>(ZoneValueToKey(P(148), false), SplitKey());
}

std::int32_t GuitarParameters::StringZoneOctaveBase() const { return ZoneValueToKey(P(148), false) / 12 * 12; }

std::int32_t GuitarParameters::StringZoneHighKey() const {
  return std::min<std::int32_t>(StringZoneOctaveBase() + 12, ZoneValueToKey(P(149), false));
}

std::int32_t GuitarParameters::RightHandFirstKey() const {
  std::int32_t key = SplitKey();
  const std::int32_t source = P(84);
  if (source == 1 || (source == 0 && P(856) != 0) || P(147) == 0)
    key = std::max<std::int32_t>(key, ZoneValueToKey(P(149) + 1, false));
  return key;
}

bool GuitarParameters::InStringZone(std::int32_t key) const {
  if (P(147) == 0) return false;
  return ZoneValueToKey(P(148), false) <= key && key <= StringZoneHighKey() && KeyMatchesColour(key, P(150));
}

bool GuitarParameters::IsStringKey(std::int32_t key) const {
  if ((key >= 8 && key <= 13) || (key >= 136 && key <= 147)) return true;
  if (!InStringZone(key)) return false;
  if (IsTopStrumKey(key)) return false;
  if (IsBlackKey(key) && P(67) == 1) return false;
  return true;
}

bool GuitarParameters::IsTopStrumKey(std::int32_t key) const {
  if (P(216) != 0 && InStringZone(key)) {
    const std::int32_t index = key - StringZoneOctaveBase();
    return (index >= 0 && index <= 12 && P(217 + index) != 0) || (IsBlackKey(key) && P(67) == 1);
  }
  return (key >= 1 && key <= 7) || (key >= 129 && key <= 135);
}

namespace {
bool SwitchedStringKey(const GuitarParameters& g, std::int32_t key, std::int32_t code, std::int32_t internalCode,
                       std::int32_t master) {
  if (key == code || key == internalCode) return true;
  if (!g.IsStringKey(key) || g.P(master) == 0) return false;
  if (key < g.StringZoneLowKey() || key > g.StringZoneHighKey()) return false;
  const std::int32_t index = key - g.StringZoneOctaveBase();
  return index >= 0 && index <= 12 && g.P(master + 1 + index) != 0;
}
}  // namespace

bool GuitarParameters::IsSwitchedStringKey1(std::int32_t key) const {
  return SwitchedStringKey(*this, key, 9, 137, 230);
}
bool GuitarParameters::IsSwitchedStringKey2(std::int32_t key) const {
  return SwitchedStringKey(*this, key, 8, 136, 244);
}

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
    report(rightHand, P(64), 1);
    return kKeyStrum;
  }
  const std::int32_t source = P(84);
  if (source != 0) {
    report(key, key, 1);
    if (key == P(63) && source != 1 && source != 2) return kKeyReset;
    report(P(63), rightHand - 1, 1);
    return kKeyChordInput;
  }
  if (P(856) != 0) {
    report(P(63), rightHand - 1, 1);
    return kKeyChordInputChart;
  }
  if (key == P(63)) {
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
  report(P(63), rightHand - 1, 1);
  return kKeyChordStep;
}

std::int32_t GuitarParameters::OutputChannel(std::int32_t channel) const {
  const std::int32_t p = P(12);
  return p == 0 ? channel : p - 1;
}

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
      if (P(40) == 0) return v;
      b = upper ? P(42) : P(43);
      break;
    case kVoiceSlow:
      if (P(54) == 0) return v;
      b = upper ? P(55) : P(56);
      break;
    case kVoiceString:
      if (P(58) == 0) return v;
      b = upper ? P(59) : P(60);
      break;
    default: return v;
  }

  struct Point {
    std::int64_t x, y;
  };
  Point pts[3] = {{P(41), std::int64_t(b) * 100}, {128, 0}, {128, 0}};
  int present = 1;
  const bool strum = kind == kVoiceNormal || kind == kVoiceMuted;
  if (strum && P(44) != 0) {
    pts[1] = {P(45), std::int64_t(b) * (upper ? P(46) : P(47))};
    ++present;
  }
  if (P(128) != 0) {
    pts[2] = {P(129), std::int64_t(b) * (upper ? P(130) : P(131))};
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
    const bool upCurve = up && P(48) != 0;
    const bool mutedCurve = kind == kVoiceMuted && P(51) != 0;
    const std::int64_t pU = upper ? P(49) : P(50);
    const std::int64_t pM = upper ? P(52) : P(53);
    if (upCurve && mutedCurve) y = y * pU * pM / 1000000;
    else if (upCurve) y = y * pU / 10000;
    else if (mutedCurve) y = y * pM / 10000;
    else y /= 100;
    if (P(122) != 0) {
      if (upper) y = y * (P(123) + (m - 1) * (100 - P(123))) / 100;
      else y = y * (P(124) + ((m - 1) * (100 - P(124))) / 2) / 100;
      q = m;
    } else {
      q = upper ? 2 : 3;
    }
  }
  return std::int32_t(v + d * y / q);
}

std::int32_t GuitarParameters::StrumTime(std::int32_t h, std::int32_t n, std::int32_t m, bool audition, bool muted,
                                         bool top, bool fast) const {
  std::int64_t t;
  if (audition) {
    t = P(70);
  } else if (m != 0 && P(35) != 0) {
    const std::int32_t start = P(86);
    // A start value of 127 leaves no range to scale over: the slow time itself.
    if (start >= 127) t = P(36);
    else t = P(25) + std::int64_t(m - start) * (P(36) - P(25)) / (127 - start);
  } else {
    t = P(24) != 0 ? P(25) : 0;
  }
  if (n >= 3) t = t * (P(125) + (n - 3) * (100 - P(125)) / 3) / 100;
  else if (n == 2) t = t * P(126) / 100;
  if (muted && P(30) != 0) t = t * P(31) / 100;
  if (top && P(26) != 0) t = t * P(27) / 100;
  if (P(32) != 0 && h != 0 && m == 0) {
    const std::int32_t level = P(34);
    const std::int32_t hh = std::max(h, level);
    if (level == 127) t = t * P(33) / 100;
    else t = t * ((std::int64_t(hh - level) * (P(33) - 100) / (127 - level)) + 100) / 100;
  }
  if (fast) t = t * P(29) / 100;
  return std::int32_t(t);
}

}  // namespace zk::accomp
