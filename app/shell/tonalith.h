#pragma once
// The program's start-up: the main window and its command parts, composed in one place.
//
// The parts are added in this order, each given only what it needs:
//   1. project commands: the File menu's project items; the window's "Save it first?" and recent
//      projects go to them.
//   2. bank commands: the bank items of the Options menu, "Load Banks", the Bank<n> and Patch<n>
//      handlers; the patches window shows the window's bank; a project opened with "Autoload
//      SoundFonts" ticked opens the SoundFont form.
//   3. report commands: "Print Composition Settings" and "Create Web Page" before Exit, the map
//      and controller editors; they read the project's files, and the window's file choosers tell
//      them when a file was chosen through an open dialog.
// A new part is written in its own folder and added here with one line.
#include <memory>

#include "mainwindow.h"

namespace zk::app {

class BankCommands;
class ProjectCommands;
class ReportCommands;

// The parts of one window; they are children of the window and live as long as it does.
struct TonalithParts {
  ProjectCommands* project = nullptr;
  BankCommands* banks = nullptr;
  ReportCommands* report = nullptr;
};

// Adds the parts to a window (once, right after its construction).
TonalithParts composeParts(MainWindow& window);

// A window with its parts.
struct Tonalith {
  std::unique_ptr<MainWindow> window;
  TonalithParts parts;
};
Tonalith makeTonalith(MainWindow::Options options = {});

}  // namespace zk::app
