#pragma once
// The plug-ins' side of the host integration: whether it is on, the host's window part, and the
// song position fields read as ticks.
//
// Integration is active when a provider answers in the process and the plug-in's profile setting
// "Undocumented"/"CWIntegration" (default 1) is not 0. The window part (main window, host
// commands, position texts) serves whenever a provider answers, whatever the setting.
#include <cstdint>
#include <optional>
#include <string_view>

#include "zk/mfx/host_integration.h"
#include "zk/mfx/mfx.h"

namespace zk::reg {
class Profile;
}

namespace zk::shared {

// Looks the provider up again and reads the switch: 0 when active, -1 when switched off or when no
// provider answers.
int InitHostIntegration(const reg::Profile& profile);
// The same with the switch already read: switched off, no provider is looked up.
int InitHostIntegration(bool enabled);
void ResetHostIntegration();
// The provider while integration is active, else null.
mfx::IHostIntegration* HostIntegration();
inline bool HostIntegrationActive() { return HostIntegration() != nullptr; }
// The active provider when it offers version 2 or later, else null.
mfx::IHostIntegration* HostIntegrationV2();

// Looks the provider up for the window part; answers it (null when none answers).
mfx::IHostIntegration* FindHostWindows();
// The provider the last FindHostWindows found.
mfx::IHostIntegration* HostWindows();
// Posts a menu command to the host's main window; false when no host window is known.
bool PostHostCommand(std::uint32_t command);

// "m:b:t" in ticks through the meter service's MeasureToTicks. No position (nullopt) when the text
// is not three decimal numbers separated by colons (blanks around it allowed), a number does not fit
// 32 bits, or there is no meter service.
std::optional<std::int32_t> PositionTextToTicks(std::string_view text, mfx::IHostMeterService* meter);
// The host's "Position" and "Transport" fields in ticks.
std::optional<std::int32_t> HostPositionTicks(mfx::IHostMeterService* meter);
std::optional<std::int32_t> HostTransportTicks(mfx::IHostMeterService* meter);

// Where short messages of a plug-in go (its output routine): the filter, its port handle
// (port + 1, 0 none) and the message. Each plug-in registers its own; the default plays the
// message on the track's output through the host (version 2), or drops it.
using ShortMessageRoutine = void (*)(mfx::IMfxEventFilter* filter, std::int32_t portHandle, std::uint32_t message);
void SetShortMessageRoutine(ShortMessageRoutine routine);  // null restores the default
ShortMessageRoutine GetShortMessageRoutine();
void SendShortMessageThroughHost(mfx::IMfxEventFilter* filter, std::int32_t portHandle, std::uint32_t message);

}  // namespace zk::shared
