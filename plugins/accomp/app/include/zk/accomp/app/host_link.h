#pragma once
// The accompaniment plug-in's link to the running host: the host integration interface
// (zk/mfx/host_integration.h), switched by "Undocumented"/"CWIntegration" in the settings store.
// Loaded by the first filter that connects, unloaded by the last that disconnects.
#include <string>

namespace zk::accomp {

// 0 when a provider answers and the switch is on (any value but 0), else -1. With the switch
// off nothing is looked up. Nothing is ever shown.
int LoadHostIntegration();
void UnloadHostIntegration();
// Whether the integration is active now. Any thread.
bool IsHostIntegrationActive();
// Whether the host can move its song position (locate).
bool HasHostPositionRoutine();
// The host's project file extension.
std::string HostProjectExtension();
// The switch for patching host routines: never on here.
inline constexpr bool kHostPatchSwitch = false;

}  // namespace zk::accomp
