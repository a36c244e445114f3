#pragma once
// Runs a function later on the GUI thread (any thread may call): the frame's window-thread call.
#include <functional>

#include "zk/frame/window_thread.h"

namespace zk::shared {

inline bool postToGui(std::function<void()> f) { return frame::postToWindowThread(std::move(f)); }

}  // namespace zk::shared
