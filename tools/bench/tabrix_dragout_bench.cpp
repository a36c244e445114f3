// The drag-out render at its largest setting: six slices of sixteenth notes over 9999 measures of
// 4/4 at 960 ticks per quarter, one track and one track per slice. Goal: under 1 s per render.
#include <benchmark/benchmark.h>

#include "test_util.h"
#include "zk/shared/streams.h"

namespace {

using namespace zk::tabrix;

struct Rig {
  Rig() : host(960) {
    const char* sets[] = {"1.Bass Drum", "2.Snare Drum", "3.Hi-Hat_Ride", "4.Perc1", "5.Perc2", "6.Perc3"};
    for (int s = 0; s < 6; ++s) {
      std::vector<std::pair<std::int32_t, std::uint8_t>> hits;
      // Slice s gets keys 36 + 4s to 39 + 4s, so the first uses 36 to 39 and the sixth 56 to 59,
      // and no two slices share a key.
      for (int i = 0; i < 16; ++i) hits.push_back({i * 60, static_cast<std::uint8_t>(36 + s * 4 + i % 4)});
      test::writePattern(dir.path() / "Patterns" / sets[s] / "01 Sixteenths.mid", test::notes(hits, 960));
    }
    filter = std::make_unique<test::TestTabrix>(dir.path());
    for (int i = 0; i < 6; ++i) filter->GetSlice(i)->ApplyMute(false);
    filter->SetDragLength(9999);
    host.AddRef();
    filter->hostConnect(&host);
  }
  // Members are destroyed in reverse order: the filter goes first, while the host it is connected
  // to and the folder it was built on still exist.
  test::TempDir dir;
  test::FakeContext host;
  std::unique_ptr<test::TestTabrix> filter;
};

void renderLoop(benchmark::State& state, bool multiTrack) {
  // Built before the timed loop, so writing the patterns and connecting the host are not measured;
  // every iteration renders from this same filter.
  Rig rig;
  rig.filter->SetMultiTrack(multiTrack ? 1 : 0);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::string file;
    zk::shared::CUniString s(file);
    if (rig.filter->RenderLoop(s) != zk::com::S_OK) state.SkipWithError("render failed");
    // Each iteration starts with an empty string, so this sums whole renders and the total needs
    // no multiplying by the iteration count.
    bytes += static_cast<std::int64_t>(file.size());
  }
  state.SetBytesProcessed(bytes);
}

void BM_DragOutOneTrack(benchmark::State& state) { renderLoop(state, false); }
void BM_DragOutTrackPerSlice(benchmark::State& state) { renderLoop(state, true); }
BENCHMARK(BM_DragOutOneTrack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragOutTrackPerSlice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
