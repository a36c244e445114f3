#pragma once
// Runs work on the thread of a Qt object: how the player's events reach the user interface.
#include <functional>

class QObject;

namespace zk::midi {

using PostToGui = std::function<void(std::function<void()>)>;

// Each posted function runs later in the event loop of `context`'s thread; posts after `context`
// was destroyed are dropped.
PostToGui guiPoster(QObject* context);

}  // namespace zk::midi
