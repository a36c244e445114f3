/*
 * Checks the layout, colours and timing of the editor dialog with its meters and distribution
 * display, and of the gradient bitmaps and the about picture. Dialog tests share a fixture whose
 * clock is a plain variable, so time moves when a test assigns it. Notes go in through the dialog
 * or the filter's statistics, and results come back as geometry, timer state or rendered pixels.
 */
#include <QTest>

#include "ui_fixture.h"
#include "zk/kinetra/about_picture.h"
#include "zk/kinetra/editor_dialog.h"

using namespace zk::kinetra;
using zk::kinetra::test::FilterRef;

namespace {

using EditorTest = zk::kinetra::test::UiTest;

// The clock lambda captures this, so the dialog reads now from this very object. Members die in
// reverse order, so page goes before f.
struct Editor {
  std::int64_t now = 1000;
  FilterRef f;
  QWidget page;
  EditorDialog* e;
  Editor() {
    e = new EditorDialog(f->processor(), f.f, &page, QRect(0, 0, 200, 200), [this] { return now; });
  }
};

// Lit pixels of a row (wide meter) or column (tall meter) of a meter's picture.
int LitAlong(const QImage& img, bool tall) {
  // Counts pixels with no red and a main channel of at least 64, the darkest gradient shade, so
  // the red gain band is left out.
  int n = 0;
  if (tall) {
    for (int y = 0; y < img.height(); ++y) n += qRed(img.pixel(3, y)) == 0 && qGreen(img.pixel(3, y)) >= 64;
  } else {
    for (int x = 0; x < img.width(); ++x) n += qRed(img.pixel(x, 3)) == 0 && qBlue(img.pixel(x, 3)) >= 64;
  }
  return n;
}

}  // namespace

TEST_F(EditorTest, LayoutInsideTheBlackField) {
  Editor t;
  EXPECT_EQ(t.e->geometry(), QRect(82, 0, 225, 270));
  auto ltrb = [](QWidget* w) {
    const QRect g = w->geometry();
    // QRect::right() is left + width - 1; the sums give the edge just past the widget.
    return std::array<int, 4>{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  };
  EXPECT_EQ(ltrb(t.e->inputMeter()), (std::array<int, 4>{16, 203, 185, 210}));
  EXPECT_EQ(ltrb(t.e->outputMeter()), (std::array<int, 4>{203, 16, 210, 185}));
  EXPECT_EQ(ltrb(t.e->distribution()), (std::array<int, 4>{16, 215, 185, 264}));
  EXPECT_EQ(t.e->GetGraphView()->geometry(), QRect(0, 0, 200, 200));
}

TEST_F(EditorTest, MetersHoldFallAndStop) {
  Editor t;
  // The first number drives the output meter, the second the input meter.
  t.e->OnNotePlayed(80, 100);
  EXPECT_TRUE(t.e->timerRunning());
  EXPECT_EQ(t.e->animationCount(), 2);
  // Both bars have 169 - 2 = 167 pixels. Integer division gives 131 and 105 during the 200 ms
  // hold, then 75 and 60 at 500 ms, with 400/700 left. The same slope would still light 37 input
  // pixels at 701 ms, but by then the bar must be gone.
  const int wide = t.e->inputMeter()->width() - 2, tall = t.e->outputMeter()->height() - 2;
  struct {
    int dt, in, out;
  } cases[] = {
      {0, wide * 100 / 127, tall * 80 / 127},
      {199, wide * 100 / 127, tall * 80 / 127},
      {500, (200 - 500 + 700) * wide * 100 / (700 * 127), (200 - 500 + 700) * tall * 80 / (700 * 127)},
      {701, 0, 0},
  };
  for (auto c : cases) {
    t.now = 1000 + c.dt;
    EXPECT_EQ(LitAlong(t.e->inputMeter()->render(), false), c.in) << c.dt;
    EXPECT_EQ(LitAlong(t.e->outputMeter()->render(), true), c.out) << c.dt;
  }
  // The timer outlives the visible bar: it still runs at 880 ms and stops at 901.
  t.now = 1000 + 880;
  t.e->AnimateLevels();
  EXPECT_TRUE(t.e->timerRunning());
  t.now = 1000 + 901;
  t.e->AnimateLevels();
  EXPECT_FALSE(t.e->timerRunning());
  EXPECT_EQ(t.e->animationCount(), 0);

  // Notes every 100 ms keep the bar at full height.
  for (int i = 0; i < 10; ++i) {
    t.now = 5000 + 100 * i;
    t.e->OnNotePlayed(127, 127);
    t.now += 99;
    t.e->AnimateLevels();
    EXPECT_EQ(t.e->inputMeter()->LevelHeight(100), 100);
    EXPECT_TRUE(t.e->timerRunning());
  }
  // (-2, -2) touches only the distribution display.
  Editor u;
  u.e->OnNotePlayed(-2, -2);
  EXPECT_FALSE(u.e->inputMeter()->animating());
  EXPECT_FALSE(u.e->timerRunning());
}

TEST_F(EditorTest, GainBandOnTheOutputMeter) {
  for (int g : {20, -20}) {
    Editor t;
    t.f->processor()->SetParameter(2, g, true);
    const QImage img = t.e->outputMeter()->render();
    const int h = img.height();
    // Setting the alpha byte makes the pixels comparable with qRgb(), which is opaque.
    const QRgb top = img.pixel(3, 2) | 0xff000000u, bottom = img.pixel(3, h - 3) | 0xff000000u;
    EXPECT_EQ(top == qRgb(128, 0, 0), g > 0) << g;
    EXPECT_EQ(bottom == qRgb(128, 0, 0), g < 0) << g;
  }
}

TEST_F(EditorTest, DistributionSpikesAndClickClears) {
  Editor t;
  for (int i = 0; i < 1000; ++i) t.f->statistics().Count(64, 64);
  t.f->statistics().Count(20, 20);
  auto* d = t.e->distribution();
  const QImage img = d->render();
  // Here half is (49 - 2 - 4) / 2 = 21 and x20 is 1 + floor(24.98 + 0.5) = 26. One count against
  // 1000 is far less than one of 21 rows, yet it must show.
  const int w = d->width() - 2, half = (d->height() - 2 - 4) / 2;
  const int x20 = 1 + static_cast<int>(std::floor((20 - 1) * (w / 127.0) + 0.5));
  const int yIn = 1 + half;
  // The 1-pixel spike rises one row above the baseline in the input pen's colour.
  EXPECT_EQ(img.pixel(x20, yIn - 1) | 0xff000000u, qRgb(0, 128, 255));
  EXPECT_NE(img.pixel(x20, yIn - 2) | 0xff000000u, qRgb(0, 128, 255));
  d->show();
  QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(20, 20));
  const auto s = t.f->statistics().Snapshot();
  EXPECT_EQ(s.maxInput, 0u);
  EXPECT_EQ(s.maxOutput, 0u);
}

TEST_F(EditorTest, GradientRamps) {
  GradientBitmap up, right;
  up.Build(QSize(5, 300));
  right.Build(QSize(300, 5));
  struct {
    int step;
  } cases[] = {{0}, {1}, {100}, {191}, {250}};
  for (auto c : cases) {
    // Ramps start at 64, gain one per pixel and stay at 255 from step 191 on; step 100 gives 164
    // and 82.
    const int k = std::min(64 + c.step, 255);
    EXPECT_EQ(up.image().pixel(2, 299 - c.step), qRgb(0, k, (k + 1) / 2)) << c.step;
    EXPECT_EQ(right.image().pixel(c.step, 2), qRgb(0, (k + 1) / 2, k)) << c.step;
  }
}

TEST_F(EditorTest, AboutPictureClosesOnKeyOrClick) {
  for (int how = 0; how < 2; ++how) {
    AboutPicture dlg;
    dlg.show();
    EXPECT_EQ(dlg.size(), QSize(459, 317));
    if (how == 0) QTest::keyClick(&dlg, Qt::Key_A);
    else QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_FALSE(dlg.isVisible()) << how;
    EXPECT_EQ(dlg.result(), 0);
  }
}

TEST_F(EditorTest, DetachBeforeDeleteLeavesNoProcessor) {
  Editor t;
  // After this a note, a repaint and a button press must cope with a null processor, and the press
  // must start no drag.
  t.e->Detach();
  EXPECT_EQ(t.e->GetProcessor(), nullptr);
  EXPECT_EQ(t.e->GetGraphView()->GetProcessor(), nullptr);
  t.e->OnNotePlayed(80, 100);  // still safe
  t.e->GetGraphView()->render();
  t.e->GetGraphView()->ButtonDown({100, 100}, false);
  EXPECT_FALSE(t.e->GetGraphView()->dragging());
}
