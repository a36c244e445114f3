#include "zk/shared/host_poll.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "zk/frame/server.h"
#include "zk/frame/window_thread.h"
#include "zk/shared/host_integration.h"

namespace zk::shared {

namespace {

// Set in the live list's callbacks (under its lock) and read on the GUI thread.
std::atomic<bool> g_wanted{false};
std::atomic<const HostPoll::Hooks*> g_hooks{nullptr};

// The timer and the plug-in's companion. It holds a module lock while it exists, so the module's
// code stays loaded until Qt is done with it.
struct PollTimer {
  frame::module::Lock lock;
  QTimer timer;
  std::unique_ptr<QObject> companion;
};
PollTimer* g_timer = nullptr;  // GUI thread only

// Makes the timer follow g_wanted.
void apply() {
  const bool want = g_wanted.load();
  if (want && !g_timer) {
    g_timer = new PollTimer;
    QObject::connect(&g_timer->timer, &QTimer::timeout, [] { HostPoll::pollNow(); });
    g_timer->timer.start(HostPoll::kIntervalMs);
    if (const HostPoll::Hooks* hooks = g_hooks.load(); hooks && hooks->companion)
      g_timer->companion = hooks->companion();
  } else if (!want && g_timer) {
    delete g_timer;
    g_timer = nullptr;
  }
}

// Called with no lock of the list held: apply() makes and destroys the companion, which may use
// the list. Whichever caller applies last sees the latest wish.
void follow() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) apply();
  else frame::postToWindowThread(apply);
}

}  // namespace

void HostPoll::connect(LiveFilter* filter, const Hooks* hooks) {
  bool first = false;
  LiveFilterList::instance().add(filter, [hooks, &first] {
    if (hooks && hooks->firstJoins) hooks->firstJoins();
    g_hooks.store(hooks);
    g_wanted.store(true);
    first = true;
  });
  if (first) follow();
}

void HostPoll::disconnect(LiveFilter* filter, const Hooks* hooks) {
  bool last = false;
  LiveFilterList::instance().remove(filter, [hooks, &last] {
    g_wanted.store(false);
    if (hooks && hooks->lastLeft) hooks->lastLeft();
    last = true;
  });
  if (last) follow();
}

bool HostPoll::running() { return g_timer != nullptr; }

void HostPoll::pollNow() {
  FindHostWindows();
  LiveFilterList::instance().poll();
}

}  // namespace zk::shared
