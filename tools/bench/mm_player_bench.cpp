// Timing of the MIDI player on its timer thread: a dense song (16 tracks, a note on every tick at
// 96 per quarter, 240 beats per minute) played through the capture device. Reports how late each
// message went out:
//   late_*   against the time of the message's own tick;
//   sched_*  against the first millisecond at which the song position has passed that tick (the
//            player sends an event once the position is beyond it, so this is the timer's share).
// boost:0 plays with the priority boost switched off, boost:1 with the player's default (boost on
// where the system allows it); the worst lateness of the two, side by side, is late_max_ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "song_builder.h"
#include "zk/midi/player.h"
#include "zk/mm/midi_out.h"

namespace {

using namespace zk::midi;
using zk::midi::testing::buildSong;
using zk::midi::testing::SongTrack;
using Clock = std::chrono::steady_clock;

constexpr int kPpqn = 96;
constexpr int kMsPerQuarter = 250;  // 240 beats per minute
constexpr int kQuarters = 16;       // four seconds

zk::Bytes denseSong() {
  std::vector<SongTrack> tracks(17);
  tracks[0].tempo(0, kMsPerQuarter * 1000);
  for (int t = 1; t <= 16; ++t) {
    const auto ch = std::uint8_t(t - 1);
    tracks[t].program(0, ch, std::uint8_t(t));
    for (std::uint32_t tick = 0; tick < std::uint32_t(kQuarters * kPpqn); ++tick)
      tracks[t].note(tick, ch, std::uint8_t(36 + (tick * 7 + t) % 60), 80, 1);
  }
  return buildSong(kPpqn, tracks);
}

struct Sent {
  std::uint32_t tick;
  Clock::time_point at;
};

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

void BM_PlayerLateness(benchmark::State& state) {
  zk::mm::MidiCapture::enable(true);
  zk::mm::MidiCapture::reserve(1 << 20);
  TMidiData data;
  data.LoadFromBuffer(denseSong());
  TTrackOutputs outputs;
  outputs.SetMidiData(&data);
  outputs.SetActive(true);

  std::vector<Sent> sent(1 << 20);
  std::atomic<std::size_t> count{0};
  outputs.OnEvent = [&](TMidiIterator&, int, const TEventData& e) {
    const std::size_t i = count.fetch_add(1, std::memory_order_relaxed);
    if (i < sent.size()) sent[i] = {e.Time, Clock::now()};
  };

  std::vector<double> late, sched;
  for (auto _ : state) {
    count = 0;
    zk::mm::MidiCapture::clear();
    TMidiPlayer player;
    player.SetTimerResolution(1);
    player.SetTimerPeriod(1);
    if (state.range(0) == 0) player.BoostPriority = false;
    std::atomic<bool> done{false};
    player.OnStop = [&](TMidiPlayer&) { done = true; };
    player.SetTrackOutputs(&outputs);
    const auto start = Clock::now();
    player.SetPlay(true);
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::size_t n = std::min(count.load(), sent.size());
    for (std::size_t i = 0; i < n; ++i) {
      const double at = std::chrono::duration<double, std::milli>(sent[i].at - start).count();
      const double ideal = double(sent[i].tick) * kMsPerQuarter / kPpqn;
      // The position passes tick t at the first whole millisecond m with m * 96 / 250 >= t + 1.
      const double passed = std::ceil(double(sent[i].tick + 1) * kMsPerQuarter / kPpqn);
      late.push_back(at - ideal);
      sched.push_back(at - passed);
    }
    state.counters["messages"] = double(n);
  }
  state.counters["late_median_ms"] = percentile(late, 0.5);
  state.counters["late_p99_ms"] = percentile(late, 0.99);
  state.counters["late_max_ms"] = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
  state.counters["sched_median_ms"] = percentile(sched, 0.5);
  state.counters["sched_p99_ms"] = percentile(sched, 0.99);
  state.counters["sched_max_ms"] = sched.empty() ? 0 : *std::max_element(sched.begin(), sched.end());
  outputs.SetActive(false);
}
BENCHMARK(BM_PlayerLateness)
    ->ArgName("boost")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
