/*
 * Puts the host-facing COM interface on the filter: nearly every host call is a thin forward to
 * the shared host* and stream methods, which do the work. Construction reports what the slices
 * could not read, and destruction saves the last state before leaving the host. While the object
 * is listed, a host poll calls hostPollStep, which copies the found track's channel and port into
 * the filter's output.
 */
#include "zk/tabrix/ctabrix.h"

#include "zk/com/persist.h"
#include "zk/frame/server.h"
#include "zk/frame/window_thread.h"
#include "zk/shared/host_poll.h"
#include "zk/shared/streams.h"
#include "zk/tabrix/settings.h"
#include "zk/tabrix/ui/warning_dlg.h"
#include "zk/ui/messages.h"

namespace zk::tabrix {

CTabrix::CTabrix() : CTabrix(dataFolderFor(frame::moduleDir())) {}

CTabrix::CTabrix(std::filesystem::path dataFolder)
    : FilterBase(CLSID_Tabrix, CLSID_TabrixPanel), Tabrix(std::move(dataFolder)) {
  // What the slices could not read while the filter was being made.
  for (const std::string& text : Reports()) showUnreadable(text);
}

void CTabrix::showUnreadable(const std::string& text) {
  // The text is captured by copy and this is not captured at all, because the message is shown
  // later on the window thread, when the filter may already be gone.
  frame::postToWindowThread([text] { zk::ui::error(kAppName, text); });
}

std::unique_ptr<shared::CWarningDlg> CTabrix::makeWarning(int textId, std::string key) {
  return std::make_unique<ui::WarningDlg>(TextOf(textId), std::move(key), settings().profile(), kAppName);
}

CTabrix::~CTabrix() {
  SaveLastState();
  // Leaves the live list while this object's hooks still run.
  hostDisconnect();
}

com::HRESULT CTabrix::QueryInterface(com::REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  if (iid == com::IID_IPersist) {
    *out = static_cast<com::IPersistStream*>(this);
  } else if (iid == IID_ITabrix) {
    *out = static_cast<ITabrix*>(this);
  } else {
    // The base answers with its own result, so the AddRef below runs only for the two interfaces
    // matched here.
    return FilterBase::QueryInterface(iid, out);
  }
  AddRef();
  return com::S_OK;
}

void CTabrix::registerInstance() {
  if (listed_) return;
  auto& list = shared::LiveFilterList::instance();
  // The filter at the head of the list saves its state before this one connects, so it is never
  // this object saving itself here.
  list.withFirst([](shared::LiveFilter& first) {
    if (auto* f = dynamic_cast<CTabrix*>(&first)) f->SaveLastState();
  });
  shared::HostPoll::connect(this);
  listed_ = true;
}

void CTabrix::unregisterInstance() {
  if (!listed_) return;
  shared::HostPoll::disconnect(this);
  listed_ = false;
}

void CTabrix::hostPollStep() {
  const shared::TrackValues v = HostTrack().snapshot();
  if (!v.found) return;  // nothing from the host yet: the filter's own settings stay
  // Every negative channel is folded to -1; the port is passed on as it is.
  SetOutput(v.channel < 0 ? -1 : v.channel, v.port);
}

com::HRESULT CTabrix::Connect(com::IUnknown* context) { return hostConnect(context); }

com::HRESULT CTabrix::Disconnect() {
  hostDisconnect();
  return FilterBase::Disconnect();
}

com::HRESULT CTabrix::BeginPlay(std::int32_t time, mfx::IHostEventQueue* out) { return hostBeginPlay(time, out); }

com::HRESULT CTabrix::LoopPlay(std::int32_t restartTime, std::int32_t stopTime, mfx::IHostEventQueue* out) {
  return hostLoopPlay(restartTime, stopTime, out);
}

com::HRESULT CTabrix::EndPlay(std::int32_t time, mfx::IHostEventQueue* out) { return hostEndPlay(time, out); }

com::HRESULT CTabrix::ProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                                    mfx::IHostEventQueue* out) {
  return hostProcessEvents(from, thru, in, out);
}

com::HRESULT CTabrix::ProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) {
  return hostProcessMidiInput(in, out);
}

com::HRESULT CTabrix::Load(com::IStream* stream) {
  if (!stream) return com::E_POINTER;
  shared::CUniIStream s(stream);
  return loadFrom(s, false, true);
}

com::HRESULT CTabrix::Save(com::IStream* stream, com::BOOL) {
  if (!stream) return com::E_POINTER;
  shared::CUniIStream s(stream);
  return saveTo(s, false);
}

com::HRESULT CTabrix::GetSizeMax(std::uint64_t* size) {
  if (!size) return com::E_POINTER;
  // A dry run of the save that only counts bytes. If it fails, the size is 0 and the call still
  // returns S_OK.
  shared::CUniStream counter;
  *size = com::SUCCEEDED(saveTo(counter, false)) ? static_cast<std::uint64_t>(counter.bytesWritten()) : 0;
  return com::S_OK;
}

}  // namespace zk::tabrix
