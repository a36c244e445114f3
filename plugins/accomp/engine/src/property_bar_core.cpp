// The core's side of the Pattern Properties window: what it shows and when.
#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/engine/strip_link.h"
#include "zk/accomp/library/pattern_properties_window.h"

namespace zk::accomp {

// Looks the pattern up by position and passes null with ChartPos(-1, -1) when none is found. The
// copy in p lives only until this call returns.
void CAccompCore::ShowPatternAt(ChartPos pos) {
  if (!propertyBar_ || IsAuditionSource(2)) return;
  std::int32_t start = 0;
  std::shared_ptr<const RhythmPattern> p;
  if (pos.IsValid()) p = CoreStripLink(*this).FindPatternAt(pos, start);
  propertyBar_->ShowPartPattern(p.get(), p ? pos : ChartPos(-1, -1));
}

void CAccompCore::ShowPatternProperties(const RhythmPattern& pattern, const std::string& bankName) {
  // Stored before the window check, so the core keeps the pattern even when nothing is shown. The
  // window then gets the core's copy, not the caller's object.
  SetPropertiesPattern(std::make_shared<RhythmPattern>(pattern));
  if (!propertyBar_ || IsAuditionSource(0)) return;
  propertyBar_->ShowBankPattern(GetPropertiesPattern().get(), bankName);
}

void CAccompCore::FocusPatternProperties() {
  if (propertyBar_) propertyBar_->Focus();
}

}  // namespace zk::accomp
