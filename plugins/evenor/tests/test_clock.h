/*
 * Converts between ticks and milliseconds by walking tempo segments, each lasting until the next
 * entry starts. Entries must ascend by start tick and begin at 0, or the two directions no longer
 * agree.
 */
#pragma once
// A host tempo map for tests: tempo entries (start tick, beats per minute), rounded conversions.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "zk/evenor/note_length.h"

namespace zk::evenor::test {

class TestClock : public TempoClock {
 public:
  explicit TestClock(std::int32_t tpq = 480, std::vector<std::pair<std::int32_t, double>> tempi = {{0, 120.0}})
      : tpq_(tpq), tempi_(std::move(tempi)) {}

  std::int32_t ticksToMs(std::int32_t ticks) const override {
    return static_cast<std::int32_t>(std::lround(ms(ticks)));
  }
  std::int32_t msToTicks(std::int32_t target) const override {
    double at = 0;
    for (std::size_t i = 0; i < tempi_.size(); ++i) {
      const double msPerTick = 60000.0 / (tempi_[i].second * tpq_);
      const bool last = i + 1 == tempi_.size();
      // The last segment has no end, so any target falls into it at the latest. With {0, 120} and
      // {3840, 60} at 480 per quarter, the first ends at 4000 ms, and 4500 ms gives 3840 + 240 =
      // 4080.
      const double endMs = last ? 1e300 : at + (tempi_[i + 1].first - tempi_[i].first) * msPerTick;
      if (target < endMs) return static_cast<std::int32_t>(std::lround(tempi_[i].first + (target - at) / msPerTick));
      at = endMs;
    }
    return 0;
  }
  std::int32_t ticksPerQuarter() const override { return tpq_; }

 private:
  double ms(std::int32_t ticks) const {
    double total = 0;
    for (std::size_t i = 0; i < tempi_.size(); ++i) {
      // Clips the segment at ticks; one that starts later adds nothing.
      const std::int32_t end = i + 1 == tempi_.size() ? ticks : std::min(ticks, tempi_[i + 1].first);
      if (end > tempi_[i].first) total += (end - tempi_[i].first) * 60000.0 / (tempi_[i].second * tpq_);
    }
    return total;
  }
  std::int32_t tpq_;
  std::vector<std::pair<std::int32_t, double>> tempi_;
};

}  // namespace zk::evenor::test
