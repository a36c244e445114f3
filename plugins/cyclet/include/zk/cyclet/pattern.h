#pragma once
// The filter's pattern: an immutable CMidiTrack shared between the page and processing.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "zk/shared/midi_track.h"

namespace zk::cyclet {

using shared::CMidiTrack;
using PatternPtr = std::shared_ptr<const CMidiTrack>;

// A new, empty pattern.
PatternPtr emptyPattern();
// The name the page shows (empty when it has none).
std::string patternName(const CMidiTrack& p);
// A Standard MIDI File image as a pattern; null when it is not an accepted file.
PatternPtr loadPatternImage(std::span<const std::uint8_t> image);

// The largest pattern image the filter builds (clipboard, drag file).
inline constexpr std::uint64_t kMaxPatternImage = 64ull << 20;
// An upper bound of the image's size for a repetition count.
std::uint64_t patternImageBound(const CMidiTrack& p, std::int32_t repetitions);

}  // namespace zk::cyclet
