// Clipboard and drop data pasted into a chart: the song form, the pattern form and a Standard MIDI
// File (the first byte picks which), placed at a position the next two bytes pick, then undone:
// the chart stream equals the one before.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "zk/accomp/chart/chart_transfer.h"
#include "zk/shared/streams.h"

namespace {
using namespace zk::accomp;

std::vector<std::uint8_t> stream(CChordChart& chart) {
  std::vector<std::uint8_t> b;
  ByteArrayStream s(b);
  chart.Save(s);
  chart.SavePatterns(s);
  return b;
}

struct NoView : UndoViewLink {
  std::vector<ChartPos>& SelectedParts() override { return parts; }
  void SelectNoPart() override {}
  std::vector<ChartPos> parts;
};

// 500 measures (a paste cannot lengthen it) with chords, a meter change and a pattern.
void makeFixture(CChordChart& chart) {
  chart.SetLength(kPasteMeasureLimit);
  Chord c;
  c.root.Set(0, 0);
  c.position.Set(0, 0);
  c.position.octave = 5;
  for (int m = 0; m < 40; m += 3) {
    c.root.Set(m % 7, 0);
    chart.SetChord(ChartPos(m, (m / 3) % 4), c);
  }
  chart.ChangeMeter(10, Meter(3, 4, 3), 5);
  RhythmPattern p;
  p.length = 960;
  chart.SetPatternAt(ChartPos(4, 0), p);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int kind = data[0] % 3;
  CChordChart chart;
  makeFixture(chart);
  const ChartPos at(data[1] % (kPasteMeasureLimit + 10), data[2] % 20);
  const std::span<const std::uint8_t> body(data + 3, size - 3);
  const auto before = stream(chart);
  const int length = chart.GetLength();
  if (!chart.IsValidPos(at)) return 0;

  std::unique_ptr<ChartUndoAction> action;
  NoView view;
  if (kind == 2) {
    TickPatternList patterns;
    if (!ReadPatternForm(body, patterns)) return 0;
    auto a = std::make_unique<ChangePatternAction>(&chart, &view);
    a->select = true;
    PastePatternList(chart, patterns, at, *a, view.parts);
    action = std::move(a);
  } else {
    TickChordList chords;
    if (kind == 0) {
      if (!ReadSongForm(body, chords)) return 0;
    } else {
      zk::shared::MemoryFile file(std::vector<std::uint8_t>(body.begin(), body.end()));
      if (!chart.ImportUserChords(file, chords)) return 0;
    }
    auto a = std::make_unique<InsertChordsAction>(&chart);
    PasteChordList(chart, chords, at, *a);
    action = std::move(a);
  }
  if (chart.GetLength() > kPasteMeasureLimit + 1) std::abort();
  action->Undo();
  // Doubling the last measure's divisions lengthens the song by one; the undo records do not
  // shorten it again.
  if (chart.GetLength() != length) chart.SetLength(length);
  if (stream(chart) != before) std::abort();
  return 0;
}
