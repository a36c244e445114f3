/*
 * Passes host calls on to the shared integration layer, reading the settings switch before it is
 * started.
 */
#include "zk/accomp/app/host_link.h"

#include "zk/accomp/app/app.h"
#include "zk/shared/host_integration.h"

namespace zk::accomp {

int LoadHostIntegration() {
  SettingsStore* store = SettingsStore::Instance();
  // With no current store the application serves as one, and is constructed here if need be.
  if (!store) store = &PluginApp::Instance();
  const bool enabled = store->GetProfileInt("Undocumented", "CWIntegration", 1) != 0;
  return shared::InitHostIntegration(enabled);
}

void UnloadHostIntegration() { shared::ResetHostIntegration(); }

bool IsHostIntegrationActive() { return shared::HostIntegrationActive(); }

bool HasHostPositionRoutine() { return shared::HostIntegrationV2() != nullptr; }

std::string HostProjectExtension() { return "mfxp"; }

}  // namespace zk::accomp
