/*
 * Checks the recording sink without any GUI: the order in which it picks answers, and which sink
 * gets a message when scopes are nested or another thread sends it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "zk/ui/messages.h"

using namespace zk::ui;

TEST(Messages, RecordingSinkAnswersFromItsQueueThenDefaults) {
  RecordingMessageSink sink;
  ScopedMessageSink scope(sink);
  sink.queueAnswer(Answer::Yes);
  EXPECT_EQ(question("Save", "Save changes?", Buttons::YesNoCancel), Answer::Yes);
  // The one queued answer is used up, so the default for these buttons, Cancel, comes back.
  EXPECT_EQ(question("Save", "Again?", Buttons::YesNoCancel), Answer::Cancel);
  error("Error", "Bad file");
  ASSERT_EQ(sink.messages().size(), 3u);
  EXPECT_EQ(sink.messages()[2].kind, MessageKind::Error);
  EXPECT_EQ(sink.texts()[2], "Bad file");
}

TEST(Messages, SinkIsRestoredAndUsableFromOtherThreads) {
  RecordingMessageSink outer;
  ScopedMessageSink a(outer);
  {
    RecordingMessageSink inner;
    ScopedMessageSink b(inner);
    std::thread t([] { warning("W", "from a thread"); });
    t.join();
    EXPECT_EQ(inner.texts().size(), 1u);
  }
  information("I", "back");
  // The exact match also shows that the thread's warning did not reach the outer sink.
  EXPECT_EQ(outer.texts(), std::vector<std::string>{"back"});
}
