#pragma once
// The host poll: while at least one filter of the module is connected, a 2000 ms timer on the GUI
// thread looks the host windows up again and refreshes every live filter's track info, then runs
// each filter's poll step. It runs only where a QCoreApplication exists.
#include "zk/shared/live_filters.h"

namespace zk::shared {

class HostPoll {
 public:
  static constexpr int kIntervalMs = 2000;

  // Joins a filter to the live list (any thread); the first starts the poll.
  static void connect(LiveFilter* filter);
  // Takes it out; the last stops the poll.
  static void disconnect(LiveFilter* filter);
  // Whether the timer runs now (GUI thread; for tests).
  static bool running();
  // One poll, as a tick of the timer does.
  static void pollNow();
};

}  // namespace zk::shared
