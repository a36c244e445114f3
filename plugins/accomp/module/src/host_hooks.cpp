// The key filter on the host's application, which lives on the GUI thread beside the shared host
// poll while a filter is connected.
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "host_hooks.h"
#include "zk/accomp/module/filter_base.h"
#include "zk/accomp/app/host_link.h"
#include "zk/frame/server.h"
#include "zk/mfx/host_integration.h"
#include "zk/shared/host_integration.h"
#include "zk/shared/host_poll.h"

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

// GUI thread only.
HostKeyFilter* g_keyFilter = nullptr;

// Installed on the application while it lives.
class InstalledKeyFilter final : public QObject {
 public:
  InstalledKeyFilter() : app_(QCoreApplication::instance()) {
    g_keyFilter = &filter_;
    if (app_) app_->installEventFilter(&filter_);
  }
  ~InstalledKeyFilter() override {
    if (app_) app_->removeEventFilter(&filter_);
    g_keyFilter = nullptr;
  }

 private:
  HostKeyFilter filter_;
  QPointer<QCoreApplication> app_;
};

}  // namespace

std::unique_ptr<QObject> MakeHostKeyFilter() { return std::make_unique<InstalledKeyFilter>(); }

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
bool HostPollRunning() { return shared::HostPoll::running(); }
void HostPollNow() { shared::HostPoll::pollNow(); }

}  // namespace zk::accomp
