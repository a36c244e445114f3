#pragma once
// UI events of a core on the GUI thread. The host's processing thread and the real-time timer
// never touch a window: they read which windows exist from an atomic word the GUI thread keeps
// (the core's UiLink and the keyboard views' mask) and push fixed-size records into a bounded
// queue that the GUI thread drains; a record whose core or window has gone is dropped there.
// Window messages of the core reach its frame as CoreMessageEvents.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <array>
#include <atomic>
#include <cstdint>

#include "zk/accomp/engine/accomp_core.h"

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

// The windows of one core. Made for a core by UiTargetsOf on the GUI thread, which alone sets and
// reads its windows; each change (a window set, or destroyed) updates the core's UiLink.
class UiTargets : public QObject {
 public:
  UiTargets(CAccompCore* core, std::uint32_t id);
  ~UiTargets() override;
  // Null once the core has closed: records queued before then find no core.
  CAccompCore* core() const { return core_.load(); }
  // Clears the core's link and forgets the core.
  void DetachCore();
  std::uint32_t id() const { return id_; }

  void SetFrame(QObject* w) { set(frame_, w); }
  void SetKeyboardBar(QObject* w) { set(keyboardBar_, w); }
  void SetZoneDisplay(QObject* w) { set(zoneDisplay_, w); }
  void SetIndicator(std::size_t i, QObject* w) { set(indicators_.at(i), w); }
  void SetFirstArray(std::size_t i, QObject* w) { set(firstArray_.at(i), w); }
  void SetSecondArray(std::size_t i, QObject* w) { set(secondArray_.at(i), w); }
  QObject* frame() const { return frame_.data(); }

  bool HasTarget(std::uint32_t event) const;
  // The bits of the event kinds that have a window here (the chart position always).
  std::uint32_t TargetMask() const;
  void Dispatch(std::uint32_t event);

 private:
  void set(QPointer<QObject>& slot, QObject* w);
  void publish();

  std::atomic<CAccompCore*> core_;
  const std::uint32_t id_;
  QPointer<QObject> keyboardBar_, frame_, zoneDisplay_;
  std::array<QPointer<QObject>, 4> indicators_;
  std::array<QPointer<QObject>, 6> firstArray_, secondArray_;
  // The object being destroyed, counted as gone while its destroyed() runs.
  QObject* dying_ = nullptr;
};

// The three process-wide keyboard views (index 0..2). GUI thread.
void SetKeyboardView(int index, QObject* view);

// The targets of a core (made on first use), and their removal when the core closes. GUI thread.
UiTargets* UiTargetsOf(CAccompCore* core);
void DropUiTargets(CAccompCore* core);

// Installs the dispatcher and the target check of the filter's cores. GUI thread.
void InstallUiEventDispatch();

// Delivers every queued record now (GUI thread); the posted wake does the same.
void DrainUiEvents();
// Records refused because the queue was full, since the process started.
std::uint64_t DroppedUiEvents();

// Posts core messages to the core's frame window as CoreMessageEvents.
class QtCoreNotifier final : public CoreNotifier {
 public:
  explicit QtCoreNotifier(CAccompCore* core) : core_(core) {}
  void Post(CoreMessage message, std::int64_t wParam, std::int64_t lParam) override;

 private:
  CAccompCore* core_;
};

}  // namespace zk::accomp
