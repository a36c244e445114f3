// A graph alone in a window on the display it is given, for the pointer confinement test. Prints
// "plot L T R B handle X Y" in screen coordinates once the window is shown, then a line
// "drag D confined C" whenever either changes and "threshold V" whenever the threshold does; quits
// when its input closes.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

#include "zk/kinetra/curve_view.h"

using namespace zk::kinetra;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::shared_ptr<VelocityProcessor> processor = CreateProcessor(kCompressor);
  QWidget window;
  window.setWindowFlags(Qt::FramelessWindowHint);
  window.setGeometry(100, 80, 240, 240);
  std::unique_ptr<CurveView> view = CreateGraphView(processor, QRect(0, 0, 200, 200), nullptr, &window);
  view->move(20, 20);
  window.show();

  QTimer::singleShot(300, [&] {
    const CurveView::Anchors a = view->anchors();
    const QPoint tl = view->mapToGlobal(QPoint(a.xLeft, a.yTop));
    const QPoint br = view->mapToGlobal(QPoint(a.xRight, a.yBottom));
    const QPoint handle = view->mapToGlobal(view->toPixel(dynamic_cast<CompressorView&>(*view).HandlePoint(0)));
    std::printf("plot %d %d %d %d handle %d %d\n", tl.x(), tl.y(), br.x(), br.y(), handle.x(), handle.y());
    std::fflush(stdout);
  });
  int last = -1;
  std::int32_t threshold = processor->value(0);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (processor->value(0) != threshold) {
      threshold = processor->value(0);
      std::printf("threshold %d\n", threshold);
      std::fflush(stdout);
    }
    const int now = (view->dragging() ? 2 : 0) + (view->pointerConfined() ? 1 : 0);
    if (now == last) return;
    last = now;
    std::printf("drag %d confined %d\n", now >> 1, now & 1);
    std::fflush(stdout);
  });
  poll.start(10);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char c;
    if (::read(STDIN_FILENO, &c, 1) <= 0) app.quit();
  });
  const int rc = app.exec();
  view.reset();
  return rc;
}
