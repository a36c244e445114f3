// Undo and redo of the records that rebuild whole lists under the chart's writer lock, on a
// 500-measure chart (16 slots, a chord per beat, patterns throughout). The performer waits for
// that lock while playing: each should stay well under 5 ms.
#include <benchmark/benchmark.h>

#include <memory>

#include "zk/accomp/chart/chart_undo.h"
#include "zk/accomp/chart/chord_chart.h"

namespace {

using namespace zk::accomp;

std::unique_ptr<CChordChart> bigChart() {
  auto chart = std::make_unique<CChordChart>();
  chart->SetLength(500);
  chart->ChangeMeter(0, Meter(4, 4, 16), -1);
  for (int m = 0; m < 500; ++m) {
    for (int s = 0; s < 16; s += 4) {
      Chord c;
      c.root.Set((m + s) % 7, 0);
      c.type = static_cast<std::int16_t>((m + s) % 20);
      chart->SetChord(ChartPos(m, s), c);
    }
    if (m % 2 == 0) {
      RhythmPattern p;
      p.length = 1920;
      chart->SetPatternAt(ChartPos(m, 0), p);
    }
  }
  return chart;
}

void BM_MeterChangeUndoRedo(benchmark::State& state) {
  auto chart = bigChart();
  UndoHistory history(100);
  auto r = std::make_unique<ChangeMeterAction>(chart.get());
  r->SaveOldMeters();
  chart->ChangeMeter(250, Meter(3, 4, 12), -1);
  r->SaveNewMeters();
  history.AddUndo(std::move(r));
  for (auto _ : state) {
    history.Undo();
    history.Redo();
  }
  state.SetLabel("one undo and one redo");
}
BENCHMARK(BM_MeterChangeUndoRedo)->Unit(benchmark::kMillisecond);

void BM_ClearChartUndoRedo(benchmark::State& state) {
  auto chart = bigChart();
  UndoHistory history(100);
  auto r = std::make_unique<ClearChartAction>(chart.get());
  r->SaveState();
  chart->Clear();
  history.AddUndo(std::move(r));
  for (auto _ : state) {
    history.Undo();
    history.Redo();
  }
}
BENCHMARK(BM_ClearChartUndoRedo)->Unit(benchmark::kMillisecond);

void BM_DeleteMeasuresUndoRedo(benchmark::State& state) {
  auto chart = bigChart();
  UndoHistory history(100);
  auto r = std::make_unique<ChangeBarsAction>(chart.get());
  r->SaveState(100, 50, false, -1, -1);
  chart->DeleteMeasures(100, 50);
  history.AddUndo(std::move(r));
  for (auto _ : state) {
    history.Undo();
    history.Redo();
  }
}
BENCHMARK(BM_DeleteMeasuresUndoRedo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
