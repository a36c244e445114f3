#pragma once
// A voicer on a parameter set over the real registry, with helpers to set keys and voices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "zk/accomp/voicing/chord.h"
#include "zk/accomp/voicing/chord_voicer.h"
#include "zk/accomp/core/param_sets.h"

namespace zk::accomp::testing_support {

class TestSet final : public CParamSet {
 public:
  TestSet() : CParamSet(CParamRegistry::Instance(), nullptr) {}

 protected:
  void OnParamChanged(std::int32_t) override {}
};

class VoicingTest : public ::testing::Test {
 protected:
  VoicingTest() { v.SetParamSet(&set); }

  void Param(std::int32_t id, std::int32_t value) { set.SetValue(id, value, false); }
  // Voices high to low, each from a key of the same index (source 1, link = index).
  void SetVoices(std::initializer_list<std::int16_t> notes) {
    v.voiceCount = 0;
    for (auto n : notes) {
      VoiceRecord r;
      r.note = n;
      r.source = 1;
      r.keyIndex = v.voiceCount;
      r.link = v.voiceCount;
      v.voices[static_cast<std::size_t>(v.voiceCount++)] = r;
    }
  }
  void SetKeys(std::initializer_list<std::int16_t> notes, std::int16_t state = 0) {
    v.keyCount = 0;
    for (auto n : notes) v.AddKey(n, state);
  }
  std::vector<int> Notes() const { return Notes(v); }
  static std::vector<int> Notes(const ChordVoicer& x) {
    std::vector<int> out;
    for (int i = 0; i < x.voiceCount; ++i) out.push_back(x.voices[static_cast<std::size_t>(i)].note);
    return out;
  }
  static std::vector<int> Notes(const Chord& c) { return std::vector<int>(c.notes.keys, c.notes.keys + c.notes.count); }
  static Chord TableChord(std::int32_t letter, std::int32_t accidental, std::int16_t row) {
    Chord c;
    c.root = NoteName{accidental, letter, 4};
    c.type = row;
    return c;
  }

  TestSet set;
  ChordVoicer v;
};

}  // namespace zk::accomp::testing_support
