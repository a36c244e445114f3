#include "zk/accomp/module/filter_base.h"

#include <QApplication>
#include <QWidget>

#include "zk/accomp/app/host_link.h"
#include "zk/shared/host_integration.h"

namespace zk::accomp {

// The shared GUI-side objects (host_hooks.cpp): they follow the wanted state on the GUI thread.
void RequestHostHooks(bool wanted);

namespace {

template <class T>
com::ComPtr<T> query(com::IUnknown* context, const com::IID& iid) {
  com::ComPtr<T> p;
  if (context && com::FAILED(context->QueryInterface(iid, p.putVoid()))) p.reset();
  return p;
}

// Under the live list's lock: the first filter's set-up and the last one's tear-down.
void setUpShared() {
  LoadHostIntegration();
  RequestHostHooks(true);
}

void tearDownShared() {
  RequestHostHooks(false);
  UnloadHostIntegration();
}

}  // namespace

CMfxFilterBase::CMfxFilterBase(const com::CLSID& classId, const com::CLSID& pageClassId, IFilterCore* core)
    : FilterBase(classId, pageClassId), core_(core) {
  shared::FindHostWindows();
}

CMfxFilterBase::~CMfxFilterBase() {
  // A host that releases a filter without disconnecting it.
  if (connected_.exchange(false)) shared::LiveFilterList::instance().remove(this, tearDownShared);
}

com::HRESULT CMfxFilterBase::Connect(com::IUnknown* context) {
  {
    auto tempo = query<mfx::IHostTempoClock>(context, mfx::IID_IHostTempoClock);
    auto meter = query<mfx::IHostMeterService>(context, mfx::IID_IHostMeterService);
    auto key = query<mfx::IHostKeyService>(context, mfx::IID_IHostKeyService);
    std::lock_guard lock(servicesMutex_);
    tempo_ = std::move(tempo);
    meter_ = std::move(meter);
    key_ = std::move(key);
  }
  offline_ = query<mfx::IHostOfflineMarker>(context, mfx::IID_IHostOfflineMarker).get() != nullptr;
  if (context) context->Release();
  if (!connected_.exchange(true)) shared::LiveFilterList::instance().add(this, setUpShared);
  return com::S_OK;
}

com::HRESULT CMfxFilterBase::Disconnect() {
  FilterBase::Disconnect();
  if (!connected_.exchange(false)) return com::S_OK;
  shared::LiveFilterList::instance().remove(this, tearDownShared);
  releaseServices();
  return com::S_OK;
}

void CMfxFilterBase::releaseServices() {
  std::lock_guard lock(servicesMutex_);
  tempo_.reset();
  meter_.reset();
  key_.reset();
}

std::size_t CMfxFilterBase::ConnectedCount() { return shared::LiveFilterList::instance().size(); }

com::ComPtr<mfx::IHostTempoClock> CMfxFilterBase::tempoClock() const {
  std::lock_guard lock(servicesMutex_);
  return tempo_;
}
com::ComPtr<mfx::IHostMeterService> CMfxFilterBase::meterService() const {
  std::lock_guard lock(servicesMutex_);
  return meter_;
}
com::ComPtr<mfx::IHostKeyService> CMfxFilterBase::keyService() const {
  std::lock_guard lock(servicesMutex_);
  return key_;
}

com::HRESULT CMfxFilterBase::BeginPlay(std::int32_t tick, mfx::IHostEventQueue*) {
  if (IsHostIntegrationActive()) trackInfo_.FindTrack(this, !trackInfo_.Found());
  if (core_) core_->OnStart(tick);
  return com::S_OK;
}

com::HRESULT CMfxFilterBase::LoopPlay(std::int32_t restartTick, std::int32_t, mfx::IHostEventQueue*) {
  if (core_) core_->OnLoop(restartTick);
  return com::S_OK;
}

com::HRESULT CMfxFilterBase::EndPlay(std::int32_t, mfx::IHostEventQueue*) {
  if (core_) core_->OnStop();
  return com::S_OK;
}

com::HRESULT CMfxFilterBase::ProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue*) {
  if (IsHostIntegrationActive() && !trackInfo_.Found()) trackInfo_.FindTrack(this, true);
  std::int32_t n = 0;
  if (!in || com::FAILED(in->GetCount(&n))) return com::S_OK;
  for (std::int32_t i = 0; i < n; ++i) {
    mfx::MfxInputRecord r;
    if (com::FAILED(in->GetAt(i, &r))) continue;
    const std::uint32_t message =
        std::uint32_t(r.status()) | (std::uint32_t(r.data1()) << 8) | (std::uint32_t(r.data2()) << 16);
    if (core_) core_->PutRealTimeMessage(message);
  }
  return com::S_OK;
}

std::int32_t CMfxFilterBase::CheckWindow(std::int32_t from, std::int32_t& thru, std::int32_t songEnd) {
  if (from == thru) thru = songEnd;
  if (from > thru) return -1;
  if (!IsHostIntegrationActive()) return 1;
  if (!trackInfo_.Found()) trackInfo_.FindTrack(this, true);
  return offline_.load() ? 1 : 0;
}

void CMfxFilterBase::ShowStatusPrompt(QWidget* window, const std::string& text, bool force) {
  bool focused = false;
  if (window) {
    QWidget* f = QApplication::focusWidget();
    focused = f && (f == window || window->isAncestorOf(f));
  }
  if (!focused && !force) return;
  mfx::IHostIntegration* host = shared::HostWindows();
  if (!host) host = shared::FindHostWindows();
  if (host) host->setStatusText(text.empty() ? std::string("For Help, press F1") : text);
}

}  // namespace zk::accomp
