// One timer tick of a real-time port: UpdateClock and ProcessTick with three full queue sets of
// 5000 entries, 100 of them falling due in the tick.
#include <benchmark/benchmark.h>

#include "port_fakes.h"
#include "zk/accomp/rt_port.h"

namespace {

using namespace zk::accomp;
using namespace zk::accomp::test;

class CountingClient : public CMidiPortClient {
 public:
  void OnParamChanged(std::int32_t) override {}
  void OnParamsChanged(std::int32_t) override {}
  void Idle() override {}
  void OnStop() override {}
  void OnStart() override {}
  void OnLoop() override {}
  void OnMidiInput(MidiShortMsg, std::int32_t) override { ++inputs; }
  void ProcessSlice() override { ++slices; }
  void Reset() override {}
  long inputs = 0, slices = 0;
};

class PlayingOwner : public CMidiPortOwner {
 public:
  bool IsPlaying() override { return true; }
  void QueueOwnerMessage(std::uint32_t, std::int32_t) override {}
  void OnOwnerMessage(std::uint32_t) override {}
};

void BM_RtTimerTick(benchmark::State& state) {
  zk::mm::ManualTimer timer;
  CRtMidiContext::UseTimer(&timer);
  FakeLink link;
  LinearClock clock(480, 12000);
  link.integration = true;
  link.clock = &clock;
  CountingClient client;
  PlayingOwner owner;
  CRtPort port(true, true, &link);
  port.Init(&owner, &client, true);
  constexpr int kEntries = 5000, kDue = 100;
  // Fills set `set` with entries from tick 1000 on; the first kDue fall due at tick 1000.
  auto fill = [&](int set) {
    NoteQueue& q = *port.NotesOf(set);
    zk::shared::TimedQueueFlush(q);
    for (int i = 0; i < kEntries; ++i)
      zk::shared::NoteQueueInsert(q, {PackShortMsg(Msg(0x90, 60, 100)), i < kDue ? 1000 : 2000 + i, kNever});
  };
  for (int s = 0; s < CRtMidiContext::kSets; ++s) fill(s);
  port.Start();
  link.now = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    // Put back the entries the last tick took: the set is full again.
    NoteQueue& q = *port.NotesOf(port.PlaySet());
    for (int i = 0; i < kDue; ++i) zk::shared::NoteQueueInsert(q, {PackShortMsg(Msg(0x90, 60, 100)), 1000, kNever});
    state.ResumeTiming();
    port.TimerTick();
  }
  state.counters["due"] = static_cast<double>(client.inputs) / static_cast<double>(state.iterations());
  port.Stop();
  port.Close();
  CRtMidiContext::UseTimer(nullptr);
}
BENCHMARK(BM_RtTimerTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
