#include "zk/tabrix/ctabrix.h"

#include "zk/com/persist.h"
#include "zk/frame/server.h"

namespace zk::tabrix {

CTabrix::CTabrix() : CTabrix(dataFolderFor(frame::moduleDir())) {}

CTabrix::CTabrix(std::filesystem::path dataFolder)
    : FilterBase(CLSID_Tabrix, CLSID_TabrixPanel), Tabrix(std::move(dataFolder)) {}

CTabrix::~CTabrix() {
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
    return FilterBase::QueryInterface(iid, out);
  }
  AddRef();
  return com::S_OK;
}

void CTabrix::registerInstance() {
  if (listed_) return;
  shared::LiveFilterList::instance().add(this);
  listed_ = true;
}

void CTabrix::unregisterInstance() {
  if (!listed_) return;
  shared::LiveFilterList::instance().remove(this);
  listed_ = false;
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

com::HRESULT CTabrix::Load(com::IStream* stream) { return stream ? com::E_NOTIMPL : com::E_POINTER; }

com::HRESULT CTabrix::Save(com::IStream* stream, com::BOOL) { return stream ? com::E_NOTIMPL : com::E_POINTER; }

com::HRESULT CTabrix::GetSizeMax(std::uint64_t* size) {
  if (!size) return com::E_POINTER;
  *size = 0;
  return com::E_NOTIMPL;
}

}  // namespace zk::tabrix
