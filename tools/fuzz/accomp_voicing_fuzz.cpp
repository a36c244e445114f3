// Drives the voicing engine from arbitrary bytes: parameter values anywhere in their ranges,
// table and user chords voiced toward any target and direction, and held keys pressed and
// released in every chord source. Every call must return with a well-formed voicing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_bytes.h"
#include "zk/accomp/voicing/chord.h"
#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/voicing/chord_voicer.h"
#include "zk/accomp/core/param_sets.h"

namespace {

using namespace zk::accomp;

// Reports the failed line before aborting.
#define check(c)                                                   \
  do {                                                             \
    if (!(c)) {                                                    \
      std::fprintf(stderr, "check failed at line %d\n", __LINE__); \
      std::abort();                                                \
    }                                                              \
  } while (0)

class FuzzSet final : public CParamSet {
 public:
  FuzzSet() : CParamSet(CParamRegistry::Instance(), nullptr) {}

 protected:
  void OnParamChanged(std::int32_t) override {}
};

constexpr std::int32_t kParams[] = {84,  108, 109, 110, 111, 116, 117, 132, 133, 134, 171, 172, 180, 182,
                                    184, 185, 186, 199, 406, 407, 408, 409, 410, 411, 412, 414, 415, 416,
                                    417, 418, 419, 420, 421, 422, 849, 850, 851, 852, 853, 854, 855};

// At most six strings plus the separate bass; a user chord of seven keys keeps its keys as played.
void checkVoicing(const ChordVoicer& v, int maxStrings = 6) {
  check(v.voiceCount >= 0 && v.voiceCount <= 7);
  int strings = 0;
  for (int i = 0; i < v.voiceCount; ++i) {
    const VoiceRecord& r = v.voices[static_cast<std::size_t>(i)];
    check(r.note >= -1 && r.note <= 127);
    if (r.bassMark == 0) ++strings;
  }
  check(strings <= maxStrings);
  for (int k = 0; k < v.keyCount; ++k) {
    const std::int16_t vi = v.keys[static_cast<std::size_t>(k)].voiceIndex;
    check(vi >= -1 && vi < v.voiceCount);
  }
}

void checkChord(const Chord& c) {
  check(c.notes.count >= 0 && c.notes.count <= ChordNotes::kMaxKeys);
  for (int i = 0; i < c.notes.count; ++i) check(c.notes.keys[i] >= 0 && c.notes.keys[i] <= 127);
  checkVoicing(c.voicer, c.IsUserChord() ? 7 : 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  FuzzSet set;
  const int params = in.range(0, 12);
  for (int i = 0; i < params; ++i) {
    const std::int32_t id = kParams[in.next() % (sizeof(kParams) / sizeof(kParams[0]))];
    const ParamDescriptor* d = set.GetDescriptor(id);
    if (!d) continue;
    const int span = d->max - d->min + 1;
    set.SetValue(id, d->min + static_cast<std::int32_t>((in.next() | in.next() << 8) % static_cast<unsigned>(span)),
                 false);
  }
  // The performer's voicer for held keys, and a temporary one for chart chords, as the core has.
  ChordVoicer voicer;
  voicer.SetParamSet(&set);
  ChordVoicer chart;
  chart.SetParamSet(&set);

  while (!in.empty()) {
    if (in.next() % 2 == 0) {
      // A chart chord voiced toward a target.
      Chord c;
      c.root = NoteName{in.range(-1, 1), in.range(0, 6), static_cast<std::int16_t>(in.range(0, 9))};
      c.position = NoteName{in.range(-1, 1), in.range(0, 6), static_cast<std::int16_t>(in.range(0, 9))};
      if (in.next() % 3 == 0)
        c.bass = NoteName{in.range(-1, 1), in.range(0, 6), static_cast<std::int16_t>(in.range(0, 9))};
      if (in.next() % 4 == 0) {
        c.SetUserChord();
        const int keys = in.range(0, ChordNotes::kMaxKeys);
        for (int k = 0; k < keys; ++k) c.notes.Add(static_cast<std::int16_t>(in.range(0, 127)));
      } else {
        c.type = static_cast<std::int16_t>(in.range(0, ChordTypeTable::kCount - 1));
      }
      const auto direction = static_cast<std::int16_t>(in.range(-1, 1));
      const auto target = static_cast<std::int16_t>(in.range(-1, 127));
      chart.VoiceChord(c, direction, target);
      checkChord(c);
      continue;
    }
    // Held keys in a chord source, with presses and releases.
    const auto mode = static_cast<std::int16_t>(in.range(0, 7));
    const int events = in.range(1, 8);
    for (int e = 0; e < events; ++e) {
      const int op = in.range(0, 3);
      if (op == 0 || voicer.keyCount == 0) {
        if (voicer.keyCount < 6) {
          voicer.AddKey(static_cast<std::int16_t>(in.range(0, 127)), 1);
          ++voicer.pendingRuns;
        }
      } else if (op == 1) {
        // A release: the key goes, its string falls silent but keeps its link.
        const int k = in.range(0, voicer.keyCount - 1);
        const std::int16_t vi = voicer.keys[static_cast<std::size_t>(k)].voiceIndex;
        if (vi >= 0 && vi < voicer.voiceCount) {
          VoiceRecord& r = voicer.voices[static_cast<std::size_t>(vi)];
          r.previousNote = r.note;
          r.note = -1;
          r.keyIndex = -1;
          ++voicer.runCount;
        }
        for (int j = k; j + 1 < voicer.keyCount; ++j)
          voicer.keys[static_cast<std::size_t>(j)] = voicer.keys[static_cast<std::size_t>(j + 1)];
        --voicer.keyCount;
        for (int i = 0; i < voicer.voiceCount; ++i) {
          std::int16_t& ki = voicer.voices[static_cast<std::size_t>(i)].keyIndex;
          if (ki == k) ki = -1;
          else if (ki > k) --ki;
        }
      } else if (op == 2) {
        voicer.melodyMode = static_cast<std::int16_t>(in.next() % 2);
        voicer.dropOctave = static_cast<std::int16_t>(in.next() % 2);
      }
      const auto bass = static_cast<std::int16_t>(in.next() % 4 == 0 ? in.range(0, 127) : -1);
      const auto rootPc = static_cast<std::int16_t>(in.range(-1, 11));
      voicer.Voice(static_cast<std::int16_t>(in.range(-1, 127)), mode, static_cast<std::int16_t>(in.range(-1, 2)), bass,
                   rootPc);
      checkVoicing(voicer);
    }
  }
  return 0;
}
