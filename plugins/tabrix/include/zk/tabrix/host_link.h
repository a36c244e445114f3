#pragma once
// The drum-loop plug-in's reach into the running host: whether host integration is on, the song
// position text of the host's Position or Transport field, the host track that carries a filter,
// and the updater that every 2000 ms lets the live filters follow their track's channel and port.
//
// Host integration is the host's integration interface (zk/mfx/host_integration.h): it is active
// when a provider answers in the process and "Undocumented"/"CWIntegration" is not 0.
#include <cstdint>

#include "zk/mfx/host_integration.h"
#include "zk/mfx/mfx.h"
#include "zk/shared/settings.h"
#include "zk/shared/track_info.h"

namespace zk::tabrix {

// The module's settings: profile kRegistryKey, kProfileName.
shared::Settings& settings();

namespace HostIntegration {
// Looks for the host's windows and its provider and reads the switch: 0 active, -1 switched off or
// no provider.
int Start();
bool IsActive();
}  // namespace HostIntegration

namespace HostLink {
// The text of the Position field, else of the Transport field (at most 98 characters): the
// numbers before, between and after its first two colons, each read as atoi reads. False when
// there is no field, the text is empty or it lacks two colons.
bool ReadPositionText(std::int32_t& measure, std::int32_t& beat, std::int32_t& tick);
// The same parse of a given text.
bool ParsePositionText(const char* text, std::int32_t& measure, std::int32_t& beat, std::int32_t& tick);
// Posts a host menu command to the host's main window; false without one.
bool PostCommand(std::uint32_t command);
}  // namespace HostLink

// What the plug-in knows of the host track that carries its filter. The operations keep their
// order; the host is asked only through its integration interface (no lock of ours held), and the
// answers are cached in the shared track info.
class CCWTrackInfo {
 public:
  CCWTrackInfo() = default;
  virtual ~CCWTrackInfo() = default;
  CCWTrackInfo(const CCWTrackInfo&) = delete;
  CCWTrackInfo& operator=(const CCWTrackInfo&) = delete;

  // 1: the cached values again from the host track; without a track and with clear, reset.
  virtual void ReadTrackValues(bool clear);
  // 2: the track's song is the host's frontmost, as the last look-up found; false without a track.
  virtual bool IsDocumentActive();
  // 3: the host's song position in ticks (-1 unknown); 0 while no track is known.
  virtual std::int32_t GetSongPosition();
  // 4: no host routine here: 0.
  virtual std::int32_t CallSequenceRoutine(std::int32_t value);
  // 5: while integration is active, asks for the filter's track and caches it; false otherwise.
  virtual bool FindTrack(mfx::IMfxEventFilter* filter);
  // 6: while integration is active: true when found already, else FindTrack.
  virtual bool EnsureFound(mfx::IMfxEventFilter* filter);
  // 7: false.
  virtual bool HasSequenceRoutine();
  // 8: a short message on the track's output.
  virtual void SendShortMsg(std::uint32_t message);
  // 9..22: the track's values, live while integration is active and a track is known, else cached
  // (9, 10 and 22 answer 0 where the others answer the cache).
  virtual std::int32_t GetPortHandle();
  virtual std::int32_t GetVelocityOffset();
  virtual std::int32_t GetTimeOffset();
  virtual std::int32_t GetComputedValue();
  virtual std::int32_t GetKeyOffset();
  // 14: the channel; defaultChannel when the track has none.
  virtual std::int32_t GetChannel(std::int32_t defaultChannel);
  // 15
  virtual std::int32_t GetPort();
  virtual std::int32_t GetBank();
  virtual std::int32_t GetBankSelectMethod();
  virtual std::int32_t GetPatch();
  virtual std::int32_t GetVolume();
  virtual std::int32_t GetPan();
  virtual bool IsMuted();
  virtual bool IsEffectivelyMuted();

  // The shared cache the host poll refreshes.
  shared::CCWTrackInfo& cache() { return cache_; }
  mfx::IMfxEventFilter* filter() const;

 private:
  // The live host track of the known filter; false without integration or track.
  bool live(mfx::HostTrackInfo& info);

  shared::CCWTrackInfo cache_;
};

// The 2000 ms updater: every tick it asks HasWork and, with work, looks for the host windows again
// and, under active integration, runs Poll. The base has no work; the plug-in's updater overrides
// both. The timer that calls Tick lives with the COM object (GUI thread).
class CWUpdater {
 public:
  static constexpr int kIntervalMs = 2000;
  CWUpdater() = default;
  virtual ~CWUpdater() = default;
  CWUpdater(const CWUpdater&) = delete;
  CWUpdater& operator=(const CWUpdater&) = delete;

  virtual void Poll() {}
  virtual bool HasWork() { return false; }
  void Tick();
};

}  // namespace zk::tabrix
