// The pattern bank bar in the frame: its host over the core (the song's pattern list, the chart
// view's patterns, the Pattern Properties pattern and the audition source) and its frame bar.
#include "zk/accomp/plugin/pattern_bank_pane.h"

#include <QPointer>
#include <memory>

#include "zk/accomp/app/app.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/library_ui/pattern_bank_bar.h"
#include "zk/accomp/ui/child_frame.h"

namespace zk::accomp {

namespace {

// Puts the pattern bank bar into the frame and supplies it with patterns from the song and the
// chart. A pattern picked in the bar goes through the host to the core, which shows it and
// refreshes playback; hiding the bar gives the audition source back. The wrapper holds both host
// and bar, and its life ends with the bar's.
constexpr const char* kLayout = "Layout";
constexpr const char* kViewOptionEntry = "PattNameViewOptions";

class FramePatternBankHost final : public PatternBankHost {
 public:
  FramePatternBankHost(CAccompCore& core, ui::CChildFrame* frame) : core_(core), frame_(frame) {}

  std::vector<RhythmPattern>* SongPatterns() override { return &core_.SongPatterns(); }

  std::optional<std::vector<RhythmPattern>> ChartPatterns() override {
    ChartView* v = view();
    // No value means there is no chart to read, while an empty list means the chart has no
    // patterns.
    if (!v || !v->GetDocument()) return std::nullopt;
    CChordChart& chart = v->GetChart();
    std::vector<RhythmPattern> out;
    // The lock covers the whole loop, and the patterns are copied, so the caller can use the list
    // after the lock is released.
    ChartReadLock lock(chart.Lock());
    for (const auto& e : chart.Patterns()) out.push_back(e.pattern);
    return out;
  }

  void ShowPattern(const RhythmPattern& pattern, const std::string& bankName) override {
    core_.SetAuditionSource(2);
    core_.ShowPatternProperties(pattern, bankName);
    // Refreshing comes last so that playback restarts with both the new source and the new pattern
    // in place.
    core_.RefreshHostPlayback();
  }

  void FocusPatternProperties() override { core_.FocusPatternProperties(); }

  int ViewOption() override { return PluginApp::Instance().Profile().getInt(kLayout, kViewOptionEntry, 0); }
  void StoreViewOption(int option) override {
    PluginApp::Instance().Profile().writeInt(kLayout, kViewOptionEntry, option);
  }

  void BarHidden() override {
    // Only source 2, the one ShowPattern selects, is reset to 0; if another source, say 1, has
    // been chosen since, hiding the bar leaves it alone.
    if (core_.AuditionSource() == 2) core_.SetAuditionSource(0);
  }

 private:
  ChartView* view() const {
    if (!frame_ || !frame_->ChartPane()) return nullptr;
    return dynamic_cast<ChartView*>(frame_->ChartPane()->Widget());
  }
  CAccompCore& core_;
  // Becomes null when the frame is destroyed, after which view() finds no chart.
  QPointer<ui::CChildFrame> frame_;
};

class PatternBankFrameBar final : public ui::IFrameBar {
 public:
  PatternBankFrameBar(CAccompCore& core, ui::CChildFrame* frame)
      : host_(core, frame), bar_(new PatternBankBar(host_, frame)) {
    bar_->setObjectName(QStringLiteral("bar41807"));
    bar_->setWindowTitle(QStringLiteral("Pattern Bank"));
    bar_->setProperty("zkControlId", kPatternBankBarId);
  }
  QDockWidget* Dock() override { return bar_; }
  void OnCommand(int) override {}
  void UpdateCommandState(int, ui::CommandState&) override {}
  // The chart's patterns changed: "<SongUsed>" follows them.
  void Refresh() override {
    if (bar_ && bar_->bankId() == kSongUsedBank) bar_->RefillBank();
  }
  // The list has its own context menu.
  bool OffersBarMenu() const override { return false; }

 private:
  // Must stay declared before bar_: members are built in this order, and the bar's constructor is
  // given this host.
  FramePatternBankHost host_;
  QPointer<PatternBankBar> bar_;
};

}  // namespace

ui::IFrameBar* CreatePatternBankBar(CAccompCore& core, ui::CChildFrame* frame) {
  auto* b = new PatternBankFrameBar(core, frame);
  // The wrapper goes with its bar.
  QObject::connect(b->Dock(), &QObject::destroyed, [b] { delete b; });
  return b;
}

}  // namespace zk::accomp
