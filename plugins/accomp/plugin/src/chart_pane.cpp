// The chart editor's view in the frame's lower pane.
#include "zk/accomp/chart_pane.h"

#include <any>

#include "zk/accomp/chart_view.h"

namespace zk::accomp {

namespace {

class ChartPane final : public ui::IChartPane {
 public:
  explicit ChartPane(ChartView* view) : view_(view) {}
  QWidget* Widget() override { return view_; }
  void OnCommand(int id) override {
    if (view_) view_->OnCommand(id);
  }
  bool IsReadOnly() const override { return view_ && view_->locked; }
  bool HasMultiChordSelection() const override { return view_ && view_->selectionActive; }
  void FocusChart() override {
    if (!view_) return;
    view_->rhythmMode = false;
    view_->setFocus();
    view_->viewport()->update();
  }
  void FocusRhythmTrack() override {
    if (!view_) return;
    view_->rhythmMode = true;
    view_->setFocus();
    view_->viewport()->update();
  }
  void RecordClearChart() override {
    if (!view_ || !view_->GetDocument()) return;
    auto action = std::make_unique<ClearChartAction>(&view_->GetChart());
    action->SaveState();
    view_->History().AddUndo(std::move(action));
    view_->SelectPart(ChartPos(-1, -1));
  }
  void SetUserChord(std::int16_t value, const ui::ChordBlock& block) override {
    if (view_) view_->PostToView(CoreMessage::SetUserChord, value, 0, std::any(block.Pack()));
  }
  void UpdateCommandState(int command, ui::CommandState& state) override {
    if (!view_) {
      state.enabled = false;
      return;
    }
    const CommandState s = view_->UpdateCommand(command);
    state.enabled = s.enabled;
    state.checked = s.checked;
  }

 private:
  QPointer<ChartView> view_;
};

}  // namespace

ui::IChartPane* CreateChartPane(CAccompCore& core, QWidget* parent, QObject* frame) {
  auto* doc = dynamic_cast<ChordChartDoc*>(core.GetDocument());
  if (!doc) return nullptr;
  auto* view = new ChartView(doc, parent);
  view->setObjectName(QStringLiteral("ChartView"));
  view->SetFrame(frame);
  view->OnInitialUpdate();
  // The pane goes with its view.
  auto* pane = new ChartPane(view);
  QObject::connect(view, &QObject::destroyed, [pane] { delete pane; });
  return pane;
}

}  // namespace zk::accomp
