// Timing of the MIDI player on its timer thread: a dense song (16 tracks, a note on every tick at
// 96 per quarter, 240 beats per minute) played through the capture device. Reports how late each
// message went out:
//   late_*   against the time of the message's own tick;
//   sched_*  against the first millisecond at which the song position has passed that tick (the
//            player sends an event once the position is beyond it, so this is the timer's share).
// Plays with the priority boost switched off and with the player's default (boost on where the
// system allows it) alternate, the order swapped from pair to pair. Per mode: the lateness over
// every play, the worst lateness of each play (its least, median and largest over the plays:
// worst_*), and in how many plays the timer thread ran with real-time scheduling (`boosted`, out
// of `plays`). Goal: with the boost granted, no play's worst lateness over 10 ms (`goal_worst_ms`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <pthread.h>
#include <sched.h>
#include <string>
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

struct Mode {
  std::vector<double> late, sched, worst;
  int plays = 0, boosted = 0;
};

// One play of the song; what it measured goes into the mode.
void play(TTrackOutputs& outputs, std::vector<Sent>& sent, std::atomic<std::size_t>& count, std::atomic<bool>& realtime,
          bool boost, Mode& m) {
  count = 0;
  realtime = false;
  zk::mm::MidiCapture::clear();
  TMidiPlayer player;
  player.SetTimerResolution(1);
  player.SetTimerPeriod(1);
  player.BoostPriority = boost;
  std::atomic<bool> done{false};
  player.OnStop = [&](TMidiPlayer&) { done = true; };
  player.SetTrackOutputs(&outputs);
  const auto start = Clock::now();
  player.SetPlay(true);
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::size_t n = std::min(count.load(), sent.size());
  double worst = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double at = std::chrono::duration<double, std::milli>(sent[i].at - start).count();
    const double ideal = double(sent[i].tick) * kMsPerQuarter / kPpqn;
    // The position passes tick t at the first whole millisecond m with m * 96 / 250 >= t + 1.
    const double passed = std::ceil(double(sent[i].tick + 1) * kMsPerQuarter / kPpqn);
    m.late.push_back(at - ideal);
    m.sched.push_back(at - passed);
    worst = std::max(worst, at - ideal);
  }
  m.worst.push_back(worst);
  ++m.plays;
  if (realtime) ++m.boosted;
}

void report(benchmark::State& state, const std::string& prefix, Mode& m) {
  state.counters[prefix + "plays"] = m.plays;
  state.counters[prefix + "boosted"] = m.boosted;
  state.counters[prefix + "late_median_ms"] = percentile(m.late, 0.5);
  state.counters[prefix + "late_p99_ms"] = percentile(m.late, 0.99);
  state.counters[prefix + "sched_p99_ms"] = percentile(m.sched, 0.99);
  state.counters[prefix + "worst_min_ms"] = percentile(m.worst, 0);
  state.counters[prefix + "worst_median_ms"] = percentile(m.worst, 0.5);
  state.counters[prefix + "worst_max_ms"] = percentile(m.worst, 1);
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
  std::atomic<bool> realtime{false};
  outputs.OnEvent = [&](TMidiIterator&, int, const TEventData& e) {
    const std::size_t i = count.fetch_add(1, std::memory_order_relaxed);
    if (i < sent.size()) sent[i] = {e.Time, Clock::now()};
    // Whether the timer thread plays with real-time scheduling (the boost may come a moment late).
    if (i % 1024 == 1023 && !realtime.load(std::memory_order_relaxed)) {
      int policy = 0;
      sched_param param{};
      if (pthread_getschedparam(pthread_self(), &policy, &param) == 0 && (policy == SCHED_FIFO || policy == SCHED_RR))
        realtime = true;
    }
  };

  Mode off, on;
  bool offFirst = true;
  for (auto _ : state) {
    if (offFirst) {
      play(outputs, sent, count, realtime, false, off);
      play(outputs, sent, count, realtime, true, on);
    } else {
      play(outputs, sent, count, realtime, true, on);
      play(outputs, sent, count, realtime, false, off);
    }
    offFirst = !offFirst;
  }
  report(state, "off_", off);
  report(state, "on_", on);
  state.counters["goal_worst_ms"] = 10;
  outputs.SetActive(false);
}
BENCHMARK(BM_PlayerLateness)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
