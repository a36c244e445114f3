#pragma once
// The application's help: opens the document in the desktop's browser (Qt), so it lives beside the
// filter base rather than in the Qt-free application library.
#include <cstdint>

#include "zk/accomp/app/app.h"

namespace zk::accomp {

// Opens app's help document: a context id in 0x10000..0x10013 opens its anchor; any other context
// id, HELP_FINDER and HELP_CONTENTS open the document's start; HELP_QUIT and the rest do nothing.
bool OpenAppHelp(const PluginApp& app, std::uint32_t data, std::uint32_t command);

}  // namespace zk::accomp
