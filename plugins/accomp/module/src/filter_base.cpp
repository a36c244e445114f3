/*
 * Ties a filter's life to the shared host poll and passes the host's playback calls and live input
 * on to the core. Connect takes the host services from the context and then joins the poll;
 * Disconnect leaves the poll and then clears them. The atomic connected flag is swapped, not just
 * read, so each join is matched by one leave, even if the filter is destroyed while connected.
 * Without a core, the playback and input calls still answer S_OK.
 */
#include "zk/accomp/module/filter_base.h"

#include <QApplication>
#include <QWidget>

#include "host_hooks.h"
#include "zk/accomp/app/host_link.h"
#include "zk/shared/host_integration.h"
#include "zk/shared/host_poll.h"

namespace zk::accomp {

namespace {

// The host integration comes with the first connected filter and goes with the last; the key
// filter lives with the poll.
const shared::HostPoll::Hooks kPollHooks{[] { LoadHostIntegration(); }, [] { UnloadHostIntegration(); },
                                         &MakeHostKeyFilter};

}  // namespace

CMfxFilterBase::CMfxFilterBase(const com::CLSID& classId, const com::CLSID& pageClassId, IFilterCore* core)
    : FilterBase(classId, pageClassId), core_(core) {
  shared::FindHostWindows();
}

CMfxFilterBase::~CMfxFilterBase() {
  // A host that releases a filter without disconnecting it.
  if (connected_.exchange(false)) shared::HostPoll::disconnect(this, &kPollHooks);
}

com::HRESULT CMfxFilterBase::Connect(com::IUnknown* context) {
  // The services and the off-line flag are in place before the filter joins the poll, whose steps
  // can then use them. A second Connect only renews them.
  offline_.store(services_.publish(context)->offline, std::memory_order_relaxed);
  // Gives back the reference that came with the call, so it must stay after publish, the last use
  // of context here.
  if (context) context->Release();
  if (!connected_.exchange(true)) shared::HostPoll::connect(this, &kPollHooks);
  return com::S_OK;
}

com::HRESULT CMfxFilterBase::Disconnect() {
  FilterBase::Disconnect();
  if (!connected_.exchange(false)) return com::S_OK;
  shared::HostPoll::disconnect(this, &kPollHooks);
  services_.clear();
  offline_.store(false, std::memory_order_relaxed);
  return com::S_OK;
}

std::size_t CMfxFilterBase::ConnectedCount() { return shared::LiveFilterList::instance().size(); }

com::ComPtr<mfx::IHostTempoClock> CMfxFilterBase::tempoClock() const { return services_.tempo(); }
com::ComPtr<mfx::IHostMeterService> CMfxFilterBase::meterService() const { return services_.meter(); }
com::ComPtr<mfx::IHostKeyService> CMfxFilterBase::keyService() const { return services_.key(); }

com::HRESULT CMfxFilterBase::BeginPlay(std::int32_t tick, mfx::IHostEventQueue*) {
  // Looks for the track at every start, even when one is cached; live input and CheckWindow look
  // only while none is found.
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
    // A record that cannot be read is left out, and the rest still go through.
    if (com::FAILED(in->GetAt(i, &r))) continue;
    // Status 0x90 with data 60 and 100 becomes 0x643C90.
    const std::uint32_t message =
        std::uint32_t(r.status()) | (std::uint32_t(r.data1()) << 8) | (std::uint32_t(r.data2()) << 16);
    if (core_) core_->PutRealTimeMessage(message);
  }
  return com::S_OK;
}

std::int32_t CMfxFilterBase::CheckWindow(std::int32_t from, std::int32_t& thru, std::int32_t songEnd) {
  // The new end is written back to the caller: from and thru both 960 with songEnd 3840 give
  // 960..3840. If songEnd lies before from, the next line answers -1.
  if (from == thru) thru = songEnd;
  if (from > thru) return -1;
  if (!IsHostIntegrationActive()) return 1;
  if (!trackInfo_.Found()) trackInfo_.FindTrack(this, true);
  return offline() ? 1 : 0;
}

void CMfxFilterBase::ShowStatusPrompt(QWidget* window, const std::string& text, bool force) {
  bool focused = false;
  if (window) {
    QWidget* f = QApplication::focusWidget();
    focused = f && (f == window || window->isAncestorOf(f));
  }
  if (!focused && !force) return;
  mfx::IHostIntegration* host = shared::HostWindows();
  // Tries once more, as the search in the constructor may have come too early to find the host.
  if (!host) host = shared::FindHostWindows();
  if (host) host->setStatusText(text.empty() ? std::string("For Help, press F1") : text);
}

}  // namespace zk::accomp
