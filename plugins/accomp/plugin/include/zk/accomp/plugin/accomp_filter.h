#pragma once
// The accompaniment filter: the host's calls become calls of its core; its two ports (real-time
// and host-queue) are wired to the filter's host track.
#include <atomic>

#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/module/filter_base.h"
#include "zk/accomp/ports/host_queue_port.h"
#include "zk/accomp/ports/rt_port.h"
#include "zk/accomp/plugin/svlcw_ids.h"
#include "zk/mfx/key_names.h"

namespace zk::accomp {

inline constexpr std::uint32_t kExtraIdCake = 0x43616B65;

class CAccompFilter;

// Where the host's input events of the slice stand while the core generates.
class HostInputCursor {
 public:
  void Reset(mfx::IHostEventQueue* in, mfx::IHostEventQueue* out);
  // Passes every pending event whose time is at or before the tick.
  void PassUntil(std::int32_t tick);
  CMidiPort* rtPort = nullptr;
  CMidiPort* hostPort = nullptr;

 private:
  mfx::IHostEventQueue* in_ = nullptr;
  mfx::IHostEventQueue* out_ = nullptr;
  std::int32_t index_ = 0, count_ = 0;
  mfx::MfxEvent current_;
};

class CFilterCore final : public CAccompCore, public IFilterCore {
 public:
  CFilterCore(CAccompFilter& filter, CoreOptions options) : CAccompCore(std::move(options)), filter_(filter) {}

  // IFilterCore
  void OnStart(std::int32_t tick) override;
  void OnLoop(std::int32_t restartTick) override;
  void OnStop() override;
  void PutRealTimeMessage(std::uint32_t message) override;

  void QueueHostMessage(std::uint32_t event, std::int32_t tick) override;
  void PostUiEvent(std::uint32_t event) override;
  void FlushInputUntil(std::int32_t tick, SliceContext& c) override;
  void BindSliceContext(SliceContext& c) override;
  void RefreshHostPlayback() override;
  bool SendThroughHostTrack(std::int32_t tick) override;
  std::int32_t GetHostTempo() override;
  void GetHostMeter(std::int32_t& numerator, std::int32_t& denominator) override;
  std::uint32_t GetExtraId() override { return kExtraIdCake; }
  std::int32_t GetPageCreateValue() override { return 128; }
  std::unique_ptr<CSmfPort> CreateExportPort() override;
  HostInputCursor& Cursor() { return cursor_; }
  CAccompFilter& Filter() { return filter_; }

 private:
  CAccompFilter& filter_;
  HostInputCursor cursor_;
};

// A UI event to the windows: the plug-in's window part installs the dispatcher.
using UiEventDispatcher = void (*)(CAccompCore* core, std::uint32_t event);
void SetUiEventDispatcher(UiEventDispatcher d);
// Whether a UI event of this kind has somewhere to go (kind 5 always).
using UiTargetCheck = bool (*)(CAccompCore* core, std::uint32_t event);
void SetUiTargetCheck(UiTargetCheck c);

class CAccompFilter final : public CMfxFilterBase, public RtHostLink, public mfx::IMfxKeyNames {
 public:
  // The class factory makes it with the core's own parts; tests give stand-ins.
  explicit CAccompFilter(CoreOptions options = {});

  // IUnknown of every part; IMfxKeyNames besides the base's parts.
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
  com::ULONG AddRef() override { return CMfxFilterBase::AddRef(); }
  com::ULONG Release() override { return CMfxFilterBase::Release(); }

  com::HRESULT Connect(com::IUnknown* context) override;
  com::HRESULT Disconnect() override;
  com::HRESULT BeginPlay(std::int32_t tick, mfx::IHostEventQueue* out) override;
  com::HRESULT LoopPlay(std::int32_t restartTick, std::int32_t stopTick, mfx::IHostEventQueue* out) override;
  com::HRESULT EndPlay(std::int32_t tick, mfx::IHostEventQueue* out) override;
  com::HRESULT ProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                             mfx::IHostEventQueue* out) override;
  com::HRESULT ProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) override;
  com::HRESULT IsDirty() override;
  com::HRESULT Load(com::IStream* stream) override;
  com::HRESULT Save(com::IStream* stream, com::BOOL clearDirty) override;
  com::HRESULT GetSizeMax(std::uint64_t* size) override;
  void SyncTrackParams() override;

  // IMfxKeyNames: the first guitar performer's key names (none with stand-in performers or outside
  // a connection), and host notes, which cue the performers to the tick and go to the real-time
  // port's input.
  bool BuildKeyNames(std::int32_t index, const mfx::KeyNameTable& tmpl) override;
  const mfx::KeyNameTable* GetKeyNameTable() override;
  com::HRESULT OnHostNote(std::uint32_t message, std::int32_t tick) override;

  std::uint8_t GetOutputPort();
  CFilterCore& Core() { return core_; }
  CRtPort& RtPort() { return rtPort_; }
  CHostQueuePort& HostPort() { return hostPort_; }
  std::atomic<std::uint8_t> frameInDialog{0};
  std::int32_t SongEnd();

  // PortHostLink / RtHostLink
  bool IntegrationActive() override;
  bool HasHostDocument() override;
  bool TrackKnown() override;
  std::int32_t TrackTimeOffset() override;
  std::int32_t TrackKeyOffset() override;
  std::int32_t TrackVelocityOffset() override;
  bool TrackMuted() override;
  std::int32_t TrackLazyValue() override { return 0; }
  std::int32_t EffectBinIndex() override;
  std::int32_t OutputPort() override { return GetOutputPort(); }
  mfx::IHostTempoClock* TempoClock() override { return tempoRaw_.load(); }
  mfx::IHostMeterService* MeterService() override { return meterRaw_.load(); }
  std::int32_t NowTime() override;
  std::size_t PositionText(char* out, std::size_t size) override;
  std::int32_t OutputPortHandle() override;
  bool SendShortMessage(std::uint32_t message, std::int32_t port) override;
  void OpenDocument(const std::string& path) override;

 protected:
  ~CAccompFilter() override;

 private:
  CFilterCore core_;
  CRtPort rtPort_;
  CHostQueuePort hostPort_;
  std::atomic<bool> live_{false};
  std::unique_ptr<CoreNotifier> notifier_;
  std::atomic<mfx::IHostTempoClock*> tempoRaw_{nullptr};
  std::atomic<mfx::IHostMeterService*> meterRaw_{nullptr};
};

}  // namespace zk::accomp
