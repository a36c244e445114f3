#pragma once
// Note arrays, scales, track note ranges and key signatures.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "zk/pictomusic/settings.h"

namespace zk::pic {

constexpr std::uint8_t kRest = 255;

// One scanned pixel of a track: note 0..127 or kRest, velocity (brightness 0..255), duration in ticks.
struct NoteEntry {
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;
  std::uint8_t duration = 0;
  bool operator==(const NoteEntry&) const = default;
};

using TNoteArray = std::vector<NoteEntry>;
using TVelocity = std::vector<std::uint8_t>;  // duration and rhythm maps

struct TTrack {
  TNoteArray notes;
};
// tracks[n - 1] is track n.
using TTrackArray = std::array<TTrack, kTrackCount>;

// The 128 notes, note byte 1 where (i - key) mod 12 is a '1' of the mask. A mask shorter than
// 12 characters counts its missing characters as '0'.
TNoteArray BuildScaleNoteArray(std::string_view mask, int key);

// Notes outside the scale (or beyond the scale array) become rests; rests stay rests.
TNoteArray FilterNotesToScale(const TNoteArray& notes, const TNoteArray& scaleNotes);

// A track's note range: notes reach from low - 1 to low + length.
struct NoteRange {
  int low = 0;
  int length = 128;
};
NoteRange TrackNoteRange(const TrackRow& row, int patchesGridRows);

struct KeySignature {
  std::uint8_t sharpsOrFlats = 0;  // sharps 0..6; flats 255..252
  std::uint8_t minor = 0;
  bool operator==(const KeySignature&) const = default;
};
KeySignature KeySignatureOf(std::string_view keyText, std::string_view modeText);

// The Key list: "C", "C#", ... "B".
std::string_view KeyName(int key);

}  // namespace zk::pic
