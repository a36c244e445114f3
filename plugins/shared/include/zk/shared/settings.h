#pragma once
// A plug-in's stored settings, in the user's registry under
// HKEY_CURRENT_USER\Software\<registryKey>\<profileName>: sections of entries through profile(),
// and values directly under the profile key (a number, or a binary value read and written as a
// stream). Each plug-in keeps one for its module.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zk/reg/registry.h"
#include "zk/shared/registry_stream.h"

namespace zk::shared {

class Settings {
 public:
  // registryKey e.g. "Zentrik\\Cyclet", profileName e.g. "1". registry nullptr: the user's, looked
  // up at each use.
  Settings(std::string registryKey, std::string profileName, reg::Registry* registry = nullptr);

  reg::Profile& profile() { return profile_; }
  const reg::Profile& profile() const { return profile_; }
  // "<registryKey>\<profileName>": the profile key below "Software", as CUniRegistry takes it.
  std::string keyPath() const;

  // A stream over the binary value name under the profile key (written back when it goes).
  CUniRegistry value(std::string_view name) const { return CUniRegistry(keyPath(), name, registry_); }
  // The DWORD name under the profile key; nothing when absent or of another type.
  std::optional<std::uint32_t> number(std::string_view name) const;
  bool setNumber(std::string_view name, std::uint32_t value);

 private:
  reg::Registry& registry() const;

  reg::Profile profile_;
  reg::Registry* registry_;
};

}  // namespace zk::shared
