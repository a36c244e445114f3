#pragma once
// CTabrix, the COM object of the drum-loop filter: the frame's identity (one count for every
// part) over the filter logic, its state in the host's project, and its place in the module's
// live-filter list.
#include "zk/frame/filter_base.h"
#include "zk/shared/live_filters.h"
#include "zk/shared/track_info.h"
#include "zk/tabrix/host_link.h"
#include "zk/tabrix/ids.h"
#include "zk/tabrix/tabrix.h"

namespace zk::tabrix {

class CTabrix final : public frame::FilterBase, public Tabrix, public shared::LiveFilter {
 public:
  // The data folder beside the plug-in library (or the user's copy of it).
  CTabrix();
  explicit CTabrix(std::filesystem::path dataFolder);

  // IUnknown for every part: the frame's parts, IPersist (the persistence part) and ITabrix.
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
  com::ULONG AddRef() override { return FilterBase::AddRef(); }
  com::ULONG Release() override { return FilterBase::Release(); }

  // IMfxEventFilter
  com::HRESULT Connect(com::IUnknown* context) override;
  com::HRESULT Disconnect() override;
  com::HRESULT BeginPlay(std::int32_t time, mfx::IHostEventQueue* out) override;
  com::HRESULT LoopPlay(std::int32_t restartTime, std::int32_t stopTime, mfx::IHostEventQueue* out) override;
  com::HRESULT EndPlay(std::int32_t time, mfx::IHostEventQueue* out) override;
  com::HRESULT ProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                             mfx::IHostEventQueue* out) override;
  com::HRESULT ProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) override;

  // IPersistStream: the project form of the state stream. The host always saves.
  com::HRESULT IsDirty() override { return com::S_OK; }
  com::HRESULT Load(com::IStream* stream) override;
  com::HRESULT Save(com::IStream* stream, com::BOOL clearDirty) override;
  com::HRESULT GetSizeMax(std::uint64_t* size) override;

  // LiveFilter
  mfx::IMfxEventFilter* hostFilter() override { return this; }
  shared::CCWTrackInfo& trackInfo() override { return HostTrack(); }
  // Under host integration the output follows the track's channel and port.
  void hostPollStep() override;

 protected:
  void registerInstance() override;
  void unregisterInstance() override;
  // On the window thread, whichever thread found it.
  void showUnreadable(const std::string& text) override;
  // The plug-in's own warning window.
  std::unique_ptr<shared::CWarningDlg> makeWarning(int textId, std::string key) override;

 private:
  ~CTabrix() override;
  bool listed_ = false;
};

}  // namespace zk::tabrix
