#include "zk/shots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

namespace zk::shots {

ShotTool::ShotTool(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argc > 0 ? argv[0] : "screenshots");
    rc_ = 2;
    return;
  }
  qputenv("ZK_NO_AUDIO", "1");
  dir_ = QDir(QString::fromLocal8Bit(argv[1]));
  if (!dir_.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    rc_ = 1;
    return;
  }
  ok_ = true;
}

bool ShotTool::save(const QPixmap& picture, const QString& name) {
  return picture.save(path(name)) || fail(QStringLiteral("cannot write ") + path(name));
}

bool ShotTool::save(const QImage& picture, const QString& name) {
  return picture.save(path(name)) || fail(QStringLiteral("cannot write ") + path(name));
}

bool ShotTool::save(QWidget& w, const QString& name) { return save(w.grab(), name); }

bool ShotTool::show(QWidget& w, const QString& name) {
  w.show();
  QApplication::processEvents();
  return save(w, name);
}

bool ShotTool::fail(const QString& message) {
  std::fprintf(stderr, "%s\n", qPrintable(message));
  rc_ = 1;
  return false;
}

void settle(int ms) {
  if (ms <= 0) {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return;
  }
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace zk::shots
