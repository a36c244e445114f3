#include "zk/tabrix/host_link.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "zk/reg/registry.h"
#include "zk/shared/host_integration.h"
#include "zk/tabrix/ids.h"

namespace zk::tabrix {

shared::Settings& settings() {
  static shared::Settings s(kRegistryKey, kProfileName);
  return s;
}

namespace HostIntegration {

int Start() {
  shared::FindHostWindows();
  try {
    return shared::InitHostIntegration(settings().profile());
  } catch (...) {
    // No registry for this user: the switch cannot be read, integration stays off.
    shared::ResetHostIntegration();
    return -1;
  }
}

bool IsActive() { return shared::HostIntegrationActive(); }

}  // namespace HostIntegration

namespace HostLink {

namespace {
constexpr std::size_t kTextBuffer = 99;  // terminator included

std::int32_t atoiLike(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > 0x80000000LL) v = 0x80000000LL;  // saturates: no overflow
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<std::int32_t>(v);
}
}  // namespace

bool ParsePositionText(const char* text, std::int32_t& measure, std::int32_t& beat, std::int32_t& tick) {
  if (!text || !*text) return false;
  const char* a = std::strchr(text, ':');
  if (!a) return false;
  const char* b = std::strchr(a + 1, ':');
  if (!b) return false;
  measure = atoiLike(text);
  beat = atoiLike(a + 1);
  tick = atoiLike(b + 1);
  return true;
}

bool ReadPositionText(std::int32_t& measure, std::int32_t& beat, std::int32_t& tick) {
  mfx::IHostIntegration* host = shared::HostWindows();
  if (!host) return false;
  std::string text;
  if (!host->positionText(text) && !host->transportText(text)) return false;
  if (text.size() > kTextBuffer - 1) text.resize(kTextBuffer - 1);
  return ParsePositionText(text.c_str(), measure, beat, tick);
}

bool PostCommand(std::uint32_t command) { return shared::PostHostCommand(command); }

}  // namespace HostLink

// ---- CCWTrackInfo

mfx::IMfxEventFilter* CCWTrackInfo::filter() const { return cache_.filter(); }

bool CCWTrackInfo::live(mfx::HostTrackInfo& info) {
  mfx::IMfxEventFilter* f = cache_.filter();
  return f && HostIntegration::IsActive() && shared::CCWTrackInfo::AskHost(f, info);
}

void CCWTrackInfo::ReadTrackValues(bool clear) {
  mfx::HostTrackInfo info;
  if (live(info)) cache_.ReadTrackValues(&info, clear);
  else cache_.ReadTrackValues(nullptr, clear);
}

bool CCWTrackInfo::IsDocumentActive() {
  // From the last look-up (the updater's poll or FindTrack): callers may hold the filter's lock,
  // under which the host is never asked.
  if (!HostIntegration::IsActive()) return false;
  const shared::TrackValues v = cache_.snapshot();
  return v.hasTrack && v.documentActive;
}

std::int32_t CCWTrackInfo::GetSongPosition() {
  mfx::IHostIntegration* host = shared::HostIntegration();
  if (!host || !cache_.Found()) return 0;
  return host->nowTime();
}

std::int32_t CCWTrackInfo::CallSequenceRoutine(std::int32_t) { return 0; }

bool CCWTrackInfo::FindTrack(mfx::IMfxEventFilter* filter) {
  if (!HostIntegration::IsActive()) return false;
  return cache_.FindTrack(filter, true);
}

bool CCWTrackInfo::EnsureFound(mfx::IMfxEventFilter* filter) {
  if (!HostIntegration::IsActive()) return false;
  if (cache_.Found() && cache_.filter() == filter) return true;
  return FindTrack(filter);
}

bool CCWTrackInfo::HasSequenceRoutine() { return false; }

void CCWTrackInfo::SendShortMsg(std::uint32_t message) { cache_.SendShortMsg(message); }

std::int32_t CCWTrackInfo::GetPortHandle() { return 0; }
std::int32_t CCWTrackInfo::GetVelocityOffset() { return 0; }
std::int32_t CCWTrackInfo::GetTimeOffset() { return cache_.snapshot().timeOffset; }
std::int32_t CCWTrackInfo::GetComputedValue() { return 0; }
std::int32_t CCWTrackInfo::GetKeyOffset() { return cache_.snapshot().keyOffset; }

std::int32_t CCWTrackInfo::GetChannel(std::int32_t defaultChannel) {
  mfx::HostTrackInfo info;
  std::int32_t channel = live(info) ? info.channel : cache_.snapshot().channel;
  if (channel < 0 || channel > 15) return defaultChannel;
  return channel;
}

std::int32_t CCWTrackInfo::GetPort() {
  mfx::HostTrackInfo info;
  if (live(info)) return info.port < 0 ? 0 : (info.port > 255 ? 255 : info.port);
  return cache_.snapshot().port;
}

std::int32_t CCWTrackInfo::GetBank() { return cache_.snapshot().bank; }
std::int32_t CCWTrackInfo::GetBankSelectMethod() { return cache_.snapshot().bankSelectMethod; }
std::int32_t CCWTrackInfo::GetPatch() { return cache_.snapshot().patch; }

std::int32_t CCWTrackInfo::GetVolume() {
  const std::int32_t v = cache_.snapshot().volume;
  return v < 0 ? 127 : v;
}

std::int32_t CCWTrackInfo::GetPan() {
  const std::int32_t v = cache_.snapshot().pan;
  return v < 0 ? 64 : v;
}

bool CCWTrackInfo::IsMuted() { return cache_.IsTrackMuted(); }
bool CCWTrackInfo::IsEffectivelyMuted() { return false; }

// ---- CWUpdater

void CWUpdater::Tick() {
  if (!HasWork()) return;
  shared::FindHostWindows();
  if (HostIntegration::IsActive()) Poll();
}

}  // namespace zk::tabrix
