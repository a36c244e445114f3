#include "zk/frame/window_thread.h"

#include <QCoreApplication>
#include <deque>
#include <memory>
#include <mutex>

#include "zk/frame/server.h"

namespace zk::frame {

namespace {
struct Pending {
  explicit Pending(std::function<void()> f) : fn(std::move(f)) {}
  module::Lock lock;
  std::function<void()> fn;
};

// The work waits here, handed over under this lock, and the queued call that runs it carries
// nothing: what another thread made is read on the window thread only after the lock passed it
// on (Qt's own queue hands its events over in ways a race checker does not see).
std::mutex g_mutex;
std::deque<std::unique_ptr<Pending>> g_pending;
QCoreApplication* g_app = nullptr;  // the application the queue was last cleared for

// Runs the oldest work: each queued call takes one, in the order they were posted.
void runOne() {
  std::unique_ptr<Pending> p;
  {
    std::lock_guard lock(g_mutex);
    if (g_pending.empty()) return;
    p = std::move(g_pending.front());
    g_pending.pop_front();
  }
  p->fn();
}

// Qt drops the calls queued to an application that goes: its work goes with it.
void dropAll() {
  std::deque<std::unique_ptr<Pending>> gone;
  std::lock_guard lock(g_mutex);
  gone.swap(g_pending);
  g_app = nullptr;
}
}  // namespace

bool postToWindowThread(std::function<void()> f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !f) return false;
  bool watch = false;
  {
    std::lock_guard lock(g_mutex);
    g_pending.push_back(std::make_unique<Pending>(std::move(f)));
    watch = g_app != app;
    g_app = app;
  }
  if (watch) QObject::connect(app, &QObject::destroyed, [] { dropAll(); });
  QMetaObject::invokeMethod(
      app, [] { runOne(); }, Qt::QueuedConnection);
  return true;
}

}  // namespace zk::frame
