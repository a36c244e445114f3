// Picture-to-music speed: the three scans of a 4000 x 3000 picture with all 16 tracks active at the
// largest phrase length, the build of the composition and the writing of the file, each on its own.
// Goal: a scan, the build and the write together under 300 ms, under 300 MB peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>

#include "zk/files.h"
#include "zk/midi/container.h"
#include "zk/midi/out_file.h"
#include "zk/pictomusic/builder.h"
#include "zk/pictomusic/scan.h"

using namespace zk::pic;

namespace {

const Picture& bigPicture() {
  static const Picture p = [] {
    Picture pic(4000, 3000, 24);
    zk::TonalithRandom r(1);
    for (auto& b : pic.pixels) b = static_cast<std::uint8_t>(r.next(256));
    return pic;
  }();
  return p;
}

CompositionSettings allTracks() {
  CompositionSettings s;
  s.phraseLength = 65535;
  s.scaleName = "Major";
  for (int n = 1; n <= kTrackCount; ++n) {
    TrackRow& r = s.track(n);
    r.active = true;
    r.patchIndex = n;
    r.patchName = "Patch " + std::to_string(n);
    r.minVel = 30;
    r.maxVel = 120;
    r.placement = n % 2 ? Placement::Consecutive : Placement::Ticks8;
    r.duration = n % 3 == 0 ? -8 : 0;
    r.pan = "10 20 30 40 50 60 70 80 90 100";
    r.mod = "0 10 20 30 0";
    r.eMap = "0.2 0.4 0.6 0.8 1";
    r.rMap = n % 4 == 0 ? "qeQs" : "";
  }
  return s;
}

void peak(benchmark::State& state) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_LinearScan(benchmark::State& state) {
  const CompositionSettings s = allTracks();
  for (auto _ : state) {
    TTrackArray tracks;
    benchmark::DoNotOptimize(LinearScan(bigPicture(), s, tracks));
  }
  peak(state);
}

void BM_BandedScan(benchmark::State& state) {
  const CompositionSettings s = allTracks();
  for (auto _ : state) {
    TTrackArray tracks;
    benchmark::DoNotOptimize(BandedScan(bigPicture(), s, tracks));
  }
  peak(state);
}

void BM_RandomScan(benchmark::State& state) {
  const CompositionSettings s = allTracks();
  for (auto _ : state) {
    TTrackArray tracks;
    zk::TonalithRandom random(42);
    benchmark::DoNotOptimize(RandomScan(bigPicture(), s, tracks, random));
  }
  peak(state);
}

// The composition the program builds from the scanned tracks (trimmed to the shortest), in memory.
void build(const CompositionSettings& s, const TNoteArray& scale, TTrackArray tracks,
           zk::midi::TMIDI_Container& container) {
  zk::TonalithRandom random(42);
  BuildContext ctx{container, tracks, s, scale, random, {}, "00:00 01 Jan 2026"};
  BuildComposition(ctx, FindShortestTrack(ctx));
}

void BM_Build(benchmark::State& state) {
  const CompositionSettings s = allTracks();
  const TNoteArray scale = BuildScaleNoteArray(s.scaleMask, s.key);
  TTrackArray scanned;
  LinearScan(bigPicture(), s, scanned);
  std::int64_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TTrackArray tracks = scanned;
    zk::midi::TMIDI_Container container;
    zk::TonalithRandom random(42);
    state.ResumeTiming();
    BuildContext ctx{container, tracks, s, scale, random, {}, "00:00 01 Jan 2026"};
    BuildComposition(ctx, FindShortestTrack(ctx));
    events = container.GetCount();
    state.PauseTiming();
    container.Clear();
    state.ResumeTiming();
  }
  if (events == 0) state.SkipWithError("the build made no events");
  state.counters["events"] = static_cast<double>(events);
  state.SetItemsProcessed(state.iterations() * events);
  peak(state);
}

void BM_Write(benchmark::State& state) {
  const CompositionSettings s = allTracks();
  const TNoteArray scale = BuildScaleNoteArray(s.scaleMask, s.key);
  TTrackArray tracks;
  LinearScan(bigPicture(), s, tracks);
  zk::midi::TMIDI_Container container;
  build(s, scale, tracks, container);
  if (container.GetCount() == 0) {
    state.SkipWithError("the build made no events");
    return;
  }
  const auto path = zk::privateTempDir() / "pictomusic_bench.mid";
  for (auto _ : state) {
    zk::midi::TMIDI_Out_File out(path);
    out.WriteSong(container);
    out.Close();
  }
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
  state.counters["events"] = static_cast<double>(container.GetCount());
  state.counters["file_KB"] = static_cast<double>(bytes) / 1024.0;
  state.SetBytesProcessed(state.iterations() * bytes);
  std::filesystem::remove(path);
  peak(state);
}

}  // namespace

BENCHMARK(BM_LinearScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandedScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
