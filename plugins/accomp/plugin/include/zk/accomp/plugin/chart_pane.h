#pragma once
// The chart editor's view as the frame's lower pane.
#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/chart_ui/chart_edit.h"
#include "zk/accomp/ui/frame_core.h"

namespace zk::accomp {

// The chart's chord-notes record and the keyboard bar's chord block share one layout: the
// seventh note sits in the block's spare bytes, the root where the block keeps its top note.
ui::ChordBlock ToKeyboardBlock(const ChordNotesBlock& notes);
ChordNotesBlock FromKeyboardBlock(const ui::ChordBlock& block);

// Null when the core's document is not the chart editor's.
ui::IChartPane* CreateChartPane(CAccompCore& core, QWidget* parent, QObject* frame);
// The chord bank bar of a frame, as the frame drives it.
ui::IFrameBar* CreateChordBankBar(CAccompCore& core, ui::CChildFrame* frame);

}  // namespace zk::accomp
