#pragma once
// Runs a function later on the GUI thread (any thread may call). The module stays loaded until it
// ran or Qt dropped it. Nothing happens without a QCoreApplication.
#include <functional>

namespace zk::shared {

bool postToGui(std::function<void()> f);

}  // namespace zk::shared
