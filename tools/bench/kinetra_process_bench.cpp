// The velocity filter's costs: a 1000-note slice through ProcessEvents with display recording,
// against the host's pass-through of the same slice (goal: within 2x per event); one ComputeTable
// of each processor type (goal: under 50 us); and an off-line render of a song in slices of 1000,
// 100, 20 and 10 ms through the filter against the same render through the pass-through test
// filter, in alternating pairs (goal: at most 1.5x at 100 ms and 2x at 10 ms; `ratio` is the
// median of the pairs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "zk/files.h"
#include "zk/kinetra/ids.h"
#include "zk/kinetra/processor.h"
#include "zk/kinetra/velocity_filter.h"
#include "zk/mfxhost/loader.h"
#include "zk/mfxhost/queues.h"
#include "zk/mfxhost/render.h"
#include "zk/mfxhost/smf.h"

using namespace zk;

namespace {

void FillSlice(mfxhost::EventQueue& in) {
  in.events().clear();
  for (int i = 0; i < 1000; ++i) {
    mfx::MfxEvent e;
    e.time = i;
    e.kind = mfx::MfxNote;
    e.data1 = static_cast<std::uint8_t>(36 + i % 48);
    e.data2 = static_cast<std::uint8_t>(i % 128);
    e.duration = 10;
    in.events().push_back(e);
  }
}

struct PrivateRegistry {
  PrivateRegistry() {
    const auto dir = privateTempDir() / ("kinetra-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("ZENTRIK_REGISTRY", (dir / "registry.reg").c_str(), 1);
  }
};

void BM_HostPassThrough(benchmark::State& state) {
  mfxhost::EventQueue in, out;
  FillSlice(in);
  for (auto _ : state) {
    out.clear();
    std::int32_t n = 0;
    in.GetCount(&n);
    for (std::int32_t i = 0; i < n; ++i) {
      mfx::MfxEvent e;
      if (in.GetAt(i, &e) == com::S_OK) out.Add(&e);
    }
    benchmark::DoNotOptimize(out.events().data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_HostPassThrough);

void BM_KinetraSliceWithDisplay(benchmark::State& state) {
  static PrivateRegistry registry;
  auto* f = new kinetra::VelocityFilter;
  f->Connect(nullptr);
  f->processor()->SetParameter(1, 392, true);
  f->BeginPlay(0, nullptr);
  mfxhost::EventQueue in, out;
  FillSlice(in);
  for (auto _ : state) {
    out.clear();
    // The same slice again: the writer moves to a fresh queue set each time.
    f->ProcessEvents(0, 999, &in, &out);
    benchmark::DoNotOptimize(out.events().data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  f->EndPlay(0, nullptr);
  f->Disconnect();
  f->Release();
}
BENCHMARK(BM_KinetraSliceWithDisplay);

void BM_ComputeTable(benchmark::State& state) {
  const auto& type = kinetra::ProcessorTypeTable()[static_cast<std::size_t>(state.range(0))];
  auto p = kinetra::CreateProcessor(type.fourcc);
  if (type.fourcc == kinetra::kEnhancer) p->SetParameter(3, 50, false);
  state.SetLabel(type.name);
  for (auto _ : state) p->ComputeTable();
}
BENCHMARK(BM_ComputeTable)->DenseRange(0, 6);

#ifdef ZK_TEST_PLUGIN
// One track of 100,000 events, mostly notes, a step every 120 ticks at 480 per quarter and
// 120 beats per minute: about 14 events per second over 2 hours 20 minutes.
const mfxhost::SmfFile& song() {
  static const mfxhost::SmfFile f = [] {
    mfxhost::SmfFile s;
    s.format = 1;
    s.division = 480;
    s.tracks.resize(1);
    mfxhost::SmfTrack& t = s.tracks[0];
    for (std::uint32_t i = 0; t.events.size() < 100'000; ++i) {
      const std::uint32_t tick = i * 120;
      const auto key = static_cast<std::uint8_t>(36 + i % 48);
      switch (i % 4) {
        case 1: t.addChannel(tick, 0xB0, 1, static_cast<std::uint8_t>(i % 128)); break;
        default:
          t.addChannel(tick, 0x90, key, static_cast<std::uint8_t>(1 + i % 127));
          t.addChannel(tick + 100, 0x80, key, 0);
      }
    }
    t.endTick = t.events.back().tick;
    return s;
  }();
  return f;
}

struct PassThroughModule {
  com::CLSID clsid{};
  bool ok = false;
  PassThroughModule() {
    static PrivateRegistry registry;
    std::string error;
    ok = mfxhost::PluginLoader::registerModule(ZK_TEST_PLUGIN, error);
    for (const auto& f : mfxhost::listInstalledFilters())
      if (f.clsid != kinetra::CLSID_Kinetra) clsid = f.clsid;
  }
};

double renderMs(const mfxhost::ChainMaker& maker, int sliceMs, std::string& error) {
  mfxhost::RenderOptions options;
  options.sliceMs = sliceMs;
  mfxhost::SmfFile out;
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = mfxhost::renderSmf(song(), maker, options, out, error);
  const auto t1 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(out.tracks.data());
  return ok ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Each iteration renders the song through the pass-through filter and through the velocity filter,
// the order swapped from one iteration to the next; the reported time is the velocity filter's.
void BM_KinetraRenderVsPassThrough(benchmark::State& state) {
  static PassThroughModule module;
  if (!module.ok) {
    state.SkipWithError("the test plug-in cannot be registered");
    return;
  }
  mfxhost::PluginLoader loader;
  auto pass = [&](std::size_t, mfxhost::FilterChain& chain, std::string& error) {
    auto f = loader.createFilter(module.clsid, error);
    if (!f) return false;
    chain.add(mfxhost::ChainFilter{std::move(f), module.clsid, "pass"});
    return true;
  };
  auto kinetra = [&](std::size_t, mfxhost::FilterChain& chain, std::string&) {
    auto* f = new kinetra::VelocityFilter;  // starts with one reference, which the chain takes
    chain.add(mfxhost::ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(f), kinetra::CLSID_Kinetra, "kinetra"});
    return true;
  };
  const int sliceMs = static_cast<int>(state.range(0));
  std::vector<double> passMs, kinetraMs, ratios;
  for (auto _ : state) {
    std::string error;
    double p = 0, k = 0;
    if (passMs.size() % 2 == 0) {
      p = renderMs(pass, sliceMs, error);
      k = renderMs(kinetra, sliceMs, error);
    } else {
      k = renderMs(kinetra, sliceMs, error);
      p = renderMs(pass, sliceMs, error);
    }
    if (p < 0 || k < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
    passMs.push_back(p);
    kinetraMs.push_back(k);
    ratios.push_back(k / p);
    state.SetIterationTime(k / 1000.0);
  }
  state.counters["pass_ms"] = median(passMs);
  state.counters["kinetra_ms"] = median(kinetraMs);
  state.counters["ratio"] = median(ratios);
  state.counters["goal"] = sliceMs >= 100 ? 1.5 : 2.0;
}
BENCHMARK(BM_KinetraRenderVsPassThrough)
    ->ArgName("slice_ms")
    ->Arg(1000)
    ->Arg(100)
    ->Arg(20)
    ->Arg(10)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
