// The GUI-side objects the first connected filter sets up: the key filter on the host's
// application and the 2000 ms host poll. They live on the GUI thread and follow the wanted state,
// which the live list's set-up and tear-down change under the list's lock.
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "zk/accomp/filter_base.h"
#include "zk/accomp/host_link.h"
#include "zk/frame/server.h"
#include "zk/mfx/host_integration.h"
#include "zk/shared/host_integration.h"
#include "zk/shared/live_filters.h"

namespace zk::accomp {

namespace {

constexpr const char* kPluginWindowProperty = "zentrik_svcw_window";

// Space or 'W' in a plug-in window: a window that does not want the key hands it to the host as
// a command, and neither press nor release reaches the window.
class HostKeyFilter final : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t != QEvent::KeyPress && t != QEvent::KeyRelease) return false;
    auto* w = qobject_cast<QWidget*>(obj);
    if (!w) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Space && key != Qt::Key_W) return false;
    if (!IsPluginWindow(w)) return false;
    WantBlankEvent ask(key == Qt::Key_Space ? 0x20 : 0x57);
    QCoreApplication::sendEvent(w, &ask);
    if (ask.answer() != 0) return false;
    if (t == QEvent::KeyPress)
      shared::PostHostCommand(key == Qt::Key_Space ? mfx::kHostCommandRefresh : mfx::kHostCommandKeyW);
    return true;
  }
};

// The poll: refreshes the host windows, then, with the integration active, every live filter's
// track (looked up afresh each time) and its channel and port.
class HostPollWindow final : public QObject {
 public:
  HostPollWindow() {
    QObject::connect(&timer_, &QTimer::timeout, this, [] { HostPollNow(); });
    timer_.start(kHostPollIntervalMs);
  }

 private:
  QTimer timer_;
};

std::atomic<bool> g_wanted{false};
// GUI thread only.
HostKeyFilter* g_keyFilter = nullptr;
HostPollWindow* g_poll = nullptr;
QPointer<QCoreApplication> g_filteredApp;

// Makes the objects follow g_wanted. While they exist they hold a module lock, so the module's
// code stays loaded while Qt may call it.
void apply() {
  const bool want = g_wanted.load();
  if (want && !g_poll) {
    frame::module::lockServer(true);
    g_keyFilter = new HostKeyFilter;
    g_filteredApp = QCoreApplication::instance();
    if (g_filteredApp) g_filteredApp->installEventFilter(g_keyFilter);
    g_poll = new HostPollWindow;
  } else if (!want && g_poll) {
    if (g_filteredApp) g_filteredApp->removeEventFilter(g_keyFilter);
    delete g_keyFilter;
    delete g_poll;
    g_keyFilter = nullptr;
    g_poll = nullptr;
    frame::module::lockServer(false);
  }
}

}  // namespace

// Runs apply() on the GUI thread for requests from other threads. The call is queued by name, so
// Qt makes, hands over and frees the queued call itself.
class HooksReceiver final : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void applyQueued() {
    apply();
    frame::module::lockServer(false);
  }
};

namespace {

// Made once, on whichever thread asks first, and moved to the GUI thread.
QObject* receiver(QCoreApplication* app) {
  static std::once_flag once;
  static HooksReceiver* r = nullptr;
  std::call_once(once, [app] {
    r = new HooksReceiver;
    r->moveToThread(app->thread());
  });
  return r;
}

}  // namespace

void RequestHostHooks(bool wanted) {
  g_wanted.store(wanted);
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() == app->thread()) {
    apply();
    return;
  }
  frame::module::lockServer(true);
  QMetaObject::invokeMethod(receiver(app), "applyQueued", Qt::QueuedConnection);
}

QEvent::Type WantBlankEvent::eventType() {
  static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
  return t;
}

void MarkPluginWindow(QWidget* window) {
  if (window) window->setProperty(kPluginWindowProperty, true);
}

bool IsPluginWindow(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (w->property(kPluginWindowProperty).toBool()) return true;
  return false;
}

bool HostKeyFilterInstalled() { return g_keyFilter != nullptr; }
bool HostPollRunning() { return g_poll != nullptr; }

void HostPollNow() {
  shared::FindHostWindows();
  if (!IsHostIntegrationActive()) return;
  shared::LiveFilterList::instance().poll();
}

}  // namespace zk::accomp

#include "host_hooks.moc"
