#pragma once
// The one seam through which the programs and plug-ins show messages to the user.
// Engine code calls it without knowing Qt; a program installs the Qt sink, a test a recording one.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace zk::ui {

enum class MessageKind { Information, Warning, Error, Question };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };

struct Message {
  MessageKind kind;
  std::string title;
  std::string text;
  Buttons buttons;
};

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual Answer show(const Message& m) = 0;
};

// The answer of a message nobody answers: Ok for Ok, else Cancel, or No when there is no Cancel.
Answer defaultAnswer(Buttons buttons);

// Installs the process-wide sink (nullptr: the default, which writes to stderr and answers
// Ok / Cancel / No). Returns the previous one.
MessageSink* setMessageSink(MessageSink* sink);
MessageSink& messageSink();

Answer show(MessageKind kind, const std::string& title, const std::string& text, Buttons buttons = Buttons::Ok);
inline void information(const std::string& title, const std::string& text) { show(MessageKind::Information, title, text); }
inline void warning(const std::string& title, const std::string& text) { show(MessageKind::Warning, title, text); }
inline void error(const std::string& title, const std::string& text) { show(MessageKind::Error, title, text); }
inline Answer question(const std::string& title, const std::string& text, Buttons buttons = Buttons::YesNo) {
  return show(MessageKind::Question, title, text, buttons);
}

// Records every message and answers from a queue (then with a default answer). Thread-safe.
class RecordingMessageSink : public MessageSink {
 public:
  Answer show(const Message& m) override;
  void queueAnswer(Answer a);
  void setDefaultAnswer(Answer a);
  std::vector<Message> messages() const;
  std::vector<std::string> texts() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  std::deque<Answer> answers_;
  Answer default_ = Answer::Ok;
  bool defaultSet_ = false;
};

// Installs a sink for the lifetime of the object.
class ScopedMessageSink {
 public:
  explicit ScopedMessageSink(MessageSink& s) : previous_(setMessageSink(&s)) {}
  ~ScopedMessageSink() { setMessageSink(previous_); }
  ScopedMessageSink(const ScopedMessageSink&) = delete;
  ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

 private:
  MessageSink* previous_;
};

}  // namespace zk::ui
