#pragma once
// Putting tick-relative chord and pattern lists (clipboard, drops) back into a chart: each element
// snaps to the nearest slot after the paste position, a full measure doubles its divisions to make
// room, and placed elements never overtake each other.
#include <cstdint>
#include <list>
#include <vector>

#include "zk/accomp/chart/chord_chart.h"

namespace zk::accomp {

// A paste never lengthens the song past this many measures (the song-length dialog's maximum);
// elements beyond it are left out.
inline constexpr int kPasteMeasureLimit = 500;

// Appends the placed chords to out. tickChords is sorted by tick; meter lists of measure splits
// go to splits (may be null).
void PlacePastedChords(CChordChart& chart, std::list<ChordEvent>& out, const TickChordList& tickChords, ChartPos pos,
                       CChordChart::MeterUndo* splits);
void PlacePastedPatterns(CChordChart& chart, std::vector<PatternEvent>& out, const TickPatternList& tickPatterns,
                         ChartPos pos, CChordChart::MeterUndo* splits);

struct PatternStartRef {
  PatternList::iterator event;
  ChartPos start;
};
struct TickPatternRef {
  PatternList::iterator event;
  std::int32_t tick = 0;
};

template <class T>
bool TickOffsetLess(const T& a, const T& b) {
  return a.tick < b.tick;
}

// Offsets from the earliest start, sorted stably by offset.
void MakeTickPatternRefList(const CChordChart& chart, std::vector<TickPatternRef>& out,
                            const std::vector<PatternStartRef>& refs);

}  // namespace zk::accomp
