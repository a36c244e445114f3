// The guitar performers playing: output messages per second of a pair on quiet ports over a
// 64-bar chart with a chord per beat and a 16th-note stroke pattern (strums, strings, Top
// strums) with octave bass and octave string on, sliced every 2 ms; the cost of an idle slice;
// and the slice of a chord change that strikes six keys at once with both doublings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "performer_play_rig.h"

namespace zk::accomp::test {
namespace {

void Doublings(PlayRig& rig) {
  rig.Set(kParamOctaveBassOn, 1);    // octave bass
  rig.Set(kParamOctaveStringOn, 1);  // octave string
  rig.Set(kParamOctaveStringUnison, 1);
  rig.Set(kParamOctaveStringChannel, 3);
}

// One bar of 16th strokes from ms on both performers, sliced every 2 ms. The strokes are recorded
// into the key table directly, or enter as note messages through the MIDI input.
void PlayBar(PlayRig& rig, std::int32_t start, bool throughInput) {
  constexpr std::int32_t kSixteenth = 125;
  for (std::int32_t ms = start; ms < start + 2000; ms += 2) {
    const std::int32_t at = ms - start;
    if (at % kSixteenth == 0 || at % kSixteenth == 60) {
      const std::int16_t key = kStrokes[std::size_t(at / kSixteenth % 16)];
      const bool press = at % kSixteenth == 0;
      for (CRhythmPerformer* p : {&rig.pair.First(), &rig.pair.Second()}) {
        if (throughInput) p->OnMidiInput(MidiShortMsg{std::uint8_t(press ? 0x90 : 0x80), std::uint8_t(key), 100}, 0);
        else PlayRig::Key(*p, key, press);
      }
    }
    rig.Step(ms);
  }
}

void BM_PlayingMessages(benchmark::State& state) {
  const bool throughInput = state.range(0) != 0;
  PlayRig rig(64);
  Doublings(rig);
  rig.Start();
  std::int32_t bar = 0;
  std::int64_t messages = 0;
  for (auto _ : state) {
    const std::int64_t before = rig.rt.messages.load() + rig.hq.messages.load();
    PlayBar(rig, bar * 2000, throughInput);
    messages += rig.rt.messages.load() + rig.hq.messages.load() - before;
    if (++bar == 64) {  // from the top again
      bar = 0;
      state.PauseTiming();
      rig.pair.OnStop();
      rig.pair.ResetBoth();
      for (CRhythmPerformer* p : {&rig.pair.First(), &rig.pair.Second()}) p->OnStart();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(messages);
  state.counters["messages/bar"] = benchmark::Counter(double(messages) / double(state.iterations()));
}
BENCHMARK(BM_PlayingMessages)->ArgName("input")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Playing, a chord under way, nothing due: one slice.
void BM_IdleSlice(benchmark::State& state) {
  PlayRig rig(64);
  rig.Start();
  std::int32_t ms = 100;
  rig.Step(ms);
  for (auto _ : state) {
    ms = ms >= 1800 ? 100 : ms + 2;  // inside the first beat: no chord change
    rig.hq.At(ms);
    rig.pair.Second().ProcessSlice();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdleSlice);

// A chord change whose slice strikes six string keys at once, both doublings on; the slowest
// slice of the pattern. Reported per slice, with the 99th percentile and the maximum of the
// single slices (the maximum includes any preemption of a loaded machine).
void BM_ChordChangeSlice(benchmark::State& state) {
  PlayRig rig(64);
  Doublings(rig);
  rig.Start();
  CRhythmPerformer& p = rig.pair.Second();
  std::int32_t ms = 0;
  double worst = 0;
  std::vector<double> times;
  times.reserve(1 << 22);
  for (auto _ : state) {
    state.PauseTiming();
    ms += 500;  // the next beat: the next chord
    rig.pair.ResetSecondPerformer();
    rig.hq.At(ms - 40);
    p.ProcessSlice();  // the push takes the chord
    for (std::int16_t key = 8; key <= 13; ++key) PlayRig::Key(p, key, true);
    rig.hq.At(ms);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    p.ProcessSlice();
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    if (us > worst) worst = us;
    if (times.size() < times.capacity()) times.push_back(us);
    state.PauseTiming();
    for (std::int16_t key = 8; key <= 13; ++key) PlayRig::Key(p, key, false);
    if (ms >= 64 * 2000 - 500) ms = 0;
    state.ResumeTiming();
  }
  state.counters["slowest_us"] = worst;
  if (!times.empty()) {
    auto at = times.begin() + std::ptrdiff_t(times.size() * 99 / 100);
    std::nth_element(times.begin(), at, times.end());
    state.counters["p99_us"] = *at;
  }
}
BENCHMARK(BM_ChordChangeSlice)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zk::accomp::test

BENCHMARK_MAIN();
