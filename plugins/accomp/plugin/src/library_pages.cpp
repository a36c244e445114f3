// The library's pages: the page factory, and the core and its frame as the pages see them.
#include "zk/accomp/plugin/library_pages.h"

#include <QPointer>
#include <memory>
#include <mutex>

#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/library/library_form_link.h"
#include "zk/accomp/app/app.h"
#include "zk/accomp/module/app_help.h"
#include "zk/accomp/module/page_factory.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/chart_ui/chart_view_input.h"
#include "zk/accomp/library_ui/pat_lib_form.h"
#include "zk/accomp/library_ui/pat_lib_full_form.h"
#include "zk/accomp/plugin/pat_lib_full_page.h"
#include "zk/accomp/engine/strip_link.h"
#include "zk/accomp/ui/child_frame.h"

namespace zk::accomp {

namespace {

// The core behind the "Rhythm Library" page. A child object of its page, so that it outlives the
// page's own destruction steps.
class CoreLibraryHost final : public QObject, public PatLibHost, public LibraryFormLink {
 public:
  explicit CoreLibraryHost(CAccompCore& core) : core_(core), strip_(core) {}

  // IPageCore
  CParamSet& Params() override {
    // Callers get a reference and cannot test for null, so a core without a parameter set is
    // covered by the host's own fallback_.
    if (CParamSet* p = core_.GetParamSet()) return *p;
    return fallback_;
  }
  const ui::IGuitarCurves* Guitar() const override { return nullptr; }
  ui::DisplaySlots* Displays() override { return nullptr; }
  void RealTimeInput(std::uint8_t, std::uint8_t, std::uint8_t) override {}

  // PatLibHost
  RhythmPattern LibraryPattern() override { return *core_.GetLibraryPattern(); }
  void PublishLibraryPattern(const RhythmPattern& pattern) override {
    // The core gets a new shared copy on each publish, so later edits to the caller's pattern do
    // not show in the one the core holds.
    core_.SetLibraryPattern(std::make_shared<RhythmPattern>(pattern));
  }
  std::int32_t AuditionSource() override { return core_.AuditionSource(); }
  void SetAuditionSource(std::int32_t source) override { core_.SetAuditionSource(source); }
  void RestartHostPlayback() override { core_.RefreshHostPlayback(); }
  void SetLibraryForm(CPatLibForm* form) override {
    // form_ is also the starting point of the chartView() walk. The core is given this host as its
    // link rather than the form itself, and a null form withdraws that link.
    form_ = form;
    core_.SetLibraryForm(form ? this : nullptr);
  }
  PatternStripCore* StripCore() override { return &strip_; }
  bool SetPatternAtCursor(const RhythmPattern& pattern) override {
    ChartView* view = chartView();
    ChartEditHandler* edit = view ? ChartEditingOf(*view) : nullptr;
    // False tells the caller that there is no chart to edit and nothing was placed; true says only
    // that the edit was handed to the chart's handler.
    if (!edit) return false;
    edit->Edit([&](ChartEditor& e) { e.SetPatternAtCursor(pattern); });
    return true;
  }

  // LibraryFormLink
  void RefreshStripState() override {
    if (form_) form_->RefreshStripState();
  }

 private:
  // The chart view of the frame the page sits in.
  ChartView* chartView() const {
    // The walk is repeated on each call because the form is created without a parent and is put
    // into a frame later. The nearest CChildFrame ends it: if that frame has no chart pane, or the
    // pane holds another widget, the result is null and frames further out are not tried.
    for (QWidget* w = form_; w; w = w->parentWidget())
      if (auto* frame = dynamic_cast<ui::CChildFrame*>(w))
        return frame->ChartPane() ? dynamic_cast<ChartView*>(frame->ChartPane()->Widget()) : nullptr;
    return nullptr;
  }

  CAccompCore& core_;
  CoreStripLink strip_;
  // Qt clears this pointer when the form is destroyed, so the host, deleted later as one of the
  // form's children, does not reach a dead form.
  QPointer<CPatLibForm> form_;
  GuitarParameters fallback_{CParamRegistry::Instance(), nullptr, nullptr};
};

QWidget* createPatLibForm(CAccompCore& core) {
  auto* host = new CoreLibraryHost(core);
  auto* form = new CPatLibForm(kPageRhythmLibrary, *host);
  // The form needs the host in its constructor, so the host is made first and becomes the form's
  // child only afterwards; from here on the form owns it.
  host->setParent(form);
  form->openHelp = [](std::uint32_t context) {
    OpenAppHelp(PluginApp::Instance(), context, context ? HELP_CONTEXT : HELP_FINDER);
  };
  form->Create(core.GetPageCreateValue());
  form->OnInitialUpdate();
  return form;
}

}  // namespace

// A null core or an unknown dialog id gives null. Neither page is given a parent here, so the
// caller has to place the widget, and the core must outlive it because the hosts keep a reference.
QWidget* CreateLibraryPage(std::int32_t dialogId, CAccompCore* core) {
  if (!core) return nullptr;
  switch (dialogId) {
    case kPageRhythmLibrary: return createPatLibForm(*core);
    case CPatLibFullForm::kDialogId: return CreatePatLibFullForm(*core, nullptr);
    default: return nullptr;
  }
}

void RegisterLibraryPages() {
  static std::once_flag once;
  // Repeated or simultaneous calls install the factory once.
  std::call_once(once, [] { SetPageFactory(&CreateLibraryPage); });
}

}  // namespace zk::accomp
