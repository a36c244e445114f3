#pragma once
// A drum pattern: the shared pattern track plus the keys it uses (rows of the slice view) and
// its length in measures.
#include <array>
#include <cstdint>

#include "zk/shared/midi_track.h"

namespace zk::tabrix {

class CMidiTrack : public shared::CMidiTrack {
 public:
  // 0 when the track was rebuilt from the stream's Standard MIDI File; 1 (track unchanged) when
  // the stream holds none. A note without note-off lasts to the pattern's end, at least 1 tick.
  int Load(shared::CUniStream& s);
  // Events, names and key statistics gone; division and meter stay.
  void ClearAll();

  // The rank of key among the used keys (lowest used key 0); -1 for an unused or invalid key.
  int KeyRow(int key) const;
  // The length in measures of the pattern's own meter, rounded up; 0 without a length.
  int MeasureCount() const;
  int BeatsPerMeasure() const { return meter.numerator; }
  void CountKey(const mfx::MfxEvent& e);

  int distinctKeys = 0;
  std::array<bool, 128> usedKeys{};
};

}  // namespace zk::tabrix
