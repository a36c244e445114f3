/*
 * Drives the delayed chart tip by hand, without waiting for the delay or moving the real mouse.
 * The fixture swaps the tip's cursor source for its own point, announces a chord through SetChord,
 * and the tests then call OnShowTimer directly where the delay would have run out. That cursor
 * source is static and shared by the tips, so the fixture's destructor has to put the real one
 * back.
 */
#include "zk/accomp/ui/data_tip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace zk::accomp::ui {
namespace {

class Chart : public QWidget {
 public:
  std::vector<QPoint> presses;

 protected:
  void mousePressEvent(QMouseEvent* e) override { presses.push_back(e->position().toPoint()); }
};

struct TipFixture : ::testing::Test {
  Chart chart;
  QPoint cursor;
  Chord chord;
  TipFixture() {
    chart.setGeometry(100, 100, 400, 300);
    chart.show();
    chord.root.Set(0, 0);
    // The lambda captures this fixture, so it must not outlive it.
    TFXDataTip::CursorPos() = [this] { return cursor; };
  }
  ~TipFixture() override {
    TFXDataTip::CursorPos() = [] { return QCursor::pos(); };
  }
  // The chart announces a chord at a point and the pointer rests there.
  void rest(TFXDataTip& tip, QPoint p) {
    // Kept in screen coordinates, as QCursor::pos() would give them.
    cursor = chart.mapToGlobal(p);
    tip.SetChord(p, QSize(10, 5), chord);
  }
};

TEST_F(TipFixture, ShowsAfterRestingAndRestartsOnMove) {
  TFXDataTip tip;
  ASSERT_TRUE(tip.Create(&chart));
  tip.Enable(true);
  rest(tip, {50, 60});
  EXPECT_TRUE(tip.TimerPending());
  EXPECT_EQ(TFXDataTip::ShowDelayMs(), 1000);

  // Moved by one pixel before the delay ended: the timer finds the pointer elsewhere.
  cursor += QPoint(1, 0);
  tip.OnShowTimer();
  EXPECT_FALSE(tip.isVisible());

  rest(tip, {51, 60});
  EXPECT_TRUE(tip.TimerPending());
  tip.OnShowTimer();
  EXPECT_TRUE(tip.isVisible());
  EXPECT_EQ(TFXDataTip::Current(), &tip);
  // The corner is the announced point plus the 10 by 5 size, less 4 and 2, so 6 right and 3 down.
  EXPECT_EQ(tip.ShownRect().topLeft(), chart.mapToGlobal(QPoint(51, 60)) + QPoint(10 - 4, 5 - 2));

  // Any key hides it.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(&chart, &key);
  EXPECT_FALSE(tip.isVisible());
  EXPECT_EQ(TFXDataTip::Current(), nullptr);
}

TEST_F(TipFixture, OneTipAtATimeAndDisabledNeverShows) {
  TFXDataTip a, b, off;
  a.Create(&chart);
  b.Create(&chart);
  off.Create(&chart);
  a.Enable(true);
  b.Enable(true);
  EXPECT_EQ(TFXDataTip::LiveTips(), 3);
  rest(a, {10, 10});
  a.OnShowTimer();
  rest(b, {20, 20});
  b.OnShowTimer();
  EXPECT_FALSE(a.isVisible());
  EXPECT_TRUE(b.isVisible());
  EXPECT_EQ(TFXDataTip::Current(), &b);

  // This tip was created but never enabled, so neither the announcement nor a forced timer call
  // may show it.
  rest(off, {30, 30});
  EXPECT_FALSE(off.TimerPending());
  off.OnShowTimer();
  EXPECT_FALSE(off.isVisible());
  // Outside the chart nothing is announced.
  rest(a, {-5, 30});
  EXPECT_FALSE(a.TimerPending());
  b.Hide();
}

TEST_F(TipFixture, ClickReachesTheChartBeneath) {
  TFXDataTip tip;
  tip.Create(&chart);
  tip.Enable(true);
  rest(tip, {200, 100});
  tip.OnShowTimer();
  ASSERT_TRUE(tip.isVisible());
  const QPoint inTip(3, 3);
  QTest::mousePress(&tip, Qt::LeftButton, {}, inTip);
  EXPECT_FALSE(tip.isVisible());
  ASSERT_EQ(chart.presses.size(), 1u);
  // The press at (3, 3) in the tip must arrive in chart coordinates. Mapping still works here
  // because a hidden widget keeps its position.
  EXPECT_EQ(chart.presses[0], chart.mapFromGlobal(tip.mapToGlobal(inTip)));
  tip.SetOffset(QSize(20, 8));
  EXPECT_EQ(tip.Offset(), QSize(20, 8));
}

}  // namespace
}  // namespace zk::accomp::ui
