#pragma once
// The parameter set as the guitar performers see it: the keyboard zones and key functions, the
// velocity of each voice of a strum and the strum time.
#include <cstdint>

#include "zk/accomp/core/param_sets.h"

namespace zk::accomp {

class PerformerOwner;

// What a key does (GuitarParameters::KeyFunction).
enum KeyFunctionValue : std::int32_t {
  kKeyChordInputChart = 0,  // "Chord Input(R)"
  kKeyThru = 1,
  kKeyNone = 2,
  kKeyChartReset = 3,
  kKeyNumber = 4,
  kKeyLayers = 5,
  kKeyChordAudition = 6,
  kKeyChordStep = 7,
  kKeyReset = 8,
  kKeyPushChord = 9,
  kKeyStrum = 10,
  kKeyChordInput = 11,
};

// Kinds of a voice-velocity computation.
enum VoiceKind : std::int32_t { kVoiceNormal = 0, kVoiceMuted = 1, kVoiceSlow = 2, kVoiceString = 3 };

bool IsBlackKey(std::int32_t key);
inline bool IsRhythmCode(std::int32_t key) { return key >= 0 && key <= 22; }
inline bool IsInternalCode(std::int32_t key) { return key >= 128 && key <= 158; }
// colour 1 every key, 2 black keys, 3 white keys; anything else matches nothing.
bool KeyMatchesColour(std::int32_t key, std::int32_t colour);
std::int32_t NextBlackKey(std::int32_t key);
std::int32_t NextWhiteKey(std::int32_t key);
std::int32_t PrevBlackKey(std::int32_t key);
std::int32_t PrevWhiteKey(std::int32_t key);

// The zone-key index (0 = octave base .. 12 = the C above) to string (0 = 1st, highest string).
inline constexpr std::int16_t kStringOfZoneKey[13] = {5, 5, 5, 4, 4, 3, 2, 2, 1, 1, 0, 0, 0};
// String to its zone-key index.
inline constexpr std::int16_t kZoneKeyOfString[6] = {12, 9, 7, 5, 4, 2};
// Per voicing size 1..6 and zone-key index: string (-1 none) and grace flag.
struct StringKeyEntry {
  std::int16_t string;
  std::int16_t grace;
};
extern const StringKeyEntry kKeyToString[6][13];

class GuitarParameters : public CParamSet {
 public:
  // Zone parameters: on/off, low value, high value, colour.
  struct Zone {
    std::int32_t on, low, high, colour;
  };
  static constexpr Zone kChordAuditionZone{kParamAuditionZoneOn, kParamAuditionZoneLow, kParamAuditionZoneHigh,
                                           kParamAuditionZoneColour};
  static constexpr Zone kLayersZone{kParamLayersZoneOn, kParamLayersZoneLow, kParamLayersZoneHigh,
                                    kParamLayersZoneColour};
  static constexpr Zone kBlankZone{kParamBlankZoneOn, kParamBlankZoneLow, kParamBlankZoneHigh, kParamBlankZoneColour};
  static constexpr Zone kStringZone{kParamStringZoneOn, kParamStringZoneLow, kParamStringZoneHigh,
                                    kParamStringZoneColour};
  static constexpr Zone kDirectionZone1{kParamDirectionZone1On, kParamDirectionZone1Low, kParamDirectionZone1High,
                                        kParamDirectionZone1Colour};
  static constexpr Zone kDirectionZone2{kParamDirectionZone2On, kParamDirectionZone2Low, kParamDirectionZone2High,
                                        kParamDirectionZone2Colour};
  static constexpr Zone kTopStrumZone{kParamTopStrumZoneOn, kParamTopStrumZoneLow, kParamTopStrumZoneHigh,
                                      kParamTopStrumZoneColour};
  static constexpr Zone kBassLayerZone{kParamBassLayerZoneOn, kParamBassLayerZoneLow, kParamBassLayerZoneHigh,
                                       kParamBassLayerZoneColour};

  GuitarParameters(const CParamRegistry& registry, CParamPresetStore* presets, PerformerOwner* core);
  ~GuitarParameters() override;

  PerformerOwner* GetCore() const { return core_; }
  void SetCore(PerformerOwner* core) { core_ = core; }

  std::int32_t P(std::int32_t id) const { return GetValue(id); }

  std::int16_t ZoneValueToKey(std::int32_t v, bool fromLow) const;
  std::int32_t KeyToZoneValue(std::int32_t key, bool fromLow) const;
  bool KeyInZone(std::int32_t key, std::int32_t low, std::int32_t high, std::int32_t colour, std::int32_t* lowKey,
                 std::int32_t* highKey, std::int32_t* outColour) const;
  // The zone's key range and colour test (its on/off switch is not read).
  bool KeyInZone(std::int32_t key, const Zone& z) const;
  bool ZoneHolds(std::int32_t key, const Zone& z) const { return P(z.on) != 0 && KeyInZone(key, z); }

  std::int32_t SplitKey() const;
  std::int32_t StringZoneLowKey() const;
  std::int32_t StringZoneOctaveBase() const;
  std::int32_t StringZoneHighKey() const;
  std::int32_t RightHandFirstKey() const;
  // The key lies in the enabled 'string' zone (from its high-value key to its high key).
  bool InStringZone(std::int32_t key) const;

  bool IsStringKey(std::int32_t key) const;
  bool IsTopStrumKey(std::int32_t key) const;
  bool IsSwitchedStringKey1(std::int32_t key) const;  // "Bass I"
  bool IsSwitchedStringKey2(std::int32_t key) const;  // "Bass II"

  // One of KeyFunctionValue; the out values give the zone that decided it (key range and colour).
  std::int32_t KeyFunction(std::int32_t key, std::int32_t* low = nullptr, std::int32_t* high = nullptr,
                           std::int32_t* colour = nullptr) const;

  // Parameter 12 - 1, or channel when parameter 12 is 0.
  std::int32_t OutputChannel(std::int32_t channel) const;

  std::int32_t VoiceVelocity(std::int32_t voice, std::int32_t count, std::int32_t velocity, bool up, std::int32_t kind,
                             std::int16_t* centre) const;
  std::int32_t StrumTime(std::int32_t velocity, std::int32_t count, std::int32_t pressure, bool audition, bool muted,
                         bool top, bool fast) const;

 protected:
  void OnParamChanged(std::int32_t id) override;

 private:
  PerformerOwner* core_;
};

}  // namespace zk::accomp
