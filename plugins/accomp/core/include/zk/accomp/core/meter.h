#pragma once
// A chart position and a time signature with its chord grid. Shared by the chart, the rhythm
// patterns and the library; the chart's own arithmetic over lists of meters lives with the chart.
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace zk::accomp {

// A measure (0-based) and a chord slot within it; (-1, -1) is no position.
struct ChartPos {
  std::int16_t measure = -1;
  std::int16_t slot = -1;

  constexpr ChartPos() = default;
  constexpr ChartPos(int m, int s) : measure(static_cast<std::int16_t>(m)), slot(static_cast<std::int16_t>(s)) {}

  constexpr bool IsValid() const { return measure >= 0 && slot >= 0; }
  // Measure in the low half, as it travels in a window message.
  constexpr std::uint32_t Pack() const {
    return static_cast<std::uint16_t>(measure) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(slot)) << 16);
  }
  static constexpr ChartPos Unpack(std::uint32_t v) {
    return ChartPos(static_cast<std::int16_t>(v & 0xFFFF), static_cast<std::int16_t>(v >> 16));
  }

  friend constexpr bool operator==(const ChartPos&, const ChartPos&) = default;
  friend constexpr bool operator<(const ChartPos& a, const ChartPos& b) {
    return a.measure != b.measure ? a.measure < b.measure : a.slot < b.slot;
  }
  friend constexpr bool operator>(const ChartPos& a, const ChartPos& b) { return b < a; }
  friend constexpr bool operator<=(const ChartPos& a, const ChartPos& b) { return !(b < a); }
  friend constexpr bool operator>=(const ChartPos& a, const ChartPos& b) { return !(a < b); }
};

struct MeterRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend constexpr bool operator==(const MeterRect&, const MeterRect&) = default;
};

// Beats per measure, the beat's note value (4 = quarter) and the chord slots per measure. The
// readers of stored meters validate before constructing; the arithmetic below assumes beat
// value and divisions are not 0.
class Meter {
 public:
  constexpr Meter() = default;
  constexpr Meter(int beats, int beatValue, int divisions) { Set(beats, beatValue, divisions); }

  constexpr void Set(int beats, int beatValue, int divisions) {
    beats_ = static_cast<std::int16_t>(beats);
    beatValue_ = static_cast<std::int16_t>(beatValue);
    divisions_ = static_cast<std::int16_t>(divisions);
  }
  constexpr void SetDivision(int divisions) { divisions_ = static_cast<std::int16_t>(divisions); }
  constexpr bool IsEqual(const Meter& o) const {
    return beats_ == o.beats_ && beatValue_ == o.beatValue_ && divisions_ == o.divisions_;
  }

  constexpr int GetBeats() const { return beats_; }
  constexpr int GetBeatValue() const { return beatValue_; }
  constexpr int GetDivision() const { return divisions_; }

  constexpr std::int64_t GetTicksPerBar(std::int64_t tpq) const { return tpq * 4 * beats_ / beatValue_; }
  constexpr std::int64_t GetTicksPerBeat(std::int64_t tpq) const { return tpq * 4 / beatValue_; }
  constexpr std::int64_t GetTicksPerDivision(std::int64_t tpq) const {
    return tpq * beats_ * 4 / beatValue_ / divisions_;
  }
  // At 240 per quarter note.
  constexpr int GetMeasureTicks() const { return beats_ * 960 / beatValue_; }
  constexpr int GetDivisionTicks() const { return (beats_ * 960 / beatValue_) / divisions_; }

  // "6/8" gives 6, 8, 8; no "/" gives 4/4 with 4 divisions; a number of 0 or less becomes 4.
  static Meter FromText(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return Meter(4, 4, 4);
    auto leading = [](std::string_view s) {
      std::size_t i = 0;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      bool neg = false;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
      long v = 0;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > 32767) return 4L;  // beyond any meter: treated as no number
      }
      return neg ? -v : v;
    };
    long beats = leading(text.substr(0, slash));
    long value = leading(text.substr(slash + 1));
    if (beats <= 0) beats = 4;
    if (value <= 0) value = 4;
    return Meter(static_cast<int>(beats), static_cast<int>(value), static_cast<int>(value));
  }

  MeterRect rect;  // display rectangle

  friend constexpr bool operator==(const Meter& a, const Meter& b) { return a.IsEqual(b); }

 private:
  std::int16_t beats_ = 4;
  std::int16_t beatValue_ = 4;
  std::int16_t divisions_ = 4;
};

}  // namespace zk::accomp
