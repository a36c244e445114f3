#include "zk/shared/settings.h"

namespace zk::shared {

Settings::Settings(std::string registryKey, std::string profileName, reg::Registry* registry)
    : profile_(std::move(registryKey), std::move(profileName), registry), registry_(registry) {}

std::string Settings::keyPath() const { return CUniRegistry::profileKeyPath(profile_); }

std::optional<std::uint32_t> Settings::number(std::string_view name) const {
  reg::Registry& r = registry_ ? *registry_ : reg::Registry::instance();
  return r.getDword(reg::Root::CurrentUser, profile_.keyPath(), name);
}

}  // namespace zk::shared
