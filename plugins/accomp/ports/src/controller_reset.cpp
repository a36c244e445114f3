/*
 * Tracks, channel by channel, which of eight controllers, the pitch wheel and channel aftertouch
 * were last recorded away from rest, with one sixteen-bit mask for each. Record sets or clears
 * bits as events pass; NextReset turns the set bits back into events that restore the rest values,
 * one per call.
 */
#include "zk/accomp/ports/controller_reset.h"

namespace zk::accomp {
namespace {

struct Tracked {
  std::uint8_t controller;
  std::uint8_t rest;
};
// An entry's position is also its mask index, shared by Record and NextReset: controller 71 at 100
// on channel 2 sets bit 2 of masks_[6].
constexpr Tracked kControllers[8] = {{11, 127}, {43, 127}, {1, 0}, {33, 0}, {2, 0}, {34, 0}, {71, 64}, {74, 64}};

void setBit(std::uint16_t& mask, int channel, bool on) {
  const auto bit = static_cast<std::uint16_t>(1u << channel);
  mask = on ? static_cast<std::uint16_t>(mask | bit) : static_cast<std::uint16_t>(mask & ~bit);
}

}  // namespace

void ControllerResetTracker::Record(const mfx::MfxEvent& e) {
  const int channel = e.channel & 0x0F;
  switch (e.kind) {
    case mfx::MfxController:
      for (int i = 0; i < 8; ++i) {
        if (kControllers[i].controller == e.data1) setBit(masks_[i], channel, e.data2 != kControllers[i].rest);
      }
      break;
    case mfx::MfxPitchWheel: setBit(masks_[kWheelMask], channel, e.wheel != 0); break;
    case mfx::MfxChannelAftertouch: setBit(masks_[kPressureMask], channel, e.data2 != 0); break;
    default: break;
  }
}

bool ControllerResetTracker::NextReset(mfx::MfxEvent& e, Cursor& cursor) {
  for (; cursor.mask < kMasks; ++cursor.mask, cursor.channel = 0) {
    std::uint16_t& mask = masks_[static_cast<std::size_t>(cursor.mask)];
    if (mask == 0) continue;
    for (; cursor.channel < 16; ++cursor.channel) {
      if (!(mask & (1u << cursor.channel))) continue;
      // Clearing the bit as its event is handed out keeps a later pass from repeating the reset.
      setBit(mask, cursor.channel, false);
      e.channel = static_cast<std::uint8_t>(cursor.channel);
      if (cursor.mask < 8) {
        e.kind = mfx::MfxController;
        e.data1 = kControllers[cursor.mask].controller;
        e.data2 = kControllers[cursor.mask].rest;
      } else if (cursor.mask == kWheelMask) {
        e.kind = mfx::MfxPitchWheel;
        e.wheel = 0;
      } else {
        e.kind = mfx::MfxChannelAftertouch;
        e.data2 = 0;
      }
      ++cursor.channel;
      return true;
    }
  }
  cursor.channel = 16;
  return false;
}

}  // namespace zk::accomp
