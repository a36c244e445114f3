#pragma once
// UI events of a core on the GUI thread: each event the host thread hands over is posted as a copy
// and dispatched to the windows registered for that core, held as QPointers (a window that is gone
// is skipped). Window messages of the core reach those windows as CoreMessageEvents.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <array>
#include <atomic>
#include <cstdint>

#include "zk/accomp/accomp_core.h"

namespace zk::accomp {

// A core message as a window receives it.
class CoreMessageEvent : public QEvent {
 public:
  CoreMessageEvent(CoreMessage message, std::int64_t wParam, std::int64_t lParam)
      : QEvent(eventType()), message_(message), wParam_(wParam), lParam_(lParam) {}
  static QEvent::Type eventType();
  CoreMessage message() const { return message_; }
  std::int64_t wParam() const { return wParam_; }
  std::int64_t lParam() const { return lParam_; }

 private:
  CoreMessage message_;
  std::int64_t wParam_, lParam_;
};

// A keyboard view of the keyboard parameters form.
class KeyboardView {
 public:
  virtual void ShowKey(int key, int velocity, int channel, int mode) = 0;

 protected:
  ~KeyboardView() = default;
};

// The six-string state display.
class StringStateDisplay {
 public:
  virtual void SetStrum(int index, int direction) = 0;
  virtual void SetStringState(int level, int string) = 0;

 protected:
  ~StringStateDisplay() = default;
};

// The plug-in frame's keyboard note entry.
class KbdNoteSink {
 public:
  virtual void ShowKbdNote(std::int32_t message, bool force) = 0;

 protected:
  ~KbdNoteSink() = default;
};

// The windows of one core. Made for a core by UiTargetsOf on the GUI thread.
class UiTargets : public QObject {
 public:
  explicit UiTargets(CAccompCore* core) : core_(core) {}
  // Null once the core has closed: events queued before then find no core.
  CAccompCore* core() const { return core_.load(); }
  void DetachCore() { core_.store(nullptr); }

  QPointer<QObject> keyboardBar, frame, zoneDisplay;
  std::array<QPointer<QObject>, 4> indicators;
  std::array<QPointer<QObject>, 6> firstArray, secondArray;

  bool HasTarget(std::uint32_t event) const;
  void Dispatch(std::uint32_t event);

 private:
  std::atomic<CAccompCore*> core_;
};

// The three process-wide keyboard views (index 0..2).
void SetKeyboardView(int index, QObject* view);

// The targets of a core (made on first use), and their removal when the core closes.
UiTargets* UiTargetsOf(CAccompCore* core);
void DropUiTargets(CAccompCore* core);

// Installs the dispatcher and the target check of the filter's cores. GUI thread.
void InstallUiEventDispatch();

// Posts core messages to the core's frame window as CoreMessageEvents.
class QtCoreNotifier final : public CoreNotifier {
 public:
  explicit QtCoreNotifier(CAccompCore* core) : core_(core) {}
  void Post(CoreMessage message, std::int64_t wParam, std::int64_t lParam) override;

 private:
  CAccompCore* core_;
};

}  // namespace zk::accomp
