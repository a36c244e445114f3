// The core generating a 200-measure song (a 16-note one-bar pattern in every measure, 480 per
// quarter) in 100 ms slices through the host-queue port with an echo performer; and the
// document stream's save.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "port_fakes.h"
#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/engine/core_options.h"
#include "zk/accomp/engine/performer_stand_in.h"
#include "zk/accomp/engine/plain_chart.h"
#include "zk/accomp/ports/host_queue_port.h"
#include "zk/ui/messages.h"

namespace {

using namespace zk;
using namespace zk::accomp;
namespace fs = std::filesystem;

// Sends each incoming message straight back out and ignores every other call, so the measured time
// belongs to the core and the port, not to a performer's playing.
class Echo final : public RhythmPerformer {
 public:
  void OnParamChanged(std::int32_t) override {}
  void OnParamsChanged(std::int32_t) override {}
  void Idle() override {}
  void OnStop() override {}
  void OnStart() override {}
  void OnLoop() override {}
  // A message that arrives before the performer has a port is dropped.
  void OnMidiInput(MidiShortMsg m, std::int32_t) override {
    if (port_) port_->OutputMessage(m, 0);
  }
  void ProcessSlice() override {}
  void Reset() override {}
};

// Ties the core's input flush to the host-queue port: flushing up to a tick plays that port up to
// the same tick.
class BenchCore final : public CAccompCore {
 public:
  explicit BenchCore(CoreOptions options) : CAccompCore(std::move(options)) {}
  void FlushInputUntil(std::int32_t tick, SliceContext&) override {
    // kNever is not a real position, so nothing is played for it.
    if (tick != kNever && port) port->PlayUntil(tick, false);
  }
  // Not owned. World sets it after construction; until then a flush does nothing.
  CMidiPort* port = nullptr;
};

struct Quiet : ui::MessageSink {
  ui::Answer show(const ui::Message&) override { return ui::Answer::Ok; }
};

// Member order matters: the core is released first, in the destructor body, while the ports, link,
// clock and app it was set up with still exist.
struct World {
  // The process id keeps two runs at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("zk_generate_bench_" + std::to_string(::getpid()));
  Quiet quiet;
  ui::ScopedMessageSink scoped{quiet};
  std::unique_ptr<reg::Registry> registry;
  std::unique_ptr<PluginApp> app;
  test::LinearClock clock{480, 12000};
  test::FakeLink link;
  CHostQueuePort rt{false, &link};
  CHostQueuePort port{false, &link};
  std::unique_ptr<BenchCore> core;

  World() {
    fs::create_directories(dir / "lib");
    fs::copy(fs::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite", dir / "lib" / "SvlCWLite", fs::copy_options::recursive);
    registry = std::make_unique<reg::Registry>(dir / "registry.reg");
    AppPaths p;
    p.libraryDir = dir / "lib";
    p.dataHome = dir / "data";
    p.registry = registry.get();
    app = std::make_unique<PluginApp>(p);
    link.clock = &clock;
    CoreOptions options;
    options.performers = [] { return std::make_unique<Echo>(); };
    options.chartDoc = [] { return std::make_unique<PlainChartDoc>(); };
    core = std::make_unique<BenchCore>(std::move(options));
    core->port = &port;
    if (!core->Connect(&rt, &port)) std::abort();
    port.Open(core.get(), &core->GetPerformerPair().Second());
    auto pattern = std::make_shared<RhythmPattern>();
    // At 240 ticks per quarter, 16 notes 60 ticks apart fill 960 ticks, one 4/4 bar. The song
    // counts 480 per quarter, so the same bar is 1920 ticks there.
    pattern->notes.SetTicksPerQuarter(240);
    for (int i = 0; i < 16; ++i) {
      mfx::MfxEvent e;
      e.kind = mfx::MfxNote;
      e.data1 = static_cast<std::uint8_t>(40 + i);
      e.data2 = 90;
      e.duration = 50;
      e.time = i * 60;
      pattern->notes.InsertEvent({i * 60, e});
    }
    pattern->length = 960;
    std::vector<ChartPatternEvent> list;
    // One pattern object is handed to all 200 entries.
    for (int m = 0; m < 200; ++m) list.push_back({pattern, ChartPos(m, 0)});
    auto& chart = static_cast<PlainChart&>(core->GetDocument()->Chart());
    // The chart stays locked while its length and pattern list are replaced.
    std::unique_lock l(chart);
    chart.SetSongLength(200);
    chart.SetPatterns(std::move(list));
  }
  ~World() {
    core->Close();
    core.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Built on the first call and shared by both benchmarks, so its setup runs once and outside the
// timed loops.
World& world() {
  static World w;
  return w;
}

void BM_GenerateSong(benchmark::State& state) {
  World& w = world();
  const std::int32_t end = 200 * 1920;
  const std::int32_t slice = 96;  // 100 ms at 120 per minute and 480 per quarter
  std::size_t events = 0;
  for (auto _ : state) {
    // The queue lives for one iteration, so the port must let go of it before the closing brace.
    test::EventQueue out;
    w.port.SetOutQueue(&out);
    w.port.TransportStart(0);
    w.core->OnStart(0);
    // Slices are inclusive at both ends: 0 to 95, then 96 to 191, with no gap or overlap. 384,000
    // ticks make 4,000 slices.
    for (std::int32_t from = 0; from < end; from += slice) w.core->Generate(from, from + slice - 1, w.port);
    events = out.events.size();
    w.port.SetOutQueue(nullptr);
  }
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_GenerateSong)->Unit(benchmark::kMillisecond);

void BM_SaveDocument(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    // Starts empty each time, so growing the buffer is part of the measured save.
    std::vector<std::uint8_t> bytes;
    ByteArrayStream s(bytes);
    w.core->SaveDocument(s, false);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
