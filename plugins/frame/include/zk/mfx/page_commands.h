#pragma once
// System commands a host sends to the window that holds a filter's page, around an action of its
// own that rebuilds that window (the page moves into a window of its own, or back). The event
// reaches the window's event filters first: a page that keeps windows of its own there takes it,
// puts its windows away, lets the host's action run (run()) and builds them again. When nobody
// ran the action, the sender runs it after delivery.
#include <QCoreApplication>
#include <QEvent>
#include <cstdint>
#include <functional>
#include <utility>

class QWidget;

namespace zk::mfx {

inline constexpr std::uint32_t kPageCommandFloat = 0x1C0;  // the page goes into a window of its own
inline constexpr std::uint32_t kPageCommandDock = 0x1D0;   // and back into the host's window

class PageSystemCommandEvent : public QEvent {
 public:
  // One number for every module of the process (not a registered type, which each would differ in).
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x1C0);

  PageSystemCommandEvent(std::uint32_t command, std::function<void()> action)
      : QEvent(kType), command_(command), action_(std::move(action)) {}
  std::uint32_t command() const { return command_; }
  // Runs the host's action once; later calls do nothing.
  void run() {
    if (ran_) return;
    ran_ = true;
    if (action_) action_();
  }
  bool ran() const { return ran_; }

 private:
  std::uint32_t command_;
  std::function<void()> action_;
  bool ran_ = false;
};

// Sends the command to the window that holds the page, and runs the action when nobody did.
inline void sendPageSystemCommand(QObject* window, std::uint32_t command, std::function<void()> action) {
  PageSystemCommandEvent e(command, std::move(action));
  if (window) QCoreApplication::sendEvent(window, &e);
  e.run();
}

}  // namespace zk::mfx
