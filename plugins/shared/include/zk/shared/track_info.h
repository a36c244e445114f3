#pragma once
// What a filter knows of the host track that carries it, cached under a lock of its own. Filled
// from the host integration's trackOf; a look-up holds no lock of ours while it asks the host, so a
// host that calls filters under its own lock can be asked from any thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "zk/mfx/host_integration.h"

namespace zk::shared {

// A copy of the cached values. -1 means "not set".
struct TrackValues {
  std::int32_t portHandle = 0;  // port + 1, 0 none
  std::int32_t velocityOffset = 0;
  std::int32_t timeOffset = 0;
  std::int32_t keyOffset = 0;
  std::int32_t channel = 0;  // 0-15, -1 none
  std::int32_t port = 0;     // 0-255
  std::int32_t bank = -1;
  std::int32_t bankSelectMethod = 0;
  std::int32_t patch = -1;
  std::int32_t volume = -1;
  std::int32_t pan = -1;
  std::int32_t muted = 0;  // effective: the solo rule applied
  std::int32_t trackNumber = -1;
  std::int32_t filterIndex = -1;
  bool soloed = false;
  bool songHasSolo = false;
  bool documentActive = true;
  std::string documentPath;
  bool hasTrack = false;  // the last look-up found the track
  bool found = false;     // a look-up has found it once
};

class CCWTrackInfo {
 public:
  CCWTrackInfo() = default;
  virtual ~CCWTrackInfo() = default;
  CCWTrackInfo(const CCWTrackInfo& other);
  CCWTrackInfo& operator=(const CCWTrackInfo& other);

  // Asks the active host for the filter's track (no lock of ours held) and stores the answer.
  // Not found: the cached values stay. Answers whether it was found.
  bool FindTrack(mfx::IMfxEventFilter* filter, bool clear);
  // The two halves of FindTrack, for a caller that asks elsewhere (the host poll).
  static bool AskHost(mfx::IMfxEventFilter* filter, mfx::HostTrackInfo& info);
  void StoreLookup(mfx::IMfxEventFilter* filter, const mfx::HostTrackInfo* info, bool clear);

  // With a track (info given): stores its values, clamped to their ranges. Without and with clear:
  // every value back to "none"; without clear nothing changes.
  void ReadTrackValues(const mfx::HostTrackInfo* info, bool clear);

  bool IsDocumentActive() const;
  // False without a track; with a solo in the song, true unless the track is soloed; else its mute.
  bool IsTrackMuted() const;
  // port + 1 while the track is known, else the cached handle (0 none).
  std::int32_t GetPortHandle() const;
  // Through the plug-in's registered short-message routine with GetPortHandle().
  void SendShortMsg(std::uint32_t message) const;

  TrackValues snapshot() const;
  // Single values without the lock (processing reads these every slice).
  bool Found() const { return found_.load(std::memory_order_acquire); }
  std::int32_t TimeOffset() const { return timeOffset_.load(std::memory_order_acquire); }
  mfx::IMfxEventFilter* filter() const;

 private:
  void readLocked(const mfx::HostTrackInfo* info, bool clear);
  // Copies the values read without the lock from values_ (the lock held).
  void publishLocked();

  mutable std::mutex mutex_;
  TrackValues values_;
  std::atomic<bool> found_{false};
  std::atomic<std::int32_t> timeOffset_{0};
  mfx::IMfxEventFilter* filter_ = nullptr;
};

}  // namespace zk::shared
