#pragma once
// The host poll: while at least one filter of the module is connected, a 2000 ms timer on the GUI
// thread looks the host windows up again and refreshes every live filter's track info, then runs
// each filter's poll step. It runs only where a QCoreApplication exists. Every plug-in joins its
// filters to the live list through here.
#include <QObject>
#include <memory>

#include "zk/shared/live_filters.h"

namespace zk::shared {

class HostPoll {
 public:
  static constexpr int kIntervalMs = 2000;

  // What a plug-in sets up for all its filters while any is connected.
  struct Hooks {
    // Under the live list's lock: before the first filter joins, after the last one left.
    void (*firstJoins)() = nullptr;
    void (*lastLeft)() = nullptr;
    // Made on the GUI thread with the poll's timer, destroyed with it; no lock of the list is held.
    std::unique_ptr<QObject> (*companion)() = nullptr;
  };

  // Joins a filter to the live list (any thread); the first starts the poll. A plug-in passes the
  // same hooks on every call.
  static void connect(LiveFilter* filter, const Hooks* hooks = nullptr);
  // Takes it out (nothing when it is not in); the last stops the poll.
  static void disconnect(LiveFilter* filter, const Hooks* hooks = nullptr);
  // Whether the timer runs now (GUI thread; for tests). Requests from the GUI thread take effect
  // at once, from other threads when the GUI thread's loop runs.
  static bool running();
  // One poll, as a tick of the timer does.
  static void pollNow();
};

}  // namespace zk::shared
