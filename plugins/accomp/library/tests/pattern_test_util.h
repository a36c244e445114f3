/*
 * Builds input for the pattern tests: smfFile wraps track bytes into a standard MIDI file, and
 * MeterChart turns ticks into measure and slot and back, with no state beyond its list of meters.
 */
#pragma once
// Small helpers of the pattern tests: files built byte by byte and a chart of measures.
#include <cstdint>
#include <utility>
#include <vector>

#include "zk/accomp/library/pattern_note_list.h"

namespace zk::accomp::test {

using Bytes = std::vector<std::uint8_t>;

// "MThd" (format 1) and one "MTrk" per track.
inline Bytes smfFile(std::uint16_t division, const std::vector<Bytes>& tracks) {
  Bytes f = {'M',
             'T',
             'h',
             'd',
             0,
             0,
             0,
             6,
             0,
             1,
             0,
             static_cast<std::uint8_t>(tracks.size()),
             static_cast<std::uint8_t>(division >> 8),
             static_cast<std::uint8_t>(division)};
  // Lengths go out high byte first, so 300 becomes 0, 0, 1, 44. The track bytes are copied as
  // given; the caller supplies the end-of-track event.
  for (const auto& t : tracks) {
    const auto n = static_cast<std::uint32_t>(t.size());
    f.insert(f.end(), {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                       static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    f.insert(f.end(), t.begin(), t.end());
  }
  return f;
}

// Measures of the given meters (beats, beat value); the last one repeats. One slot per beat.
class MeterChart : public ChartTiming {
 public:
  // meters must not be empty, because meterOf falls back on the last entry.
  explicit MeterChart(std::vector<std::pair<int, int>> meters) : meters_(std::move(meters)) {}
  ChartPos TicksToPos(std::int32_t tick, std::int32_t tpq, std::int32_t* remainder) const override {
    std::int64_t start = 0;
    for (int m = 0;; ++m) {
      const auto [beats, value] = meterOf(m);
      // A 6/8 bar at 480 ticks per quarter is 480 * 4 * 6 / 8 = 1440 long and its beat 240, so
      // tick 1700 is measure 1, slot 1, remainder 20.
      const std::int64_t len = std::int64_t{tpq} * 4 * beats / value;
      if (tick < start + len || m > 100000) {
        const std::int64_t beat = std::int64_t{tpq} * 4 / value;
        const auto slot = static_cast<int>((tick - start) / beat);
        if (remainder) *remainder = static_cast<std::int32_t>((tick - start) % beat);
        return ChartPos(m, slot);
      }
      start += len;
    }
  }
  std::int32_t PosToTicks(ChartPos pos, std::int32_t tpq) const override {
    std::int64_t start = 0;
    for (int m = 0; m < pos.measure; ++m) {
      const auto [beats, value] = meterOf(m);
      start += std::int64_t{tpq} * 4 * beats / value;
    }
    const auto [beats, value] = meterOf(pos.measure);
    (void)beats;
    // The slot is not held against the length of the bar: slot 7 of a 6/8 bar lands in the next
    // one.
    return static_cast<std::int32_t>(start + std::int64_t{pos.slot} * tpq * 4 / value);
  }

 private:
  std::pair<int, int> meterOf(int m) const {
    return m < static_cast<int>(meters_.size()) ? meters_[m] : meters_.back();
  }
  std::vector<std::pair<int, int>> meters_;
};

}  // namespace zk::accomp::test
