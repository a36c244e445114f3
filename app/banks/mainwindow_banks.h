#pragma once
// The bank commands on the main window: its menu items, the "Load Banks" button and the handlers
// of Bank<n>, Patch<n> and the bank list. The commands live as long as the window.
#include "bank_commands.h"

namespace zk::app {

class MainWindow;

BankCommands* attachBankCommands(MainWindow& w);
// The window's bank commands, or nullptr before they are attached.
BankCommands* bankCommandsOf(const MainWindow& w);

}  // namespace zk::app
