/*
 * Edits one bank's patch list in a grid with a side panel of three fields. `showBank` fills the
 * grid; moving to a row copies it into the fields, and `btnSave` copies the fields back into that
 * row. Only `btnSaveList` writes a file, built from the grid and not from the fields, so a field
 * edit reaches the file only after `btnSave`. `CurrentRow_` counts from 1 and ties the fields to
 * their row.
 */
#include "patches_form.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "contexthelp.h"
#include "zk/files.h"
#include "zk/patchlist/patch_grid.h"
#include "zk/patchlist/patchlist.h"
#include "zk/ui/messages.h"

namespace zk::app {
namespace {

// An empty result means that the user cancelled. The default suffix turns a typed "Piano" into
// "Piano.bank".
QString defaultSaveChooser(QWidget* parent, const QString& folder, const QString& name) {
  QFileDialog dialog(parent, QString(), folder, "Patch (*.bank)");
  dialog.setObjectName("SaveDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("bank");
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.selectFile(name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

// One byte per character, so characters outside Latin-1 do not survive the conversion.
std::string toBytes(const QString& s) { return s.toLatin1().toStdString(); }

}  // namespace

// The `Qt::Window` flag gives this widget a frame of its own although it has a parent; without it,
// it would be drawn inside the main window.
TfrmPatches::TfrmPatches(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName("frmPatches");
  setWindowTitle("Patches & Ranges");
  auto* panel = new QWidget(this);
  panel->setObjectName("Panel1");
  setHelpContext(panel, 1044);
  grdPatch = zk::patchlist::makePatchGrid(panel, nullptr);
  setHelpContext(grdPatch, 1045);

  const zk::patchlist::PatchEditPanel edits =
      zk::patchlist::makePatchEditPanel(panel, 120, 120, "Applies changes TO THIS SESSION ONLY");
  edtFrom = edits.from;
  edtTo = edits.to;
  edtPatch = edits.patch;
  btnSave = edits.setChanges;
  setHelpContext(edtFrom, 1046);
  setHelpContext(edtTo, 1046);
  setHelpContext(edtPatch, 1047);
  btnSaveList = new QPushButton("Save Ranges", panel);
  btnSaveList->setObjectName("btnSaveList");
  btnSaveList->setToolTip("Saves any changes for future sessions");
  edits.side->addWidget(btnSaveList);
  auto* inner = new QHBoxLayout(panel);
  inner->addWidget(grdPatch, 1);
  inner->addLayout(edits.side);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);

  connect(grdPatch, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { grdPatchRowChanging(row + 1); });
  connect(btnSave, &QPushButton::clicked, this, &TfrmPatches::btnSaveClick);
  connect(btnSaveList, &QPushButton::clicked, this, &TfrmPatches::btnSaveListClick);
}

// Replaces the grid's contents, including changes not yet saved to a file. The name is kept as the
// proposal for the next save.
void TfrmPatches::showBank(const std::vector<std::string>& lines, const QString& bankName) {
  zk::patchlist::fillPatchGrid(grdPatch, lines);
  BankName_ = bankName;
}

void TfrmPatches::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Spontaneous events come from the window system, for example on restoring a minimised window;
  // the user's row should stay current then.
  if (e->spontaneous()) return;
  grdPatch->setCurrentCell(0, 0);
  // Called directly because the line above sends no signal when the first cell was already
  // current, and the fields would keep old text after a new bank was filled in.
  grdPatchRowChanging(1);
}

void TfrmPatches::grdPatchRowChanging(int newRow) {
  // The previous row's fields are overwritten without being stored, so text typed but not applied
  // is lost on a row change.
  if (newRow <= 0 || newRow > zk::patchlist::kPrograms) return;
  zk::patchlist::rowToEdits(grdPatch, newRow, edtFrom, edtTo, edtPatch);
  CurrentRow_ = newRow;
}

void TfrmPatches::btnSaveClick() {
  if (CurrentRow_ <= 0) return;
  zk::patchlist::editsToRow(grdPatch, CurrentRow_, edtFrom, edtTo, edtPatch);
}

std::vector<std::string> TfrmPatches::gridLines() const {
  std::vector<std::string> lines;
  for (int r = 1; r <= zk::patchlist::kPrograms; ++r) {
    // Cells "36", "96" and "Piano" give the line "36:96=Piano". All `kPrograms` rows are written,
    // so a line's place in the result gives its program.
    lines.push_back(toBytes(zk::patchlist::patchCell(grdPatch, r, 1)) + ":" +
                    toBytes(zk::patchlist::patchCell(grdPatch, r, 2)) + "=" +
                    toBytes(zk::patchlist::patchCell(grdPatch, r, 3)));
  }
  return lines;
}

bool TfrmPatches::saveTo(const std::filesystem::path& path) {
  // Building the text lies inside the try as well, so a failure there is also reported to the user
  // and returned as false, not thrown into the event loop.
  try {
    zk::writeFileAtomic(path, zk::patchlist::formatLines(gridLines()));
  } catch (const std::exception&) {
    zk::ui::error("Cannot Save", "Could not write " + path.string() + ".");
    return false;
  }
  return true;
}

void TfrmPatches::btnSaveListClick() {
  // `saveChooser` takes the place of the file dialog when set; either way an empty answer ends the
  // command with nothing written.
  auto chooser = saveChooser ? saveChooser : defaultSaveChooser;
  const QString chosen = chooser(this, QString::fromStdString(saveFolder_.string()), BankName_ + ".bank");
  if (chosen.isEmpty()) return;
  saveTo(chosen.toStdString());
}

}  // namespace zk::app
