#pragma once
// Keeps the mouse pointer inside a rectangle of a widget while a drag runs. On X11 an active
// pointer grab confined to an input-only window laid over the rectangle; on other window systems
// (offscreen, Wayland) nothing, and the caller's clamping of positions is all there is.
#include <QRect>

class QWidget;

namespace zk::kinetra {

class PointerConfinement {
 public:
  PointerConfinement() = default;
  ~PointerConfinement() { Release(); }
  PointerConfinement(const PointerConfinement&) = delete;
  PointerConfinement& operator=(const PointerConfinement&) = delete;

  // Confines the pointer to r (w's coordinates, edges included) until Release; call it after the
  // widget's own grabMouse. False when the window system cannot: then the widget's grab is as before.
  bool Confine(QWidget* w, const QRect& r);
  void Release();
  bool active() const { return window_ != 0; }

 private:
  void* display_ = nullptr;   // the X display, while active
  unsigned long window_ = 0;  // the input-only window the grab is confined to
};

}  // namespace zk::kinetra
