#include "zk/shared/host_poll.h"

#include <QCoreApplication>
#include <QTimer>

#include "zk/frame/server.h"
#include "zk/shared/host_integration.h"

namespace zk::shared {

namespace {

// Guarded by the live list's lock (set in its callbacks) and read on the GUI thread.
std::atomic<bool> g_wanted{false};
QTimer* g_timer = nullptr;  // GUI thread only

// Makes the timer follow g_wanted. A pending request and the timer each hold a module lock, so the
// module's code stays loaded until Qt is done with it.
void apply() {
  bool want = g_wanted.load();
  if (want && !g_timer) {
    frame::module::lockServer(true);
    g_timer = new QTimer;
    QObject::connect(g_timer, &QTimer::timeout, [] { HostPoll::pollNow(); });
    g_timer->start(HostPoll::kIntervalMs);
  } else if (!want && g_timer) {
    delete g_timer;
    g_timer = nullptr;
    frame::module::lockServer(false);
  }
}

void request(bool want) {
  g_wanted.store(want);
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  frame::module::lockServer(true);
  QMetaObject::invokeMethod(
      app,
      [] {
        apply();
        frame::module::lockServer(false);
      },
      Qt::QueuedConnection);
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
