#pragma once
// Message boxes for the seam of messages.h, shown on the GUI thread. A message from another thread
// is queued for the GUI thread and the caller goes on at once: a worker never waits for the GUI
// thread (it may hold a lock the GUI thread is waiting for). Asking a question off the GUI thread
// is an error in the caller: an assertion in debug builds; otherwise it gets the default answer.
#include <memory>

#include "zk/ui/messages.h"

class QWidget;

namespace zk::ui {

class QtMessageSink : public MessageSink {
 public:
  explicit QtMessageSink(QWidget* parent = nullptr);
  ~QtMessageSink() override;
  // On the GUI thread. The boxes forget a parent that is deleted.
  void setParent(QWidget* parent);
  Answer show(const Message& m) override;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;  // also held by messages still queued
};

}  // namespace zk::ui
