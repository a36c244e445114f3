// A plug-in used only by the tests: a pass-through filter on the accompaniment filter base, and a
// page whose window declines Space and 'W' and counts the keys that reach it.
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>
#include <atomic>

#include "accomp_probe.h"
#include "probe_plugin.h"
#include "zk/accomp/app/app.h"
#include "zk/accomp/module/filter_base.h"

namespace zk::accomp::probe {
namespace {

using namespace com;

// Shared by every page window and by both probe classes. Nothing sets it back to zero, so the
// count runs on from one page window to the next while the module stays loaded.
std::atomic<int> g_keys{0};

class ProbeFilter final
    : public frame::probe::WithProbe<frame::probe::NoSetting<CMfxFilterBase>, IAccompProbe, IID_IAccompProbe> {
 public:
  ProbeFilter() : WithProbe(CLSID_AccompProbe, CLSID_AccompProbePage, nullptr) { PluginApp::Instance(); }

  // Only counts the calls, so a test can see through syncCount() that the base made them; the
  // counter is atomic, so it can be read from another thread.
  void SyncTrackParams() override { ++syncs_; }

  std::int32_t trackChannel() override {
    // One snapshot supplies both the flag and the value, so they belong together. A track on
    // channel 0 gives 0, which stays distinct from the -1 for no track found.
    auto v = trackInfo().snapshot();
    return v.found ? v.channel : -1;
  }
  std::int32_t trackNumber() override {
    auto v = trackInfo().snapshot();
    return v.found ? v.trackNumber : -1;
  }
  int syncCount() override { return syncs_; }
  std::size_t connectedFilters() override { return ConnectedCount(); }
  bool sharedSetUp() override { return HostKeyFilterInstalled() && HostPollRunning(); }
  void showStatusPrompt(const char* text, bool force) override { ShowStatusPrompt(nullptr, text, force); }
  QWidget* pageWindow() override { return nullptr; }
  int keysReached() override { return g_keys; }

 private:
  std::atomic<int> syncs_{0};
};

class ProbeWindow final : public QWidget {
 public:
  explicit ProbeWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("AccompProbePage");
    // A plain QWidget takes no keyboard focus by default, and key presses go to the focused
    // widget.
    setFocusPolicy(Qt::StrongFocus);
    MarkPluginWindow(this);
    new QLabel("Accompaniment probe", this);
    resize(240, 130);
  }

 protected:
  // Auto-repeated presses count too. Other keys are dropped uncounted, as the base handler is not
  // called.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_W) ++g_keys;
  }
};

class ProbePage final : public frame::probe::WithProbe<frame::PageBase, IAccompProbe, IID_IAccompProbe> {
 public:
  ProbePage() : WithProbe(CLSID_AccompProbe) {}

  // A page has no track of its own, so it reports the same -1 as a filter that has found none.
  std::int32_t trackChannel() override { return -1; }
  std::int32_t trackNumber() override { return -1; }
  int syncCount() override { return 0; }
  std::size_t connectedFilters() override { return CMfxFilterBase::ConnectedCount(); }
  bool sharedSetUp() override { return HostKeyFilterInstalled() && HostPollRunning(); }
  void showStatusPrompt(const char* text, bool force) override {
    CMfxFilterBase::ShowStatusPrompt(window(), text, force);
  }
  QWidget* pageWindow() override { return window(); }
  int keysReached() override { return g_keys; }

 protected:
  QWidget* createWindow(QWidget* parent) override { return new ProbeWindow(parent); }
  std::string title() const override { return "Accompaniment Probe"; }
};

}  // namespace
}  // namespace zk::accomp::probe

const zk::frame::PluginDescriptor& zk::frame::pluginDescriptor() {
  using namespace zk::accomp::probe;
  // Built once, on the first call, so the returned reference stays good afterwards. The ids must
  // match those the ProbeFilter constructor passes to its base. MayUnloadModule is handed over as
  // a pointer and not called here.
  static const PluginDescriptor d = probe::Describe<ProbeFilter, ProbePage>(
      CLSID_AccompProbe, CLSID_AccompProbePage, "Zentrik Accompaniment Probe",
      "Zentrik Accompaniment Probe Property Page", &zk::accomp::PluginApp::MayUnloadModule);
  return d;
}
