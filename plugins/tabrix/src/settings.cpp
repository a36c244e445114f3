/*
 * Builds the plug-in's one settings object on first use and shares it.
 */
#include "zk/tabrix/settings.h"

#include "zk/tabrix/ids.h"

namespace zk::tabrix {

shared::Settings& settings() {
  static shared::Settings s(kRegistryKey, kProfileName);
  return s;
}

}  // namespace zk::tabrix
