/*
 * Converts a length between note values, ticks and milliseconds. Table lengths are scaled from 480
 * per quarter to the host's resolution, and milliseconds go through the host's tempo clock.
 * Without a clock, each function falls back to a fixed answer or to the value it already has.
 */
#include "zk/evenor/note_length.h"

#include <algorithm>
#include <limits>

#include "zk/numerics.h"

namespace zk::evenor {

// The position in this table is the note index kept in settings and streams, so reordering the
// entries would change what saved states mean.
const std::array<NoteValue, kNoteCount> kNoteValues{{
    {"1/32 Note", 60},
    {"1/32 Note Triplets", 40},
    {"1/16 Note", 120},
    {"1/16 Note Triplets", 80},
    {"1/8 Note", 240},
    {"1/8 Note Triplets", 160},
    {"1/4 Note", 480},
    {"1/4 Note Triplets", 320},
    {"1/2 Note", 960},
    {"1/2 Note Triplets", 640},
    {"Whole Note", 1920},
}};

// Gives the lengths 40, 60, 80, 120, 160 and so on up to 1920. NoteValueForTicks() stops at the
// first one too long, so the order must stay ascending.
const std::array<std::int32_t, kNoteCount> kNotesByLength{1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 10};

namespace {

std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Table length of a note index at the host's resolution.
std::int32_t noteTicks(std::int32_t index, const TempoClock& clock) {
  // For example, index 6 is 480 ticks in the table and becomes 960 at a host resolution of 960 per
  // quarter.
  return MulDiv(kNoteValues[clampNoteIndex(index)].ticks, clock.ticksPerQuarter(), kTableTicksPerQuarter);
}

}  // namespace

std::int32_t clampNoteIndex(std::int32_t index) { return std::clamp(index, 0, kLastNoteIndex); }

// For 100 ticks, 40, 60 and 80 fit and 120 stops the search: the result is index 3 with remainder
// 20. For 30 ticks nothing fits, so index 1 is returned with remainder -10.
std::int32_t NoteValueForTicks(std::int32_t ticks, std::int32_t* remainder) {
  std::int32_t chosen = kNotesByLength.front();
  for (std::int32_t index : kNotesByLength) {
    if (kNoteValues[index].ticks > ticks) break;
    chosen = index;
  }
  if (remainder) *remainder = saturate(std::int64_t{ticks} - kNoteValues[chosen].ticks);
  return chosen;
}

std::int32_t LengthInTicks(Setting s, const TempoClock* clock) {
  if (s.units == kTicks) return s.value;
  if (!clock) return kDefaultTicks;
  if (s.units == kNotes) return noteTicks(s.value, *clock);
  if (s.units == kMilliseconds) return clock->msToTicks(s.value);
  return kDefaultTicks;
}

std::int32_t LengthInMs(Setting s, const TempoClock* clock) {
  if (s.units == kMilliseconds) return s.value;
  if (!clock) return 0;
  return clock->ticksToMs(s.units == kNotes ? noteTicks(s.value, *clock) : s.value);
}

std::int32_t LengthAsNoteIndex(Setting s, const TempoClock* clock) {
  if (s.units == kNotes) return clampNoteIndex(s.value);
  if (!clock) return kDefaultNoteIndex;
  // Host ticks are brought to the table's resolution first: 480 ticks at 960 per quarter become
  // 240, which is index 4.
  return NoteValueForTicks(MulDiv(LengthInTicks(s, clock), kTableTicksPerQuarter, clock->ticksPerQuarter()));
}

std::int32_t RangeMax(std::int32_t units, const TempoClock* clock) {
  if (units == kNotes) return NoteValueForTicks(kNoteValues[kLastNoteIndex].ticks);
  if (!clock) return 1000;
  if (units == kMilliseconds)
    return clock->ticksToMs(MulDiv(kNoteValues[kLastNoteIndex].ticks, clock->ticksPerQuarter(), kTableTicksPerQuarter));
  return saturate(std::int64_t{4} * clock->ticksPerQuarter());
}

std::int32_t NoteDuration(Setting s, const TempoClock* clock, std::int32_t time, std::int32_t duration) {
  std::int64_t length;
  if (s.units == kTicks) {
    length = s.value;
  } else if (s.units == kNotes) {
    length = clock ? noteTicks(s.value, *clock) : kDefaultTicks;
  } else {
    if (!clock) return duration;
    // Milliseconds have no fixed tick count when the tempo changes, so the end is found on the
    // time line and converted back. At a steady 120 beats per minute and 480 per quarter, a start
    // at 480 is 500 ms; adding 250 ms gives tick 720 and a length of 240.
    const std::int64_t endMs = std::int64_t{clock->ticksToMs(time)} + s.value;
    length = std::int64_t{clock->msToTicks(saturate(endMs))} - time;
  }
  return saturate(std::max<std::int64_t>(length, 0));
}

}  // namespace zk::evenor
