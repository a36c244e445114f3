#pragma once
// TfrmPaths, "Files Locations": the five files of the project, each with a browse button.
#include <QDialog>
#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zk::app {

class PathsForm : public QDialog {
  Q_OBJECT
 public:
  // paths: project, settings, image, MIDI, web page (full paths); overwriteImage shows the warning.
  PathsForm(QWidget* parent, const std::array<QString, 5>& paths, bool overwriteImage);

  std::array<QString, 5> paths() const;
  // Runs the browse dialog of one edit (0..4).
  void browse(int index);

  // Chooses a file for a browse button; tests replace it. (defaultExt with its dot, file name,
  // filter, initial folder) -> path, or empty for Cancel.
  static std::function<QString(const QString&, const QString&, const QString&, const QString&)> chooser;

  std::array<QLineEdit*, 5> edits{};  // deProject, deSettings, deImage, deMIDI, deHTML
  std::array<QPushButton*, 5> browseButtons{};
  QLabel* lblPrompt;
  QLabel* lblOverwrite;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

}  // namespace zk::app
