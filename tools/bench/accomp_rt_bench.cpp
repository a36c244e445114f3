// One timer tick of a real-time port: UpdateClock and ProcessTick with three full queue sets of
// 5000 entries, 100 of them falling due in the tick.
#include <benchmark/benchmark.h>

#include "port_fakes.h"
#include "zk/accomp/ports/rt_port.h"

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
  // Every set full: entry i at tick i. Each tick the host moves on by kDue ticks, so kDue entries
  // fall due in the play set; as many are put back at its end before the next tick.
  for (int s = 0; s < CRtMidiContext::kSets; ++s)
    for (int i = 0; i < kEntries; ++i)
      zk::shared::NoteQueueInsert(*port.NotesOf(s), {PackShortMsg(Msg(0x90, 60, 100)), i, kNever});
  port.Start();
  std::int32_t next = kEntries;
  link.now = -1;
  for (auto _ : state) {
    link.now += kDue;
    port.TimerTick();
    state.PauseTiming();
    NoteQueue& q = *port.NotesOf(port.PlaySet());
    for (int i = 0; i < kDue; ++i) zk::shared::NoteQueueInsert(q, {PackShortMsg(Msg(0x90, 60, 100)), next++, kNever});
    state.ResumeTiming();
  }
  state.counters["due"] = static_cast<double>(client.inputs) / static_cast<double>(state.iterations());
  port.Stop();
  port.Close();
  CRtMidiContext::UseTimer(nullptr);
}
BENCHMARK(BM_RtTimerTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
