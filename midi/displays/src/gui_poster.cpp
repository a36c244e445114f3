#include "zk/midi/gui_poster.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <memory>

#if defined(__SANITIZE_THREAD__)
#define ZK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZK_TSAN 1
#endif
#endif
#ifdef ZK_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace zk::midi {

namespace {

// Qt's event queue hands a posted event to the receiver's thread through locks that
// ThreadSanitizer cannot see (Qt is not built for it); these tell it.
void handOver([[maybe_unused]] void* receiver) {
#ifdef ZK_TSAN
  __tsan_release(receiver);
#endif
}

void takeOver([[maybe_unused]] void* receiver) {
#ifdef ZK_TSAN
  __tsan_acquire(receiver);
#endif
}

// Carries one posted function. Qt delivers and deletes a posted event on the receiver's thread,
// so the function is never destroyed on the posting thread after the receiver ran it.
class PostedWork : public QEvent {
 public:
  explicit PostedWork(std::function<void()> work) : QEvent(type()), work_(std::move(work)) {}
  static QEvent::Type type() {
    static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
    return t;
  }
  void run() {
    if (work_) work_();
  }

 private:
  std::function<void()> work_;
};

// Lives on the context's thread as its child and runs the posted functions there.
class WorkRunner : public QObject {
 public:
  using QObject::QObject;
  bool event(QEvent* e) override {
    takeOver(this);
    if (e->type() != PostedWork::type()) return QObject::event(e);
    static_cast<PostedWork*>(e)->run();
    return true;
  }
};

}  // namespace

PostToGui guiPoster(QObject* context) {
  QPointer<QObject> target(context ? new WorkRunner(context) : nullptr);
  // The runner goes with the last copy of the poster (or with the context).
  std::shared_ptr<void> runner(nullptr, [target](void*) {
    if (QObject* r = target.data()) r->deleteLater();
  });
  return [target, runner](std::function<void()> work) {
    QObject* t = target.data();
    if (!t) return;
    auto* posted = new PostedWork(std::move(work));
    handOver(t);
    QCoreApplication::postEvent(t, posted);
  };
}

}  // namespace zk::midi
