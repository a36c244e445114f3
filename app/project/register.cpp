// Every program that builds a main window gets the project commands with it.
#include "mainwindow.h"
#include "projectcommands.h"

namespace {

const bool kProjectCommandsRegistered = [] {
  zk::app::MainWindow::partInstallers().push_back([](zk::app::MainWindow& w) { zk::app::ProjectCommands::install(w); });
  return true;
}();

}  // namespace
