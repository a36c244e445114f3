#pragma once
// What the accompaniment plays from: the song's chart, or a pattern auditioned from the pattern
// library or from the Pattern Properties bar.
#include <cstdint>

namespace zk::accomp {

enum AuditionSource : std::int32_t { kAuditionSong = 0, kAuditionLibrary = 1, kAuditionProperties = 2 };

}  // namespace zk::accomp
