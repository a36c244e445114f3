// The song and pattern forms and the paste steps behind the chart view's clipboard and drops.
#include "zk/accomp/chart/chart_transfer.h"

#include <algorithm>
#include <climits>

#include "zk/accomp/core/streams.h"

namespace zk::accomp {

namespace {

// Count, then per element a record and an int32 offset. Every element takes at least its offset.
template <class List, class ReadRecord>
bool readForm(std::span<const std::uint8_t> data, List& out, ReadRecord readRecord) {
  // ByteArrayStream works on a vector, so the span is copied into one that lives as long as the
  // stream.
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  ByteArrayStream s(bytes);
  std::int16_t count = -1;
  s >> count;
  // Checking the smallest possible size first stops an inflated count before the loop: a count of
  // 1000 needs at least 4000 bytes left. A count of 0 passes and yields an empty, successful read.
  if (StreamFailed(s) || count < 0 || std::int64_t{count} * 4 > s.remaining()) return false;
  // Elements collect in a local list and reach out only after the last one has been read, so a
  // failure halfway leaves out untouched.
  List read;
  for (int i = 0; i < count; ++i) {
    typename List::value_type e;
    if (!readRecord(s, e) || StreamFailed(s)) return false;
    s >> e.tick;
    if (StreamFailed(s) || e.tick < 0) return false;
    read.push_back(std::move(e));
  }
  if (!read.empty() && read.front().tick != 0) {
    const std::int32_t first = read.front().tick;
    // Ticks become relative to the first element: 480 and 960 turn into 0 and 480. The min keeps
    // an element that lies before the first from going negative, so with a first tick of 480 a
    // tick of 240 becomes 0.
    for (auto& e : read) e.tick -= std::min(first, e.tick);
  }
  out.insert(out.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
  return true;
}

}  // namespace

std::vector<std::uint8_t> WriteSongForm(const TickChordList& chords) {
  std::vector<std::uint8_t> bytes;
  ByteArrayStream s(bytes);
  // The count is 16 bits wide, so it and the loop below stop at the same bound. A list of 40000
  // chords writes 32767 in the header and exactly that many records, which keeps the form
  // readable.
  s << static_cast<std::int16_t>(std::min<std::size_t>(chords.size(), SHRT_MAX));
  for (std::size_t i = 0; i < chords.size() && i < SHRT_MAX; ++i) {
    chords[i].chord.Write(s);
    s << chords[i].tick;
  }
  return bytes;
}

bool ReadSongForm(std::span<const std::uint8_t> data, TickChordList& out) {
  return readForm(data, out, [](CUniStream& s, TickChord& e) { return e.chord.Read(s); });
}

std::vector<std::uint8_t> WritePatternForm(const std::vector<TickPatternRef>& patterns) {
  std::vector<std::uint8_t> bytes;
  ByteArrayStream s(bytes);
  s << static_cast<std::int16_t>(std::min<std::size_t>(patterns.size(), SHRT_MAX));
  for (std::size_t i = 0; i < patterns.size() && i < SHRT_MAX; ++i) {
    // Each reference is followed through its event pointer, so the events must stay alive during
    // this call.
    patterns[i].event->pattern.Write(s);
    s << patterns[i].tick;
  }
  return bytes;
}

std::vector<std::uint8_t> WritePatternForm(const TickPatternList& patterns) {
  std::vector<std::uint8_t> bytes;
  ByteArrayStream s(bytes);
  s << static_cast<std::int16_t>(std::min<std::size_t>(patterns.size(), SHRT_MAX));
  for (std::size_t i = 0; i < patterns.size() && i < SHRT_MAX; ++i) {
    patterns[i].pattern.Write(s);
    s << patterns[i].tick;
  }
  return bytes;
}

bool ReadPatternForm(std::span<const std::uint8_t> data, TickPatternList& out) {
  return readForm(data, out, [](CUniStream& s, TickPattern& e) {
    e.pattern.Read(s);  // a missing library pattern still reads as a record
    return !StreamFailed(s);
  });
}

std::vector<std::uint8_t> WriteSingleChordSongForm(const Chord& chord) {
  return WriteSongForm(TickChordList{TickChord{chord, 0}});
}

namespace {
// Records the song length around a paste that lengthened the song, so that undo shortens it again.
void noteSongLength(CChordChart& chart, int before, ChartUndoAction& action) {
  if (chart.GetLength() == before) return;
  // A negative value means no length is noted yet. Several pastes into one record keep the first
  // length and the latest one: growing from 16 to 20 and then to 24 leaves 16 before and 24 after.
  if (action.songLengthBefore < 0) action.songLengthBefore = static_cast<std::int16_t>(before);
  action.songLengthAfter = static_cast<std::int16_t>(chart.GetLength());
}
}  // namespace

std::size_t PasteChordList(CChordChart& chart, const TickChordList& chords, ChartPos pos, ChordListUndoAction& action) {
  const int lengthBefore = chart.GetLength();
  auto& selection = chart.Selection();
  selection.clear();
  // The placed chords land in the chart's own selection, which then drives the loop, so the pasted
  // chords end up selected and their number is the result.
  PlacePastedChords(chart, selection, chords, pos, &action.meterSplits);
  for (const auto& e : selection) {
    if (e.pos.measure >= chart.GetLength()) chart.SetLength(e.pos.measure + 1);
    // The record is filled before SetChord, since the chord it takes from the chart is the one
    // about to be replaced. Only a chord that starts exactly here is saved.
    action.AddChord(e.chord, e.pos);
    if (chart.IsChordStart(e.pos)) action.AddSecondChord(chart.GetChordAt(e.pos), e.pos);
    chart.SetChord(e.pos, e.chord);
  }
  noteSongLength(chart, lengthBefore, action);
  return selection.size();
}

ChartPos PastePatternList(CChordChart& chart, const TickPatternList& patterns, ChartPos pos,
                          ChangePatternAction& action, std::vector<ChartPos>& selected) {
  const int lengthBefore = chart.GetLength();
  std::vector<PatternEvent> placed;
  PlacePastedPatterns(chart, placed, patterns, pos, &action.meterSplits);
  const int limit = std::max(kPasteMeasureLimit, chart.GetLength());
  const std::int64_t limitTick = chart.PosToTicks240(ChartPos(limit, 0));
  // A pattern reaching past the limit is cut at it.
  for (auto& e : placed) {
    const std::int64_t start = chart.PosToTicks240(e.pos);
    // With the limit at tick 1000, a pattern of length 300 at 900 is cut to 100. The lower bound
    // of 1 keeps the length positive even for a start at or past the limit.
    if (e.pattern.length > 0 && start + e.pattern.length > limitTick)
      e.pattern.length = static_cast<std::int32_t>(std::max<std::int64_t>(1, limitTick - start));
  }
  // Two patterns on one slot: only the first is set.
  placed.erase(std::unique(placed.begin(), placed.end(),
                           [](const PatternEvent& a, const PatternEvent& b) { return a.pos == b.pos; }),
               placed.end());
  // This has to run before the loop sets anything, because SavePlaced looks up the patterns that
  // now stand at these positions.
  action.SavePlaced(placed);
  // Returned unchanged when nothing was placed; otherwise the result is the position of the last
  // pattern set.
  ChartPos prev(-1, -1);
  std::int64_t songEnd = chart.PosToTicks240(ChartPos(chart.GetLength(), 0));
  for (const auto& e : placed) {
    const std::int64_t end = chart.PosToTicks240(e.pos) + std::max(0, e.pattern.length);
    if (end >= songEnd) {
      const ChartPos endPos = chart.TicksToPos240(static_cast<std::int32_t>(std::min<std::int64_t>(end, INT32_MAX)));
      chart.SetLength(std::min(endPos.measure + 1, limit));
      // Later patterns are compared with the lengthened song, so the end tick is worked out again
      // after each change.
      songEnd = chart.PosToTicks240(ChartPos(chart.GetLength(), 0));
    }
    if (e.pos.measure >= chart.GetLength()) chart.SetLength(e.pos.measure + 1);
    chart.SetPatternAt(e.pos, e.pattern);
    auto it = chart.FindPatternAt(e.pos);
    if (it != chart.PatternsEnd()) selected.push_back(it->pos);
    prev = e.pos;
  }
  noteSongLength(chart, lengthBefore, action);
  return prev;
}

}  // namespace zk::accomp
