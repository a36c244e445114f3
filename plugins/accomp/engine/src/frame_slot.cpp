// The keyboard bar's settings, mirrored for the performer's thread.
#include "zk/accomp/engine/accomp_core.h"

namespace zk::accomp {

void CAccompCore::MirrorKeyboardBar(bool midiThru, std::int32_t midiMode, bool visible) {
  frameMidiThru_ = midiThru;
  frameMidiMode_ = midiMode;
  kbdBarVisible_ = visible;
}

}  // namespace zk::accomp
