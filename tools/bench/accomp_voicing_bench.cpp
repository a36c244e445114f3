// Voicing engine throughput: chart chords voiced around the melodic position (a chart load
// re-voices every chord) and voicing runs of held keys (run on the real-time thread at each
// chord change, whose timer period is 2 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "zk/accomp/voicing/chord.h"
#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/voicing/chord_voicer.h"
#include "zk/accomp/core/param_sets.h"

namespace {

using namespace zk::accomp;

class BenchSet final : public CParamSet {
 public:
  BenchSet() : CParamSet(CParamRegistry::Instance(), nullptr) {}

 protected:
  void OnParamChanged(std::int32_t) override {}
};

struct ChordCase {
  Chord chord;
  std::int16_t direction;
  std::int16_t target;
};

// Every type on every root, without a target and on targets 55..76, each in three directions.
std::vector<ChordCase> ChordCases() {
  std::vector<ChordCase> out;
  const NoteName roots[12] = {{0, 0, 4}, {1, 0, 4}, {0, 1, 4},  {-1, 2, 4}, {0, 2, 4},  {0, 3, 4},
                              {1, 3, 4}, {0, 4, 4}, {-1, 5, 4}, {0, 5, 4},  {-1, 6, 4}, {0, 6, 4}};
  for (int row = 0; row < ChordTypeTable::kCount; ++row)
    for (const NoteName& root : roots)
      for (int target = 54; target <= 76; ++target)
        for (int direction = -1; direction <= 1; ++direction) {
          ChordCase c;
          c.chord.root = root;
          c.chord.type = static_cast<std::int16_t>(row);
          c.direction = static_cast<std::int16_t>(direction);
          c.target = static_cast<std::int16_t>(target == 54 ? -1 : target);
          out.push_back(c);
        }
  return out;
}

void BM_VoiceChord(benchmark::State& state) {
  BenchSet set;
  ChordVoicer voicer;
  voicer.SetParamSet(&set);
  const std::vector<ChordCase> cases = ChordCases();
  std::size_t i = 0;
  for (auto _ : state) {
    ChordCase c = cases[i];
    voicer.VoiceChord(c.chord, c.direction, c.target);
    benchmark::DoNotOptimize(c.chord.notes.count);
    if (++i == cases.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["chords_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoiceChord);

// One step of a keyboard performance: presses up to six keys, then releases keys one by one
// under legato, voicing after each change.
// Per-run wall time. Every distinct run of the performance cycle keeps its fastest time over the
// repetitions; the slowest of these is the slowest run itself, free of preemption on a busy
// machine. The raw slowest time and the 99.99th percentile are reported beside it.
struct RunTimer {
  static constexpr int kSlots = 6 * 7 * 12;
  double slowestRaw = 0;
  std::vector<double> best = std::vector<double>(kSlots, 1e300);
  std::vector<float> times;

  template <class F>
  void Time(int slot, F&& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const auto t1 = std::chrono::steady_clock::now();
    const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
    slowestRaw = std::max(slowestRaw, us);
    best[static_cast<std::size_t>(slot)] = std::min(best[static_cast<std::size_t>(slot)], us);
    if (times.size() < times.capacity()) times.push_back(static_cast<float>(us));
  }
  double SlowestRun() const {
    double out = 0;
    for (double b : best)
      if (b < 1e300) out = std::max(out, b);
    return out;
  }
  double Percentile(double p) {
    if (times.empty()) return 0;
    const auto at = times.begin() + static_cast<std::ptrdiff_t>(p * static_cast<double>(times.size() - 1));
    std::nth_element(times.begin(), at, times.end());
    return *at;
  }
};

// Presses up to six keys of a chord one by one, then releases all but the last under legato, a
// new key taking each freed string; every change runs the voicer. Calls run(index, voice) per run.
template <class Run>
int Perform(ChordVoicer& voicer, int chord, std::int16_t mode, Run&& run) {
  static const std::int16_t chords[][6] = {{48, 52, 55, 60, 64, 67}, {50, 53, 57, 60, 62, 65},
                                           {43, 47, 50, 53, 55, 59}, {45, 48, 52, 55, 57, 60},
                                           {41, 45, 48, 52, 53, 57}, {40, 44, 47, 50, 52, 56}};
  const std::int16_t* keys = chords[chord];
  const int count = 1 + (chord + mode) % 6;
  int runs = 0;
  voicer.keyCount = 0;
  voicer.firstRun = 1;
  for (int k = 0; k < count; ++k) {
    voicer.AddKey(keys[k], 1);
    voicer.pendingRuns = 1;
    run(runs, [&] { voicer.Voice(keys[k], mode, 0, -1, -1); });
    ++runs;
  }
  for (int k = 0; k + 1 < count; ++k) {
    const std::int16_t vi = voicer.keys[static_cast<std::size_t>(k)].voiceIndex;
    if (vi >= 0 && vi < voicer.voiceCount) {
      VoiceRecord& r = voicer.voices[static_cast<std::size_t>(vi)];
      r.previousNote = r.note;
      r.note = -1;
      r.keyIndex = -1;
    }
    voicer.keys[static_cast<std::size_t>(k)].held = 0;
    voicer.runCount = 1;
    voicer.AddKey(static_cast<std::int16_t>(keys[k] + 2), 1);
    voicer.pendingRuns = 1;
    run(runs, [&] { voicer.Voice(keys[k], mode, 0, -1, -1); });
    ++runs;
  }
  return runs;
}

// Throughput over modes 1..7.
void BM_VoiceRun(benchmark::State& state) {
  BenchSet set;
  ChordVoicer voicer;
  voicer.SetParamSet(&set);
  std::int64_t runs = 0;
  int chord = 0;
  std::int16_t mode = 1;
  for (auto _ : state) {
    runs += Perform(voicer, chord, mode, [](int, auto&& voice) { voice(); });
    benchmark::DoNotOptimize(voicer.voiceCount);
    if (++chord == 6) {
      chord = 0;
      mode = static_cast<std::int16_t>(mode == 7 ? 1 : mode + 1);
    }
  }
  state.counters["runs_per_s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoiceRun);

// The same performance with every run timed: the slowest run and the 99.99th percentile.
void BM_VoiceRunLatency(benchmark::State& state) {
  BenchSet set;
  ChordVoicer voicer;
  voicer.SetParamSet(&set);
  RunTimer timer;
  timer.times.assign(1 << 22, 0.0f);  // touched before timing
  timer.times.clear();
  int chord = 0;
  std::int16_t mode = 1;
  for (auto _ : state) {
    Perform(voicer, chord, mode,
            [&](int run, auto&& voice) { timer.Time(((mode - 1) * 6 + chord) * 12 + run, voice); });
    if (++chord == 6) {
      chord = 0;
      mode = static_cast<std::int16_t>(mode == 7 ? 1 : mode + 1);
    }
  }
  state.counters["slowest_run_us"] = timer.SlowestRun();
  state.counters["slowest_raw_us"] = timer.slowestRaw;
  state.counters["p50_us"] = timer.Percentile(0.5);
  state.counters["p99_99_us"] = timer.Percentile(0.9999);
}
BENCHMARK(BM_VoiceRunLatency);

}  // namespace

BENCHMARK_MAIN();
