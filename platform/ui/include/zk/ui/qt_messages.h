#pragma once
// Message boxes for the seam of messages.h, shown on the GUI thread. A message from another thread
// is queued for the GUI thread and the caller goes on at once: a worker never waits for the GUI
// thread (it may hold a lock the GUI thread is waiting for). Asking a question off the GUI thread
// is an error in the caller: an assertion in debug builds; otherwise it gets the default answer.
#include <memory>

#include "zk/ui/messages.h"

class QDialog;
class QWidget;

namespace zk::ui {

class QtMessageSink : public MessageSink {
 public:
  explicit QtMessageSink(QWidget* parent = nullptr);
  ~QtMessageSink() override;
  // On the GUI thread. The boxes forget a parent that is deleted.
  void setParent(QWidget* parent);
  Answer show(const Message& m) override;
  // On the GUI thread the box with its check box; from another thread the text alone (the box
  // keeps its starting state).
  Answer showChecked(const Message& m, bool& checked) override;
  // The application's wait cursor, on the GUI thread only (other threads show nothing).
  void setBusy(bool on) override;
  bool interactive() const override { return true; }

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;  // also held by messages still queued
};

// The box of a message with a check box, laid out in dialog units as the warning template: client
// 216 x 146, text 7,4 202 x 120, check box 7,130 113 x 10, buttons 50 x 14 from the right at 159,126.
// Not shown. exec() answers kDialogAnswerBase + the Answer of the button pressed, 0 when closed.
// Object names: "text", "checkBox", and "ok", "cancel", "yes", "no" for the buttons.
inline constexpr int kDialogAnswerBase = 100;
QDialog* createCheckBoxDialog(const Message& m, QWidget* parent = nullptr);

}  // namespace zk::ui
