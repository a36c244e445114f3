// Standard MIDI Files dropped on the chart: the chords found are user chords of at most six notes
// at rising ticks, numbered on from the chart's highest user chord.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zk/accomp/chart/chord_chart.h"
#include "zk/shared/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zk::accomp;
  zk::shared::MemoryFile file(std::vector<std::uint8_t>(data, data + size));
  CChordChart chart;
  TickChordList out;
  chart.ImportUserChords(file, out);
  std::int32_t tick = 0;
  int number = 0;
  for (const auto& tc : out) {
    if (!tc.chord.IsUserChord() || tc.chord.notes.count < 1 || tc.chord.notes.count > 6) std::abort();
    if (tc.tick < tick) std::abort();
    tick = tc.tick;
    if (tc.chord.name != "user" + std::to_string(++number)) std::abort();
  }
  return 0;
}
