#pragma once
// The Pattern Properties window of a frame, linked to its core and the frame's chart view.
#include <QWidget>
#include <functional>

#include "zk/accomp/engine/accomp_core.h"

namespace zk::accomp {

class CPatternPropertyBar;
class ChartView;

namespace ui {
class CChildFrame;
}

// Made hidden as a tool window of parent and registered with the core; it goes with parent.
// chartView finds the chart view when the window needs it (null: none); without a frame the
// velocity slider changes nothing.
CPatternPropertyBar* CreatePatternPropertyBar(CAccompCore& core, QWidget* parent, std::function<ChartView*()> chartView,
                                              bool hasFrame);
// The frame's window: the chart view of the frame's chart pane.
CPatternPropertyBar* CreatePatternPropertyBar(CAccompCore& core, ui::CChildFrame* frame);

}  // namespace zk::accomp
