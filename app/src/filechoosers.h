#pragma once
// The file choosers of one window and its command parts. The program uses the platform's
// dialogs; tests give a window their own.
#include <QString>
#include <QStringList>
#include <functional>

namespace zk::app {

struct FileChoosers {
  // One existing file: (title, filter) -> path or empty.
  std::function<QString(const QString&, const QString&)> open;
  // One existing file in a folder: (title, filter, folder) -> path or empty.
  std::function<QString(const QString&, const QString&, const QString&)> openIn;
  // Several existing files in a folder: (title, filter, folder) -> paths.
  std::function<QStringList(const QString&, const QString&, const QString&)> openMany;
  // A project-style chooser: (title, filter, initial folder, proposed name, default extension,
  // save) -> path or empty for Cancel.
  std::function<QString(const QString&, const QString&, const QString&, const QString&, const QString&, bool)> project;

  // The platform's file dialogs.
  static FileChoosers dialogs();
  // Fills the empty entries from `from`.
  FileChoosers& orElse(const FileChoosers& from);
};

}  // namespace zk::app
