/*
 * Checks the curve graph: the mapping between pixels and velocities, the colours of rendered
 * images, and what dragging, Escape and a lost capture do to the processor. Most tests pair a
 * processor with its view, call the mouse methods in velocity units, then read parameters, the
 * table or pixels. One sends real Qt mouse events, and one runs a separate probe process on a
 * virtual X server. The expected pixels rest on a 200 by 200 view that places velocities 1 to 127
 * on pixels 17 to 183.
 */
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>

#include "ui_fixture.h"
#include "zk/kinetra/curve_view.h"

using namespace zk::kinetra;

namespace {

// A processor and its parentless graph. p is declared before v because the graph is created from
// it.
struct View {
  std::shared_ptr<VelocityProcessor> p;
  std::unique_ptr<CurveView> v;
  explicit View(std::int32_t fourcc)
      : p(CreateProcessor(fourcc)), v(CreateGraphView(p, QRect(0, 0, 200, 200), nullptr, nullptr)) {}
  // Serves the expander's view as well; null for a view of another class.
  CompressorView* comp() const { return dynamic_cast<CompressorView*>(v.get()); }
  // x is a velocity from 1 to 127. Entry 0 belongs to velocity 1, so table(127) reads entry 126.
  std::int32_t table(std::int32_t x) const { return p->map()->table[static_cast<std::size_t>(x - 1)]; }
};

// Alpha is forced to opaque, so comparisons are about colour alone.
QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xff000000u; }

// True when some pixel of the rectangle has the colour's hue: red only, or equal grey.
bool HasRedText(const QImage& img, QRect r) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.red() > 40 && c.green() == 0 && c.blue() == 0) return true;
    }
  return false;
}
bool HasGreyText(const QImage& img, QRect r) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // Black is an equal grey too; the lower limit on red keeps the background from counting as
      // text.
      if (c.red() > 40 && c.red() == c.green() && c.green() == c.blue()) return true;
    }
  return false;
}
// The strip left of the plot, columns 2 to 16, with six rows above and below the value's own row.
QRect YLabelRect(const CurveView& v, int y) { return QRect(QPoint(2, v.py(y) - 6), QPoint(16, v.py(y) + 6)); }

using CurveViewTest = zk::kinetra::test::UiTest;

}  // namespace

TEST_F(CurveViewTest, CoordinatesOfTheEditorFrame) {
  View w(kCompressor);
  const CurveView& v = *w.v;
  struct {
    // The 126 steps from 1 to 127 span 166 pixels. Velocity 64 is 63 steps up: 63 * 166 / 126 =
    // 83, so column 17 + 83 = 100. Rows run the other way: 183 - 83 = 100.
    int value, column, row;
  } cases[] = {{1, 17, 183}, {127, 183, 17}, {64, 100, 100}};
  for (auto c : cases) {
    EXPECT_EQ(v.px(c.value), c.column) << c.value;
    EXPECT_EQ(v.py(c.value), c.row) << c.value;
    EXPECT_EQ(v.vx(c.column), c.value);
    EXPECT_EQ(v.vy(c.row), c.value);
  }
  const QRect plot = v.GetPlotRect();
  EXPECT_EQ(plot.topLeft(), QPoint(17, 17));
  // The plot ends one pixel beyond velocity 127, which sits on column 183.
  EXPECT_EQ(plot.bottomRight(), QPoint(184, 184));
  // A radius of n covers 2n + 1 pixels a side, the centre included.
  EXPECT_EQ(RectAroundPoint({50, 50}, 2).size(), QSize(5, 5));
  EXPECT_EQ(RectAroundPoint({50, 50}, 3).size(), QSize(7, 7));
  // A press outside the plot still gives a value inside it.
  EXPECT_EQ(v.toValue({199, 0}), (VPoint{127, 127}));
}

TEST_F(CurveViewTest, GridFollowsTheGain) {
  View w(kCompressor);
  const QRgb grey = CurveView::kGrey;
  {
    const QImage img = w.v->render();
    for (int k : {32, 64, 96}) {
      EXPECT_EQ(At(img, w.v->px(k), 30), grey) << k;
      EXPECT_EQ(At(img, 40, w.v->py(k)), grey) << k;
    }
    EXPECT_TRUE(HasGreyText(img, YLabelRect(*w.v, 1)));
    EXPECT_FALSE(HasRedText(img, YLabelRect(*w.v, 127)));
  }
  {
    // Parameter 2 is the gain. With 20 the highest output, 127, is reached at table value 107, so
    // the dark red band starts there: two rows above that row lie in it, two rows below do not.
    w.p->SetParameter(2, 20, true);
    w.v->InvalidateBackground();
    const QImage img = w.v->render();
    EXPECT_TRUE(HasRedText(img, YLabelRect(*w.v, 127)));     // 147
    EXPECT_FALSE(HasRedText(img, YLabelRect(*w.v, 1)));      // 21
    EXPECT_EQ(At(img, 150, w.v->py(107) - 2), 0xff600000u);  // band over black
    EXPECT_EQ(At(img, 150, w.v->py(107) + 2), 0xff000000u);
    // Lines at outputs 32, 64, 96: table 12, 44, 76.
    EXPECT_EQ(At(img, 40, w.v->py(44)), grey);
  }
  {
    // With gain -10 the line for output k sits at table k + 10: 32, 64 and 96 move to 42, 74 and
    // 106, and the old place at 32 is empty. At 10 the line's grey and the band's red are combined
    // bit by bit: 128 | 96 = 224.
    w.p->SetParameter(2, -10, true);
    w.v->InvalidateBackground();
    const QImage img = w.v->render();
    for (int k : {42, 74, 106}) EXPECT_EQ(At(img, 40, w.v->py(k)), grey) << k;
    EXPECT_NE(At(img, 40, w.v->py(32)), grey);
    // The line at 10 lies in the band: grey merged with dark red.
    EXPECT_EQ(At(img, 40, w.v->py(10)), qRgb(128 | 96, 128, 128));
    EXPECT_TRUE(HasRedText(img, YLabelRect(*w.v, 10)));  // "0"
  }
  {
    // A line within 8 of an end gets no number: gain -25 puts one at table 121.
    w.p->SetParameter(2, -25, true);
    w.v->InvalidateBackground();
    const QImage img = w.v->render();
    EXPECT_EQ(At(img, 40, w.v->py(121)), grey);
    // The search starts at the line's own row, since the rows just above may hold the number of
    // the upper end: its label area reaches six rows below row 17.
    EXPECT_FALSE(HasGreyText(img, QRect(QPoint(2, w.v->py(121)), QPoint(16, w.v->py(121) + 3))));
    // The line for output 64, at table 64 + 25 = 89, is far from both ends. Finding its number
    // with the same kind of rectangle shows that the miss at 121 comes from the distance rule.
    EXPECT_TRUE(HasGreyText(img, QRect(QPoint(2, w.v->py(89)), QPoint(16, w.v->py(89) + 3))));
  }
}

TEST_F(CurveViewTest, CurveReferenceMarkerAndAudition) {
  View w(kCompressor);
  w.p->SetParameter(1, 0, true);  // flat above the threshold
  QImage img = w.v->render();
  // Up to the threshold, 100, the curve covers the diagonal. Beyond it the two part: at 120 the
  // curve is still at 100, while the reference line has gone on to 120.
  EXPECT_EQ(At(img, w.v->px(50), w.v->py(50)), CurveView::kGreen);
  EXPECT_EQ(At(img, w.v->px(120), w.v->py(100)), CurveView::kGreen);
  EXPECT_EQ(At(img, w.v->px(120), w.v->py(120)), CurveView::kRefGreen);

  w.v->OnNotePlayed(64, 40);
  img = w.v->render();
  const QPoint m(w.v->px(64), w.v->py(40));
  EXPECT_EQ(w.v->markerPoint(), m);
  EXPECT_EQ(At(img, m.x(), m.y()), CurveView::kYellow);
  EXPECT_EQ(At(img, m.x(), m.y() - 3), CurveView::kOlive);
  // A first argument of 0 is no note and takes the marker off the graph; -32768 is the position
  // that stands for none.
  w.v->OnNotePlayed(0, 40);
  EXPECT_EQ(w.v->markerPoint().x(), -32768);

  // Audition draws a level line at its centre, three rows thick: yellow between two olive ones.
  w.p->SetAuditionCentre(64);
  w.p->SetAudition(true);
  img = w.v->render();
  const int y = w.v->py(64);
  EXPECT_EQ(At(img, w.v->px(20), y), CurveView::kYellow);
  EXPECT_EQ(At(img, w.v->px(20), y - 1), CurveView::kOlive);
  EXPECT_EQ(At(img, w.v->px(20), y + 1), CurveView::kOlive);
}

TEST_F(CurveViewTest, ShiftSnapsVerticalHorizontalOrDiagonal) {
  // All moves start from 50, 50. One that runs mostly along an axis loses its other part. Nearer
  // the diagonal both parts take the shorter length and keep their signs: 4 and 3 become 3 and 3,
  // and -4 and 7 become -4 and 4, hence 46, 54.
  const VPoint a{50, 50};
  struct {
    VPoint v, want;
  } cases[] = {
      {{50, 50}, {50, 50}}, {{52, 60}, {50, 60}}, {{60, 52}, {60, 50}}, {{54, 53}, {53, 53}},
      {{46, 57}, {46, 54}}, {{55, 45}, {55, 45}}, {{40, 49}, {40, 50}},
  };
  for (auto c : cases) EXPECT_EQ(CurveView::Constrain(a, c.v), c.want) << c.v.x << "," << c.v.y;
}

TEST_F(CurveViewTest, CompressorAndExpanderHandles) {
  View c(kCompressor);
  // Handle 0 is the threshold on the diagonal. Handle 1 is the far end of the sloped part: at the
  // right edge for this compressor, at the left edge for the expander below.
  EXPECT_EQ(c.comp()->HandlePoint(0), (VPoint{100, 100}));
  EXPECT_EQ(c.comp()->HandlePoint(1), (VPoint{127, c.table(127)}));
  c.p->SetParameter(1, 0, true);
  EXPECT_EQ(c.comp()->HandlePoint(1), (VPoint{127, c.table(127)}));
  // 1570 thousandths of a radian is just short of a right angle, so the curve meets the top edge
  // in the threshold's own column and the handle sits there instead of on the right edge.
  c.p->SetParameter(1, 1570, true);
  EXPECT_EQ(c.comp()->HandlePoint(1), (VPoint{100, 127}));

  View e(kExpander);
  EXPECT_EQ(e.comp()->HandlePoint(0), (VPoint{30, 30}));
  EXPECT_EQ(e.comp()->HandlePoint(1), (VPoint{1, e.table(1)}));
}

TEST_F(CurveViewTest, DraggingTheCompressorHandles) {
  auto angle = [](double dy, double dx) {
    // The ratio parameter is the angle of the slope in thousandths of a radian.
    return static_cast<std::int32_t>(std::nearbyint(1000 * std::atan(dy / dx)));
  };
  struct {
    VPoint to;
    // Angles are measured from the threshold at 100, 100. A move to 110, 120 counts as 110, 127:
    // 27 up and 10 across. A move to 120, 110 counts as 127, 110: 10 up and 27 across, which gives
    // 1000 * atan(10 / 27), rounded to 355.
    std::int32_t ratio;
  } cases[] = {
      {{110, 120}, angle(27, 10)},  // above the diagonal: x on the top edge
      {{120, 110}, angle(10, 27)},  // below: y on the right edge
      {{100, 120}, 1570},           // the threshold's column
      {{120, 100}, 0},              // the threshold's row
  };
  for (auto t : cases) {
    // A new pair for each case, since a drag changes the processor for good.
    View w(kCompressor);
    w.v->ButtonDown({127, w.table(127)}, false);
    ASSERT_TRUE(w.v->dragging());
    EXPECT_EQ(w.v->clueHandle(), 1);
    w.v->MouseMove(t.to, false);
    EXPECT_EQ(w.p->value(1), t.ratio) << t.to.x << "," << t.to.y;
    w.v->ButtonUp(t.to, false);
    EXPECT_FALSE(w.v->dragging());
    EXPECT_EQ(w.p->value(1), t.ratio);
  }
  View w(kCompressor);
  w.v->ButtonDown({100, 100}, false);
  w.v->MouseMove({40, 90}, false);
  // The threshold handle stays on the diagonal, so one number must be taken from 40, 90: the
  // vertical one.
  EXPECT_EQ(w.p->value(0), 90);
}

TEST_F(CurveViewTest, ADragBeyondThePlotIsClamped) {
  // Offscreen has no pointer to confine: the mouse grab and the clamping of positions remain.
  auto send = [](QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    // A move names no button of its own; the set of held buttons is what tells that a drag is
    // going on.
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  QWidget parent;
  View w(kCompressor);
  // In Qt only a visible widget can grab the mouse, so the view is put into a parent that is
  // shown.
  w.v->setParent(&parent);
  w.v->setGeometry(0, 0, 200, 200);
  parent.show();
  send(w.v.get(), QEvent::MouseButtonPress, w.v->toPixel({100, 100}), Qt::LeftButton);
  ASSERT_TRUE(w.v->dragging());
  EXPECT_EQ(QWidget::mouseGrabber(), w.v.get());
  EXPECT_FALSE(w.v->pointerConfined());
  send(w.v.get(), QEvent::MouseMove, QPoint(300, -40), Qt::LeftButton);

  // The twin is driven straight to the clamped corner and supplies the expected parameters,
  // whatever they are; the test needs no formula for them.
  View twin(kCompressor);
  twin.v->ButtonDown({100, 100}, false);
  twin.v->MouseMove({127, 127}, false);  // the plot's top-right corner
  EXPECT_EQ(w.p->value(0), twin.p->value(0));
  EXPECT_EQ(w.p->value(1), twin.p->value(1));
  send(w.v.get(), QEvent::MouseButtonRelease, QPoint(300, -40), Qt::NoButton);
  EXPECT_FALSE(w.v->dragging());
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  // The unique_ptr owns the view, and a parent deletes its children, so the two are separated
  // before either goes.
  w.v->setParent(nullptr);
}

// On X11 the window system holds the pointer inside the plot while a drag runs: a graph in its
// own process on a private X server, driven with synthetic pointer input.
TEST_F(CurveViewTest, ADragConfinesThePointerToThePlotOnX11) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  if (xvfb.isEmpty() || xdotool.isEmpty()) GTEST_SKIP() << "needs Xvfb and xdotool";
  QProcess server;
  // With -displayfd 1 the server picks a free display number itself and writes it to its standard
  // output when it is ready. Reading that line both waits for the start and gives the number, so
  // 99 becomes DISPLAY :99.
  server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  ASSERT_TRUE(server.waitForReadyRead(10000)) << "Xvfb did not start";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(server.readLine()).trimmed());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

  QProcess probe;
  probe.setProcessEnvironment(env);
  probe.start(QStringLiteral(KINETRA_CONFINE_PROBE), {});
  QStringList lines;
  // The first line from the probe that starts so; it and the lines before it are used up.
  auto waitFor = [&](const QString& start) -> std::string {
    // A silent probe is given 100 waits of 100 ms, about ten seconds. After that the result is
    // empty and fails the caller's check. Lines passed over without a match stay in the list for a
    // later call.
    for (int round = 0; round < 100; ++round) {
      for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(start)) {
          const std::string found = lines[i].toStdString();
          lines.remove(0, i + 1);
          return found;
        }
      // Buffered lines are looked at first, because waitForReadyRead waits for new data and would
      // not report them.
      if (probe.canReadLine() || probe.waitForReadyRead(100))
        while (probe.canReadLine()) lines << QString::fromLatin1(probe.readLine()).trimmed();
    }
    return {};
  };
  // Waits for the tool to finish, so pointer moves and button presses are issued in the order
  // written here.
  auto xdo = [&](const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(xdotool, args);
    p.waitForFinished(5000);
    return QString::fromLatin1(p.readAllStandardOutput());
  };
  auto moveTo = [&](QPoint p) { xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}); };
  auto pointer = [&] {
    // The fields look like x:17 and y:183; mid(2) drops the letter and the colon. Output with
    // fewer fields gives -1, -1, which no check expects.
    const QStringList f = xdo({QStringLiteral("getmouselocation")}).split(QLatin1Char(' '));
    return f.size() >= 2 ? QPoint(f[0].mid(2).toInt(), f[1].mid(2).toInt()) : QPoint(-1, -1);
  };

  // The line splits into eight fields: 1 to 4 are the plot's corners, 5 is the word handle, 6 and
  // 7 its position. If the probe stays silent, the empty string fails the size check.
  const QStringList plot = QString::fromStdString(waitFor(QStringLiteral("plot "))).split(QLatin1Char(' '));
  ASSERT_EQ(plot.size(), 8) << "the probe did not show its graph";
  const QRect r(QPoint(plot[1].toInt(), plot[2].toInt()), QPoint(plot[3].toInt(), plot[4].toInt()));
  const QPoint handle(plot[6].toInt(), plot[7].toInt());
  moveTo(handle);
  xdo({QStringLiteral("mousedown"), QStringLiteral("1")});
  // The first line that reports the drag must already report the confinement.
  EXPECT_EQ(waitFor(QStringLiteral("drag 1")), "drag 1 confined 1");
  // Each target lies outside the plot but on the screen. The pointer has to stop at the nearest
  // edge: both coordinates are cut for the corners, one for the sides, where the other stays the
  // handle's.
  struct {
    QPoint to, at;
  } moves[] = {{{5, 5}, r.topLeft()},
               {{630, 470}, r.bottomRight()},
               {{5, handle.y()}, {r.left(), handle.y()}},
               {{handle.x(), 470}, {handle.x(), r.bottom()}}};
  for (const auto& m : moves) {
    moveTo(m.to);
    const QPoint at = pointer();
    EXPECT_EQ(at, m.at) << "moved towards " << m.to.x() << "," << m.to.y() << ": at " << at.x() << "," << at.y();
  }
  // The graph followed the moves: the held pointer still reaches the view.
  EXPECT_FALSE(waitFor(QStringLiteral("threshold ")).empty());
  xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
  EXPECT_EQ(waitFor(QStringLiteral("drag 0")), "drag 0 confined 0");
  moveTo({5, 5});
  EXPECT_EQ(pointer(), QPoint(5, 5)) << "the pointer stays held after the drag";

  // The probe quits when its input closes; it is killed if that takes more than five seconds.
  probe.closeWriteChannel();
  if (!probe.waitForFinished(5000)) probe.kill();
  server.terminate();
  server.waitForFinished(5000);
}

TEST_F(CurveViewTest, PressDistanceAuditionEscapeAndCaptureLoss) {
  {
    View w(kCompressor);
    // The handle is at 100, 100: a press three units away misses it, while one two units away
    // takes hold.
    w.v->ButtonDown({103, 100}, false);
    EXPECT_FALSE(w.v->dragging());
    w.v->ButtonDown({102, 100}, false);
    EXPECT_TRUE(w.v->dragging());
    EXPECT_FALSE(w.p->audition());  // a left press alone never auditions
  }
  {
    View w(kCompressor);
    w.v->ButtonDown({100, 100}, true);
    EXPECT_TRUE(w.p->audition());
    EXPECT_EQ(w.p->auditionCentre(), 100);
    EXPECT_EQ(w.p->Mapper()(10), 100);  // every note at threshold + gain
    w.v->ButtonUp({100, 100}, true);
    EXPECT_FALSE(w.p->audition());
  }
  {
    View w(kCompressor);
    w.v->ButtonDown({100, 100}, false);
    w.v->MouseMove({60, 60}, false);
    ASSERT_EQ(w.p->value(0), 60);
    w.v->Escape();
    EXPECT_EQ(w.p->value(0), 100);
    // Comparing with a new processor's table shows that Escape recomputed the mapping too, not
    // just the parameter.
    EXPECT_EQ(w.p->map()->table, CreateProcessor(kCompressor)->map()->table);
    EXPECT_FALSE(w.v->clueVisible());
    EXPECT_FALSE(w.v->dragging());
  }
  {
    View w(kCompressor);
    w.v->ButtonDown({100, 100}, true);
    w.v->MouseMove({60, 60}, false);
    w.v->CaptureLost();
    EXPECT_FALSE(w.v->dragging());
    EXPECT_FALSE(w.p->audition());
    EXPECT_EQ(w.p->value(0), 60);  // ended as a release: the change stays
  }
}

TEST_F(CurveViewTest, FreeCurveDragsKeepOrderAndRange) {
  for (std::int32_t type : {kCurve3, kCurve5, kCurve7}) {
    View w(type);
    auto* curve = static_cast<CurveProcessor*>(w.p.get());
    const auto before = curve->points();
    // Indexes divisible by three lie on the curve, the two between them are handles. Seven points
    // give 7 / 3 / 2 = 1 and so index 3; four would give 0, which is why that case names the last
    // point itself.
    const int n = curve->pointCount();
    // The middle on-curve point (or the last for 3 points) with its handles.
    const int k = n == 4 ? 3 : (n / 3 / 2) * 3;
    const VPoint at{before[static_cast<std::size_t>(k)][0], before[static_cast<std::size_t>(k)][1]};
    w.v->ButtonDown(at, false);
    ASSERT_TRUE(w.v->dragging()) << n;
    // The target is the far left, beyond the preceding point: the dragged point must stop short of
    // it, so that on-curve x values keep rising strictly.
    w.v->MouseMove({1, 127}, false);
    auto pts = curve->points();
    for (int i = 3; i < n; i += 3)
      EXPECT_LT(pts[static_cast<std::size_t>(i - 3)][0], pts[static_cast<std::size_t>(i)][0]) << n;
    for (auto p : pts) {
      EXPECT_GE(p[0], 1);
      EXPECT_LE(p[0], 127);
      EXPECT_GE(p[1], 1);
      EXPECT_LE(p[1], 127);
    }
    EXPECT_EQ(pts[static_cast<std::size_t>(k)][1], 127);
    // The handle before the point rises by the same amount but stops at the top: with dy 60, one
    // at 80 ends at 127, not 140.
    const int dy = 127 - before[static_cast<std::size_t>(k)][1];
    EXPECT_EQ(pts[static_cast<std::size_t>(k - 1)][1], std::min(127, before[static_cast<std::size_t>(k - 1)][1] + dy));
    w.v->Escape();
    EXPECT_EQ(curve->points(), before);
    EXPECT_EQ(w.p->map()->table, CreateProcessor(type)->map()->table);
  }
  // A handle pair moves as one point.
  View w(kCurve3);
  auto* curve = static_cast<CurveProcessor*>(w.p.get());
  const auto before = curve->points();
  w.v->ButtonDown({before[1][0], before[1][1]}, false);
  ASSERT_TRUE(w.v->dragging());
  w.v->MouseMove({before[1][0] + 5, before[1][1] - 4}, false);
  const auto pts = curve->points();
  for (int i : {1, 2}) {
    EXPECT_EQ(pts[static_cast<std::size_t>(i)][0], before[static_cast<std::size_t>(i)][0] + 5);
    EXPECT_EQ(pts[static_cast<std::size_t>(i)][1], before[static_cast<std::size_t>(i)][1] - 4);
  }
  // The press was on a handle, so the ends of the curve stay where they were.
  EXPECT_EQ(pts[0], before[0]);
  EXPECT_EQ(pts[3], before[3]);
}
