/*
 * Supplies the file prompts as replaceable functions: dialogs() fills the slots with Qt's dialogs,
 * and orElse() fills those a caller left empty. An empty result means that nothing was chosen.
 */
#include "filechoosers.h"

#include <QFileDialog>

namespace zk::app {

FileChoosers FileChoosers::dialogs() {
  FileChoosers c;
  c.open = [](const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(nullptr, title, QString(), filter);
  };
  c.openIn = [](const QString& title, const QString& filter, const QString& folder) {
    return QFileDialog::getOpenFileName(nullptr, title, folder, filter);
  };
  c.openMany = [](const QString& title, const QString& filter, const QString& folder) {
    return QFileDialog::getOpenFileNames(nullptr, title, folder, filter);
  };
  c.project = [](const QString& title, const QString& filter, const QString& folder, const QString& name,
                 const QString& defaultExt, bool save) {
    QFileDialog d(nullptr, title, folder, filter);
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet; opening must not.
    d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!defaultExt.isEmpty()) d.setDefaultSuffix(defaultExt);
    if (!name.isEmpty()) d.selectFile(name);
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
  };
  return c;
}

FileChoosers& FileChoosers::orElse(const FileChoosers& from) {
  // An empty std::function tests false, so functions already set win: a caller can replace open
  // alone and take the rest from dialogs().
  if (!open) open = from.open;
  if (!openIn) openIn = from.openIn;
  if (!openMany) openMany = from.openMany;
  if (!project) project = from.project;
  return *this;
}

}  // namespace zk::app
