// Cyclet's processing: 5 ms slices at bar 1000 with a one-bar pattern of 64 events, in 4/4 and
// across a meter change. Each run first checks that carrying on slice by slice gives what placing
// every slice afresh gives.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "zk/cyclet/processing.h"
#include "zk/mfxhost/queues.h"
#include "zk/mfxhost/services.h"

using namespace zk;
using namespace zk::cyclet;

namespace {

constexpr std::int32_t kPpq = 960;
constexpr std::int32_t kSlice = 10;  // 5 ms at 120 bpm and 960 per quarter: 9.6 ticks

PatternPtr pattern() {
  auto p = std::make_shared<CMidiTrack>();
  p->ppq = 240;
  for (int i = 0; i < 64; ++i) {
    shared::TrackEvent e;
    e.tick = i * 15;
    e.event.time = e.tick;
    e.event.kind = i % 4 == 3 ? mfx::MfxController : mfx::MfxNote;
    e.event.data1 = static_cast<std::uint8_t>(36 + i % 12);
    e.event.data2 = 100;
    e.event.duration = 10;
    p->InsertEvent(e);
  }
  p->length = 960;
  return p;
}

struct Host {
  explicit Host(bool meterChange) {
    auto maps = std::make_shared<mfxhost::SongMaps>(kPpq);
    if (meterChange) maps->meter.addChange(999 * 4 * kPpq, 3, 2);  // 3/4 from bar 1000
    context = com::ComPtr<mfxhost::HostContext>::attach(mfxhost::HostContext::create(maps));
    context->QueryInterface(mfx::IID_IHostMeterService, meter.putVoid());
  }
  com::ComPtr<mfxhost::HostContext> context;
  com::ComPtr<mfx::IHostMeterService> meter;
};

// The events of `slices` slices from bar 1000 on, carried on or placed afresh every slice.
std::vector<mfx::MfxEvent> play(const CMidiTrack& p, mfx::IHostMeterService* meter, int slices, bool afresh) {
  std::vector<mfx::MfxEvent> all;
  PlayState st;
  mfxhost::EventQueue out;
  const std::int32_t start = 999 * 4 * kPpq - 200;
  for (int i = 0; i < slices; ++i) {
    if (afresh) st = PlayState{};
    out.events().clear();
    const std::int32_t from = start + i * kSlice;
    playSlice(p, st, from, from + kSlice - 1, kPpq, meter, 0, 0xFFFF, &out);
    all.insert(all.end(), out.events().begin(), out.events().end());
  }
  return all;
}

void slices(benchmark::State& state) {
  Host host(state.range(0) != 0);
  PatternPtr p = pattern();
  if (play(*p, host.meter.get(), 2000, false) != play(*p, host.meter.get(), 2000, true)) {
    state.SkipWithError("slice by slice differs from placing every slice afresh");
    return;
  }
  PlayState st;
  mfxhost::EventQueue out;
  std::int32_t from = 999 * 4 * kPpq;
  for (auto _ : state) {
    out.events().clear();
    playSlice(*p, st, from, from + kSlice - 1, kPpq, host.meter.get(), 0, 0xFFFF, &out);
    benchmark::DoNotOptimize(out.events().data());
    from += kSlice;
    if (from > 1100 * 4 * kPpq) from = 999 * 4 * kPpq;  // stay near bar 1000
  }
}

}  // namespace

// Goal: under 20 microseconds a slice.
BENCHMARK(slices)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
