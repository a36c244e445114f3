/*
 * Operates the page's real Qt widgets and checks that the units list, note list, edit field,
 * slider and the bound parameters stay in step. Each test opens the page on a setting, changes one
 * widget and reads the others and the stored setting. Logo clicks are counted through replaced
 * callbacks, so no dialog blocks the run. The about dialog is tested separately, inside its own
 * modal loop.
 */
#include "zk/evenor/page_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "test_clock.h"
#include "zk/evenor/about_dlg.h"

namespace zk::evenor {
namespace {

struct PageFixture : ::testing::Test {
  // Members are destroyed in reverse order, so the page goes before the parameters it is bound to,
  // and those go before their clock.
  test::TestClock clock{480};
  EvenorParams params;
  EvenorPageView page;
  int abouts = 0;
  int credits = 0;

  void SetUp() override {
    // Replaces the action behind a logo click with a counter; a modal dialog would stop the test
    // until someone closed it.
    page.runAbout = [this](QWidget*) { ++abouts; };
    page.runCredits = [this] { ++credits; };
  }
  void open(Setting s, bool connected = true) {
    params.setClock(connected ? &clock : nullptr);
    params.setSetting(s);
    page.bind(&params);
    // The widgets are brought up to date explicitly after binding, as the setting was stored
    // before the page knew of it.
    page.refreshFromFilter();
    page.show();
  }
};

TEST_F(PageFixture, OpensOnNoteIndex) {
  open({6, kNotes});
  EXPECT_TRUE(page.noteList()->isVisible());
  EXPECT_FALSE(page.edit()->isVisible());
  EXPECT_EQ(page.noteList()->currentText(), "1/4 Note");
  EXPECT_EQ(page.slider()->value(), 6);
  EXPECT_EQ(page.slider()->minimum(), 0);
  EXPECT_EQ(page.slider()->maximum(), 10);
  EXPECT_EQ(page.unitsList()->count(), 3);
  EXPECT_EQ(page.noteList()->count(), 11);
}

TEST_F(PageFixture, SwitchingUnitsConvertsTheLength) {
  open({6, kNotes});
  // The unit constants serve as row numbers, so the list must keep their order.
  page.unitsList()->setCurrentIndex(kTicks);
  EXPECT_EQ(page.unitsList()->currentText(), "MIDI Ticks");
  EXPECT_TRUE(page.edit()->isVisible());
  EXPECT_FALSE(page.noteList()->isVisible());
  EXPECT_EQ(page.edit()->value(), 480);
  EXPECT_EQ(page.slider()->maximum(), 1920);
  // A step is a twentieth of the range: 1920 / 20 = 96.
  EXPECT_EQ(page.slider()->tickInterval(), 96);
  EXPECT_EQ(page.slider()->pageStep(), 96);
  EXPECT_EQ(page.slider()->value(), 480);
  EXPECT_EQ(params.setting(), (Setting{480, kTicks}));

  page.unitsList()->setCurrentIndex(kMilliseconds);
  EXPECT_EQ(params.setting(), (Setting{500, kMilliseconds}));
  EXPECT_EQ(page.slider()->maximum(), 2000);

  // Back from 500 ms to 480 ticks and so to entry 6: the round trip loses nothing here because
  // each step converts exactly.
  page.unitsList()->setCurrentIndex(kNotes);
  EXPECT_EQ(params.setting(), (Setting{6, kNotes}));
  EXPECT_EQ(page.noteList()->currentIndex(), 6);
  // Note indexes run just to 10, where a twentieth would be nothing, so the page step is 2.
  EXPECT_EQ(page.slider()->pageStep(), 2);
}

TEST_F(PageFixture, TypingWritesTheFilterAtOnce) {
  open({100, kTicks});
  // Typing goes to the spin box's inner line edit, one key at a time, without Enter or a change of
  // focus to commit it.
  QLineEdit* line = page.edit()->findChild<QLineEdit*>();
  ASSERT_NE(line, nullptr);
  line->selectAll();
  QTest::keyClicks(line, "25");
  EXPECT_EQ(params.setting(), (Setting{25, kTicks}));
  QTest::keyClicks(line, "0");
  EXPECT_EQ(params.setting(), (Setting{250, kTicks}));
  EXPECT_EQ(page.slider()->value(), 250);
}

TEST_F(PageFixture, SliderRewritesEditAndFilter) {
  open({500, kMilliseconds});
  // One page step is 2000 / 20 = 100 ms, so 500 becomes 600.
  page.slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(page.edit()->value(), 600);
  EXPECT_EQ(params.setting(), (Setting{600, kMilliseconds}));

  page.unitsList()->setCurrentIndex(kNotes);
  page.slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // The expected index is read from the slider; what matters is that list, slider and setting
  // agree.
  EXPECT_EQ(page.noteList()->currentIndex(), page.slider()->value());
  EXPECT_EQ(params.setting(), (Setting{page.slider()->value(), kNotes}));

  page.noteList()->setCurrentIndex(9);
  EXPECT_EQ(params.setting(), (Setting{9, kNotes}));
  EXPECT_EQ(page.slider()->value(), 9);
}

TEST_F(PageFixture, WithoutTempoClock) {
  open({300, kTicks}, false);
  EXPECT_EQ(page.slider()->maximum(), 1000);
  EXPECT_EQ(page.slider()->tickInterval(), 50);
  page.unitsList()->setCurrentIndex(kMilliseconds);
  EXPECT_EQ(page.slider()->maximum(), 1000);
  // Without a tempo 300 ticks converts to 0 ms. Going on to notes gives the default entry 2, not
  // the one nearest to the old length.
  EXPECT_EQ(params.setting(), (Setting{0, kMilliseconds}));
  page.unitsList()->setCurrentIndex(kNotes);
  EXPECT_EQ(page.noteList()->currentText(), "1/16 Note");
  EXPECT_EQ(params.setting(), (Setting{2, kNotes}));
}

TEST_F(PageFixture, TinyRangeKeepsStepsPositive) {
  test::TestClock coarse(4);  // a whole note of 16 ticks
  params.setClock(&coarse);
  params.setSetting({3, kTicks});
  page.bind(&params);
  page.refreshFromFilter();
  // Four quarters of 4 ticks make 16, and 16 / 20 is 0 in whole numbers, so the steps are raised
  // to 1.
  EXPECT_EQ(page.slider()->maximum(), 16);
  EXPECT_EQ(page.slider()->tickInterval(), 1);
  EXPECT_EQ(page.slider()->pageStep(), 1);
}

TEST_F(PageFixture, LogoClicksOpenDialogs) {
  open({6, kNotes});
  const QPoint inLogo = page.logoRect().center();
  QTest::mouseClick(&page, Qt::LeftButton, {}, inLogo);
  EXPECT_EQ(abouts, 1);
  // Credits need all three modifiers together; with Ctrl and Shift alone the click below opens the
  // about box as usual.
  QTest::mouseClick(&page, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, inLogo);
  EXPECT_EQ(credits, 1);
  EXPECT_EQ(abouts, 1);
  QTest::mouseClick(&page, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, inLogo);
  EXPECT_EQ(abouts, 2);
  // Near the page's corner and outside the logo, where neither kind of click may count.
  QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(2, 2));
  QTest::mouseClick(&page, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, QPoint(2, 2));
  EXPECT_EQ(abouts, 2);
  EXPECT_EQ(credits, 1);
}

TEST_F(PageFixture, UnboundPageChangesNothing) {
  page.show();
  // No bind came before these edits, so the page must cope with having nowhere to write, and the
  // parameters keep their defaults.
  page.unitsList()->setCurrentIndex(kTicks);
  page.edit()->setValue(77);
  page.slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(params.setting(), (Setting{0, kNotes}));
}

TEST(AboutDlg, SizedPictureClosesOnKeyOrClick) {
  for (bool byKey : {true, false}) {
    CAboutDlg dlg;
    QSize shown;
    // exec blocks, so the input is queued beforehand and delivered once the dialog's own event
    // loop runs. The size is noted there as well, before the dialog closes.
    QTimer::singleShot(0, [&] {
      shown = dlg.size();
      if (byKey) QTest::keyClick(&dlg, Qt::Key_Space);
      else QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(200, 100));
    });
    QTimer guard;
    guard.setSingleShot(true);
    // If the dialog ignores the input, this ends it after five seconds with 7, so the check for 0
    // fails instead of the test hanging.
    QObject::connect(&guard, &QTimer::timeout, &dlg, [&] { dlg.done(7); });
    guard.start(5000);
    EXPECT_EQ(dlg.exec(), 0);
    EXPECT_EQ(shown, QSize(kAboutWidth, kAboutHeight));
  }
}

}  // namespace
}  // namespace zk::evenor
