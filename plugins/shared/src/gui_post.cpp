#include "zk/shared/gui_post.h"

#include <QCoreApplication>

#include "zk/frame/server.h"

namespace zk::shared {

namespace {
// Holds a module lock while it lives, so the code it runs stays loaded.
struct Pending {
  explicit Pending(std::function<void()> f) : fn(std::move(f)) { frame::module::lockServer(true); }
  ~Pending() { frame::module::lockServer(false); }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  std::function<void()> fn;
};
}  // namespace

bool postToGui(std::function<void()> f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !f) return false;
  auto pending = std::make_shared<Pending>(std::move(f));
  QMetaObject::invokeMethod(
      app, [pending] { pending->fn(); }, Qt::QueuedConnection);
  return true;
}

}  // namespace zk::shared
