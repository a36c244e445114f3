#pragma once
// Note values and the length of the notes in the three units, converted through the host's
// tempo map. Plain C++: the filter adapts the host's clock to TempoClock.
#include <array>
#include <cstdint>

#include "zk/evenor/setting.h"

namespace zk::evenor {

inline constexpr std::int32_t kTableTicksPerQuarter = 480;
inline constexpr std::int32_t kNoteCount = kLastNoteIndex + 1;
// The length used when no other can be worked out: a sixteenth note at 480 per quarter.
inline constexpr std::int32_t kDefaultTicks = 120;
inline constexpr std::int32_t kDefaultNoteIndex = 2;

struct NoteValue {
  const char* name;
  std::int32_t ticks;  // at 480 per quarter
};

extern const std::array<NoteValue, kNoteCount> kNoteValues;
// Indices of kNoteValues in ascending order of length.
extern const std::array<std::int32_t, kNoteCount> kNotesByLength;

std::int32_t clampNoteIndex(std::int32_t index);

// Index of the longest note value not longer than ticks (at 480 per quarter), else the shortest.
// remainder receives ticks minus the chosen value's length.
std::int32_t NoteValueForTicks(std::int32_t ticks, std::int32_t* remainder = nullptr);

// The part of the host's tempo clock a length needs.
class TempoClock {
 public:
  virtual ~TempoClock() = default;
  virtual std::int32_t ticksToMs(std::int32_t ticks) const = 0;
  virtual std::int32_t msToTicks(std::int32_t ms) const = 0;
  virtual std::int32_t ticksPerQuarter() const = 0;
};

// A clock of nullptr means the filter is not connected to a host tempo map.
std::int32_t LengthInTicks(Setting s, const TempoClock* clock);
std::int32_t LengthInMs(Setting s, const TempoClock* clock);
std::int32_t LengthAsNoteIndex(Setting s, const TempoClock* clock);
// Largest value the page offers for a units choice.
std::int32_t RangeMax(std::int32_t units, const TempoClock* clock);

// Duration of a note that starts at time; nothing when it keeps its own duration.
std::int32_t NoteDuration(Setting s, const TempoClock* clock, std::int32_t time, std::int32_t duration);

}  // namespace zk::evenor
