/*
 * Routes messages to the installed sink, or to one that prints to stderr while none is set. The
 * free show() functions look the sink up at each call, so a swap takes effect with the next
 * message. The pointer is not owned here, so a sink has to outlive its time as the installed one.
 * The recording sink answers from a queue, with one mutex over its messages, answers and busy
 * counters.
 */
#include "zk/ui/messages.h"

#include <atomic>
#include <cstdio>

namespace zk::ui {

// Picks the answer that declines wherever the set offers one: No for YesNo, Cancel for the sets
// that have it.
Answer defaultAnswer(Buttons b) {
  switch (b) {
    case Buttons::Ok: return Answer::Ok;
    case Buttons::OkCancel: return Answer::Cancel;
    case Buttons::YesNo: return Answer::No;
    case Buttons::YesNoCancel: return Answer::Cancel;
    case Buttons::SaveDiscardCancel: return Answer::Cancel;
  }
  return Answer::Ok;
}

namespace {

class StderrSink : public MessageSink {
 public:
  Answer show(const Message& m) override {
    std::fprintf(stderr, "%s: %s\n", m.title.c_str(), m.text.c_str());
    return defaultAnswer(m.buttons);
  }
  // Prints the text; the box stays unticked.
  Answer showChecked(const Message& m, bool& checked) override {
    checked = false;
    return show(m);
  }
};

StderrSink g_stderrSink;
std::atomic<MessageSink*> g_sink{nullptr};

}  // namespace

MessageSink* setMessageSink(MessageSink* sink) { return g_sink.exchange(sink); }

MessageSink& messageSink() {
  MessageSink* s = g_sink.load();
  return s ? *s : g_stderrSink;
}

Answer show(MessageKind kind, const std::string& title, const std::string& text, Buttons buttons) {
  return messageSink().show(Message{kind, title, text, buttons});
}

Answer show(const Message& m, bool* checked) {
  bool state = false;
  Answer a = m.checkBox ? messageSink().showChecked(m, state) : messageSink().show(m);
  // The caller's flag is written even for a message without a box, so an old true does not survive
  // the call.
  if (checked) *checked = m.checkBox ? state : false;
  return a;
}

// Both show functions end here. The box starts from the message's own state, and a queued state
// overrides it only when the message has a box. With {Cancel, no state} queued and a ticked box,
// the result is Cancel and true.
Answer RecordingMessageSink::next(const Message& m, bool& checked) {
  std::lock_guard lock(mutex_);
  messages_.push_back(m);
  checked = m.checkBox && m.checkBox->checked;
  if (!answers_.empty()) {
    Queued q = answers_.front();
    answers_.pop_front();
    if (m.checkBox && q.checked) checked = *q.checked;
    return q.answer;
  }
  // With the queue used up, a default set by the test wins over the one that follows from the
  // buttons.
  return defaultSet_ ? default_ : defaultAnswer(m.buttons);
}

Answer RecordingMessageSink::show(const Message& m) {
  bool checked = false;
  return next(m, checked);
}

Answer RecordingMessageSink::showChecked(const Message& m, bool& checked) { return next(m, checked); }

void RecordingMessageSink::setBusy(bool on) {
  std::lock_guard lock(mutex_);
  if (on) {
    // The count only grows while the depth goes back down: on, on, off leaves a count of 2 and a
    // depth of 1.
    ++busyCount_;
    ++busyDepth_;
  } else {
    --busyDepth_;
  }
}

int RecordingMessageSink::busyCount() const {
  std::lock_guard lock(mutex_);
  return busyCount_;
}

int RecordingMessageSink::busyDepth() const {
  std::lock_guard lock(mutex_);
  return busyDepth_;
}

void RecordingMessageSink::queueAnswer(Answer a) {
  std::lock_guard lock(mutex_);
  answers_.push_back({a, std::nullopt});
}

void RecordingMessageSink::queueAnswer(Answer a, bool checked) {
  std::lock_guard lock(mutex_);
  answers_.push_back({a, checked});
}

void RecordingMessageSink::setDefaultAnswer(Answer a) {
  std::lock_guard lock(mutex_);
  default_ = a;
  defaultSet_ = true;
}

std::vector<Message> RecordingMessageSink::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> RecordingMessageSink::texts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& m : messages_) out.push_back(m.text);
  return out;
}

// Drops unused answers along with the messages; the default answer and the busy counters stay.
void RecordingMessageSink::clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
  answers_.clear();
}

}  // namespace zk::ui
