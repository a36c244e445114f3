// Playing six slices of sixteenth notes through the filter into a 30-minute song at 480 ticks per
// quarter, in 100 ms host slices (96 ticks at 120 per minute). Goals: a call late in the song
// within 2x of one at its start (the slices keep their loop start between calls), and per event
// within 2x of the stand-in host's pass-through (mfxhost_render_bench).
// Pad keys: the whole 30-minute song with a pad key on every beat (beats:1) or on every bar
// (beats:4), keys 36 to 45 in turn, the ten pads holding two different loops of sixteenths,
// against the same song without the pad keys; both play an ordinary note on every beat, on it
// (late:0: at this tempo a beat starts a host slice) or half a slice after it (late:48). The two
// renders alternate, the order swapped from pair to pair; `ratio` is the median of the pairs'
// ratios (goal: at most 1.2). A key switches the six slices to the pad's loop (BM_PadSwitch
// alone); one inside a host slice also costs a second pass of the six slices, one to the key
// and one from it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "test_util.h"

namespace {

using namespace zk::tabrix;
namespace mfx = zk::mfx;

constexpr std::int32_t kWindow = 96;
constexpr std::int32_t kSongTicks = 30 * 60 * 2 * 480;  // 30 minutes at 120 per minute

const char* const kSets[] = {"1.Bass Drum", "2.Snare Drum", "3.Hi-Hat_Ride", "4.Perc1", "5.Perc2", "6.Perc3"};

struct Rig {
  Rig() : host(480) {
    for (int s = 0; s < 6; ++s)
      for (int k = 0; k < 2; ++k) {
        std::vector<std::pair<std::int32_t, std::uint8_t>> hits;
        for (int i = 0; i < 16; ++i) hits.push_back({i * 60, static_cast<std::uint8_t>(36 + s * 4 + (i + k) % 4)});
        const char* name = k == 0 ? "01 Sixteenths.mid" : "02 Sixteenths.mid";
        test::writePattern(dir.path() / "Patterns" / kSets[s] / name, test::notes(hits, 960));
      }
    filter = std::make_unique<test::TestTabrix>(dir.path());
    for (int i = 0; i < 6; ++i) filter->GetSlice(i)->ApplyMute(false);
    host.AddRef();
    filter->hostConnect(&host);
  }
  test::TempDir dir;
  test::FakeContext host;
  std::unique_ptr<test::TestTabrix> filter;
};

// Consecutive windows from start on, wrapping after count windows.
void renderFrom(benchmark::State& state, std::int32_t start) {
  Rig rig;
  test::FakeQueue in, out;
  out.events.reserve(4096);
  const std::int32_t count = 2000;
  std::int32_t i = 0;
  std::int64_t events = 0;
  for (auto _ : state) {
    const std::int32_t from = start + (i++ % count) * kWindow;
    out.events.clear();
    rig.filter->hostProcessEvents(from, from + kWindow - 1, &in, &out);
    events += static_cast<std::int64_t>(out.events.size());
  }
  state.SetItemsProcessed(events);
}

void BM_SlicesEarly(benchmark::State& state) { renderFrom(state, 0); }
void BM_SlicesLate(benchmark::State& state) { renderFrom(state, kSongTicks - 2000 * kWindow); }
BENCHMARK(BM_SlicesEarly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SlicesLate)->Unit(benchmark::kMicrosecond);

// A jump late into the song (a locate): the first call walks the repetitions from the start.
void BM_LocateLate(benchmark::State& state) {
  Rig rig;
  test::FakeQueue in, out;
  for (auto _ : state) {
    out.events.clear();
    for (int i = 0; i < 6; ++i) rig.filter->GetSlice(i)->ResetLoopCache();
    rig.filter->hostProcessEvents(kSongTicks - kWindow, kSongTicks - 1, &in, &out);
  }
}
BENCHMARK(BM_LocateLate)->Unit(benchmark::kMicrosecond);

// The song in 100 ms windows, an ordinary note on every beat and, with pads, a pad key as well;
// both `late` ticks after the beat.
struct PadSong {
  PadSong(bool pads, int beatsPerKey, std::int32_t late) {
    for (std::int32_t from = 0; from < kSongTicks; from += kWindow) {
      std::vector<mfx::MfxEvent> in;
      for (std::int32_t beat = (from - late + 479) / 480 * 480; beat + late < from + kWindow; beat += 480) {
        mfx::MfxEvent e;
        e.kind = mfx::MfxNote;
        e.time = beat + late;
        e.data1 = 60;
        e.data2 = 90;
        e.duration = 120;
        in.push_back(e);
        if (pads && beat / 480 % beatsPerKey == 0) {
          e.data1 = static_cast<std::uint8_t>(36 + beat / 480 / beatsPerKey % 10);
          in.push_back(e);
        }
      }
      windows.push_back(std::move(in));
    }
  }
  std::vector<std::vector<mfx::MfxEvent>> windows;
};

// Ten pads, the even ones playing the first sixteenths of every set, the odd ones the second.
void fillPads(test::TestTabrix& f) {
  for (int pad = 1; pad <= 10; ++pad) {
    for (int s = 0; s < 6; ++s)
      f.GetSlice(s)->SelectPattern(std::string(kSets[5 - s]) + "\\",
                                   std::string(pad % 2 ? "02 Sixteenths.mid" : "01 Sixteenths.mid"));
    f.SelectPad(pad % 10, false);
  }
}

// Milliseconds of one render of the song from its start; the output's events into `events`.
double renderSong(Rig& rig, const PadSong& song, std::int64_t& events) {
  test::FakeQueue q, in, out;
  out.events.reserve(4096);
  rig.filter->hostBeginPlay(0, &q);
  events = 0;
  const auto t0 = std::chrono::steady_clock::now();
  std::int32_t from = 0;
  for (const auto& window : song.windows) {
    in.events = window;
    out.events.clear();
    rig.filter->hostProcessEvents(from, from + kWindow - 1, &in, &out);
    events += static_cast<std::int64_t>(out.events.size());
    from += kWindow;
  }
  const auto t1 = std::chrono::steady_clock::now();
  rig.filter->hostEndPlay(from, &q);
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One pad key's switch alone, the ten pads in turn.
void BM_PadSwitch(benchmark::State& state) {
  Rig rig;
  fillPads(*rig.filter);
  int pad = 0;
  for (auto _ : state) rig.filter->SelectPad(pad++ % 10, false);
}
BENCHMARK(BM_PadSwitch)->Unit(benchmark::kNanosecond);

void BM_PadKeysVsNone(benchmark::State& state) {
  Rig keyed, plain;
  fillPads(*keyed.filter);
  fillPads(*plain.filter);
  const int beatsPerKey = static_cast<int>(state.range(0));
  const std::int32_t late = static_cast<std::int32_t>(state.range(1));
  const PadSong withPads(true, beatsPerKey, late), without(false, beatsPerKey, late);
  std::vector<double> padMs, plainMs, ratios;
  std::int64_t padEvents = 0, plainEvents = 0;
  bool padsFirst = true;
  for (auto _ : state) {
    double p = 0, n = 0;
    if (padsFirst) {
      p = renderSong(keyed, withPads, padEvents);
      n = renderSong(plain, without, plainEvents);
    } else {
      n = renderSong(plain, without, plainEvents);
      p = renderSong(keyed, withPads, padEvents);
    }
    padsFirst = !padsFirst;
    padMs.push_back(p);
    plainMs.push_back(n);
    ratios.push_back(p / n);
    state.SetIterationTime(p / 1000.0);
  }
  state.counters["pads_ms"] = median(padMs);
  state.counters["no_pads_ms"] = median(plainMs);
  state.counters["pad_keys"] = static_cast<double>(kSongTicks / 480 / beatsPerKey);
  state.counters["events_pads"] = static_cast<double>(padEvents);
  state.counters["events_no_pads"] = static_cast<double>(plainEvents);
  state.counters["ratio"] = median(ratios);
  state.counters["goal"] = 1.2;
}
BENCHMARK(BM_PadKeysVsNone)
    ->ArgNames({"beats", "late"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({1, 48})
    ->Args({4, 48})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
