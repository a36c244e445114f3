/*
 * Caches what the host reports about the track an event filter sits on. FindTrack asks the host,
 * then StoreLookup records the filter and passes the values to readLocked, which limits most
 * numbers to fixed ranges. One mutex guards the cached values and the filter pointer;
 * publishLocked copies two of the values into atomics after a change.
 */
#include "zk/shared/track_info.h"

#include <algorithm>

#include "zk/shared/host_integration.h"

namespace zk::shared {

CCWTrackInfo::CCWTrackInfo(const CCWTrackInfo& other) {
  // Only the source needs locking, as no other thread can know the object under construction yet.
  std::lock_guard<std::mutex> lock(other.mutex_);
  values_ = other.values_;
  filter_ = other.filter_;
  publishLocked();
}

CCWTrackInfo& CCWTrackInfo::operator=(const CCWTrackInfo& other) {
  // Needed before the lock below, which would otherwise take the same mutex twice. Locking both
  // together avoids a deadlock when two threads assign in opposite directions.
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  values_ = other.values_;
  filter_ = other.filter_;
  publishLocked();
  return *this;
}

bool CCWTrackInfo::AskHost(mfx::IMfxEventFilter* filter, mfx::HostTrackInfo& info) {
  mfx::IHostIntegration* host = HostIntegration();
  return host && filter && host->trackOf(filter, info);
}

bool CCWTrackInfo::FindTrack(mfx::IMfxEventFilter* filter, bool clear) {
  mfx::HostTrackInfo info;
  // The host is asked before the mutex is taken, so a slow host does not block other readers.
  bool found = AskHost(filter, info);
  StoreLookup(filter, found ? &info : nullptr, clear);
  return found;
}

void CCWTrackInfo::StoreLookup(mfx::IMfxEventFilter* filter, const mfx::HostTrackInfo* info, bool clear) {
  std::lock_guard<std::mutex> lock(mutex_);
  filter_ = filter;
  values_.hasTrack = info != nullptr;
  if (!info) return;  // the cached values stay, as does the found flag
  values_.found = true;
  readLocked(info, clear);
}

void CCWTrackInfo::ReadTrackValues(const mfx::HostTrackInfo* info, bool clear) {
  std::lock_guard<std::mutex> lock(mutex_);
  readLocked(info, clear);
}

// The caller holds mutex_. Every change to found or timeOffset must end here, or the atomics go
// stale.
void CCWTrackInfo::publishLocked() {
  found_.store(values_.found, std::memory_order_release);
  timeOffset_.store(values_.timeOffset, std::memory_order_release);
}

// The caller holds mutex_. Null info leaves the cache alone, or with clear resets everything
// except hasTrack and found, which describe the lookup rather than the track's values.
void CCWTrackInfo::readLocked(const mfx::HostTrackInfo* info, bool clear) {
  TrackValues& v = values_;
  if (!info) {
    if (!clear) return;
    bool hasTrack = v.hasTrack, found = v.found;
    v = TrackValues{};
    v.hasTrack = hasTrack;
    v.found = found;
    publishLocked();
    return;
  }
  // The host's values are outside data too: each is held to its range.
  auto clamp = [](std::int32_t x, std::int32_t lo, std::int32_t hi) { return std::clamp(x, lo, hi); };
  v.trackNumber = std::max(info->number, -1);
  v.port = clamp(info->port, 0, 255);
  // Always one above the port, so it runs from 1 to 256.
  v.portHandle = v.port + 1;
  v.velocityOffset = clamp(info->velocityOffset, -127, 127);
  v.timeOffset = info->timeOffset;
  v.keyOffset = clamp(info->keyOffset, -127, 127);
  v.channel = clamp(info->channel, -1, 15);
  v.bank = clamp(info->bank, -1, 16383);
  v.bankSelectMethod = clamp(info->bankSelectMethod, 0, 255);
  v.patch = clamp(info->patch, -1, 127);
  v.volume = clamp(info->volume, -1, 127);
  v.pan = clamp(info->pan, -1, 127);
  v.soloed = info->soloed;
  v.songHasSolo = info->songHasSolo;
  // While the song has a solo, only the solo state counts: a track that is not soloed is muted
  // even with its own mute off, and a soloed one sounds even with it on.
  v.muted = (info->songHasSolo ? !info->soloed : info->muted) ? 1 : 0;
  v.documentActive = info->documentActive;
  v.documentPath = info->documentPath;
  v.filterIndex = std::max(info->filterIndex, -1);
  publishLocked();
}

bool CCWTrackInfo::IsDocumentActive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_.documentActive;
}

bool CCWTrackInfo::IsTrackMuted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A failed lookup leaves the old mute value cached, so hasTrack must be tested too.
  return values_.hasTrack && values_.muted != 0;
}

std::int32_t CCWTrackInfo::GetPortHandle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_.portHandle;
}

void CCWTrackInfo::SendShortMsg(std::uint32_t message) const {
  mfx::IMfxEventFilter* f;
  std::int32_t handle;
  {
    // Both values are copied under one lock so they belong together. The routine runs after the
    // lock is released, because a call back into this object would otherwise block on the mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    f = filter_;
    handle = values_.portHandle;
  }
  GetShortMessageRoutine()(f, handle, message);
}

TrackValues CCWTrackInfo::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

mfx::IMfxEventFilter* CCWTrackInfo::filter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return filter_;
}

}  // namespace zk::shared
