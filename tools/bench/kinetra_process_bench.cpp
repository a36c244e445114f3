// The velocity filter's costs: a 1000-note slice through ProcessEvents with display recording,
// against the host's pass-through of the same slice (goal: within 2x per event); and one
// ComputeTable of each processor type (goal: under 50 us).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "zk/files.h"
#include "zk/kinetra/processor.h"
#include "zk/kinetra/velocity_filter.h"
#include "zk/mfxhost/queues.h"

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

}  // namespace

BENCHMARK_MAIN();
