#pragma once
// The Pattern Properties window as the core sees it (the frame's adapter implements it).
#include <string>

#include "zk/accomp/core/meter.h"
#include "zk/accomp/library/rhythm_pattern.h"

namespace zk::accomp {

// GUI thread only.
class PatternPropertiesWindow {
 public:
  virtual ~PatternPropertiesWindow() = default;
  // Part mode: the pattern placed at pos (null: none, the window shows only its hint).
  virtual void ShowPartPattern(const RhythmPattern* pattern, ChartPos pos) = 0;
  // Bank mode: a pattern of a user bank, shown with its description.
  virtual void ShowBankPattern(const RhythmPattern* pattern, const std::string& bankName) = 0;
  // The strip's active look follows the audition source.
  virtual void RefreshStripState() = 0;
  // Shows the window when hidden and gives the focus to its pattern combo.
  virtual void Focus() = 0;
};

}  // namespace zk::accomp
