#pragma once
// The frame's menu drawn as a toolbar of text buttons that open their popups, with keyboard access
// (Alt, F10, mnemonics, arrows, Escape); and the chainable window hook it watches the frame with.
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "zk/accomp/ui/office_toolbar.h"

#include <QMenu>

namespace zk::accomp::ui {

// A hook on one widget's events. Several may be chained on one widget; the newest runs first and
// passes on with Default(). All hooks of a widget are removed when it is destroyed.
class CSubclassWnd {
 public:
  CSubclassWnd() = default;
  virtual ~CSubclassWnd();
  CSubclassWnd(const CSubclassWnd&) = delete;
  CSubclassWnd& operator=(const CSubclassWnd&) = delete;

  // Installs on a widget, or with null removes the hook. True.
  bool HookWindow(QWidget* window);
  QWidget* Window() const { return window_; }
  bool IsHooked() const { return window_ != nullptr; }
  // The newest hook of a widget (null when none).
  static CSubclassWnd* FirstHook(const QWidget* window);

 protected:
  // The default passes the event on down the chain; true means handled (the widget never sees it).
  virtual bool WindowProc(QObject* watched, QEvent* e);
  bool Default();

 private:
  friend class HookRouter;
  void unhook();
  QWidget* window_ = nullptr;
  CSubclassWnd* next_ = nullptr;
  // The event being handled, for Default().
  QObject* current_ = nullptr;
  QEvent* currentEvent_ = nullptr;
};

class CMenuBar : public COfficeToolBar {
  Q_OBJECT
 public:
  enum TrackingState { kNone = 0, kButton = 1, kPopup = 2 };

  explicit CMenuBar(QWidget* frame, QWidget* parent = nullptr);
  ~CMenuBar() override;

  // Shows a menu's top-level items as buttons; takes ownership of it. Answers the previous menu,
  // which the caller then owns.
  QMenu* LoadMenu(QMenu* menu);
  QMenu* Menu() const { return menu_; }
  // Keyboard access from the frame's pre-translation; true when handled.
  bool TranslateFrameMessage(QObject* receiver, QEvent* e);
  // Events while a popup is open; true when handled.
  bool OnMenuInput(QObject* receiver, QEvent* e);

  TrackingState State() const { return state_; }
  int HotItem() const { return hotItem_; }
  int TrackedPopup() const { return popupTracking_; }
  QMenu* TrackedMenu() const { return trackedMenu_; }
  bool EscapePressed() const { return escapePressed_; }
  // The index into the button strings of a button (distinct texts share one entry).
  int StringIndex(int button) const;
  const QStringList& ButtonStrings() const { return strings_; }
  // The point a popup opens at and the side it opens to (global coordinates).
  QPoint PopupPoint(int button, bool* above = nullptr) const;
  void TrackPopup(int button);
  QFont MenuFont() const;

  // Called before a popup of a button opens (the frame rebuilds the Chart menu's submenu).
  std::function<void(int button, QMenu* popup)> beforePopup;
  // A chosen command (the frame posts it to itself).
  std::function<void(int command)> commandChosen;
  // A beep for an unmapped key in keyboard mode.
  std::function<void()> beep;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void OnButtonPressed(int index, Qt::KeyboardModifiers modifiers) override;

 private:
  class FrameHook;
  void setTrackingState(TrackingState s, int button = -1);
  void setHot(int button);
  void switchPopup(int button);
  int mapMnemonic(QChar c) const;
  bool isValid(int button) const { return button >= 0 && button < ButtonCount(); }
  int next(int b) const { return ButtonCount() ? (b + 1) % ButtonCount() : -1; }
  int prev(int b) const { return ButtonCount() ? (b + ButtonCount() - 1) % ButtonCount() : -1; }
  void renewMenuFont();

  QPointer<QWidget> frame_;
  std::unique_ptr<FrameHook> hook_;
  QStringList strings_;
  std::vector<int> stringIndex_;
  QMenu* menu_ = nullptr;
  int popupTracking_ = -1;
  int nextPopup_ = -1;
  bool processRight_ = false;
  bool processLeft_ = false;
  bool escapePressed_ = false;
  QPoint lastMouse_{-1, -1};
  QPointer<QMenu> trackedMenu_;
  TrackingState state_ = kNone;
  int hotItem_ = -1;
  bool altOther_ = false;  // another key went down while Alt was held
};

}  // namespace zk::accomp::ui
