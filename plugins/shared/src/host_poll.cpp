#include "zk/shared/host_poll.h"

#include <QTimer>

#include "zk/frame/server.h"
#include "zk/frame/window_thread.h"
#include "zk/shared/host_integration.h"

namespace zk::shared {

namespace {

// Guarded by the live list's lock (set in its callbacks) and read on the GUI thread.
std::atomic<bool> g_wanted{false};

// The timer holds a module lock while it exists, so the module's code stays loaded until Qt is
// done with it.
struct PollTimer {
  frame::module::Lock lock;
  QTimer timer;
};
PollTimer* g_timer = nullptr;  // GUI thread only

// Makes the timer follow g_wanted.
void apply() {
  bool want = g_wanted.load();
  if (want && !g_timer) {
    g_timer = new PollTimer;
    QObject::connect(&g_timer->timer, &QTimer::timeout, [] { HostPoll::pollNow(); });
    g_timer->timer.start(HostPoll::kIntervalMs);
  } else if (!want && g_timer) {
    delete g_timer;
    g_timer = nullptr;
  }
}

void request(bool want) {
  g_wanted.store(want);
  frame::postToWindowThread(apply);
}

}  // namespace

void HostPoll::connect(LiveFilter* filter) {
  LiveFilterList::instance().add(filter, [] { request(true); });
}

void HostPoll::disconnect(LiveFilter* filter) {
  LiveFilterList::instance().remove(filter, [] { request(false); });
}

bool HostPoll::running() { return g_timer != nullptr; }

void HostPoll::pollNow() {
  FindHostWindows();
  LiveFilterList::instance().poll();
}

}  // namespace zk::shared
