// Tonalith: turns a picture into music.
#include <QApplication>
#include <exception>

#include "mainwindow.h"
#include "tonalith.h"
#include "smallforms.h"
#include "zk/ui/messages.h"
#include "zk/ui/qt_messages.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tonalith");
  zk::ui::QtMessageSink sink;
  zk::ui::ScopedMessageSink scoped(sink);
  zk::app::MainWindow* main = nullptr;
  try {
    // The window deletes itself on closing, so the smart pointer must give it up or it would be
    // deleted twice.
    main = zk::app::makeTonalith().window.release();
  } catch (const std::exception& e) {  // no data folder
    zk::ui::error("Tonalith", e.what());
    return 1;
  }
  main->setAttribute(Qt::WA_DeleteOnClose);
  sink.setParent(main);
  auto* splash = main->makeSplash(false);
  splash->show();
  // Paints the splash at once, as the event loop is not running yet.
  splash->repaint();
  main->show();
  // Showing the main window may cover the splash.
  splash->raise();
  return app.exec();
}
