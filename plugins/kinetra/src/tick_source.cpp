/*
 * Supplies the display tick from a Qt timer that lives on the application's thread, whichever
 * thread asks for it. The maker is registered once per process, and each handle it makes owns one
 * timer and ends it on the timer's own thread.
 */
#include "zk/kinetra/tick_source.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <mutex>

#include "zk/kinetra/display_sync.h"

namespace zk::kinetra {
namespace {

class GuiTick final : public MsTimerContext::TickHandle {
 public:
  explicit GuiTick(std::function<void()> onTick) {
    auto* app = QCoreApplication::instance();
    auto* timer = new QTimer;
    timer->setInterval(kDisplayTickMs);
    QObject::connect(timer, &QTimer::timeout, timer, std::move(onTick));
    // The move comes before the start: a QTimer must be started from the thread it lives in, so
    // the start is queued there.
    timer->moveToThread(app->thread());
    timer_ = timer;
    QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
  }
  ~GuiTick() override {
    if (!timer_) return;
    if (QThread::currentThread() == timer_->thread()) {
      delete timer_.data();
    } else {
      QTimer* t = timer_.data();
      QMetaObject::invokeMethod(
          t, [t] { delete t; }, Qt::QueuedConnection);
    }
  }

 private:
  QPointer<QTimer> timer_;
};

}  // namespace

void InstallGuiTickSource() {
  static std::once_flag once;
  std::call_once(once, [] {
    MsTimerContext::SetTickMaker([](std::function<void()> onTick) -> std::unique_ptr<MsTimerContext::TickHandle> {
      // Without an application object there is no thread to run the timer on, so the caller gets
      // no handle.
      if (!QCoreApplication::instance()) return nullptr;
      return std::make_unique<GuiTick>(std::move(onTick));
    });
  });
}

}  // namespace zk::kinetra
