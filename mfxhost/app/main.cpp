// mfxhost: the command line, or the host window when started without arguments or with a song or
// project to open.
#include <QApplication>
#include <QTimer>
#include <iostream>

#include "../ui/host_window.h"
#include "zk/mfxhost/cli.h"
#include "zk/ui/qt_messages.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::optional<std::string> document = zk::mfxhost::documentArgument(args);
  if (!args.empty() && !document) return zk::mfxhost::runCommand(args, std::cout);
  QApplication app(argc, argv);
  zk::ui::QtMessageSink sink;
  zk::ui::setMessageSink(&sink);
  int rc = 0;
  {
    zk::mfxhost::PluginLoader loader;
    zk::mfxhost::Session session(loader);
    zk::mfxhost::HostWindow window(session);
    sink.setParent(&window);
    window.show();
    if (document)
      QTimer::singleShot(0, &window, [&window, &document] { window.openFile(QString::fromStdString(*document)); });
    rc = app.exec();
    sink.setParent(nullptr);
  }
  zk::ui::setMessageSink(nullptr);
  return rc;
}
