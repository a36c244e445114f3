// Every program that builds a main window gets the bank commands with it.
#include "mainwindow.h"
#include "mainwindow_banks.h"
#if __has_include("projectcommands.h")
#include "projectcommands.h"
#endif

namespace {

const bool kBankCommandsRegistered = [] {
  zk::app::MainWindow::partInstallers().push_back([](zk::app::MainWindow& w) {
    zk::app::BankCommands* c = zk::app::attachBankCommands(w);
#if __has_include("projectcommands.h")
    // A project opened with "Autoload SoundFonts" ticked loads its SoundFonts.
    zk::app::ProjectCommands::of(w).autoloadSoundFonts = [c] { c->showSoundFontLoadForm(); };
#else
    (void)c;
#endif
  });
  return true;
}();

}  // namespace
