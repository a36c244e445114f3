/*
 * Runs the window in which a SoundFont's presets are opened, edited and saved as patch lists.
 * Opening parses the bank into listing_, reduces that to lists_ and fills the grid; saving reads
 * the grid back into listing_ and writes it with the percussion and other banks still held in
 * lists_. Edits in the side panel reach the grid only through btnSaveClick. Rows count from 1 in
 * these methods, and CurrentRow_ names the row the edit fields apply to.
 */
#include "zk/duzuve/main_form.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "zk/duzuve/dump.h"
#include "zk/files.h"
#include "zk/patchlist/patch_grid.h"
#include "zk/ui/messages.h"

namespace zk::duzuve {
namespace {

constexpr int kRows = zk::patchlist::kPrograms;

// Names and files hold 8-bit text; the window shows it as Latin-1.
std::string toBytes(const QString& s) { return s.toLatin1().toStdString(); }

// Tips in column order; makePatchGrid reads one entry for each of its three columns.
const char* const kColumnHints[] = {"The default low MIDI note for this instrument",
                                    "The default high MIDI note for this instrument", "The instrument name"};

}  // namespace

std::optional<QString> DialogFileChooser::openSoundFont(QWidget* parent, const QString& startFolder) {
  QFileDialog dialog(parent, QString(), startFolder, QStringLiteral("SoundFonts (*.sf2)"));
  dialog.setObjectName(QStringLiteral("OpenDialog"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Cancelling and accepting without a file both give nullopt, on which btnOpenClick leaves the
  // current bank as it is.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<QString> DialogFileChooser::saveBank(QWidget* parent, const QString& startFolder,
                                                   const QString& baseName) {
  QFileDialog dialog(parent, QString(), startFolder, QStringLiteral("Patches (*.bank)"));
  dialog.setObjectName(QStringLiteral("SaveDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Qt adds this to a name typed without a suffix. btnSaveListClick checks again, since a chooser
  // passed to the constructor may not do so.
  dialog.setDefaultSuffix(QStringLiteral("bank"));
  dialog.selectFile(baseName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

// A null chooser selects the built-in dialogs_. One passed in is kept as a plain pointer and must
// outlive the form.
TfrmMain::TfrmMain(const QStringList& arguments, FileChooser* chooser, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      chooser_(chooser ? chooser : &dialogs_),
      engineLibrary_(zk::sf::kSfEditLibraryName) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Bank Patch List"));

  grdPatch = zk::patchlist::makePatchGrid(this, kColumnHints);

  const zk::patchlist::PatchEditPanel panel =
      zk::patchlist::makePatchEditPanel(this, 0, 127, QStringLiteral("Applies changes grid"));
  edtFrom = panel.from;
  edtTo = panel.to;
  edtPatch = panel.patch;
  btnSave = panel.setChanges;
  btnOpen = new QPushButton(QStringLiteral("Open SoundFont"), this);
  btnOpen->setObjectName(QStringLiteral("btnOpen"));
  btnOpen->setToolTip(QStringLiteral("Open a SoundFont file"));
  btnSaveList = new QPushButton(QStringLiteral("Save Bank Patches"), this);
  btnSaveList->setObjectName(QStringLiteral("btnSaveList"));
  btnSaveList->setToolTip(QStringLiteral("Save Bank to file"));

  QVBoxLayout* side = panel.side;
  side->addWidget(btnOpen);
  side->addWidget(btnSaveList);
  auto* top = new QHBoxLayout(this);
  top->addWidget(grdPatch, 1);
  top->addLayout(side);
  // Ties the window to the layout's size hint, so the user cannot resize it.
  top->setSizeConstraint(QLayout::SetFixedSize);

  // Qt counts rows from 0 and reports -1 when no cell is current; adding 1 turns that into 0,
  // which grdPatchRowChanging rejects.
  connect(grdPatch, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { grdPatchRowChanging(row + 1); });
  connect(btnSave, &QPushButton::clicked, this, &TfrmMain::btnSaveClick);
  connect(btnOpen, &QPushButton::clicked, this, &TfrmMain::btnOpenClick);
  connect(btnSaveList, &QPushButton::clicked, this, &TfrmMain::btnSaveListClick);

  // FormCreate: the open dialog starts in the folder given on the command line, else here.
  if (arguments.size() > 1 && !arguments.at(1).isEmpty()) StartFolder_ = arguments.at(1);
  else StartFolder_ = QString::fromStdString(zk::patchlist::programFolder().string());
  // One slot per program, so lists_ has its usual shape before a bank is opened.
  lists_.bankLines.assign(kRows, std::string());
  lists_.percLines.assign(kRows, std::string());
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (e->spontaneous()) return;  // restored from the task bar, not shown
  // Selecting the cell loads the first row into the edit fields through currentCellChanged. Qt
  // sends no signal if the cell is already current, so CurrentRow_ is also set directly.
  grdPatch->setCurrentCell(0, 0);
  CurrentRow_ = 1;
}

QString TfrmMain::cell(int row, int column) const { return zk::patchlist::patchCell(grdPatch, row, column); }

void TfrmMain::grdPatchRowChanging(int newRow) {
  if (newRow <= 0 || newRow > kRows) return;
  zk::patchlist::rowToEdits(grdPatch, newRow, edtFrom, edtTo, edtPatch);
  CurrentRow_ = newRow;
}

void TfrmMain::btnSaveClick() {
  if (CurrentRow_ <= 0) return;
  zk::patchlist::editsToRow(grdPatch, CurrentRow_, edtFrom, edtTo, edtPatch);
}

void TfrmMain::btnOpenClick() {
  std::optional<QString> path = chooser_->openSoundFont(this, StartFolder_);
  if (!path || path->isEmpty()) return;
  openSoundFont(*path);
}

void TfrmMain::openSoundFont(const QString& path) {
  SoundFontPath_ = path;
  BaseName_ = QFileInfo(path).fileName();
  // "My.Set.SF2" becomes "My.Set"; a name with another extension is kept whole.
  if (BaseName_.endsWith(QStringLiteral(".sf2"), Qt::CaseInsensitive)) BaseName_.chop(4);

  std::string why;
  // ParseSoundFont clears listing_ first and leaves it empty on failure, so after an error message
  // the steps below blank the grid and the lists.
  DumpResult result = ParseSoundFont(path.toStdString(), listing_, engineLibrary_, &why);
  if (result == DumpResult::EngineMissing)
    zk::ui::error("Error", "The SoundFont editor engine (" + engineLibrary_ + ") could not be loaded.");
  else if (result == DumpResult::NotABank) zk::ui::error("Error", notABankMessage(path.toStdString(), why));
  // Must run before FillPatchGrid: it replaces the raw listing in listing_ with the bank lines,
  // one per program, that the grid shows.
  lists_ = zk::patchlist::BuildPatchLists(listing_);
  FillPatchGrid();
}

void TfrmMain::FillPatchGrid() {
  zk::patchlist::fillPatchGrid(grdPatch, listing_);
  CurrentRow_ = 1;
  grdPatch->setCurrentCell(0, 0);
  edtPatch->setText(cell(1, 3));
}

void TfrmMain::btnSaveListClick() {
  QString banks = QString::fromStdString((zk::patchlist::dataFolder() / "Banks").string());
  std::optional<QString> path = chooser_->saveBank(this, banks, BaseName_);
  if (!path || path->isEmpty()) return;
  QString chosen = *path;
  // "Set" becomes "Set.bank", while "Set.v2" stays because it already has a suffix.
  if (QFileInfo(chosen).suffix().isEmpty()) chosen += QStringLiteral(".bank");
  saveLists(chosen);
}

bool TfrmMain::saveLists(const QString& bankPath) {
  listing_.clear();
  // The grid holds the user's edits, so the bank lines are rebuilt from it. A row with an empty
  // field gives an empty line, which keeps later rows at their program number.
  for (int r = 1; r <= kRows; ++r)
    listing_.push_back(zk::patchlist::joinBankLine(toBytes(cell(r, 1)), toBytes(cell(r, 2)), toBytes(cell(r, 3))));
  std::filesystem::path target(bankPath.toStdString());
  try {
    zk::patchlist::writeFilesTogether(zk::patchlist::patchListFiles(target, listing_, lists_));
  } catch (const zk::FileError& e) {
    zk::ui::error("Cannot Save", "Could not write " + e.path().string() + ".");
    return false;
  }
  // Offered as the name at the next save; "My.Set.bank" gives "My.Set". A failed save leaves the
  // former name.
  BaseName_ = QFileInfo(bankPath).completeBaseName();
  return true;
}

}  // namespace zk::duzuve
