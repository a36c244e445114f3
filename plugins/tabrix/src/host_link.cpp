/*
 * Gives the filter its view of the host's windows: starting the integration, reading the song
 * position, posting commands and finding the filter's track. Start must have succeeded before the
 * track calls answer, as they first ask whether integration is active. The position is parsed from
 * the text the host displays.
 */
#include "zk/tabrix/host_link.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "zk/shared/host_integration.h"
#include "zk/tabrix/ids.h"
#include "zk/tabrix/settings.h"

namespace zk::tabrix {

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

// Reads leading blanks, one sign and digits, and stops at the first other character, so "12:3"
// gives 12. Text without digits gives 0.
std::int32_t atoiLike(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // The cap is one above INT32_MAX so that a negated value can still reach INT32_MIN; the
    // positive case is brought down below.
    if (v > 0x80000000LL) v = 0x80000000LL;  // saturates: no overflow
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<std::int32_t>(v);
}
}  // namespace

// "5:2:120" gives measure 5, beat 2, tick 120. With fewer than two colons the outputs stay
// untouched.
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
  // The transport text is asked for only when the position text cannot be had.
  if (!host->positionText(text) && !host->transportText(text)) return false;
  if (text.size() > kTextBuffer - 1) text.resize(kTextBuffer - 1);
  return ParsePositionText(text.c_str(), measure, beat, tick);
}

bool PostCommand(std::uint32_t command) { return shared::PostHostCommand(command); }

}  // namespace HostLink

// ---- the filter's host track

bool HostLink::FindTrack(shared::CCWTrackInfo& track, mfx::IMfxEventFilter* filter) {
  if (!HostIntegration::IsActive()) return false;
  return track.FindTrack(filter, true);
}

bool HostLink::IsDocumentActive(const shared::CCWTrackInfo& track) {
  if (!HostIntegration::IsActive()) return false;
  const shared::TrackValues v = track.snapshot();
  return v.hasTrack && v.documentActive;
}

// 0 also stands for no host or no found track, so it cannot be told from the song's start.
std::int32_t HostLink::SongPosition(const shared::CCWTrackInfo& track) {
  mfx::IHostIntegration* host = shared::HostIntegration();
  if (!host || !track.Found()) return 0;
  return host->nowTime();
}

}  // namespace zk::tabrix
