#include "zk/kinetra/pointer_confinement.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cmath>

// After Qt: Xlib defines macros that Qt's headers use as names.
#include <X11/Xlib.h>

namespace zk::kinetra {

bool PointerConfinement::Confine(QWidget* w, const QRect& r) {
  Release();
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* d = x11 ? x11->display() : nullptr;
  QWidget* host = w && w->internalWinId() ? w : (w ? w->nativeParentWidget() : nullptr);
  if (!d || !host || r.isEmpty()) return false;

  // The rectangle in the native window's device pixels.
  const qreal ratio = host->windowHandle() ? host->windowHandle()->devicePixelRatio() : 1.0;
  const QPoint at = w->mapTo(host, r.topLeft());
  const auto px = [ratio](int v) { return static_cast<int>(std::lround(v * ratio)); };
  const ::Window parent = static_cast<::Window>(host->winId());
  XSetWindowAttributes attributes{};
  const ::Window box = XCreateWindow(
      d, parent, px(at.x()), px(at.y()), static_cast<unsigned>(std::max(1, px(r.width()))),
      static_cast<unsigned>(std::max(1, px(r.height()))), 0, CopyFromParent, InputOnly, CopyFromParent, 0, &attributes);
  if (!box) return false;
  XMapWindow(d, box);
  // The toolkit's own grab (the press's or grabMouse's) is of another kind and would refuse ours.
  XUngrabPointer(d, CurrentTime);
  const int status = XGrabPointer(
      d, parent, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask,
      GrabModeAsync, GrabModeAsync, box, 0, CurrentTime);
  if (status != GrabSuccess) {
    XDestroyWindow(d, box);
    XFlush(d);
    // The toolkit's grab was let go above: the widget that held it takes it again.
    if (QWidget* grabber = QWidget::mouseGrabber()) {
      grabber->releaseMouse();
      grabber->grabMouse();
    }
    return false;
  }
  display_ = d;
  window_ = box;
  return true;
}

void PointerConfinement::Release() {
  if (!window_) return;
  auto* d = static_cast<Display*>(display_);
  XUngrabPointer(d, CurrentTime);
  XDestroyWindow(d, static_cast<::Window>(window_));
  XFlush(d);
  display_ = nullptr;
  window_ = 0;
}

}  // namespace zk::kinetra
