#pragma once
// The kinds of stroke the performer shows on the strum and string displays.
#include <cstdint>

namespace zk::accomp {

enum StrokeKind : std::int32_t {
  kStrokeNormal = 0,
  kStrokeMuted = 1,
  kStrokeSlow = 2,
  kStrokeString = 3,  // a key of the string zone
  kStrokePluck = 4,   // one voice of the chord sounding
  kStrokeTop = 5,
};

}  // namespace zk::accomp
