// Off-line renders through the accompaniment plug-in (libSvlCWLite.so loaded in this process).
// Empty chart: a 16-track, 1.6 M-event song at 60, 120, 240 and 480 beats per minute through the
// plug-in and through the pass-through test filter in alternating pairs; `ratio` is the median of
// the pairs (goal: at most 1.5 at every tempo). Full chart: a 400-measure chart strummed on every
// beat, rendered at 120 and 480 beats per minute in alternating pairs; the same notes at a quarter
// of the song time should cost about the same (`tempo_ratio`, the slower tempo's time over the
// faster one's). Per track: sixteen one-note tracks, what the plug-in costs a track besides its
// slices (`accomp_us_per_track`). Long songs: the same strummed chart built at 400 and at 12,800
// measures, rendered at 120 beats per minute in alternating pairs; `ratio` is the median of the
// pairs' time per measure at 12,800 over that at 400 (goal: at most 1.5).
// Every pair runs its two renders in turn, the order swapped from one pair to the next.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/app/app.h"
#include "zk/accomp/engine/chord_song.h"
#include "zk/accomp/plugin/svlcw_ids.h"
#include "zk/files.h"
#include "zk/mfxhost/loader.h"
#include "zk/mfxhost/project.h"
#include "zk/mfxhost/render.h"
#include "zk/mfxhost/smf.h"
#include "zk/reg/registry.h"
#include "zk/ui/messages.h"

namespace {

using namespace zk;
using namespace zk::accomp;
namespace fs = std::filesystem;

constexpr int kTracks = 16;
constexpr int kEventsPerTrack = 100'000;
constexpr int kChartMeasures = 400;
constexpr int kLongChartMeasures = 12'800;
constexpr std::int32_t kNormalDown = 17;

// Sixteen tracks of `notes` notes, one every 60 ticks at 480 per quarter, each track on its own
// channel.
mfxhost::SmfFile sixteenTracks(std::uint32_t notes) {
  mfxhost::SmfFile s;
  s.format = 1;
  s.division = 480;
  s.tracks.resize(kTracks);
  for (int k = 0; k < kTracks; ++k) {
    mfxhost::SmfTrack& t = s.tracks[static_cast<std::size_t>(k)];
    t.events.reserve(2 * notes);
    for (std::uint32_t i = 0; i < notes; ++i) {
      const std::uint32_t tick = i * 60 + static_cast<std::uint32_t>(k);
      const auto key = static_cast<std::uint8_t>(36 + (i + static_cast<std::uint32_t>(k)) % 48);
      t.addChannel(tick, static_cast<std::uint8_t>(0x90 | k), key, 100);
      t.addChannel(tick + 50, static_cast<std::uint8_t>(0x80 | k), key, 0);
    }
    t.endTick = t.events.back().tick;
  }
  return s;
}

// 1.6 M events: about 52 minutes at 120 beats per minute.
const mfxhost::SmfFile& bigSong() {
  static const mfxhost::SmfFile f = sixteenTracks(kEventsPerTrack / 2);
  return f;
}

// One empty track as long as a chart of that many measures.
mfxhost::SmfFile emptySong(int measures) {
  mfxhost::SmfFile s;
  s.format = 1;
  s.division = 480;
  s.tracks.resize(1);
  s.tracks[0].endTick = static_cast<std::uint32_t>(measures) * 1920;
  return s;
}

const mfxhost::SmfFile& chartSong() {
  static const mfxhost::SmfFile f = emptySong(kChartMeasures);
  return f;
}

Chord majorChord(int letter) {
  Chord c;
  c.root.Set(letter, 0);
  c.root.octave = 4;
  c.position.Set(letter, 0);
  c.position.octave = 5;
  c.type = 0;
  return c;
}

struct Quiet : ui::MessageSink {
  ui::Answer show(const ui::Message&) override { return ui::Answer::Ok; }
};

// A private registry and data folder with both modules registered, and the saved state of a
// chart (C F G C ...) with a down strum on every beat, from the chart: kChartMeasures long, and
// kLongChartMeasures long.
struct World {
  fs::path dir = privateTempDir() / ("accomp-render-bench-" + std::to_string(::getpid()));
  com::CLSID pass{};
  Bytes chartState, longChartState;
  std::string error;
  bool ok = false;

  World() {
    fs::create_directories(dir / "home" / "lib");
    ::setenv("ZENTRIK_REGISTRY", (dir / "registry.reg").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    fs::copy(fs::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite", dir / "home" / "lib" / "SvlCWLite",
             fs::copy_options::recursive);
    chartState = makeChartState(kChartMeasures);
    longChartState = makeChartState(kLongChartMeasures);
    if (chartState.empty() || longChartState.empty()) return;
    if (!mfxhost::PluginLoader::registerModule(ZK_TEST_PLUGIN, error) ||
        !mfxhost::PluginLoader::registerModule(SVLCW_LIBRARY, error))
      return;
    for (const auto& f : mfxhost::listInstalledFilters())
      if (f.clsid != CLSID_AccompFilter) pass = f.clsid;
    ok = true;
  }
  ~World() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  Bytes makeChartState(int measures) {
    Bytes state;
    Quiet quiet;
    ui::ScopedMessageSink scoped(quiet);
    reg::Registry registry(dir / "home" / "registry.reg");
    AppPaths paths;
    paths.libraryDir = dir / "home" / "lib";
    paths.dataHome = dir / "home" / "data";
    paths.registry = &registry;
    PluginApp app(paths);
    CAccompCore core;
    if (!core.Connect(nullptr, nullptr)) {
      error = "the core does not connect";
      return state;
    }
    core.GetParamSet()->SetValue(kParamChordSource, 0, false);  // chords from the chart
    CChordChart& chart = static_cast<ChordSongChart&>(core.GetDocument()->Chart()).Chart();
    chart.SetLength(measures);
    static const int letters[4] = {0, 3, 4, 0};
    for (int m = 0; m < measures; ++m) chart.SetChord(ChartPos(m, 0), majorChord(letters[m % 4]));
    RhythmPattern pattern;
    pattern.notes.SetTicksPerQuarter(240);
    for (int beat = 0; beat < 4; ++beat) {
      mfx::MfxEvent e;
      e.kind = mfx::MfxNote;
      e.data1 = kNormalDown;
      e.data2 = 100;
      e.duration = 200;
      e.time = beat * 240;
      pattern.notes.InsertEvent({beat * 240, e});
    }
    pattern.length = 960;
    for (int m = 0; m < measures; ++m) chart.SetPatternAt(ChartPos(m, 0), pattern);
    {
      ByteArrayStream s(state);
      core.SaveDocument(s, false);
    }
    core.Close();
    return state;
  }
};

World& world() {
  static World w;
  return w;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One render's milliseconds; -1 on failure (error set). `notes` counts the output's note-ons.
double renderMs(const mfxhost::SmfFile& song, const mfxhost::ChainMaker& maker, double bpm, std::string& error,
                std::size_t* notes = nullptr) {
  mfxhost::RenderOptions options;
  options.tempoBpm = bpm;
  mfxhost::SmfFile out;
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = mfxhost::renderSmf(song, maker, options, out, error);
  const auto t1 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(out.tracks.data());
  if (notes) {
    *notes = 0;
    for (const auto& t : out.tracks)
      for (const auto& e : t.events) *notes += (e.status & 0xF0) == 0x90 && e.data2 > 0;
  }
  return ok ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1;
}

mfxhost::ChainMaker chainOf(mfxhost::PluginLoader& loader, const com::CLSID& clsid, const Bytes* state) {
  return [&loader, clsid, state](std::size_t, mfxhost::FilterChain& chain, std::string& error) {
    auto f = loader.createFilter(clsid, error);
    if (!f) return false;
    if (state && !mfxhost::loadFilterState(f.get(), *state, error)) return false;
    chain.add(mfxhost::ChainFilter{std::move(f), clsid, "bench"});
    return true;
  };
}

// Runs a, then b, on even iterations and b, then a, on odd ones.
template <class A, class B>
void inTurn(std::size_t pair, A&& a, B&& b) {
  if (pair % 2 == 0) {
    a();
    b();
  } else {
    b();
    a();
  }
}

// Renders the song through the pass-through filter and through the plug-in with an empty chart,
// once each per iteration; the reported time is the plug-in's. False (the run skipped) on a failure.
bool renderPairs(benchmark::State& state, const mfxhost::SmfFile& song, double bpm, std::vector<double>& passMs,
                 std::vector<double>& accompMs) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError(w.error.c_str());
    return false;
  }
  mfxhost::PluginLoader loader;
  const auto pass = chainOf(loader, w.pass, nullptr);
  const auto accomp = chainOf(loader, CLSID_AccompFilter, nullptr);
  for (auto _ : state) {
    std::string error;
    double p = 0, a = 0;
    inTurn(
        passMs.size(), [&] { p = renderMs(song, pass, bpm, error); }, [&] { a = renderMs(song, accomp, bpm, error); });
    if (p < 0 || a < 0) {
      state.SkipWithError(error.c_str());
      return false;
    }
    passMs.push_back(p);
    accompMs.push_back(a);
    state.SetIterationTime(a / 1000.0);
  }
  return true;
}

void BM_AccompEmptyChartVsPassThrough(benchmark::State& state) {
  std::vector<double> passMs, accompMs, ratios;
  if (!renderPairs(state, bigSong(), static_cast<double>(state.range(0)), passMs, accompMs)) return;
  for (std::size_t i = 0; i < passMs.size(); ++i) ratios.push_back(accompMs[i] / passMs[i]);
  state.counters["pass_ms"] = median(passMs);
  state.counters["accomp_ms"] = median(accompMs);
  state.counters["ratio"] = median(ratios);
  state.counters["goal"] = 1.5;
}
BENCHMARK(BM_AccompEmptyChartVsPassThrough)
    ->ArgName("bpm")
    ->Arg(60)
    ->Arg(120)
    ->Arg(240)
    ->Arg(480)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each iteration renders the chart at 120 and at 480 beats per minute; the reported time is the
// slower tempo's.
void BM_AccompFullChartTwoTempos(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  mfxhost::PluginLoader loader;
  const auto accomp = chainOf(loader, CLSID_AccompFilter, &w.chartState);
  std::vector<double> slowMs, fastMs, ratios;
  std::size_t slowNotes = 0, fastNotes = 0;
  for (auto _ : state) {
    std::string error;
    double s = 0, f = 0;
    inTurn(
        slowMs.size(), [&] { s = renderMs(chartSong(), accomp, 120, error, &slowNotes); },
        [&] { f = renderMs(chartSong(), accomp, 480, error, &fastNotes); });
    if (s < 0 || f < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
    slowMs.push_back(s);
    fastMs.push_back(f);
    ratios.push_back(s / f);
    state.SetIterationTime(s / 1000.0);
  }
  state.counters["ms_120"] = median(slowMs);
  state.counters["ms_480"] = median(fastMs);
  state.counters["notes_120"] = static_cast<double>(slowNotes);
  state.counters["notes_480"] = static_cast<double>(fastNotes);
  state.counters["us_per_note_120"] = slowNotes ? median(slowMs) * 1000 / static_cast<double>(slowNotes) : 0;
  state.counters["tempo_ratio"] = median(ratios);
}
BENCHMARK(BM_AccompFullChartTwoTempos)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The chart at 400 and at 12,800 measures, in alternating pairs; the reported time is the long one's.
void BM_AccompLongChartPerMeasure(benchmark::State& state) {
  World& w = world();
  if (!w.ok) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  mfxhost::PluginLoader loader;
  const auto shortChart = chainOf(loader, CLSID_AccompFilter, &w.chartState);
  const auto longChart = chainOf(loader, CLSID_AccompFilter, &w.longChartState);
  const mfxhost::SmfFile longSong = emptySong(kLongChartMeasures);
  std::vector<double> shortMs, longMs, ratios;
  std::size_t shortNotes = 0, longNotes = 0;
  for (auto _ : state) {
    std::string error;
    double s = 0, l = 0;
    inTurn(
        shortMs.size(), [&] { s = renderMs(chartSong(), shortChart, 120, error, &shortNotes); },
        [&] { l = renderMs(longSong, longChart, 120, error, &longNotes); });
    if (s < 0 || l < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
    shortMs.push_back(s);
    longMs.push_back(l);
    ratios.push_back((l / kLongChartMeasures) / (s / kChartMeasures));
    state.SetIterationTime(l / 1000.0);
  }
  state.counters["ms_400"] = median(shortMs);
  state.counters["ms_12800"] = median(longMs);
  state.counters["us_per_measure_400"] = median(shortMs) * 1000 / kChartMeasures;
  state.counters["us_per_measure_12800"] = median(longMs) * 1000 / kLongChartMeasures;
  state.counters["notes_400"] = static_cast<double>(shortNotes);
  state.counters["notes_12800"] = static_cast<double>(longNotes);
  state.counters["ratio"] = median(ratios);
  state.counters["goal"] = 1.5;
}
BENCHMARK(BM_AccompLongChartPerMeasure)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// Sixteen tracks of one note each: what the plug-in costs per track beyond its slices (making,
// connecting, disconnecting and releasing it).
const mfxhost::SmfFile& tinySong() {
  static const mfxhost::SmfFile f = sixteenTracks(1);
  return f;
}

void BM_AccompPerTrackCost(benchmark::State& state) {
  std::vector<double> passMs, accompMs;
  if (!renderPairs(state, tinySong(), 120, passMs, accompMs)) return;
  state.counters["pass_ms"] = median(passMs);
  state.counters["accomp_ms"] = median(accompMs);
  state.counters["accomp_us_per_track"] = (median(accompMs) - median(passMs)) * 1000 / kTracks;
}
BENCHMARK(BM_AccompPerTrackCost)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
