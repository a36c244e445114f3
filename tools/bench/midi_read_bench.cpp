// Reading speed of the MIDI file reader on files written by the composition writer.
// 16 tracks of 49,999 notes (note-on, note-off and the end of track: 99,999 events each, 6.4 MB,
// 1.6 M events) is the reference: about 25 ms. A track's storage is sized from the file, so larger
// tracks load too.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "zk/files.h"
#include "zk/midi/container.h"
#include "zk/midi/midi_data.h"
#include "zk/midi/out_file.h"

namespace {

using namespace zk::midi;

std::filesystem::path writeSong(int tracks, int notes) {
  TMIDI_Container c;
  c.SetTimeSignature(4, 2);
  c.SetTempo(120);
  for (int ch = 1; ch <= tracks; ++ch) {
    c.AddEvent(std::make_unique<TMeta_Text_Event>(0, static_cast<std::uint8_t>(ch), 3, "Track"));
    for (int i = 0; i < notes; ++i) {
      const auto key = static_cast<std::uint8_t>(36 + (i * 7 + ch) % 60);
      c.AddEvent(std::make_unique<TNote_On>(i * 4, 3, static_cast<std::uint8_t>(ch), 0x90, key, 100));
      c.AddEvent(std::make_unique<TNote_Off>(i * 4 + 3, 0, static_cast<std::uint8_t>(ch), 0x80, key, 0));
    }
  }
  const auto path = zk::makePrivateTempFile("midi_bench_", ".mid");
  TMIDI_Out_File f(path);
  f.WriteSong(c);
  f.Close();
  return path;
}

void readFile(benchmark::State& state, int tracks, int notes) {
  const auto path = writeSong(tracks, notes);
  const auto bytes = std::filesystem::file_size(path);
  std::int64_t events = 0;
  for (auto _ : state) {
    TMidiData d;
    d.SetFileName(path);
    d.LoadFile();
    events = 0;
    for (int i = 0; i < d.TrackCount(); ++i) events += d.GetTrack(i)->EventCount();
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
  std::filesystem::remove(path);
}

// 16 x 65,535 notes (131,071 events a track): beyond the storage a track starts with.
void BM_ReadFullComposition(benchmark::State& state) { readFile(state, 16, 65535); }
void BM_Read16TracksAtTheLimit(benchmark::State& state) { readFile(state, 16, 49999); }
void BM_ReadOneTrackAtTheLimit(benchmark::State& state) { readFile(state, 1, 49999); }

}  // namespace

BENCHMARK(BM_Read16TracksAtTheLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOneTrackAtTheLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFullComposition)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
