/*
 * Checks how the state of a message's check box travels back to the caller through the recording,
 * stderr and Qt sinks. The first two tests go through the free show(), which picks the installed
 * sink. The Qt tests build the dialog directly to measure it, then run it modally with a timer
 * playing the user.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "zk/ui/messages.h"
#include "zk/ui/qt_messages.h"

using namespace zk::ui;

namespace {

Message boxed(bool initial, Buttons buttons = Buttons::Ok) {
  return Message{MessageKind::Warning, "Zentrik Cyclet", "Careful.", buttons,
                 CheckBox{"Don't show this message again", initial}};
}

}  // namespace

TEST(CheckBoxMessages, RecordingSinkSetsTheBoxFromItsQueue) {
  RecordingMessageSink sink;
  ScopedMessageSink scope(sink);
  sink.queueAnswer(Answer::Ok, true);
  sink.queueAnswer(Answer::Cancel);
  bool checked = false;
  EXPECT_EQ(show(boxed(false), &checked), Answer::Ok);
  EXPECT_TRUE(checked);
  EXPECT_EQ(show(boxed(true), &checked), Answer::Cancel);
  EXPECT_TRUE(checked);  // no state queued: the starting state
  // The queue is empty by now, so the default for a lone OK button applies, and the unticked start
  // replaces the true left from the call before.
  EXPECT_EQ(show(boxed(false), &checked), Answer::Ok);
  EXPECT_FALSE(checked);
  ASSERT_EQ(sink.messages().size(), 3u);
  ASSERT_TRUE(sink.messages()[0].checkBox);
  EXPECT_EQ(sink.messages()[0].checkBox->text, "Don't show this message again");

  // A queued state means nothing to a message without a box.
  sink.queueAnswer(Answer::Ok, true);
  Message plain{MessageKind::Warning, "T", "no box", Buttons::Ok};
  EXPECT_EQ(show(plain, &checked), Answer::Ok);
  EXPECT_FALSE(checked);
}

TEST(CheckBoxMessages, DefaultSinkPrintsAndLeavesTheBoxUnticked) {
  // Null brings in the stderr fallback; the old sink is kept and put back at the end.
  MessageSink* previous = setMessageSink(nullptr);
  // Both the flag and the box start as true, so a false result can only have been written during
  // the call.
  bool checked = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(show(boxed(true), &checked), Answer::Ok);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Careful."), std::string::npos);
  EXPECT_FALSE(checked);
  setMessageSink(previous);
}

TEST(CheckBoxMessages, QtBoxFollowsTheTemplatesDialogUnits) {
  // Without a parent the dialog belongs to this pointer alone.
  std::unique_ptr<QDialog> dlg(createCheckBoxDialog(boxed(true)));
  auto* text = dlg->findChild<QLabel*>("text");
  auto* box = dlg->findChild<QCheckBox*>("checkBox");
  auto* ok = dlg->findChild<QPushButton*>("ok");
  ASSERT_TRUE(text && box && ok);
  EXPECT_EQ(dlg->windowTitle(), "Zentrik Cyclet");
  EXPECT_EQ(text->text(), "Careful.");
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(ok->isDefault());
  // 216 x 146 units; the OK button's right edge and the text's left edge keep 7 units of margin.
  const int w = dlg->width(), h = dlg->height();
  // QRect::right() is one less than the real edge, hence the + 1. The edge lies at 159 + 50 = 209
  // units, and the tolerance covers rounding: a width of 378 gives 365 here, against 366 from the
  // layout.
  EXPECT_NEAR(ok->geometry().right() + 1, w * 209 / 216, 2);
  EXPECT_NEAR(ok->geometry().top(), h * 126 / 146, 2);
  EXPECT_NEAR(text->geometry().left(), w * 7 / 216, 2);
  EXPECT_NEAR(box->geometry().top(), h * 130 / 146, 2);
  EXPECT_LT(box->geometry().right(), ok->geometry().left());
}

TEST(CheckBoxMessages, QtSinkReportsTheTickedBox) {
  QtMessageSink sink;
  // Answers the next box once it is shown.
  auto answerWith = [](bool tick, const char* button) {
    // showChecked() blocks in the dialog's own event loop, so the timer is started first and fires
    // inside that loop.
    auto* timer = new QTimer;
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, [timer, tick, button] {
      auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      // No dialog is up yet, so the next tick tries again.
      if (!dlg) return;
      // Stopped before the click, so that this timer cannot answer a later box as well. Deletion
      // is deferred because the timer is still emitting its signal.
      timer->stop();
      timer->deleteLater();
      if (tick) dlg->findChild<QCheckBox*>("checkBox")->setChecked(true);
      if (button) dlg->findChild<QPushButton*>(button)->click();
      else dlg->reject();
    });
    timer->start();
  };
  bool checked = false;
  answerWith(true, "ok");
  EXPECT_EQ(sink.showChecked(boxed(false), checked), Answer::Ok);
  EXPECT_TRUE(checked);

  // With no button named, the dialog is rejected, and that reads as Cancel although only OK was
  // offered.
  answerWith(false, nullptr);
  EXPECT_EQ(sink.showChecked(boxed(false), checked), Answer::Cancel);
  EXPECT_FALSE(checked);

  // Answering No still reports the tick the box started with.
  answerWith(false, "no");
  EXPECT_EQ(sink.showChecked(boxed(true, Buttons::YesNo), checked), Answer::No);
  EXPECT_TRUE(checked);
}
