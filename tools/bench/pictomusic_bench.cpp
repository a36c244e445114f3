// Picture-to-music speed.
// Scans, build and write: the three scans with all 16 tracks active at the largest phrase length,
// the build of the composition and the writing of the file, each on its own. The scans read at most
// the 200 x 200 pixels the image control shows, so the picture's size plays no part in them or in
// the build; they run on a 200 x 200 picture. Goal: a scan, the build and the write together under
// 300 ms, under 300 MB peak.
// Loading a picture, the part that grows with it: decoding a JPEG of 1, 4 and 16 megapixels
// (camera-like 4:3, smooth colour with noise, quality 90) into the picture, and shrinking the
// decoded picture to the 200-pixel side the Shrink button makes (area averaging), each timed on its
// own (the decode with the picture's release). Decoding per megapixel: 1 MP and 16 MP decodes alternate,
// the order swapped from pair to pair; `ratio` is the median of the pairs' 16 MP time per
// megapixel over the 1 MP one (goal: at most 1.3, decoding linear in the picture's size).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

#include "zk/files.h"
#include "zk/midi/container.h"
#include "zk/midi/out_file.h"
#include "zk/pictomusic/builder.h"
#include "zk/pictomusic/edit.h"
#include "zk/pictomusic/image_io.h"
#include "zk/pictomusic/scan.h"

using namespace zk::pic;

namespace {

const Picture& bigPicture() {
  static const Picture p = [] {
    Picture pic(kImageControlSize, kImageControlSize, 24);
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

// ---- loading a picture

// A JPEG of about `mp` megapixels, 4:3.
const std::vector<std::uint8_t>& jpegOf(int mp) {
  static std::map<int, std::vector<std::uint8_t>> files;
  auto& f = files[mp];
  if (f.empty()) {
    const int w = static_cast<int>(std::lround(std::sqrt(mp * 1e6 * 4 / 3))), h = w * 3 / 4;
    Picture pic(w, h, 24);
    zk::TonalithRandom r(7);
    for (int y = 0; y < h; ++y) {
      std::uint8_t* row = pic.row(y);
      for (int x = 0; x < w; ++x) {
        const int n = static_cast<int>(r.next(24));
        row[3 * x] = static_cast<std::uint8_t>((x * 255 / w + n) & 0xFF);
        row[3 * x + 1] = static_cast<std::uint8_t>((y * 255 / h + n) & 0xFF);
        row[3 * x + 2] = static_cast<std::uint8_t>(((x + y) * 127 / (w + h) + 64 + n) & 0xFF);
      }
    }
    f = EncodeJpeg(pic, 90);
  }
  return f;
}

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Each iteration decodes the JPEG and shrinks the picture; both times are reported on their own.
void BM_DecodeAndShrink(benchmark::State& state) {
  const int mp = static_cast<int>(state.range(0));
  const auto& file = jpegOf(mp);
  std::vector<double> decodeMs, shrinkMs;
  int w = 0, h = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Picture p = DecodeJpeg(file);
    decodeMs.push_back(msSince(t0));
    w = p.width, h = p.height;
    t0 = std::chrono::steady_clock::now();
    Shrink(p, true);
    shrinkMs.push_back(msSince(t0));
    benchmark::DoNotOptimize(p.pixels.data());
    t0 = std::chrono::steady_clock::now();
    { Picture gone = std::move(p); }
    decodeMs.back() += msSince(t0);  // freeing the decoded picture belongs to its load
    state.SetIterationTime((decodeMs.back() + shrinkMs.back()) / 1000.0);
  }
  state.counters["width"] = w;
  state.counters["height"] = h;
  state.counters["file_KB"] = static_cast<double>(file.size()) / 1024.0;
  state.counters["decode_ms"] = median(decodeMs);
  state.counters["shrink_ms"] = median(shrinkMs);
  peak(state);
}

void BM_DecodePerMegapixel(benchmark::State& state) {
  const auto& small = jpegOf(1);
  const auto& large = jpegOf(16);
  auto decode = [](const std::vector<std::uint8_t>& file) {
    const auto t0 = std::chrono::steady_clock::now();
    Picture p = DecodeJpeg(file);
    const double mpx = static_cast<double>(p.width) * p.height / 1e6;
    benchmark::DoNotOptimize(p.pixels.data());
    p = Picture();
    return msSince(t0) / mpx;
  };
  std::vector<double> ratios, smallMs, largeMs;
  bool smallFirst = true;
  for (auto _ : state) {
    double s = 0, l = 0;
    if (smallFirst) {
      s = decode(small);
      l = decode(large);
    } else {
      l = decode(large);
      s = decode(small);
    }
    smallFirst = !smallFirst;
    smallMs.push_back(s);
    largeMs.push_back(l);
    ratios.push_back(l / s);
    state.SetIterationTime(l * 16 / 1000.0);
  }
  state.counters["ms_per_MP_1"] = median(smallMs);
  state.counters["ms_per_MP_16"] = median(largeMs);
  state.counters["ratio"] = median(ratios);
  state.counters["goal"] = 1.3;
}

}  // namespace

BENCHMARK(BM_LinearScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandedScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndShrink)
    ->ArgName("MP")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePerMegapixel)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
