#pragma once
// Message boxes for the seam of messages.h. Messages from other threads are shown on the GUI thread.
#include "zk/ui/messages.h"

class QWidget;

namespace zk::ui {

class QtMessageSink : public MessageSink {
 public:
  explicit QtMessageSink(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  Answer show(const Message& m) override;

 private:
  QWidget* parent_;
};

}  // namespace zk::ui
