/*
 * Keeps two process-wide pointers to the host interface and a replaceable routine for short
 * messages. The init functions set the active pointer, subject to a setting or flag, and the
 * version check and message sending go through it. FindHostWindows refreshes the second pointer
 * without asking any setting, and commands and position texts use that one. Position texts are
 * parsed into bar, beat and tick and turned into ticks by the meter service.
 */
#include "zk/shared/host_integration.h"

#include <atomic>
#include <cctype>
#include <limits>
#include <string>

#include "zk/reg/registry.h"

namespace zk::shared {

namespace {
std::atomic<mfx::IHostIntegration*> g_active{nullptr};
std::atomic<mfx::IHostIntegration*> g_windows{nullptr};
// Null stands for the default, SendShortMessageThroughHost.
std::atomic<ShortMessageRoutine> g_routine{nullptr};

// A decimal number that fits 32 bits, with nothing else around it.
bool parseNumber(std::string_view s, std::int32_t& out) {
  if (s.empty()) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Checking after each digit keeps v far below the 64-bit limit however long the text is;
    // 2147483647 passes and 2147483648 fails.
    if (v > std::numeric_limits<std::int32_t>::max()) return false;
  }
  out = static_cast<std::int32_t>(v);
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}
}  // namespace

int InitHostIntegration(const reg::Profile& profile) {
  mfx::IHostIntegration* host = mfx::findHostIntegration();
  if (!host || profile.getInt("Undocumented", "CWIntegration", 1) == 0) {
    // A failed or disabled init also drops a pointer that an earlier init stored.
    g_active.store(nullptr);
    return -1;
  }
  g_active.store(host);
  return 0;
}

int InitHostIntegration(bool enabled) {
  mfx::IHostIntegration* host = enabled ? mfx::findHostIntegration() : nullptr;
  g_active.store(host);
  return host ? 0 : -1;
}

void ResetHostIntegration() { g_active.store(nullptr); }

mfx::IHostIntegration* HostIntegration() { return g_active.load(); }

mfx::IHostIntegration* HostIntegrationV2() {
  mfx::IHostIntegration* host = g_active.load();
  return host && host->version() >= 2 ? host : nullptr;
}

mfx::IHostIntegration* FindHostWindows() {
  mfx::IHostIntegration* host = mfx::findHostIntegration();
  g_windows.store(host);
  return host;
}

mfx::IHostIntegration* HostWindows() { return g_windows.load(); }

bool PostHostCommand(std::uint32_t command) {
  mfx::IHostIntegration* host = g_windows.load();
  if (!host || !host->mainWindow()) return false;
  host->postCommand(command);
  return true;
}

std::optional<std::int32_t> PositionTextToTicks(std::string_view text, mfx::IHostMeterService* meter) {
  if (!meter) return std::nullopt;
  text = trim(text);
  std::size_t a = text.find(':');
  if (a == std::string_view::npos) return std::nullopt;
  // "3:02:120" gives a = 1 and b = 4, and so the numbers 3, 2 and 120. A third colon stays in the
  // last part, where parseNumber rejects it, as it does a sign or an inner space.
  std::size_t b = text.find(':', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  std::int32_t m, bt, t;
  if (!parseNumber(text.substr(0, a), m) || !parseNumber(text.substr(a + 1, b - a - 1), bt) ||
      !parseNumber(text.substr(b + 1), t))
    return std::nullopt;
  return meter->MeasureToTicks(m, bt, t);
}

std::optional<std::int32_t> HostPositionTicks(mfx::IHostMeterService* meter) {
  mfx::IHostIntegration* host = g_windows.load();
  std::string text;
  if (!host || !host->positionText(text)) return std::nullopt;
  return PositionTextToTicks(text, meter);
}

std::optional<std::int32_t> HostTransportTicks(mfx::IHostMeterService* meter) {
  mfx::IHostIntegration* host = g_windows.load();
  std::string text;
  if (!host || !host->transportText(text)) return std::nullopt;
  return PositionTextToTicks(text, meter);
}

void SendShortMessageThroughHost(mfx::IMfxEventFilter* filter, std::int32_t portHandle, std::uint32_t message) {
  if (portHandle <= 0) return;  // no port
  if (mfx::IHostIntegration* host = HostIntegrationV2()) host->sendShortMessage(filter, message);
}

void SetShortMessageRoutine(ShortMessageRoutine routine) { g_routine.store(routine); }

ShortMessageRoutine GetShortMessageRoutine() {
  ShortMessageRoutine r = g_routine.load();
  return r ? r : &SendShortMessageThroughHost;
}

}  // namespace zk::shared
