// Every program that builds a main window gets the report commands and map editors with it, fed
// by the project's files.
#include <QApplication>

#include "mainwindow.h"
#include "projectcommands.h"
#include "report_commands.h"

namespace zk::app {
namespace {

// Marks the windows' report commands when a file has been chosen through an open dialog.
void noteOpenDialogFile() {
  // The choosers are shared and do not tell which window asked, so the mark goes to all top-level
  // main windows that have report commands.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* w = qobject_cast<MainWindow*>(top))
      if (auto* r = w->findChild<ReportCommands*>("ReportCommands", Qt::FindDirectChildrenOnly)) r->openDialogUsed = true;
}

struct OpenChooserTracker {
  std::function<QString(const QString&, const QString&)> inner;
  QString operator()(const QString& title, const QString& filter) const {
    QString path = inner ? inner(title, filter) : QString();
    // An empty path means that nothing was chosen or that no inner chooser is set.
    if (!path.isEmpty()) noteOpenDialogFile();
    return path;
  }
};

struct ProjectChooserTracker {
  std::function<QString(const QString&, const QString&, const QString&, const QString&, const QString&, bool)> inner;
  QString operator()(const QString& title, const QString& filter, const QString& folder, const QString& name,
                     const QString& ext, bool save) const {
    QString path = inner ? inner(title, filter, folder, name, ext, save) : QString();
    // Choosing a name to save under does not count as opening a file.
    if (!save && !path.isEmpty()) noteOpenDialogFile();
    return path;
  }
};

void trackOpenDialogs() {
  // This runs for each new window. The target test finds a chooser that is already wrapped;
  // without it the chain of wrappers would grow with every window.
  if (!MainWindow::openFileChooser.target<OpenChooserTracker>())
    MainWindow::openFileChooser = OpenChooserTracker{MainWindow::openFileChooser};
  if (!ProjectCommands::fileChooser.target<ProjectChooserTracker>())
    ProjectCommands::fileChooser = ProjectChooserTracker{ProjectCommands::fileChooser};
}

// The initialiser of this constant runs at program start and queues the installer. The value
// itself is just a carrier for that call.
const bool kReportCommandsRegistered = [] {
  MainWindow::partInstallers().push_back([](MainWindow& w) {
    ReportCommands& r = ReportCommands::install(w);
    trackOpenDialogs();
    // The names are read at each call, so a report sees the project's current files. Both w and r
    // are held by reference, so the function must not be called once the window is gone.
    r.files = [&w, &r] {
      ProjectCommands& p = ProjectCommands::of(w);
      PublishFiles f;
      f.projectSection = p.ProjectSection;
      f.fileChosen = r.openDialogUsed;
      f.projectFileName = p.ProjectFile.name;
      f.webFolder = p.WebFile.folder;
      f.webName = p.WebFile.name;
      f.webFullPath = p.WebFile.fullPath;
      f.midiName = p.MidiFile.name;
      return f;
    };
  });
  return true;
}();

}  // namespace
}  // namespace zk::app
