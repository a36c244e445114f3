#pragma once
// The one seam through which the programs and plug-ins show messages to the user.
// Engine code calls it without knowing Qt; a program installs the Qt sink, a test a recording one.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zk::ui {

enum class MessageKind { Information, Warning, Error, Question };
// SaveDiscardCancel answers Yes for Save and No for Discard; Cancel is its default button.
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, SaveDiscardCancel };
enum class Answer { Ok, Cancel, Yes, No };

// A check box shown under the text ("Don't show this message again"), with its starting state.
struct CheckBox {
  std::string text;
  bool checked = false;
};

struct Message {
  MessageKind kind;
  std::string title;
  std::string text;
  Buttons buttons;
  std::optional<CheckBox> checkBox = std::nullopt;
};

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual Answer show(const Message& m) = 0;
  // A message that may carry a check box; checked gets the box's state when the message closes.
  // By default the box is not offered and keeps its starting state.
  virtual Answer showChecked(const Message& m, bool& checked) {
    checked = m.checkBox && m.checkBox->checked;
    return show(m);
  }
  // The wait cursor around work the user waits for: true and false in pairs, possibly nested.
  virtual void setBusy(bool) {}
  // True when the sink shows windows to a user; a caller with a window of its own may show that.
  virtual bool interactive() const { return false; }
};

// The answer of a message nobody answers: Ok for Ok, else Cancel, or No when there is no Cancel.
Answer defaultAnswer(Buttons buttons);

// Installs the process-wide sink (nullptr: the default, which writes to stderr and answers
// Ok / Cancel / No). Returns the previous one.
MessageSink* setMessageSink(MessageSink* sink);
MessageSink& messageSink();

Answer show(MessageKind kind, const std::string& title, const std::string& text, Buttons buttons = Buttons::Ok);
inline void information(const std::string& title, const std::string& text) {
  show(MessageKind::Information, title, text);
}
inline void warning(const std::string& title, const std::string& text) { show(MessageKind::Warning, title, text); }
inline void error(const std::string& title, const std::string& text) { show(MessageKind::Error, title, text); }
// Shows m; with a check box, checked (optional) gets its final state.
Answer show(const Message& m, bool* checked);
inline Answer question(const std::string& title, const std::string& text, Buttons buttons = Buttons::YesNo) {
  return show(MessageKind::Question, title, text, buttons);
}

// Shows the wait cursor of the current sink for the lifetime of the object.
class BusyCursor {
 public:
  BusyCursor() : sink_(messageSink()) { sink_.setBusy(true); }
  ~BusyCursor() { sink_.setBusy(false); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  MessageSink& sink_;
};

// Records every message and answers from a queue (then with a default answer). Thread-safe.
// A queued answer may set the check box of the message it answers; otherwise the box keeps its
// starting state.
class RecordingMessageSink : public MessageSink {
 public:
  Answer show(const Message& m) override;
  Answer showChecked(const Message& m, bool& checked) override;
  void queueAnswer(Answer a);
  void queueAnswer(Answer a, bool checked);
  void setDefaultAnswer(Answer a);
  void setBusy(bool on) override;
  // How often the wait cursor was shown, and how many showings are still open.
  int busyCount() const;
  int busyDepth() const;
  std::vector<Message> messages() const;
  std::vector<std::string> texts() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  struct Queued {
    Answer answer;
    std::optional<bool> checked;
  };
  Answer next(const Message& m, bool& checked);

  std::deque<Queued> answers_;
  Answer default_ = Answer::Ok;
  bool defaultSet_ = false;
  int busyCount_ = 0;
  int busyDepth_ = 0;
};

// Installs a sink for the lifetime of the object.
class ScopedMessageSink {
 public:
  explicit ScopedMessageSink(MessageSink& s) : previous_(setMessageSink(&s)) {}
  ~ScopedMessageSink() { setMessageSink(previous_); }
  ScopedMessageSink(const ScopedMessageSink&) = delete;
  ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;
  // The sink it replaced (nullptr: the default).
  MessageSink* previous() const { return previous_; }

 private:
  MessageSink* previous_;
};

}  // namespace zk::ui
