#pragma once
// The core as a pattern strip window sees it: play state and position, the port's ticks per
// quarter, song moves through the host, and the chart's placed patterns.
#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/library/pattern_strip_core.h"

namespace zk::accomp {

class CoreStripLink final : public PatternStripCore {
 public:
  explicit CoreStripLink(CAccompCore& core) : core_(core) {}
  bool IsPlaying() override { return core_.IsPlaying(); }
  // The end of the last slice generated; 0 before the first.
  std::int32_t GetSongPosition() override;
  // The output port's, else 240.
  std::int32_t GetTicksPerQuarter() override;
  // Through the host (nothing without host integration).
  void Locate(std::int32_t tick) override { core_.SendThroughHostTrack(tick); }
  // A copy of the placed pattern covering the position, taken under the chart's read lock.
  std::shared_ptr<const RhythmPattern> FindPatternAt(ChartPos pos, std::int32_t& start240) override;
  std::int32_t RepetitionStart(const RhythmPattern& pattern, std::int32_t tick240) override;
  std::uint32_t ChartWriteGeneration() override;

 private:
  CAccompCore& core_;
};

}  // namespace zk::accomp
