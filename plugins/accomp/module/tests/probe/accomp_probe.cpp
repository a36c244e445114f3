// A plug-in used only by the tests: a pass-through filter on the accompaniment filter base, and a
// page whose window declines Space and 'W' and counts the keys that reach it.
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>
#include <atomic>

#include "accomp_probe.h"
#include "zk/accomp/app/app.h"
#include "zk/accomp/module/filter_base.h"
#include "zk/frame/page_base.h"
#include "zk/frame/server.h"

namespace zk::accomp::probe {
namespace {

using namespace com;

std::atomic<int> g_keys{0};

class ProbeFilter final : public CMfxFilterBase, public IAccompProbe {
 public:
  ProbeFilter() : CMfxFilterBase(CLSID_AccompProbe, CLSID_AccompProbePage, nullptr) { PluginApp::Instance(); }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out && iid == IID_IAccompProbe) {
      *out = static_cast<IAccompProbe*>(this);
      AddRef();
      return S_OK;
    }
    return CMfxFilterBase::QueryInterface(iid, out);
  }
  ULONG AddRef() override { return CMfxFilterBase::AddRef(); }
  ULONG Release() override { return CMfxFilterBase::Release(); }

  HRESULT Load(IStream*) override { return S_OK; }
  HRESULT Save(IStream*, BOOL) override { return S_OK; }
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    *size = 0;
    return S_OK;
  }
  void SyncTrackParams() override { ++syncs_; }

  std::int32_t trackChannel() override {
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
    setFocusPolicy(Qt::StrongFocus);
    MarkPluginWindow(this);
    new QLabel("Accompaniment probe", this);
    resize(240, 130);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_W) ++g_keys;
  }
};

class ProbePage final : public frame::PageBase, public IAccompProbe {
 public:
  ProbePage() : PageBase(CLSID_AccompProbe) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out && iid == IID_IAccompProbe) {
      *out = static_cast<IAccompProbe*>(this);
      AddRef();
      return S_OK;
    }
    return PageBase::QueryInterface(iid, out);
  }
  ULONG AddRef() override { return PageBase::AddRef(); }
  ULONG Release() override { return PageBase::Release(); }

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

IUnknown* createFilter() { return static_cast<mfx::IMfxEventFilter*>(new ProbeFilter); }
IUnknown* createPage() { return static_cast<IPropertyPage*>(new ProbePage); }

}  // namespace
}  // namespace zk::accomp::probe

const zk::frame::PluginDescriptor& zk::frame::pluginDescriptor() {
  using namespace zk::accomp::probe;
  static const PluginDescriptor d{CLSID_AccompProbe,
                                  CLSID_AccompProbePage,
                                  "Zentrik Accompaniment Probe",
                                  "Zentrik Accompaniment Probe Property Page",
                                  &createFilter,
                                  &createPage,
                                  &zk::accomp::PluginApp::MayUnloadModule};
  return d;
}
