#pragma once
// Which expression controllers, wheel and channel pressure stand away from rest, per channel, so
// that a pattern change can put exactly those back.
#include <array>
#include <cstdint>

#include "zk/mfx/mfx.h"

namespace zk::accomp {

class ControllerResetTracker {
 public:
  static constexpr int kMasks = 10;
  static constexpr int kWheelMask = 8;
  static constexpr int kPressureMask = 9;

  // Where an enumeration of resets stands: mask 0..10, channel 0..16.
  struct Cursor {
    int mask = 0;
    int channel = 0;
  };

  void Clear() { masks_.fill(0); }
  // Notes a generated event: controllers 11, 43, 1, 33, 2, 34, 71, 74, the wheel and channel
  // pressure; everything else is ignored.
  void Record(const mfx::MfxEvent& event);
  // The next reset after the cursor (its bit cleared): channel, kind and data of `event`. False
  // when none is left. Time, port and duration are left to the caller.
  bool NextReset(mfx::MfxEvent& event, Cursor& cursor);

  std::uint16_t Mask(int index) const { return masks_[static_cast<std::size_t>(index)]; }

 private:
  std::array<std::uint16_t, kMasks> masks_{};
};

}  // namespace zk::accomp
