// The chord chart at its largest: 999 measures, 4000 chords, a meter change every 50 measures.
// The index rebuild after an edit, and the tick conversions that run on every slice.
#include <benchmark/benchmark.h>

#include "zk/accomp/chord_chart.h"

namespace {

using namespace zk::accomp;

std::unique_ptr<CChordChart> bigChart() {
  auto chart = std::make_unique<CChordChart>();
  chart->SetLength(999);
  const Meter meters[] = {Meter(4, 4, 4), Meter(3, 4, 3), Meter(6, 8, 6), Meter(5, 4, 5)};
  for (int m = 50, k = 1; m < 999; m += 50, ++k) chart->ChangeMeter(m, meters[k % 4], -1);
  int placed = 0;
  for (int m = 0; m < 999 && placed < 4000; ++m) {
    const int slots = chart->GetMeasureDivisions(m);
    for (int s = 0; s < slots && placed < 4000; s += (m % 8 == 0 ? 2 : 1)) {
      Chord c;
      c.root.Set((m + s) % 7, 0);
      c.type = static_cast<std::int16_t>((m * 7 + s) % 67);
      chart->SetChord(ChartPos(m, s), c);
      ++placed;
    }
  }
  return chart;
}

void BM_Normalize(benchmark::State& state) {
  auto chart = bigChart();
  state.counters["chords"] = static_cast<double>(chart->Chords().size());
  for (auto _ : state) chart->Normalize();
}
BENCHMARK(BM_Normalize)->Unit(benchmark::kMillisecond);

void BM_TicksToPos(benchmark::State& state) {
  auto chart = bigChart();
  const std::int32_t end = chart->PosToTicks(ChartPos(998, 0), 960);
  std::int32_t t = 0, rem = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(chart->TicksToPos(t, 960, &rem));
    t = (t + 7919) % end;
  }
}
BENCHMARK(BM_TicksToPos);

void BM_PosToTicks(benchmark::State& state) {
  auto chart = bigChart();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(chart->PosToTicks(ChartPos(i % 999, i % 3), 960));
    i += 13;
  }
}
BENCHMARK(BM_PosToTicks);

}  // namespace

BENCHMARK_MAIN();
