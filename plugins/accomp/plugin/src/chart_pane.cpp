// The chart editor's view in the frame's lower pane.
#include "zk/accomp/plugin/chart_pane.h"

#include <algorithm>
#include <any>

#include "zk/accomp/chart_ui/chart_clipboard.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/chart_ui/chart_view_input.h"
#include "zk/accomp/chart_ui/chord_bank_bar.h"
#include "zk/accomp/module/filter_base.h"
#include "zk/accomp/ui/child_frame.h"

namespace zk::accomp {

namespace {

// Adapts the chart view and the chord bank bar to the interfaces through which the frame drives
// its lower pane and its bars. Calls from the frame pass through thin wrappers to the Qt widgets,
// and chord notes change between the chart's and the keyboard bar's layouts on the way. The bank
// reaches the chart by asking the frame for its pane at each call, so bar and pane hold no pointer
// to each other. Each wrapper is a plain heap object whose life is tied to its widget's destroyed
// signal.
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
    // The mode is set before the focus moves, so focus handling already sees it. The viewport is
    // updated because a scroll area paints its content there.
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
  // Only records the undo step and drops the selection; the chart is not emptied here. The state
  // has to be saved while the chart still holds its content, so call this before clearing.
  void RecordClearChart() override {
    if (!view_ || !view_->GetDocument()) return;
    auto action = std::make_unique<ClearChartAction>(&view_->GetChart());
    action->SaveState();
    view_->History().AddUndo(std::move(action));
    view_->SelectPart(ChartPos(-1, -1));
  }
  void SetUserChord(std::int16_t value, const ui::ChordBlock& block) override {
    // The std::any holds its own converted copy, so the caller's block need not outlive the call.
    if (view_) view_->PostToView(CoreMessage::SetUserChord, value, 0, std::any(FromKeyboardBlock(block)));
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
  // Becomes null once the view is destroyed, which is why each method that uses the view tests it
  // first.
  QPointer<ChartView> view_;
};

}  // namespace

ui::ChordBlock ToKeyboardBlock(const ChordNotesBlock& n) {
  ui::ChordBlock b;
  // The count is limited to the six note slots: 7 becomes 6 and -1 becomes 0. The loop below still
  // copies every slot, whatever the count.
  b.count = std::clamp<std::int16_t>(n.count, 0, 6);
  for (std::size_t i = 0; i < b.notes.size(); ++i) b.notes[i] = n.notes[i];
  b.top = n.root;
  b.bass = n.bass;
  return b;
}

ChordNotesBlock FromKeyboardBlock(const ui::ChordBlock& b) {
  ChordNotesBlock n;
  // The count comes from ShownCount(), not from the stored count field, so a round trip through
  // both conversions need not return the same count.
  n.count = static_cast<std::int16_t>(b.ShownCount());
  for (std::size_t i = 0; i < b.notes.size(); ++i) n.notes[i] = b.notes[i];
  n.root = b.top;
  n.bass = b.bass;
  return n;
}

// The caller must not delete the returned pane, since destroying the view does that. The edit
// handler is installed before the clipboard, which takes it as an argument, and both are in place
// before the initial update.
ui::IChartPane* CreateChartPane(CAccompCore& core, QWidget* parent, QObject* frame) {
  auto* doc = dynamic_cast<ChordChartDoc*>(core.GetDocument());
  if (!doc) return nullptr;
  auto* view = new ChartView(doc, parent);
  view->setObjectName(QStringLiteral("ChartView"));
  view->SetFrame(frame);
  ChartEditHandler* edit = InstallChartEditing(*view);
  InstallChartClipboard(*view, edit);
  view->OnInitialUpdate();
  // The pane goes with its view.
  auto* pane = new ChartPane(view);
  QObject::connect(view, &QObject::destroyed, [pane] { delete pane; });
  return pane;
}

}  // namespace zk::accomp

// ---- the chord bank bar

namespace zk::accomp {

namespace {

class FrameChordBankHost final : public ChordBankHost {
 public:
  FrameChordBankHost(CAccompCore& core, ui::CChildFrame* frame) : core_(core), owner_(&core), frame_(frame) {}
  std::filesystem::path BanksFolder() override { return PluginApp::Instance().ChordBanksFolder(); }
  std::string LastBankFile() override {
    return PluginApp::Instance().Profile().getString("General", "LastUserChordsFile", "");
  }
  // Writes the section and key that LastBankFile reads, so the two must change together.
  void SetLastBankFile(const std::string& path) override {
    PluginApp::Instance().Profile().writeString("General", "LastUserChordsFile", path);
  }
  CChordChart* Chart() override {
    ChartView* v = view();
    return v && v->GetDocument() ? &v->GetChart() : nullptr;
  }
  bool ChartFocusFlag() override { return view() && view()->focusFlag; }
  void SetChartFocusFlag(bool on) override {
    if (ChartView* v = view()) {
      v->focusFlag = on;
      v->viewport()->update();
    }
  }
  void VoiceChord(Chord& chord) override { owner_.VoiceChord(chord); }
  void VoiceChordAfter(Chord& chord, const Chord& previous) override { owner_.VoiceChordAfter(chord, previous); }
  void SetCurrentChord(const Chord& chord) override { core_.GetPerformerPair().Guitar().SetCurrentChord(chord); }
  bool PlaysThroughRealTimeOutput() override { return core_.InternalRealTime(); }
  void RestartHostPlayback() override { core_.RefreshHostPlayback(); }
  void SendAuditionCommand(int index, int state) override {
    if (frame_) frame_->SendAuditionCommand(std::int16_t(index), std::int16_t(state));
  }
  bool IsAuditionEnabled(int kind) override { return frame_ && frame_->IsAuditionEnabled(kind); }
  // Makes the same mapping as ToKeyboardBlock, from a different record type: the root goes to the
  // top field and the count is held to 0..6.
  void PostSetChordNotes(const ChordNotesRecord& n) override {
    if (!frame_) return;
    ui::ChordBlock b;
    b.count = std::clamp<std::int16_t>(n.count, 0, 6);
    for (std::size_t i = 0; i < 6; ++i) b.notes[i] = n.notes[i];
    b.top = n.root;
    b.bass = n.bass;
    frame_->PostSetChordNotes(false, b);
  }
  void ShowStatusPrompt(const std::string& text) override { CMfxFilterBase::ShowStatusPrompt(frame_, text, false); }

 private:
  // Looked up afresh on each call and never cached. The result is null without a frame or a pane,
  // or when the pane's widget is not a ChartView, so callers must test it.
  ChartView* view() const {
    if (!frame_ || !frame_->ChartPane()) return nullptr;
    return dynamic_cast<ChartView*>(frame_->ChartPane()->Widget());
  }
  CAccompCore& core_;
  CoreChartOwner owner_;
  QPointer<ui::CChildFrame> frame_;
};

class ChordBankFrameBar final : public ui::IFrameBar {
 public:
  ChordBankFrameBar(CAccompCore& core, ui::CChildFrame* frame)
      : host_(core, frame), bar_(new ChordBankBar(host_, frame)) {
    bar_->setObjectName(QStringLiteral("bar41804"));
    bar_->setWindowTitle(QStringLiteral("Chord Bank"));
    bar_->setProperty("zkControlId", kChordBankBarId);
  }
  QDockWidget* Dock() override { return bar_; }
  void OnCommand(int id) override {
    if (bar_) bar_->RunCommand(id);
  }
  void UpdateCommandState(int id, ui::CommandState& s) override {
    // With the bar gone the state stays as the caller passed it. Otherwise the two sort commands
    // are checked as opposites, and other ids are left untouched.
    if (!bar_) return;
    if (id == ChordBankBar::kSortByRoot) s.checked = !bar_->SortsByType();
    if (id == ChordBankBar::kSortByType) s.checked = bar_->SortsByType();
  }
  void Refresh() override {
    if (bar_) bar_->ShowSongChords();
  }
  bool OffersBarMenu() const override { return false; }

 private:
  // Declared before bar_ because the bar's constructor receives a reference to it, and members are
  // built in declaration order.
  FrameChordBankHost host_;
  QPointer<ChordBankBar> bar_;
};

}  // namespace

// The wrapper belongs to its bar, so the caller must not delete it. QObject emits destroyed from
// its base destructor, after ChordBankBar's own has finished, so the host the bar refers to lasts
// through that destructor.
ui::IFrameBar* CreateChordBankBar(CAccompCore& core, ui::CChildFrame* frame) {
  auto* b = new ChordBankFrameBar(core, frame);
  // The wrapper goes with its bar.
  QObject::connect(b->Dock(), &QObject::destroyed, [b] { delete b; });
  return b;
}

}  // namespace zk::accomp
