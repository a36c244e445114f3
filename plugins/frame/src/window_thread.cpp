#include "zk/frame/window_thread.h"

#include <QCoreApplication>
#include <QTimer>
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

// The work waits here, handed over under this lock. The window thread is woken by a queued call of
// a timer's timeout signal by name, which Qt makes and frees itself: nothing of ours crosses threads
// through Qt's event queue, whose handover a race checker does not see.
std::mutex g_mutex;
std::deque<std::unique_ptr<Pending>> g_pending;
QCoreApplication* g_app = nullptr;  // the application the waker belongs to
QTimer* g_waker = nullptr;          // never started; lives on the window thread

// Runs the work waiting, oldest first (one wake may stand for several posts).
void runAll() {
  for (;;) {
    std::unique_ptr<Pending> p;
    {
      std::lock_guard lock(g_mutex);
      if (g_pending.empty()) return;
      p = std::move(g_pending.front());
      g_pending.pop_front();
    }
    p->fn();
  }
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
  std::lock_guard lock(g_mutex);
  if (g_app != app) {
    auto* waker = new QTimer;
    QObject::connect(waker, &QTimer::timeout, [] { runAll(); });
    waker->moveToThread(app->thread());
    QObject::connect(app, &QObject::destroyed, [] { dropAll(); });
    g_app = app;
    g_waker = waker;
  }
  g_pending.push_back(std::make_unique<Pending>(std::move(f)));
  QMetaObject::invokeMethod(g_waker, "timeout", Qt::QueuedConnection);
  return true;
}

}  // namespace zk::frame
