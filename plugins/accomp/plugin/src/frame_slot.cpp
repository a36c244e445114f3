// The core's frame slot and the keyboard bar's mirrored settings.
#include "zk/accomp/accomp_core.h"

namespace zk::accomp {

// Passes chord and keyboard notes on to the frame's slot while one is set. Setting, testing and
// posting all take frameMutex_, so the slot cannot be swapped in the middle of a post; with a null
// slot the notes are dropped.
void CAccompCore::SetFrameSlot(FrameSlot* slot) {
  std::lock_guard l(frameMutex_);
  frameSlot_ = slot;
}

bool CAccompCore::HasFrame() const {
  std::lock_guard l(frameMutex_);
  return frameSlot_ != nullptr;
}

void CAccompCore::ShowChordNotes(const std::array<std::uint8_t, 40>& block, bool force) {
  std::lock_guard l(frameMutex_);
  if (frameSlot_) frameSlot_->PostChordNotes(block, force);
}

void CAccompCore::ShowKbdNote(std::uint32_t message, bool force) {
  std::lock_guard l(frameMutex_);
  if (frameSlot_) frameSlot_->PostKbdNote(message, force);
}

void CAccompCore::MirrorKeyboardBar(bool midiThru, std::int32_t midiMode, bool visible) {
  frameMidiThru_ = midiThru;
  frameMidiMode_ = midiMode;
  kbdBarVisible_ = visible;
}

}  // namespace zk::accomp
