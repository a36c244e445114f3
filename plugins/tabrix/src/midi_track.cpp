/*
 * Loads a standard MIDI file into one track and records which keys its notes use, so a display can
 * give each used key a row. Load must run before the key queries mean anything.
 */
#include "zk/tabrix/midi_track.h"

#include <algorithm>

namespace zk::tabrix {

void CMidiTrack::ClearAll() {
  Clear();
  distinctKeys = 0;
  usedKeys.fill(false);
}

int CMidiTrack::Load(shared::CUniStream& s) {
  shared::SmfHeader h;
  if (shared::SmfReadStream(h, s) != shared::kSmfOk) return 1;
  // Built in a temporary, so a failed load leaves this track as it was.
  CMidiTrack t;
  if (t.BuildFromSmf(h) != shared::kSmfOk) return 1;
  for (shared::TrackEvent& e : t.events) {
    if (e.event.kind != mfx::MfxNote) continue;
    if (e.event.duration < 1) e.event.duration = 1;
    t.CountKey(e.event);
  }
  if (t.distinctKeys == 0) {
    // Without notes the range is reversed, low above high, which marks it as empty.
    t.lowKey = 127;
    t.highKey = 0;
  }
  *this = std::move(t);
  return 0;
}

void CMidiTrack::CountKey(const mfx::MfxEvent& e) {
  if (e.kind != mfx::MfxNote || e.data1 > 127 || usedKeys[e.data1]) return;
  usedKeys[e.data1] = true;
  ++distinctKeys;
  lowKey = std::min<std::int16_t>(lowKey, e.data1);
  highKey = std::max<std::int16_t>(highKey, e.data1);
}

int CMidiTrack::KeyRow(int key) const {
  if (key < 0 || key > 127 || distinctKeys < 1 || !usedKeys[key]) return -1;
  // Counts the used keys below this one: with 36, 38 and 42 in use, 42 is row 2.
  return static_cast<int>(std::count(usedKeys.begin(), usedKeys.begin() + key, true));
}

int CMidiTrack::MeasureCount() const {
  if (length < 1 || meter.denominator == 0) return 0;
  const std::int64_t bar = std::int64_t(meter.numerator) * ppq * 4 / meter.denominator;
  if (bar < 1) return 0;
  // A started measure counts in full: 2000 ticks with 1920 to the bar give 2.
  return static_cast<int>((std::int64_t(length) + bar - 1) / bar);
}

}  // namespace zk::tabrix
