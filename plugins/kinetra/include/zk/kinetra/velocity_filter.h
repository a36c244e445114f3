#pragma once
// VelocityFilter: the host's MIDI effect that rewrites note velocities through one processor and
// hands every note to the display side.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "zk/frame/filter_base.h"
#include "zk/mfx/host_services.h"
#include "zk/kinetra/display_sync.h"
#include "zk/kinetra/processor.h"
#include "zk/kinetra/state_stream.h"
#include "zk/shared/live_filters.h"
#include "zk/shared/track_info.h"

namespace zk::kinetra {

// What the page learns from its filter. Called from any thread: an implementation queues the call
// to its own thread with a copy of the arguments.
class PageLink {
 public:
  virtual ~PageLink() = default;
  // A note reached the meters (output, input), or (-2, -2): redraw the displays.
  virtual void NotePlayed(std::int32_t output, std::int32_t input) = 0;
  // Another processor became current: rebuild the editor and show its type in the selector.
  virtual void ProcessorReplaced(std::int32_t fourcc) = 0;
  virtual void ParameterValue(std::int32_t index, std::int32_t value) = 0;
  // The filter is leaving: the page lets it go.
  virtual void DetachFilter() = 0;
};

class VelocityFilter final : public frame::FilterBase,
                             public ProcessorOwner,
                             public DisplayHost,
                             public shared::LiveFilter {
 public:
  VelocityFilter();

  // IMfxEventFilter
  com::HRESULT Connect(com::IUnknown* context) override;
  com::HRESULT Disconnect() override;
  com::HRESULT BeginPlay(std::int32_t time, mfx::IHostEventQueue* out) override;
  com::HRESULT EndPlay(std::int32_t time, mfx::IHostEventQueue* out) override;
  com::HRESULT ProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                             mfx::IHostEventQueue* out) override;
  com::HRESULT ProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) override;

  // IPersistStream
  com::HRESULT Load(com::IStream* stream) override;
  com::HRESULT Save(com::IStream* stream, com::BOOL clearDirty) override;
  com::HRESULT GetSizeMax(std::uint64_t* size) override;

  bool WriteState(shared::CUniStream& out) const;
  // False (processor kept) for a state cut short or of an unknown type.
  bool ReadState(shared::CUniStream& in);
  bool LoadLastState();
  void SaveLastState();

  // Makes a processor of the type current, from its registry value or with its defaults; the
  // type being left is stored. False for an unknown type.
  bool SelectProcessorType(std::int32_t fourcc);
  void SelectDefaultProcessor() { SelectProcessorType(kCompressor); }
  bool SetBypass(bool on);
  bool SetInstant(bool on);
  bool bypass() const { return bypass_.load(); }
  bool instant() const { return instant_.load(); }
  void ResetProcessor();
  void RestartHostPlayback();

  // The current processor; shared, so a page may keep drawing one that was replaced.
  std::shared_ptr<VelocityProcessor> processor() const;
  VelocityStatistics& statistics() { return stats_; }
  MsTimerContext& timerContext() { return context_; }
  void SetPageLink(PageLink* link);
  bool restartPending() const { return restartPending_.load(); }
  bool isPlaying() const { return playing_.load(); }

  // DisplayHost
  bool playing() const override { return playing_.load(); }
  bool integrationActive() const override;
  std::int32_t hostNowTime() override;
  bool hostDocumentOpen() override;
  bool transportText(std::string& text) override;
  com::ComPtr<mfx::IHostMeterService> meterService() override { return services_.meter(); }
  std::int32_t ticksPerQuarter() override;
  std::shared_ptr<const VelocityMap> currentMap() override;
  void notifyPage(std::int32_t wParam, std::int32_t lParam) override;

  // ProcessorOwner
  void TablePublished(const VelocityProcessor& p) override;
  void ShowParameterValue(std::int32_t index, std::int32_t value) override;
  void AuditionChanged(const VelocityProcessor& p) override;
  void GainChanged(const VelocityProcessor&) override {}

  // LiveFilter
  mfx::IMfxEventFilter* hostFilter() override { return this; }
  shared::CCWTrackInfo& trackInfo() override { return track_; }

  // Connected filters of the process, in order of connection.
  static int ConnectedFilters();

 private:
  ~VelocityFilter() override;
  void install(std::shared_ptr<VelocityProcessor> p);
  void findTrackIfUnknown();
  // The output of every velocity byte (the bytes themselves when bypassed), refilled only when the
  // processor, its mapping or the bypass changed since the last call. Processing thread only.
  const std::array<std::uint8_t, 256>& velocityTable();

  mutable std::mutex stateLock_;  // guards the processor pointer
  std::shared_ptr<VelocityProcessor> processor_;
  mfx::HostServicesHolder services_;
  std::mutex pageLock_;
  PageLink* page_ = nullptr;
  VelocityStatistics stats_{*this};
  MsTimerContext context_{*this, stats_};
  shared::CCWTrackInfo track_;
  std::atomic<bool> playing_{false};
  std::atomic<bool> restartPending_{false};
  std::atomic<bool> bypass_{false};
  std::atomic<bool> instant_{true};
  std::atomic<bool> loaded_{false};  // a Load came before Connect: "Last" does not replace it
  std::atomic<bool> connected_{false};
  std::array<std::uint8_t, 256> velocityTable_{};
  std::uint64_t velocityTableVersion_ = 0;  // the mapping version it was filled from; 0: never
  bool velocityTableBypass_ = false;
};

}  // namespace zk::kinetra
