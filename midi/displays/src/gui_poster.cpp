#include "zk/midi/gui_poster.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace zk::midi {

PostToGui guiPoster(QObject* context) {
  QPointer<QObject> target(context);
  return [target](std::function<void()> work) {
    QObject* t = target.data();
    if (!t) return;
    QMetaObject::invokeMethod(t, std::move(work), Qt::QueuedConnection);
  };
}

}  // namespace zk::midi
