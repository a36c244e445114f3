#pragma once
// Helpers of the chart tests: an owner that voices in a fixed way, a resolver over a map of
// library patterns, chords and patterns built in place.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "zk/accomp/chart/chord_chart.h"
#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/core/params.h"

namespace zk::accomp::test {

using Bytes = std::vector<std::uint8_t>;

inline Chord tableChord(int letter, int type = 0, int accidental = 0) {
  Chord c;
  c.root.Set(letter, accidental);
  c.root.octave = 4;
  c.position.Set(letter, accidental);
  c.position.octave = 5;
  c.type = static_cast<std::int16_t>(type);
  return c;
}

inline Chord userChord(const std::string& name, std::vector<std::int16_t> keys = {60, 64, 67}) {
  Chord c;
  c.SetUserChord();
  c.SetName(name);
  for (auto k : keys) c.notes.Add(k);
  c.root.SetMidiNote(c.notes.Lowest());
  c.position.SetMidiNote(c.notes.Highest());
  return c;
}

class TestParams final : public CParamSet {
 public:
  TestParams() : CParamSet(CParamRegistry::Instance(), nullptr) {}
  void OnParamChanged(std::int32_t) override {}
};

// Voices a table chord on six strings from its root; counts the calls. Off its default, the
// bass-gap parameter holds the position note within that many octaves of the fifth octave and
// puts it on the top string.
class FakeOwner : public ChartOwner {
 public:
  FakeOwner() = default;
  void VoiceChord(Chord& c) override {
    ++voiced;
    if (c.IsUserChord() || c.IsNoChord()) return;
    c.notes.count = 0;
    const std::int16_t root = static_cast<std::int16_t>(40 + c.root.PitchClass());
    const int reach = std::abs(params.GetValue(kParamBassGap) - params.GetDescriptor(kParamBassGap)->defaultValue);
    for (int step : {0, 7, 12, 16, 19}) c.notes.Add(static_cast<std::int16_t>(root + step));
    if (reach == 0) {
      c.notes.Add(static_cast<std::int16_t>(root + 24));
      return;
    }
    c.position.octave = static_cast<std::int16_t>(std::clamp<int>(c.position.octave, 5 - reach, 5 + reach));
    c.notes.Add(static_cast<std::int16_t>(std::clamp<std::int32_t>(c.position.MidiNote(), 0, 127)));
  }
  void VoiceChordAfter(Chord& c, const Chord&) override { VoiceChord(c); }
  void RaisePosition(Chord&) override {}
  void LowerPosition(Chord&) override {}
  std::int32_t TicksPerQuarter() const override { return tpq; }
  std::int32_t RealTimeTick() const override { return 0; }
  const CParamSet* Params() const override { return &params; }
  std::int32_t VoiceVelocity(int index, int, int velocity) const override { return velocity - index; }
  void SetChart(CChordChart* c) override { chart = c; }
  void LocateChartPos(ChartPos p) override { located = p; }

  TestParams params;
  std::int32_t tpq = 240;
  int voiced = 0;
  CChordChart* chart = nullptr;
  ChartPos located;
};

// Library patterns by id; ids not in the map are missing.
class MapResolver : public PatternResolver {
 public:
  void Begin() override {
    if (failBegin) throw db::Error("styles library down");
  }
  bool Resolve(std::int32_t id, RhythmPattern& p) override {
    ++lookups;
    auto it = library.find(id);
    if (it == library.end()) return false;
    p.notes = it->second.notes;
    p.SetPatternId(id);
    return true;
  }
  std::map<std::int32_t, RhythmPattern> library;
  bool failBegin = false;
  int lookups = 0;
};

// A two-track pattern file: a note at 0 of `ticks` length at 240 per quarter note.
inline Bytes patternFile(std::uint32_t ticks, std::uint8_t key = 60) {
  Bytes track0 = {0x00, 0xFF, 0x2F, 0x00};
  Bytes track1 = {0x00, 0x90, key, 0x64};
  Bytes var;
  for (std::uint32_t v = ticks;; v >>= 7) {
    var.insert(var.begin(), static_cast<std::uint8_t>((v & 0x7F) | (var.empty() ? 0 : 0x80)));
    if (v < 0x80) break;
  }
  track1.insert(track1.end(), var.begin(), var.end());
  track1.insert(track1.end(), {0x80, key, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 240};
  for (const Bytes* t : {&track0, &track1}) {
    const auto n = static_cast<std::uint32_t>(t->size());
    f.insert(f.end(), {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                       static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    f.insert(f.end(), t->begin(), t->end());
  }
  return f;
}

inline RhythmPattern notePattern(std::int32_t length, std::uint8_t key = 60) {
  RhythmPattern p;
  Bytes file = patternFile(static_cast<std::uint32_t>(length), key);
  ByteArrayStream s(file);
  p.notes.LoadSmf(s, "test");
  p.length = length;
  return p;
}

}  // namespace zk::accomp::test
