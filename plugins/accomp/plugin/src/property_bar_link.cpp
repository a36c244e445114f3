// The Pattern Properties window over the core and the frame's chart view.
#include "zk/accomp/plugin/property_bar_link.h"

#include <QPointer>

#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/chart_ui/chart_view_input.h"
#include "zk/accomp/library_ui/pattern_property_bar.h"
#include "zk/accomp/library/pattern_properties_window.h"
#include "zk/accomp/engine/strip_link.h"
#include "zk/accomp/ui/child_frame.h"

namespace zk::accomp {

namespace {

// The window's host and the core's view of the window in one; it lives as long as the window.
class PropertyBarLink final : public PatternPropertyHost, public PatternPropertiesWindow {
 public:
  PropertyBarLink(CAccompCore& core, std::function<ChartView*()> view, bool hasFrame)
      : core_(core), strip_(core), view_(std::move(view)), hasFrame_(hasFrame) {}

  // PatternPropertyHost
  void SetPropertyBar(CPatternPropertyBar* bar) override {
    // A null bar withdraws the link from the core and also turns the window calls below into
    // no-ops.
    bar_ = bar;
    core_.SetPropertyBar(bar ? this : nullptr);
  }
  PatternStripCore* StripCore() override { return &strip_; }
  bool IsAuditionSource(int source) override { return core_.IsAuditionSource(source); }
  void SetAuditionSource(int source) override { core_.SetAuditionSource(source); }
  StyleQuery LibraryQuery() override { return core_.GetLibraryPattern()->query; }
  std::optional<RhythmPattern> CurrentPartPattern() override {
    std::optional<RhythmPattern> out;
    // The pattern is copied inside the edit, so the caller does not hold a pointer into the chart.
    // The result stays empty when there is no chart view, no edit handler or no current part
    // pattern.
    edit([&](ChartEditor& e) {
      if (const RhythmPattern* p = e.GetCurrentPartPattern()) out = *p;
    });
    return out;
  }
  void ReplaceCurrentPartPattern(const RhythmPattern& pattern) override {
    edit([&](ChartEditor& e) { e.ReplaceCurrentPartPattern(pattern); });
  }
  bool HasFrame() override { return hasFrame_; }
  void SetCurrentPartVelocityOffset(std::int16_t offset) override {
    edit([&](ChartEditor& e) { e.SetCurrentPartVelocityOffset(offset); });
  }
  void RestartHostPlayback() override { core_.RefreshHostPlayback(); }

  // PatternPropertiesWindow
  void ShowPartPattern(const RhythmPattern* pattern, ChartPos pos) override {
    if (bar_) bar_->ShowPartPattern(pattern, pos);
  }
  void ShowBankPattern(const RhythmPattern* pattern, const std::string& bankName) override {
    if (bar_) bar_->ShowBankPattern(pattern, bankName);
  }
  void RefreshStripState() override {
    if (bar_) bar_->RefreshStripState();
  }
  void Focus() override {
    // Returning before placed_ is touched keeps the first placement for a later call that does
    // have a bar.
    if (!bar_) return;
    // The first time beside the chart: at its top right corner.
    if (!placed_) {
      // Set even when no chart view is found, so placement is tried once and later calls leave the
      // window where the user put it.
      placed_ = true;
      if (ChartView* v = view_ ? view_() : nullptr) {
        // The corner is in screen coordinates. If it lies at (1000, 50) and the bar with its
        // window frame is 300 wide, the bar moves to (700, 50), its right edge in line with the
        // chart's.
        const QPoint corner = v->mapToGlobal(QPoint(v->width(), 0));
        bar_->move(corner.x() - bar_->frameGeometry().width(), corner.y());
      }
    }
    bar_->FocusCombo();
  }

 private:
  template <class F>
  void edit(F f) {
    // The view is looked up afresh for each edit, since the frame or its chart pane may have gone.
    // Without a view or handler f is not run and the caller is not told.
    ChartView* v = view_ ? view_() : nullptr;
    ChartEditHandler* h = v ? ChartEditingOf(*v) : nullptr;
    if (h) h->Edit(f);
  }

  CAccompCore& core_;
  CoreStripLink strip_;
  // May be empty, so it is tested before each call.
  std::function<ChartView*()> view_;
  bool hasFrame_;
  CPatternPropertyBar* bar_ = nullptr;
  bool placed_ = false;
};

}  // namespace

CPatternPropertyBar* CreatePatternPropertyBar(CAccompCore& core, QWidget* parent, std::function<ChartView*()> chartView,
                                              bool hasFrame) {
  // The link comes first because the bar is constructed with a reference to it. The caller
  // receives only the bar, whose destruction ends both.
  auto* link = new PropertyBarLink(core, std::move(chartView), hasFrame);
  auto* bar = new CPatternPropertyBar(*link, parent);
  // The window unregisters in its destructor; the link goes after it.
  QObject::connect(bar, &QObject::destroyed, [link] { delete link; });
  return bar;
}

// The frame is both the bar's parent and the way to its chart. A null frame still gives a working
// window, but HasFrame() is false and chart edits do nothing.
CPatternPropertyBar* CreatePatternPropertyBar(CAccompCore& core, ui::CChildFrame* frame) {
  // The lambda keeps this guarded pointer rather than the raw one, so a lookup after the frame's
  // destruction gives null.
  QPointer<ui::CChildFrame> f(frame);
  return CreatePatternPropertyBar(
      core, frame,
      [f]() -> ChartView* {
        if (!f || !f->ChartPane()) return nullptr;
        return dynamic_cast<ChartView*>(f->ChartPane()->Widget());
      },
      frame != nullptr);
}

}  // namespace zk::accomp
