// Tonalith: turns a picture into music.
#include <QApplication>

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
  auto* main = zk::app::makeTonalith().window.release();
  main->setAttribute(Qt::WA_DeleteOnClose);
  sink.setParent(main);
  auto* splash = main->makeSplash(false);
  splash->show();
  splash->repaint();
  main->show();
  splash->raise();
  return app.exec();
}
