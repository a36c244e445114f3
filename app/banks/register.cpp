// Every program that builds a main window gets the bank commands with it.
#include "mainwindow.h"
#include "mainwindow_banks.h"
#include "projectcommands.h"

namespace {

const bool kBankCommandsRegistered = [] {
  zk::app::MainWindow::partInstallers().push_back([](zk::app::MainWindow& w) {
    zk::app::BankCommands* c = zk::app::attachBankCommands(w);
    // A project opened with "Autoload SoundFonts" ticked loads its SoundFonts.
    zk::app::ProjectCommands::of(w).autoloadSoundFonts = [c] { c->showSoundFontLoadForm(); };
  });
  return true;
}();

}  // namespace
