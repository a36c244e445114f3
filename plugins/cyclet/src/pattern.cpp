#include "zk/cyclet/pattern.h"

namespace zk::cyclet {

PatternPtr emptyPattern() { return std::make_shared<const CMidiTrack>(); }

std::string patternName(const CMidiTrack& p) { return p.name.value_or(std::string()); }

PatternPtr loadPatternImage(std::span<const std::uint8_t> image) {
  if (image.size() > kMaxPatternImage) return nullptr;
  shared::MemoryFile file(std::vector<std::uint8_t>(image.begin(), image.end()));
  shared::CUniFile stream(&file);
  auto track = std::make_shared<CMidiTrack>();
  if (track->LoadFromStream(stream) != shared::kSmfOk) return nullptr;
  return track;
}

std::uint64_t patternImageBound(const CMidiTrack& p, std::int32_t repetitions) {
  // Header and conductor track, both name events, then per event a delta and a message and for a
  // note its note-off, each at most 4 + 3 bytes.
  std::uint64_t names = 2 * (p.name.value_or("").size() + p.secondName.value_or("").size() + 10);
  std::uint64_t reps = repetitions < 1 ? 1 : static_cast<std::uint64_t>(repetitions);
  return 128 + names + reps * static_cast<std::uint64_t>(p.events.size()) * 14;
}

}  // namespace zk::cyclet
