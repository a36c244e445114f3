#pragma once
// The pages of the accompaniment's Parameters window, by dialog id.
#include <cstdint>

namespace zk::accomp {

enum ParamPageId : std::int32_t {
  kPageMain = 171,
  kPageVoices = 179,
  kPageVelocity = 180,
  kPageChart = 182,
  kPageRhythmLibrary = 407,
};

}  // namespace zk::accomp
