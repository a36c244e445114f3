/*
 * Reads and writes numbers under the key of one profile, for the current user. Without a registry
 * of its own it uses the shared instance, and keyPath gives the path without its Software prefix,
 * as CUniRegistry expects it.
 */
#include "zk/shared/settings.h"

namespace zk::shared {

Settings::Settings(std::string registryKey, std::string profileName, reg::Registry* registry)
    : profile_(std::move(registryKey), std::move(profileName), registry), registry_(registry) {}

std::string Settings::keyPath() const { return CUniRegistry::profileKeyPath(profile_); }

reg::Registry& Settings::registry() const { return registry_ ? *registry_ : reg::Registry::instance(); }

std::optional<std::uint32_t> Settings::number(std::string_view name) const {
  return registry().getDword(reg::Root::CurrentUser, profile_.keyPath(), name);
}

bool Settings::setNumber(std::string_view name, std::uint32_t value) {
  return registry().setDword(reg::Root::CurrentUser, profile_.keyPath(), name, value) == reg::Status::Ok;
}

}  // namespace zk::shared
