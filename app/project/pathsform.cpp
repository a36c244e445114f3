/*
 * Lets the user look over and change the five file paths of a project before it is saved. The form
 * is filled from an array and read back through paths() in the same order, so the index alone ties
 * together label, edit, browse button and caller. A browse button goes through the replaceable
 * chooser and writes the answer into its edit. Nothing is checked or written to disk here;
 * SaveProjectClick resolves the texts after OK.
 */
#include "pathsform.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "contexthelp.h"
#include "projectfiles.h"

namespace zk::app {

std::function<QString(const QString&, const QString&, const QString&, const QString&)> PathsForm::chooser =
    [](const QString& defaultExt, const QString& fileName, const QString& filter, const QString& folder) {
      QFileDialog d(nullptr, QString(), folder, filter);
      d.setAcceptMode(QFileDialog::AcceptOpen);
      d.setFileMode(QFileDialog::AnyFile);  // a new name is allowed: the file is created by the save
      // The extension comes with its dot, so ".mid" is passed on as "mid".
      d.setDefaultSuffix(defaultExt.startsWith('.') ? defaultExt.mid(1) : defaultExt);
      if (!fileName.isEmpty()) d.selectFile(fileName);
      // An empty string stands for Cancel, which browse() takes as leave the field alone.
      return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
    };

PathsForm::PathsForm(QWidget* parent, const std::array<QString, 5>& paths, bool overwriteImage) : QDialog(parent) {
  setObjectName("frmPaths");
  setWindowTitle("Files Locations");
  setModal(true);
  setHelpContext(this, 1038);
  auto* v = new QVBoxLayout(this);
  lblPrompt = new QLabel(
      "You may make changes to paths and filenames here.\r\n\r\n"
      "(Changing the Project filename will also change the Project name.)\r\n\r\n"
      "Save the Project using these directories and filenames?",
      this);
  lblPrompt->setObjectName("lblPrompt");
  lblPrompt->setWordWrap(true);
  v->addWidget(lblPrompt);
  v->addSpacing(6);

  // These three tables, the edits and the paths array share one index: 0 project, 1 settings, 2
  // image, 3 MIDI, 4 HTML. SaveProjectClick fills and reads the array by these numbers, so a
  // change of order has to be made there too.
  static const char* const kLabels[5] = {"Project Directory and File ", "Settings Directory and File",
                                         "Image Directory and File", "MIDI Directory and File",
                                         "HTML Directory and File"};
  static const char* const kNames[5] = {"deProject", "deSettings", "deImage", "deMIDI", "deHTML"};
  static const int kHelp[5] = {1039, 1040, 1041, 1042, 1043};
  auto* grid = new QGridLayout;
  for (int i = 0; i < 5; ++i) {
    auto* label = new QLabel(kLabels[i], this);
    edits[i] = new QLineEdit(paths[i], this);
    edits[i]->setObjectName(kNames[i]);
    edits[i]->setMinimumWidth(420);
    setHelpContext(edits[i], kHelp[i]);
    browseButtons[i] = new QPushButton("...", this);
    browseButtons[i]->setObjectName(QString(kNames[i]) + "Browse");
    browseButtons[i]->setToolTip("Press to Find or Create a directory");
    browseButtons[i]->setFixedWidth(28);
    // The index is captured by value, since the loop variable is long gone when the button is
    // pressed.
    connect(browseButtons[i], &QPushButton::clicked, this, [this, i] { browse(i); });
    label->setBuddy(edits[i]);
    // Each file takes two grid rows: the label in row 2i across both columns, the edit and its
    // button in row 2i + 1. For MIDI, i = 3, these are rows 6 and 7.
    grid->addWidget(label, 2 * i, 0, 1, 2);
    grid->addWidget(edits[i], 2 * i + 1, 0);
    grid->addWidget(browseButtons[i], 2 * i + 1, 1);
  }
  v->addLayout(grid);

  lblOverwrite = new QLabel("The Image will be replaced by the current one.", this);
  lblOverwrite->setObjectName("lblOverwrite");
  QFont bold = lblOverwrite->font();
  bold.setBold(true);
  lblOverwrite->setFont(bold);
  // A notice only: the choice itself is made by the menu item whose state the caller passes in.
  lblOverwrite->setVisible(overwriteImage);
  v->addWidget(lblOverwrite);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  v->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Returns the texts just as typed, so they may be empty or relative; the caller gives them a base
// folder.
std::array<QString, 5> PathsForm::paths() const {
  std::array<QString, 5> out;
  for (int i = 0; i < 5; ++i) out[i] = edits[i]->text();
  return out;
}

// at() throws std::out_of_range for a wrong index; a negative one turns into a huge unsigned
// number and is caught the same way.
void PathsForm::browse(int index) {
  QLineEdit* e = edits.at(static_cast<std::size_t>(index));
  const FileInfo f = MakeFileInfo(e->text().toStdString());
  const QString ext = QString::fromStdString(f.ext);
  // An empty field passes no folder at all, whatever MakeFileInfo makes of empty text, and leaves
  // the starting place to the dialog.
  const QString folder = e->text().isEmpty() ? QString() : QString::fromStdString(f.folder);
  // For "/p/Song.mid" the filter becomes "*.mid (*.mid)", so the dialog lists files of the kind
  // already in the field.
  const QString chosen = chooser(ext, e->text(), "*" + ext + " (*" + ext + ")", folder);
  if (!chosen.isEmpty()) e->setText(chosen);
}

}  // namespace zk::app
