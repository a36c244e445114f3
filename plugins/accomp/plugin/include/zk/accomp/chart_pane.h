#pragma once
// The chart editor's view as the frame's lower pane.
#include "zk/accomp/accomp_core.h"
#include "zk/accomp_ui/frame_core.h"

namespace zk::accomp {

// Null when the core's document is not the chart editor's.
ui::IChartPane* CreateChartPane(CAccompCore& core, QWidget* parent, QObject* frame);
// The chord bank bar of a frame, as the frame drives it.
ui::IFrameBar* CreateChordBankBar(CAccompCore& core, ui::CChildFrame* frame);

}  // namespace zk::accomp
