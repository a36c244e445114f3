#pragma once
#include "zk/shared/settings.h"

namespace zk::tabrix {

// The module's settings: profile kRegistryKey, kProfileName.
shared::Settings& settings();

}  // namespace zk::tabrix
