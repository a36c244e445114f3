// The Qt sink and threads: a worker never waits for the GUI thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "zk/ui/qt_messages.h"

using namespace zk::ui;
using namespace std::chrono_literals;

namespace {

// Answers every message box that comes up with `button` and records its text.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(QMessageBox::StandardButton button) : button_(button) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        texts_.push_back(box->text().toStdString());
        QAbstractButton* b = box->button(button_);
        if (!b) b = box->escapeButton();
        if (b) b->click();
        else box->reject();
      }
    });
    timer_.start();
  }
  // Runs the event loop until n boxes were answered (or a few seconds passed).
  bool waitFor(std::size_t n) {
    QElapsedTimer t;
    t.start();
    while (texts_.size() < n && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return texts_.size() >= n;
  }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  QMessageBox::StandardButton button_;
  QTimer timer_;
  std::vector<std::string> texts_;
};

}  // namespace

// A worker shows a message while it holds a lock the GUI thread is waiting for (as the player's
// and the session's locks are): the worker must not wait for the GUI thread to show it.
TEST(QtMessages, WorkerHoldingALockTheGuiThreadWaitsForGoesOn) {
  QtMessageSink sink;
  ScopedMessageSink scope(sink);
  BoxAnswerer answerer(QMessageBox::Ok);
  std::mutex lock;
  std::atomic<bool> held{false};
  Answer answer = Answer::Cancel;
  std::thread worker([&] {
    std::lock_guard guard(lock);
    held = true;
    answer = sink.show(Message{MessageKind::Warning, "Player", "from a worker", Buttons::Ok});
  });
  while (!held) std::this_thread::sleep_for(1ms);
  // The GUI thread waits for the lock without running its event loop (polled, so that a
  // deadlock fails the test instead of hanging it).
  bool gotLock = false;
  for (auto until = std::chrono::steady_clock::now() + 5s; !gotLock && std::chrono::steady_clock::now() < until;)
    if (!(gotLock = lock.try_lock())) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(gotLock) << "the worker waits for the GUI thread";
  if (gotLock) lock.unlock();
  EXPECT_TRUE(answerer.waitFor(1));  // the message is queued, not dropped
  worker.join();
  EXPECT_EQ(answer, Answer::Ok);
  EXPECT_EQ(answerer.texts(), std::vector<std::string>{"from a worker"});
}

// A changed document's question: Save, Discard and Cancel, with Enter on Cancel (it loses nothing
// and writes nothing); each button answers as its Yes / No / Cancel counterpart.
TEST(QtMessages, SaveDiscardCancelDefaultsToCancel) {
  QtMessageSink sink;
  ScopedMessageSink scope(sink);
  for (const auto& row : {std::pair{QMessageBox::Save, Answer::Yes}, std::pair{QMessageBox::Discard, Answer::No},
                          std::pair{QMessageBox::Cancel, Answer::Cancel}}) {
    const QMessageBox::StandardButton button = row.first;
    const Answer expected = row.second;
    QMessageBox::StandardButtons shown;
    QAbstractButton* defaultButton = nullptr;
    QAbstractButton* cancel = nullptr;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        shown = box->standardButtons();
        defaultButton = box->defaultButton();
        cancel = box->button(QMessageBox::Cancel);
        box->button(button)->click();
      }
    });
    timer.start();
    EXPECT_EQ(question("Save", "Save changes?", Buttons::SaveDiscardCancel), expected);
    EXPECT_EQ(shown, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    EXPECT_TRUE(defaultButton && defaultButton == cancel);
  }
  EXPECT_EQ(defaultAnswer(Buttons::SaveDiscardCancel), Answer::Cancel);
}

TEST(QtMessages, QuestionsAreAskedOnTheGuiThreadOnly) {
  QtMessageSink sink;
  ScopedMessageSink scope(sink);
  {
    BoxAnswerer answerer(QMessageBox::Yes);
    EXPECT_EQ(question("Save", "Save changes?", Buttons::YesNoCancel), Answer::Yes);
    EXPECT_EQ(answerer.texts(), std::vector<std::string>{"Save changes?"});
  }
  // Off the GUI thread a question is an error in the caller: an assertion in debug builds,
  // else the default answer, without a box and without waiting.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (Buttons b : {Buttons::YesNo, Buttons::YesNoCancel, Buttons::OkCancel}) {
    Answer answer = Answer::Yes;
    EXPECT_DEBUG_DEATH(
        {
          std::thread t([&] { answer = question("Save", "Save changes?", b); });
          t.join();
        },
        "off the GUI thread");
#ifdef NDEBUG
    EXPECT_EQ(answer, defaultAnswer(b));
#endif
  }
  BoxAnswerer answerer(QMessageBox::Yes);
  QApplication::processEvents();
  EXPECT_TRUE(answerer.texts().empty());
}

// The wait cursor shows on the GUI thread for the life of a BusyCursor, nested; a worker shows none.
TEST(QtMessages, BusyCursorOnTheGuiThreadOnly) {
  QtMessageSink sink;
  ScopedMessageSink scope(sink);
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  {
    BusyCursor busy;
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    {
      BusyCursor inner;
      EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  std::thread worker([] { BusyCursor busy; });
  worker.join();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
