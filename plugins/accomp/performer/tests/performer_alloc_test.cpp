// Steady playing allocates nothing: the global allocator counts while slices and input run.
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "performer_play_rig.h"

namespace zk::accomp::test {
namespace {

// Plays bars [from, to) of 16th-note strokes on both performers, slices every 2 ms; each stroke
// also comes in as MIDI input.
void Play(PlayRig& rig, int from, int to) {
  constexpr std::int32_t kSixteenth = 125;  // ms at 120 bpm
  for (std::int32_t ms = from * 2000; ms < to * 2000; ms += 2) {
    rig.rt.At(ms);
    rig.hq.At(ms);
    if (ms % kSixteenth == 0) {
      const std::int16_t key = kStrokes[std::size_t(ms / kSixteenth % 16)];
      for (CRhythmPerformer* p : {&rig.pair.First(), &rig.pair.Second()}) {
        PlayRig::Key(*p, key, true);
        p->OnMidiInput(MidiShortMsg{0x90, std::uint8_t(key), 100}, 0);
      }
    }
    if (ms % kSixteenth == 60) {
      const std::int16_t key = kStrokes[std::size_t(ms / kSixteenth % 16)];
      for (CRhythmPerformer* p : {&rig.pair.First(), &rig.pair.Second()}) {
        PlayRig::Key(*p, key, false);
        p->OnMidiInput(MidiShortMsg{0x80, std::uint8_t(key), 0}, 0);
      }
    }
    rig.Step(ms);
  }
}

TEST(PerformerAllocation, SteadyPlayingAllocatesNothing) {
  PlayRig rig(16);
  rig.Set(kParamOctaveBassOn, 1);    // octave bass
  rig.Set(kParamOctaveStringOn, 1);  // octave string
  rig.Start();
  Play(rig, 0, 4);  // the chart lock's reader list and the like reach their size
  const std::int64_t before = rig.hq.messages.load() + rig.rt.messages.load();
  g_allocations = 0;
  g_counting = true;
  Play(rig, 4, 12);
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_GT(rig.hq.messages.load() + rig.rt.messages.load() - before, 8 * 16 * 4);  // it played
}

}  // namespace
}  // namespace zk::accomp::test
