// Placement of pasted chords and patterns.
#include "zk/accomp/chart/chart_paste.h"

#include <algorithm>
#include <climits>

namespace zk::accomp {

namespace {

template <class Element>
struct Placed {
  Element element;
  ChartPos pos;
};

// The walk of both placement functions; elementOf reads an input element, placed collects.
template <class Input, class Element>
std::vector<Placed<Element>> place(CChordChart& chart, const std::vector<Input>& in, ChartPos pos,
                                   CChordChart::MeterUndo* splits, Element Input::*member) {
  std::vector<Placed<Element>> out;
  if (in.empty()) return out;
  // The tick is taken once, before any doubling. With 4 slots of 240 ticks, slot 1 is tick 240,
  // but after a doubling slot 1 would mean tick 120, so pos must not be converted again.
  const std::int64_t base = chart.PosToTicks240(pos);
  // Elements may land past the song's end up to this limit. Those beyond it are skipped, and the
  // walk goes on.
  const int limit = std::max(kPasteMeasureLimit, chart.GetLength());
  std::ptrdiff_t q = -1;  // last placed
  std::ptrdiff_t f = -1;  // first placed in q's measure
  std::size_t g = 0;      // input element where the current measure's placement began
  std::size_t s = 0;
  while (s < in.size()) {
    // 1. The nearest slot, a tie going to the later one.
    const std::int64_t t = std::clamp<std::int64_t>(base + std::max(0, in[s].tick), 0, INT32_MAX);
    // With slots of 240 ticks, tick 359 leaves a remainder of 119 and stays in its slot, while
    // tick 360 leaves 120 and moves to the next one.
    std::int32_t rem = 0;
    ChartPos r = chart.TicksToPos240(static_cast<std::int32_t>(t), &rem);
    const std::int64_t slotTicks = chart.GetSlotTicks240(r.measure);
    if (rem > 0 && slotTicks - rem <= rem) {
      if (r.slot + 1 < chart.GetMeasureDivisions(r.measure)) r = ChartPos(r.measure, r.slot + 1);
      else r = ChartPos(std::min(r.measure + 1, SHRT_MAX), 0);
    }
    if (r.measure >= limit) {
      ++s;
      continue;
    }
    // 2.
    if (q < 0 || out[static_cast<std::size_t>(q)].pos.measure != r.measure) {
      // A new measure begins here. A later doubling replays the input from g, so g has to name the
      // first element that fell into this measure.
      g = s;
      f = -1;
    }
    // 3. Collision.
    if (q >= 0 && !(out[static_cast<std::size_t>(q)].pos < r)) {
      if (r.slot + 1 >= chart.GetMeasureDivisions(r.measure)) {
        // The doubled measure has finer slots, so what was placed in it is taken back and placed
        // again from g. The replay ends because DoubleMeasureDivisions refuses a measure of more
        // than 8 divisions, and then the element is skipped.
        if (chart.DoubleMeasureDivisions(r.measure, splits) && f >= 0) {
          out.erase(out.begin() + f, out.end());
          q = f - 1;
          f = -1;
          s = g;
        } else {
          ++s;
        }
        continue;
      }
      r = ChartPos(r.measure, r.slot + 1);
    }
    // 4.
    if (out.empty() || out[static_cast<std::size_t>(q)].pos < r) {
      // Only a position after the last placed one is accepted, so the result rises strictly and
      // holds no slot twice.
      out.push_back(Placed<Element>{in[s].*member, r});
      q = static_cast<std::ptrdiff_t>(out.size()) - 1;
      if (f < 0 || out[static_cast<std::size_t>(f)].pos.measure != r.measure) f = q;
    }
    ++s;
  }
  return out;
}

}  // namespace

void PlacePastedChords(CChordChart& chart, std::list<ChordEvent>& out, const TickChordList& tickChords, ChartPos pos,
                       CChordChart::MeterUndo* splits) {
  for (auto& p : place(chart, tickChords, pos, splits, &TickChord::chord)) out.push_back(ChordEvent{p.element, p.pos});
}

void PlacePastedPatterns(CChordChart& chart, std::vector<PatternEvent>& out, const TickPatternList& tickPatterns,
                         ChartPos pos, CChordChart::MeterUndo* splits) {
  for (auto& p : place(chart, tickPatterns, pos, splits, &TickPattern::pattern))
    out.push_back(PatternEvent{p.element, p.pos});
}

void MakeTickPatternRefList(const CChordChart& chart, std::vector<TickPatternRef>& out,
                            const std::vector<PatternStartRef>& refs) {
  // The song's end is the starting value for the search of the earliest start. With no refs
  // nothing is appended.
  ChartPos first(chart.GetLength(), 0);
  for (const auto& r : refs) first = std::min(first, r.start);
  const std::int64_t firstTick = chart.PosToTicks240(first);
  const std::size_t from = out.size();
  for (const auto& r : refs)
    out.push_back(TickPatternRef{r.event, static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                              chart.PosToTicks240(r.start) - firstTick, 0, INT32_MAX))});
  // Only the entries added by this call are sorted, and refs on the same tick keep their input
  // order.
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), TickOffsetLess<TickPatternRef>);
}

}  // namespace zk::accomp
