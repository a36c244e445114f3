/*
 * Answers queries about the song position and the chart's patterns from the core's current state,
 * with fallback values when there is no port or document. Both pattern queries hold the chart's
 * shared lock and count in 240 ticks per quarter.
 */
#include "zk/accomp/engine/strip_link.h"

#include <mutex>
#include <shared_mutex>

namespace zk::accomp {

std::int32_t CoreStripLink::GetSongPosition() {
  const std::int32_t t = core_.LastThru();
  return t == kNoTick ? 0 : t;
}

std::int32_t CoreStripLink::GetTicksPerQuarter() {
  CMidiPort* port = core_.RealTimePort();
  const std::int32_t tpq = port ? port->GetTicksPerQuarter() : 240;
  // A port reporting 0 or less also gives 240, so the result is always positive.
  return tpq > 0 ? tpq : 240;
}

std::shared_ptr<const RhythmPattern> CoreStripLink::FindPatternAt(ChartPos pos, std::int32_t& start240) {
  start240 = 0;
  ChartDoc* doc = core_.GetDocument();
  if (!doc || !pos.IsValid()) return nullptr;
  SongChart& chart = doc->Chart();
  std::shared_lock lock(chart);
  if (pos.measure >= chart.SongLength()) return nullptr;
  std::vector<PatternRef> refs;
  chart.PatternRefs(refs);
  const std::int32_t at = chart.PosToTicks(pos, 240);
  const std::size_t i = FindPatternAtTicks(chart, refs, at, 240);
  if (i >= refs.size() || !refs[i].pattern) return nullptr;
  const std::int32_t s = chart.PosToTicks(refs[i].start, 240);
  // A pattern starting after the position does not count as found, and start240 stays 0.
  if (s > at) return nullptr;
  start240 = s;
  // Copied while the lock is held, so the caller can use the result after it is released.
  return std::make_shared<RhythmPattern>(*refs[i].pattern);
}

std::int32_t CoreStripLink::RepetitionStart(const RhythmPattern& pattern, std::int32_t tick240) {
  ChartDoc* doc = core_.GetDocument();
  if (!doc) return 0;
  SongChart& chart = doc->Chart();
  std::shared_lock lock(chart);
  auto it = pattern.notes.NotesBegin();
  std::int32_t start = 0;
  pattern.notes.SeekLooped(tick240, 240, chart, it, start, false);
  return start;
}

std::uint32_t CoreStripLink::ChartWriteGeneration() {
  ChartDoc* doc = core_.GetDocument();
  return doc ? doc->Chart().WriteGeneration() : 0;
}

}  // namespace zk::accomp
