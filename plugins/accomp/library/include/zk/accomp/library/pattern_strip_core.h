#pragma once

// side implements it).
#include <cstdint>
#include <memory>

#include "zk/accomp/library/rhythm_pattern.h"

namespace zk::accomp {

// What the strip window needs of the core and its chart.
class PatternStripCore {
 public:
  virtual ~PatternStripCore() = default;
  virtual bool IsPlaying() = 0;
  virtual std::int32_t GetSongPosition() = 0;  // host ticks
  virtual std::int32_t GetTicksPerQuarter() = 0;
  virtual void Locate(std::int32_t tick) = 0;
  // The chart pattern covering the position and its start in ticks at 240 per quarter; null
  // for none.
  virtual std::shared_ptr<const RhythmPattern> FindPatternAt(ChartPos pos, std::int32_t& start240) = 0;
  // The start (240 per quarter) of the repetition in which the tick falls when the pattern
  // repeats along the chart's measures.
  virtual std::int32_t RepetitionStart(const RhythmPattern& pattern, std::int32_t tick240) = 0;
  // Changes with every write to the chart; 0 without one.
  virtual std::uint32_t ChartWriteGeneration() { return 0; }
};

}  // namespace zk::accomp
