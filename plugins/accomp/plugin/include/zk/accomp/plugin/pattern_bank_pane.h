#pragma once
// The pattern bank bar of a frame, over the frame's core.
#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/ui/frame_core.h"

namespace zk::accomp {

// The pattern bank bar of a frame, as the frame drives it.
ui::IFrameBar* CreatePatternBankBar(CAccompCore& core, ui::CChildFrame* frame);

}  // namespace zk::accomp
