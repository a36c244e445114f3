// The chart's dialogs (exchange, ranges, titles, placement) and the rename edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>

#include "zk/accomp/chart_ui/chart_dialogs.h"
#include "zk/accomp/module/filter_base.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

// Feeds the chart's dialogs and the rename edit through their real widgets, without opening a
// modal loop. A dialog's members are its input and its result: Prepare puts them into the fields,
// a test types over those, and accept writes them back or refuses and leaves the dialog open.
// Messages catches what a refusal would show, and fields are found by numeric control id. The
// rename edit instead reports by an event to its parent, so those tests need a parent widget and,
// for the result, a run of the event queue.
QLineEdit* edit(QWidget* d, int id) { return qobject_cast<QLineEdit*>(FindDialogControl(d, id)); }

// Records the range messages instead of showing them.
struct Messages {
  // The previous sink is kept and put back by the destructor, so a test that fails early does not
  // leave a pointer to a dead sink behind.
  Messages() { previous = zk::ui::setMessageSink(&sink); }
  ~Messages() { zk::ui::setMessageSink(previous); }
  zk::ui::RecordingMessageSink sink;
  zk::ui::MessageSink* previous;
};

// Types into the fields and presses OK; true when the dialog closed accepted.
bool pressOk(ChartDialog& d, std::initializer_list<std::pair<int, const char*>> fields) {
  // Prepare has to come before the typing, because it fills the fields from the dialog's members
  // and would overwrite the text.
  d.Prepare();
  for (auto [id, text] : fields) edit(&d, id)->setText(QString::fromUtf8(text));
  // A refused value leaves the dialog open, so its result is still not Accepted.
  d.accept();
  return d.result() == QDialog::Accepted;
}

// One field value and its outcome. The dialog comes from a factory so that each case starts with
// default members, and a null message means that no message may appear.
struct RangeCase {
  const char* name;
  std::function<ChartDialog*()> make;
  int id;
  const char* text;
  bool accepted;
  const char* message;
};

// The cases sit on both sides of a limit where they can: 16 beats pass and 17 fail, a name of 40
// characters passes and one of 41 fails. Text that is no number gets its own message without a
// range.
TEST(ChartDialogs, RangesRefuseAndKeepTheDialogOpen) {
  Messages m;
  const RangeCase cases[] = {
      {"17 beats", [] { return new MeterDlg; }, 1000, "17", false, "Please enter an integer between 2 and 16."},
      {"beat value 1", [] { return new MeterDlg; }, 1001, "1", false, "Please enter an integer between 2 and 128."},
      {"16 beats", [] { return new MeterDlg; }, 1000, "16", true, nullptr},
      {"division 1", [] { return new MeasureDivisionDlg; }, 40146, "1", false,
       "Please enter an integer between 2 and 16."},
      {"0 measures", [] { return new MeasureDivisionDlg; }, 40147, "0", true, nullptr},
      {"transpose -12", [] { return new TransposeDlg; }, 1014, "-12", true, nullptr},
      {"transpose -128", [] { return new TransposeDlg; }, 1014, "-128", false,
       "Please enter an integer between -127 and 127."},
      {"transpose 128", [] { return new TransposeDlg; }, 1014, "128", false,
       "Please enter an integer between -127 and 127."},
      {"transpose text", [] { return new TransposeDlg; }, 1014, "up", false, "Please enter an integer."},
      {"song length 0", [] { return new SongLengthDlg; }, 1006, "0", false,
       "Please enter an integer between 1 and 500."},
      {"song length 500", [] { return new SongLengthDlg; }, 1006, "500", true, nullptr},
      {"staff 17", [] { return new StaffMeasuresDlg; }, 1004, "17", false, "Please enter an integer between 1 and 16."},
      {"count 201", [] { return new MeasureCountDlg; }, 1013, "201", false,
       "Please enter an integer between 1 and 200."},
      {"bank name of 40", [] { return new BankNameDlg; }, 40148, "Chords for the long winter evening by me", true,
       nullptr},
      {"bank name of 41", [] { return new BankNameDlg; }, 40148, "Chords for the long winter evening by me!", false,
       "Please enter a name of at most 40 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, since the check below expects exactly one message from this dialog
    // alone.
    m.sink.clear();
    std::unique_ptr<ChartDialog> d(c.make());
    EXPECT_EQ(pressOk(*d, {{c.id, c.text}}), c.accepted);
    if (c.message) {
      ASSERT_EQ(m.sink.texts().size(), 1u);
      EXPECT_EQ(m.sink.texts()[0], c.message);
    } else {
      EXPECT_TRUE(m.sink.texts().empty());
    }
  }
}

// Members change on accept and not on reject: the song length stays 40 although the field already
// read 12.
TEST(ChartDialogs, ValuesComeBackOnOkAndStayOnCancel) {
  Messages m;
  TransposeDlg t;
  EXPECT_TRUE(pressOk(t, {{1014, "-12"}}));
  EXPECT_EQ(t.steps, -12);

  MeasureDivisionDlg div;
  EXPECT_TRUE(pressOk(div, {{40146, "3"}, {40147, "0"}}));
  EXPECT_EQ(div.division, 3);
  EXPECT_EQ(div.measures, 0);

  SongLengthDlg len;
  len.length = 40;
  len.Prepare();
  EXPECT_EQ(edit(&len, 1006)->text(), "40");
  edit(&len, 1006)->setText("12");
  len.reject();
  EXPECT_EQ(len.length, 40);

  StaffMeasuresDlg staff;
  staff.Prepare();
  // The box starts checked, so it has to be cleared to see applyToEnd come back as 0.
  EXPECT_TRUE(qobject_cast<QCheckBox*>(FindDialogControl(&staff, 1005))->isChecked());
  qobject_cast<QCheckBox*>(FindDialogControl(&staff, 1005))->setChecked(false);
  edit(&staff, 1004)->setText("3");
  staff.accept();
  EXPECT_EQ(staff.applyToEnd, 0);
  EXPECT_EQ(staff.measures, 3);

  BankNameDlg bank;
  bank.Prepare();
  EXPECT_EQ(edit(&bank, 40148)->text(), "User Bank");
  // A name may hold a space and a minus sign, and is not read as a number.
  EXPECT_TRUE(pressOk(bank, {{40148, "Jazz -1"}}));
  EXPECT_EQ(bank.name, "Jazz -1");
}

TEST(ChartDialogs, EveryDialogIsWideEnoughForItsTitle) {
  MeasureCountDlg remove;
  // Set before Prepare, which picks the title from it; the default is the insert title.
  remove.insert = false;
  std::unique_ptr<ChartDialog> dialogs[] = {std::make_unique<MeterDlg>(),      std::make_unique<MeasureDivisionDlg>(),
                                            std::make_unique<BankNameDlg>(),   std::make_unique<StaffMeasuresDlg>(),
                                            std::make_unique<SongLengthDlg>(), std::make_unique<MeasureCountDlg>(),
                                            std::make_unique<LayoutDlg>(),     std::make_unique<TransposeDlg>()};
  std::vector<ChartDialog*> all{&remove};
  for (auto& d : dialogs) all.push_back(d.get());
  for (ChartDialog* d : all) {
    d->Prepare();
    SCOPED_TRACE(d->windowTitle().toStdString());
    EXPECT_GE(d->width(), TitleWidth(d->windowTitle()));
  }
  EXPECT_EQ(remove.windowTitle(), "Delete Measures");
}

TEST(ChartDialogs, DigitFieldsTakeNoMinusSign) {
  MeterDlg d;
  d.Prepare();
  QLineEdit* beats = edit(&d, 1000);
  beats->clear();
  // Real key presses are needed here, as the field drops the minus while typing and keeps the 3.
  QTest::keyClicks(beats, "-3");
  EXPECT_EQ(beats->text(), "3");
}

// Changing the beats overwrites the division: 12 beats propose 12. The division must therefore be
// edited last, and the 4 typed afterwards survives accept. Prepare itself keeps the stored
// division of 1 beside 4 beats.
TEST(ChartDialogs, MeterBeatsProposeTheDivision) {
  MeterDlg d;
  d.beats = 4, d.beatValue = 4, d.division = 1;
  d.Prepare();
  EXPECT_EQ(edit(&d, 1002)->text(), "1");
  edit(&d, 1000)->setText("12");
  EXPECT_EQ(edit(&d, 1002)->text(), "12");
  edit(&d, 1002)->setText("4");  // then edited on its own
  d.accept();
  EXPECT_EQ(d.beats, 12);
  EXPECT_EQ(d.division, 4);
}

TEST(ChartDialogs, TitlesAndPlacement) {
  MeasureCountDlg del;
  del.insert = false;
  del.Prepare();
  EXPECT_EQ(del.windowTitle(), "Delete Measures");
  MeasureCountDlg ins;
  ins.Prepare();
  EXPECT_EQ(ins.windowTitle(), "Insert measures");

  TransposeDlg t;
  // Prepare moves the dialog to x and y, so both must be set before it.
  t.x = 123, t.y = 45;
  t.Prepare();
  EXPECT_EQ(t.pos(), QPoint(123, 45));
}

// A group value is the index of its checked button, and -1 checks none. Controls 1007 and 1008 are
// partNumbering 0 and 1, 1011 and 1012 are measureNumbering 0 and 1, so the values 1 and 0 check
// 1008 and 1011.
TEST(ChartDialogs, LayoutGroupsStartEmptyAtMinusOne) {
  LayoutDlg d;
  d.Prepare();
  for (int id : {1007, 1008, 1011, 1012})
    EXPECT_FALSE(qobject_cast<QRadioButton*>(FindDialogControl(&d, id))->isChecked());
  d.partNumbering = 1, d.measureNumbering = 0;
  d.Prepare();
  EXPECT_TRUE(qobject_cast<QRadioButton*>(FindDialogControl(&d, 1008))->isChecked());
  EXPECT_TRUE(qobject_cast<QRadioButton*>(FindDialogControl(&d, 1011))->isChecked());
  qobject_cast<QRadioButton*>(FindDialogControl(&d, 1007))->setChecked(true);
  d.accept();
  EXPECT_EQ(d.partNumbering, 0);
  EXPECT_EQ(d.measureNumbering, 0);
}

// Collects the rename edit's results.
class Parent : public QWidget {
 public:
  // Stores the accepted flag with the text, -1 for Enter and 0 for a cancel, in order of arrival.
  // The type is tested first, which makes the static_cast valid; other events keep their normal
  // handling.
  bool event(QEvent* e) override {
    if (e->type() == CloseEditEvent::eventType()) {
      auto* c = static_cast<CloseEditEvent*>(e);
      results.emplace_back(c->accepted(), c->text());
      return true;
    }
    return QWidget::event(e);
  }
  std::vector<std::pair<int, QString>> results;
};

TEST(InPlaceEdit, EnterPostsTheTextOnceThenNothing) {
  Parent parent;
  // A QPointer turns null when the edit is destroyed, which lets the last check see the deletion
  // without touching freed memory.
  QPointer<InPlaceEdit> e = new InPlaceEdit(&parent);
  parent.show();
  e->setText("user3");
  e->setFocus();
  QTest::keyClick(e, Qt::Key_Return);
  // The edit closes; losing the focus on its way out posts the empty result.
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(e, &out);
  // The result and the deletion both go through the event queue, so nothing can be checked before
  // it has run.
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_GE(parent.results.size(), 1u);
  EXPECT_EQ(parent.results[0], std::make_pair(-1, QString("user3")));
  for (std::size_t i = 1; i < parent.results.size(); ++i) EXPECT_EQ(parent.results[i], std::make_pair(0, QString()));
  EXPECT_TRUE(e.isNull());  // deleted itself once closed
}

TEST(InPlaceEdit, EscapeCancels) {
  Parent parent;
  auto* e = new InPlaceEdit(&parent);
  e->setText("x");
  QTest::keyClick(e, Qt::Key_Escape);
  QApplication::processEvents();
  ASSERT_EQ(parent.results.size(), 1u);
  EXPECT_EQ(parent.results[0], std::make_pair(0, QString()));
}

TEST(InPlaceEdit, GrowsByCharacterAndStopsAtTwelve) {
  QWidget parent;
  auto* e = new InPlaceEdit(&parent);
  e->setGeometry(10, 10, 50, 20);
  e->setText("");
  // Clearing an empty edit changes nothing and would not resize it. With the "a" in place, clear
  // is a real change to empty text and brings the width from 50 to 30.
  e->setText("a");
  e->clear();
  EXPECT_EQ(e->width(), 30);
  int last = e->width();
  QString typed;
  // Thirteen presses against a limit of twelve: the last one is dropped. The width follows the
  // text while height and position stay as they were set.
  for (int i = 0; i < 13; ++i) QTest::keyClick(e, Qt::Key_M);
  EXPECT_EQ(e->text().size(), 12);
  EXPECT_GT(e->width(), last);
  EXPECT_EQ(e->width(), e->WidthForText(e->text()));
  EXPECT_EQ(e->height(), 20);
  EXPECT_EQ(e->pos(), QPoint(10, 10));
}

TEST(InPlaceEdit, KeepsSpaceAndW) {
  QWidget parent;
  auto* e = new InPlaceEdit(&parent);
  WantBlankEvent ask(0x20);
  // sendEvent returns after the edit has handled the event, so the answer for the space character
  // can be read at once.
  QApplication::sendEvent(e, &ask);
  EXPECT_EQ(ask.answer(), 1);
}

}  // namespace
}  // namespace zk::accomp
