// Playing six slices of sixteenth notes through the filter into a 30-minute song at 480 ticks per
// quarter, in 100 ms host slices (96 ticks at 120 per minute). Goals: a call late in the song
// within 2x of one at its start (the slices keep their loop start between calls), and per event
// within 2x of the stand-in host's pass-through (mfxhost_render_bench).
#include <benchmark/benchmark.h>

#include "test_util.h"

namespace {

using namespace zk::tabrix;

constexpr std::int32_t kWindow = 96;
constexpr std::int32_t kSongTicks = 30 * 60 * 2 * 480;  // 30 minutes at 120 per minute

struct Rig {
  Rig() : host(480) {
    const char* sets[] = {"1.Bass Drum", "2.Snare Drum", "3.Hi-Hat_Ride", "4.Perc1", "5.Perc2", "6.Perc3"};
    for (int s = 0; s < 6; ++s) {
      std::vector<std::pair<std::int32_t, std::uint8_t>> hits;
      for (int i = 0; i < 16; ++i) hits.push_back({i * 60, static_cast<std::uint8_t>(36 + s * 4 + i % 4)});
      test::writePattern(dir.path() / "Patterns" / sets[s] / "01 Sixteenths.mid", test::notes(hits, 960));
    }
    filter = std::make_unique<test::TestTabrix>(dir.path());
    for (int i = 0; i < 6; ++i) filter->GetSlice(i)->ApplyMute(false);
    host.AddRef();
    filter->hostConnect(&host);
  }
  test::TempDir dir;
  test::FakeContext host;
  std::unique_ptr<test::TestTabrix> filter;
};

// Consecutive windows from start on, wrapping after count windows.
void renderFrom(benchmark::State& state, std::int32_t start) {
  Rig rig;
  test::FakeQueue in, out;
  out.events.reserve(4096);
  const std::int32_t count = 2000;
  std::int32_t i = 0;
  std::int64_t events = 0;
  for (auto _ : state) {
    const std::int32_t from = start + (i++ % count) * kWindow;
    out.events.clear();
    rig.filter->hostProcessEvents(from, from + kWindow - 1, &in, &out);
    events += static_cast<std::int64_t>(out.events.size());
  }
  state.SetItemsProcessed(events);
}

void BM_SlicesEarly(benchmark::State& state) { renderFrom(state, 0); }
void BM_SlicesLate(benchmark::State& state) { renderFrom(state, kSongTicks - 2000 * kWindow); }
BENCHMARK(BM_SlicesEarly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SlicesLate)->Unit(benchmark::kMicrosecond);

// A jump late into the song (a locate): the first call walks the repetitions from the start.
void BM_LocateLate(benchmark::State& state) {
  Rig rig;
  test::FakeQueue in, out;
  for (auto _ : state) {
    out.events.clear();
    for (int i = 0; i < 6; ++i) rig.filter->GetSlice(i)->ResetLoopCache();
    rig.filter->hostProcessEvents(kSongTicks - kWindow, kSongTicks - 1, &in, &out);
  }
}
BENCHMARK(BM_LocateLate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
