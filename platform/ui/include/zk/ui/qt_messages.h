#pragma once
// Message boxes for the seam of messages.h. Messages from other threads are shown on the GUI thread.
#include "zk/ui/messages.h"

class QDialog;
class QWidget;

namespace zk::ui {

class QtMessageSink : public MessageSink {
 public:
  explicit QtMessageSink(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  Answer show(const Message& m) override;
  Answer showChecked(const Message& m, bool& checked) override;

 private:
  QWidget* parent_;
};

// The box of a message with a check box, laid out in dialog units as the warning template: client
// 216 x 146, text 7,4 202 x 120, check box 7,130 113 x 10, buttons 50 x 14 from the right at 159,126.
// Not shown. exec() answers kDialogAnswerBase + the Answer of the button pressed, 0 when closed.
// Object names: "text", "checkBox", and "ok", "cancel", "yes", "no" for the buttons.
inline constexpr int kDialogAnswerBase = 100;
QDialog* createCheckBoxDialog(const Message& m, QWidget* parent = nullptr);

}  // namespace zk::ui
