/*
 * Checks the displays through their public values, through pixels of grabbed images and through
 * mouse events sent directly to the widget. Auto-repeat runs on a manual clock, so its times are
 * exact and no test waits for them; only the poster test runs a real event loop and a second
 * thread. Widgets need a QApplication, which has to exist before the first test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <thread>

#include "zk/midi/gui_poster.h"
#include "zk/midi/pos_display.h"
#include "zk/midi/time_display.h"
#include "zk/mm/clock.h"

namespace zk::midi {
namespace {

// Hundredths are cut off, not rounded: 9 ms shows .00 and 999 ms shows .99. Hours do not wrap at
// 24, so 108000000 ms shows as 30.
TEST(TimeDisplay, ShowsHoursMinutesSecondsAndHundredths) {
  const std::pair<int, const char*> cases[] = {{0, "00:00:00.00"},       {59999, "00:00:59.99"},
                                               {3600000, "01:00:00.00"}, {3723450, "01:02:03.45"},
                                               {9, "00:00:00.00"},       {36000000 * 3, "30:00:00.00"}};
  TTimeDisplay d;
  for (auto [ms, text] : cases) {
    d.setTime(ms);
    EXPECT_EQ(d.text().toStdString(), text) << ms;
  }
  d.setTime(3723450);
  EXPECT_EQ(d.hours(), 1);
  EXPECT_EQ(d.mins(), 2);
  EXPECT_EQ(d.secs(), 3);
  EXPECT_EQ(d.cs(), 45);
}

TEST(TimeDisplay, TheSameTimeTwiceRedrawsOnce) {
  TTimeDisplay d;
  d.setTime(1234);
  const int once = d.timeRedraws();
  d.setTime(1234);
  EXPECT_EQ(d.timeRedraws(), once);
}

// The last case has Space outside and a raised bevel inside: the inner one alone decides the inset
// of 2.
TEST(TimeDisplay, TextRectangleFollowsTheBevels) {
  TTimeDisplay d;
  d.resize(100, 20);
  const struct {
    BevelKind outer, inner;
    QRect rect;
  } cases[] = {
      {BevelKind::None, BevelKind::None, QRect(QPoint(0, 0), QPoint(100, 20))},
      {BevelKind::Lowered, BevelKind::None, QRect(QPoint(1, 1), QPoint(98, 18))},
      {BevelKind::Space, BevelKind::Raised, QRect(QPoint(2, 2), QPoint(96, 16))},
  };
  for (const auto& c : cases) {
    d.setBevelOuter(c.outer);
    d.setBevelInner(c.inner);
    EXPECT_EQ(d.textRect(), c.rect);
  }
}

TEST(TimeDisplay, PaintsBevelsAndText) {
  TTimeDisplay d;
  d.resize(100, 20);
  d.setBevelOuter(BevelKind::Lowered);
  d.setBevelInner(BevelKind::None);
  d.setColor(Qt::white);
  d.setTime(3723450);
  // grab() paints the widget into a pixmap without showing it.
  const QImage img = d.grab().toImage();
  EXPECT_EQ(img.pixel(0, 10), d.palette().color(QPalette::Dark).rgb());    // left edge: shadow
  EXPECT_EQ(img.pixel(99, 10), d.palette().color(QPalette::Light).rgb());  // right edge: highlight
  // Counts pixels that differ from the white background, staying clear of the edges so that bevel
  // lines do not count as text.
  int ink = 0;
  for (int y = 2; y < 18; ++y)
    for (int x = 2; x < 97; ++x) ink += img.pixelColor(x, y) != QColor(Qt::white);
  EXPECT_GT(ink, 30);

  // Raised swaps the two colours, so the left edge turns from shadow to highlight.
  d.setBevelOuter(BevelKind::Raised);
  const QImage raised = d.grab().toImage();
  EXPECT_EQ(raised.pixel(0, 10), d.palette().color(QPalette::Light).rgb());
}

TEST(PosDisplay, ShowsOneBasedBarAndBeat) {
  TPosDisplay d;
  d.setBarBeatTick(0, 0, 0);
  EXPECT_EQ(d.boxText(0), "1");
  EXPECT_EQ(d.boxText(1), "1");
  EXPECT_EQ(d.boxText(2), "0");
  // The single setters leave the other two values as they are.
  d.setBeat(3);
  d.setTick(95);
  EXPECT_EQ(d.boxText(1), "4");
  EXPECT_EQ(d.boxText(2), "95");
}

TEST(PosDisplay, BoxesAreLaidOutWithSpacingAndBevelInset) {
  TPosDisplay d;
  d.resize(100, 20);
  d.setSpacing(4);
  d.setBevelOuter(BevelKind::Lowered);
  d.setBevelInner(BevelKind::None);
  // W = (100 - 8) / 3 - 1 = 29, H = 19, inset 1: boxes 28 x 18, 4 + 2 apart.
  EXPECT_EQ(d.boxRect(0), QRect(1, 1, 28, 18));
  EXPECT_EQ(d.boxRect(1), QRect(35, 1, 28, 18));
  EXPECT_EQ(d.boxRect(2), QRect(69, 1, 28, 18));
  // The inner bevel raises the inset to 2: the box narrows to 29 - 4 + 1 = 26 and begins at 36,
  // one pixel further right, while the distance between boxes stays 34.
  d.setBevelInner(BevelKind::Raised);
  EXPECT_EQ(d.boxRect(1), QRect(2 + 26 + 8, 2, 26, 16));
  EXPECT_EQ(d.boxAt(QPoint(40, 10)), 1);
  EXPECT_EQ(d.boxAt(QPoint(33, 10)), -1);  // the gap between boxes

  const QImage img = d.grab().toImage();
  EXPECT_EQ(img.pixel(0, 10), d.palette().color(QPalette::Dark).rgb());
  EXPECT_EQ(img.pixel(1, 10), d.palette().color(QPalette::Light).rgb());  // raised inner bevel
}

// Gives the display a timer driven by the manual clock and records each click with the clock's
// time. The display owns the timer; repeat is only a pointer to it for polling.
class AutoRepeat : public ::testing::Test {
 protected:
  void SetUp() override {
    d.resize(100, 20);
    d.setSpacing(4);
    auto timer = std::make_unique<ClockRepeatTimer>(clock);
    repeat = timer.get();
    d.setRepeatTimer(std::move(timer));
    d.onBoxClicked = [this](TPosDisplay* sender, Qt::MouseButton b, Qt::KeyboardModifiers m, int box) {
      EXPECT_EQ(sender, &d);
      clicks.push_back({clock.nowMs(), box, b, m});
    };
  }
  // sendEvent delivers at once, so the handlers have run when this returns. A release reports no
  // button as still held, as Qt does.
  void mouse(QEvent::Type type, QPoint p, Qt::MouseButton b = Qt::NoButton, Qt::KeyboardModifiers m = {}) {
    QMouseEvent e(type, QPointF(p), d.mapToGlobal(QPointF(p)), b, type == QEvent::MouseButtonRelease ? Qt::NoButton : b,
                  m);
    QApplication::sendEvent(&d, &e);
  }
  // Steps by 1 ms so that each timeout is seen at its exact time. A single jump of 720 would give
  // one repeat at 720, because repeatTick restarts the timer from the current time.
  void runFor(int ms) {
    for (int i = 0; i < ms; ++i) {
      clock.advance(1);
      repeat->poll();
    }
  }
  struct Click {
    std::int64_t ms;
    int box;
    Qt::MouseButton button;
    Qt::KeyboardModifiers mods;
  };
  // Declared before the display so that it outlives the timer, which keeps a reference to it.
  mm::ManualClock clock;
  TPosDisplay d;
  ClockRepeatTimer* repeat = nullptr;
  std::vector<Click> clicks;
  const QPoint beat{45, 10};
};

TEST_F(AutoRepeat, HoldingAButtonRepeatsAfter300_200_100_ThenEvery50ms) {
  mouse(QEvent::MouseMove, beat);
  EXPECT_TRUE(d.showingPositionCursor());
  mouse(QEvent::MouseButtonPress, beat, Qt::RightButton, Qt::ShiftModifier);
  // Ends between the repeat at 700 and the one due at 750, so a slip of a few milliseconds does
  // not change the count.
  runFor(720);
  std::vector<std::int64_t> times;
  for (const auto& c : clicks) {
    times.push_back(c.ms);
    EXPECT_EQ(c.box, 1);
    EXPECT_EQ(c.button, Qt::RightButton);
    EXPECT_EQ(c.mods, Qt::ShiftModifier);
  }
  EXPECT_EQ(times, (std::vector<std::int64_t>{0, 300, 500, 600, 650, 700}));
  mouse(QEvent::MouseButtonRelease, beat, Qt::RightButton);
  runFor(500);
  EXPECT_EQ(clicks.size(), 6u);
}

TEST_F(AutoRepeat, LeavingTheBoxesStopsTheRepeatAndRestoresTheCursor) {
  mouse(QEvent::MouseMove, beat);
  mouse(QEvent::MouseButtonPress, beat, Qt::LeftButton);
  // By 310 the press and the repeat at 300 have been reported; the next is due at 500, and leaving
  // the box must cancel it.
  runFor(310);
  ASSERT_EQ(clicks.size(), 2u);
  mouse(QEvent::MouseMove, QPoint(33, 10));  // between two boxes
  EXPECT_FALSE(d.showingPositionCursor());
  EXPECT_FALSE(repeat->isActive());
  runFor(500);
  EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(AutoRepeat, APressOutsideTheBoxesOrWithoutAHandlerFiresNothing) {
  // x = 33 lies between the first box, which ends at 28, and the second, which starts at 35.
  mouse(QEvent::MouseButtonPress, QPoint(33, 10), Qt::LeftButton);
  runFor(400);
  EXPECT_TRUE(clicks.empty());
  EXPECT_FALSE(repeat->isActive());
  // With no handler a press inside a box must not start the timer either.
  d.onBoxClicked = nullptr;
  mouse(QEvent::MouseButtonPress, beat, Qt::LeftButton);
  EXPECT_FALSE(repeat->isActive());
}

TEST(GuiPoster, RunsPostedWorkOnTheObjectsThread) {
  QObject context;
  const PostToGui post = guiPoster(&context);
  QThread* ranOn = nullptr;
  QEventLoop loop;
  std::thread worker([&] {
    post([&] {
      ranOn = QThread::currentThread();
      loop.quit();
    });
  });
  // Limits the wait: if the work never arrives, the loop ends after 5 seconds and ranOn is still
  // null, so the test fails instead of hanging.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  // Work posted before the loop starts stays queued and runs here.
  loop.exec();
  worker.join();
  EXPECT_EQ(ranOn, qApp->thread());
}

}  // namespace
}  // namespace zk::midi
