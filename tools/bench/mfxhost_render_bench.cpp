// Off-line render of a 1,000,000-event Standard MIDI File through the pass-through test plug-in:
// reading the file, every slice through the filter, writing the result. Goal: 5 million events/s.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "zk/files.h"
#include "zk/mfxhost/loader.h"
#include "zk/mfxhost/render.h"
#include "zk/mfxhost/smf.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

// One track of 1,000,000 events: notes (on and off), controllers and pitch wheel, 4 events per beat.
Bytes millionEventFile() {
  SmfFile f;
  f.format = 1;
  f.division = 480;
  f.tracks.resize(1);
  SmfTrack& t = f.tracks[0];
  t.events.reserve(1'000'000);
  // The count is tested once per step, yet the total comes out exact. Four steps add 2 + 1 + 1 + 2
  // = 6 events, so 166,666 rounds give 999,996 and the next three steps add 2, 1 and 1. The
  // note-offs at +100 and +60 fall before the next step at +120, which keeps the ticks ascending.
  for (std::uint32_t i = 0; t.events.size() < 1'000'000; ++i) {
    std::uint32_t tick = i * 120;
    std::uint8_t key = std::uint8_t(36 + i % 48);
    switch (i % 4) {
      case 0:
        t.addChannel(tick, 0x90, key, 100);
        t.addChannel(tick + 100, 0x80, key, 0);
        break;
      case 1: t.addChannel(tick, 0xB0, 1, std::uint8_t(i % 128)); break;
      case 2: t.addChannel(tick, 0xE0, std::uint8_t(i % 128), 64); break;
      default:
        t.addChannel(tick, 0x91, key, 90);
        // A note-on with velocity 0 is a note-off in MIDI, so both ways of ending a note occur in
        // the file.
        t.addChannel(tick + 60, 0x91, key, 0);
        break;
    }
  }
  t.endTick = t.events.back().tick;
  Bytes b;
  writeSmf(f, b);
  return b;
}

struct Setup {
  std::filesystem::path registry;
  com::CLSID clsid;
  bool ok = false;
  Setup() {
    registry = makePrivateTempFile("mfxhost-bench", ".reg");
    ::setenv("ZENTRIK_REGISTRY", registry.c_str(), 1);
    std::string error;
    ok = PluginLoader::registerModule(ZK_TEST_PLUGIN, error);
    auto all = listInstalledFilters();
    if (ok && !all.empty()) clsid = all.front().clsid;
  }
  ~Setup() { std::filesystem::remove(registry); }
};

void BM_RenderMillionEvents(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count. Registration happens once, and the registry file is removed at program exit.
  static Setup setup;
  if (!setup.ok) {
    state.SkipWithError("the test plug-in cannot be registered");
    return;
  }
  static const Bytes file = millionEventFile();
  PluginLoader loader;
  auto maker = [&](std::size_t, FilterChain& chain, std::string& error) {
    auto f = loader.createFilter(setup.clsid, error);
    if (!f) return false;
    chain.add(ChainFilter{std::move(f), setup.clsid, "pass"});
    return true;
  };
  RenderOptions options;
  std::size_t events = 0;
  for (auto _ : state) {
    // Fresh files in each iteration, so no events carry over; building and freeing them is part of
    // the measured time.
    SmfFile in, out;
    std::string error;
    if (!readSmf(file, in, error) || !renderSmf(in, maker, options, out, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    Bytes bytes;
    writeSmf(out, bytes);
    benchmark::DoNotOptimize(bytes.data());
    events = out.tracks[0].events.size();
  }
  // Counts input events, so the goal of 5 million per second means 200 ms per iteration.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1'000'000);
  state.counters["events_out"] = static_cast<double>(events);
}
BENCHMARK(BM_RenderMillionEvents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
