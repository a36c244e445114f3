#include "zk/frame/window_thread.h"

#include <QCoreApplication>
#include <memory>

#include "zk/frame/server.h"

namespace zk::frame {

namespace {
struct Pending {
  explicit Pending(std::function<void()> f) : fn(std::move(f)) {}
  module::Lock lock;
  std::function<void()> fn;
};
}  // namespace

bool postToWindowThread(std::function<void()> f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !f) return false;
  auto pending = std::make_shared<Pending>(std::move(f));
  QMetaObject::invokeMethod(
      app, [pending] { pending->fn(); }, Qt::QueuedConnection);
  return true;
}

}  // namespace zk::frame
