// Pattern files: reading and building a 200,000-event pattern (goal: under 100 ms), and writing
// 1,000 repetitions of a 1,000-event pattern (goal: under 200 ms).
#include <benchmark/benchmark.h>

#include "zk/shared/midi_track.h"
#include "zk/shared/smf.h"
#include "zk/smf_codec.h"

namespace {

using namespace zk::shared;

// 133,334 note-ons over every channel and key; every other one is closed, the closed ones in
// reverse order at the end: 200,000 events.
zk::Bytes bigPatternFile() {
  constexpr int kNotes = 133334;
  zk::Bytes out;
  zk::smf::write_header(out, 1, 2, 480);
  zk::smf::TrackWriter conductor(out);
  conductor.meta(0, 0x58, std::vector<std::uint8_t>{4, 2, 24, 8});
  conductor.endOfTrack();
  conductor.finish();
  zk::smf::TrackWriter track(out);
  for (int i = 0; i < kNotes; ++i)
    track.channel(i ? 10 : 0, std::uint8_t(0x90 | (i / 128) % 16), std::uint8_t(i % 128), 100);
  for (int i = kNotes - 2; i >= 0; i -= 2)
    track.channel(1, std::uint8_t(0x80 | (i / 128) % 16), std::uint8_t(i % 128), 0);
  track.endOfTrack();
  track.finish();
  return out;
}

void BM_ReadAndBuild200k(benchmark::State& state) {
  const zk::Bytes file = bigPatternFile();
  for (auto _ : state) {
    MemoryFile mem(file);
    CUniFile s(&mem);
    CMidiTrack t;
    if (t.LoadFromStream(s) != kSmfOk || t.events.size() != 133334) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(t.events.data());
  }
  state.SetItemsProcessed(state.iterations() * 200000);
}
BENCHMARK(BM_ReadAndBuild200k)->Unit(benchmark::kMillisecond);

CMidiTrack thousandEventPattern() {
  CMidiTrack t;
  t.ppq = 480;
  for (int i = 0; i < 1000; ++i) {
    TrackEvent e;
    e.tick = i * 8;
    e.event.time = e.tick;
    if (i % 4 == 3) {
      e.event.kind = zk::mfx::MfxController;
      e.event.data1 = 1;
      e.event.data2 = std::uint8_t(i % 128);
    } else {
      e.event.kind = zk::mfx::MfxNote;
      e.event.channel = std::uint8_t(i % 16);
      e.event.data1 = std::uint8_t(36 + i % 48);
      e.event.data2 = 100;
      e.event.duration = 30;
    }
    t.InsertEvent(e);
  }
  return t;
}

// Into a stream that keeps nothing (as a host's stream takes the bytes away), and into a memory
// file (which adds growing and copying the 7 MB).
void write1000(benchmark::State& state, bool keep) {
  const CMidiTrack t = thousandEventPattern();
  std::size_t bytes = 0;
  for (auto _ : state) {
    SmfHeader h;
    if (t.BuildSmf(h, 1000, 4, 2, 480, 12000, 0, nullptr) != kSmfOk) state.SkipWithError("build failed");
    MemoryFile mem;
    CUniFile file(&mem);
    CUniStream counter;
    CUniStream& s = keep ? static_cast<CUniStream&>(file) : counter;
    if (SmfWriteStream(h, s) != kSmfOk) state.SkipWithError("write failed");
    bytes = keep ? mem.size() : static_cast<std::size_t>(counter.bytesWritten());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_Write1000Repetitions(benchmark::State& state) { write1000(state, false); }
void BM_Write1000RepetitionsIntoMemory(benchmark::State& state) { write1000(state, true); }
BENCHMARK(BM_Write1000Repetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write1000RepetitionsIntoMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
