/*
 * Prepares an output folder from the command line and writes pictures into it. The save overloads
 * and show() all end in a QPixmap or QImage write, and a failed one passes through fail(), which
 * prints it and sets the exit code to 1. Callers check ok() first, because the constructor returns
 * early when it has no usable folder. ScratchDir is separate and ties a temporary folder to the
 * life of an object.
 */
#include "zk/shots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "zk/files.h"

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
  // The right side runs only when the write failed, and fail() returns false, so the whole
  // expression is the success flag.
  return picture.save(path(name)) || fail(QStringLiteral("cannot write ") + path(name));
}

bool ShotTool::save(const QImage& picture, const QString& name) {
  return picture.save(path(name)) || fail(QStringLiteral("cannot write ") + path(name));
}

bool ShotTool::save(QWidget& w, const QString& name) { return save(w.grab(), name); }

bool ShotTool::show(QWidget& w, const QString& name) {
  w.show();
  // Showing a window queues further events; without this round they would still be waiting when
  // the window is grabbed.
  QApplication::processEvents();
  return save(w, name);
}

bool ShotTool::fail(const QString& message) {
  std::fprintf(stderr, "%s\n", qPrintable(message));
  rc_ = 1;
  return false;
}

ScratchDir::ScratchDir(const std::string& prefix)
    : path_(privateTempDir() / (prefix + std::to_string(QCoreApplication::applicationPid()))) {
  std::error_code ec;
  // Files left by an earlier process with the same id would otherwise mix with the new ones.
  std::filesystem::remove_all(path_, ec);
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // The error is dropped, since an exception leaving a destructor ends the program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::copy(const std::filesystem::path& from, const std::filesystem::path& name) const {
  const auto to = path_ / (name.empty() ? from.filename() : name);
  std::filesystem::copy(from, to,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  return to;
}

void settle(int ms) {
  if (ms <= 0) {
    // Handling one event can post another, so a single round may not be enough.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return;
  }
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace zk::shots
