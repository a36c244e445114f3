/*
 * Builds the small dialogs in code and keeps their rules of input. The two number dialogs share
 * one base that makes the spin box and "OK", and add only a start value or an upper limit. The
 * folder dialog shows a directory tree and reports the selected path. The scale editor works on
 * its own `scales_`, whose entries stand at the same indexes as the items of `cbScales`; each
 * accepted change goes into `scales_`, then to the `changed_` callback, then into the drop-down
 * list.
 */
#include "bank_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "bank_commands.h"
#include "contexthelp.h"
#include "zk/ui/messages.h"

namespace zk::app {

namespace {
// The parent widget owns the button, so callers keep the pointer without deleting it. The object
// name lets the button be found from outside by `findChild`.
QPushButton* button(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromLatin1(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}
}  // namespace

// The derived constructors run after this body, so they can rely on `spnBank` existing with its
// range set. There is no Cancel button: closing the window or pressing Escape rejects the dialog,
// and callers then ignore the number.
BankNumberDialog::BankNumberDialog(const char* name, const char* title, std::initializer_list<const char*> labels,
                                   int helpId, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QString::fromLatin1(name));
  setWindowTitle(QString::fromLatin1(title));
  auto* lay = new QVBoxLayout(this);
  for (const char* text : labels) lay->addWidget(new QLabel(QString::fromLatin1(text), this));
  spnBank = new QSpinBox(this);
  spnBank->setObjectName("spnBank");
  spnBank->setRange(0, 127);
  setHelpContext(spnBank, helpId);
  lay->addWidget(spnBank);
  btnOK = button(this, "btnOK", "OK");
  btnOK->setDefault(true);
  lay->addWidget(btnOK, 0, Qt::AlignHCenter);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // The window takes exactly the size its labels need and cannot be resized.
  lay->setSizeConstraint(QLayout::SetFixedSize);
}

TfrmBank::TfrmBank(int bankCtrl, QWidget* parent)
    : BankNumberDialog("frmBank", "Bank Controller Number", {"Bank Controller Number", "(SoundBlaster = Controller 0)"},
                       1028, parent) {
  // A stored value outside the range is brought to its nearest end, so 200 shows as 127.
  spnBank->setValue(std::clamp(bankCtrl, 0, 127));
}

TfrmBankSelect::TfrmBankSelect(int bankCount, QWidget* parent)
    : BankNumberDialog("frmBankSelect", "Bank Select", {"Select Bank to display"}, 1030, parent),
      bankCount_(bankCount) {
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // Connected after the base has built the spin box; the value starts at 0, which is a permitted
  // choice for any bank count.
  connect(spnBank, &QSpinBox::valueChanged, this, &TfrmBankSelect::spnBankChange);
}

void TfrmBankSelect::spnBankChange(int value) {
  // The spin box itself goes up to 127, so the limit is kept here: with 3 banks, 7 is set back to
  // 2. That sends the signal once more, and 2 passes. With no banks `last` is held at 0, not -1.
  const int last = std::max(0, bankCount_ - 1);
  if (value > last) spnBank->setValue(last);
}

TfrmSelect::TfrmSelect(const QString& startFolder, QWidget* parent) : QDialog(parent) {
  setObjectName("frmSelect");
  setWindowTitle("Select SoundFont Directory");
  model_ = new QFileSystemModel(this);
  // Files are left out, and so are the "." and ".." entries; drives are listed whatever their
  // names.
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QDir::rootPath());
  DirectoryList = new QTreeView(this);
  DirectoryList->setObjectName("DirectoryList");
  DirectoryList->setModel(model_);
  // Column 0, the name, stays; size, type and date are of no use for choosing a folder.
  for (int c = 1; c < model_->columnCount(); ++c) DirectoryList->hideColumn(c);
  DirectoryList->header()->hide();
  DirectoryList->setMinimumSize(300, 260);
  setHelpContext(DirectoryList, 1036);
  chkDontAsk = new QCheckBox("Don't Ask Again", this);
  chkDontAsk->setObjectName("chkDontAsk");
  setHelpContext(chkDontAsk, 1058);
  btnOK = button(this, "btnOK", "OK");
  btnCancel = button(this, "btnCancel", "Cancel");
  btnOK->setDefault(true);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(DirectoryList, 1);
  lay->addWidget(chkDontAsk);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  lay->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // This comes last because it selects in the tree, which must already have its model.
  setFolder(startFolder);
}

void TfrmSelect::setFolder(const QString& folder) {
  // The empty string is tested apart because `QDir("")` means the current directory, which exists,
  // and would be selected by mistake.
  if (folder.isEmpty() || !QDir(folder).exists()) return;
  const QModelIndex index = model_->index(QDir(folder).absolutePath());
  if (!index.isValid()) return;
  DirectoryList->setCurrentIndex(index);
  DirectoryList->scrollTo(index);
}

// Empty means that nothing is selected, for instance after a start folder that was ignored and no
// click since; the caller treats that like a cancelled dialog.
QString TfrmSelect::folder() const {
  const QModelIndex index = DirectoryList->currentIndex();
  return index.isValid() ? model_->filePath(index) : QString();
}

TfrmScales::TfrmScales(std::vector<ScaleEntry> scales, Changed changed, QWidget* parent)
    : QDialog(parent), scales_(std::move(scales)), changed_(std::move(changed)) {
  setObjectName("frmScales");
  setWindowTitle("Scales");
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  auto* notes = new QHBoxLayout;
  // The array counts from 0 while labels and object names count from 1: `NoteOn[0]` is the box
  // named "NoteOn1".
  for (int k = 0; k < 12; ++k) {
    auto* col = new QVBoxLayout;
    auto* label = new QLabel(QString::number(k + 1), this);
    label->setAlignment(Qt::AlignHCenter);
    NoteOn[k] = new QCheckBox(this);
    NoteOn[k]->setObjectName(QString("NoteOn%1").arg(k + 1));
    col->addWidget(label);
    col->addWidget(NoteOn[k], 0, Qt::AlignHCenter);
    notes->addLayout(col);
  }
  lay->addLayout(notes);

  // The name edit lies over the text part of the drop-down list.
  cbScales = new QComboBox(this);
  cbScales->setObjectName("cbScales");
  cbScales->setMinimumWidth(260);
  cbScales->setFixedHeight(24);
  setHelpContext(cbScales, 1037);
  // The edit is a child of the combo box and belongs to no layout, so nothing places it
  // automatically; `ShowScale` sets its geometry.
  edtName = new QLineEdit(cbScales);
  edtName->setObjectName("edtName");
  edtName->setFrame(false);
  setHelpContext(edtName, 1037);
  lay->addWidget(cbScales);

  auto* buttons = new QHBoxLayout;
  btnNew = button(this, "btnNew", "New");
  btnAdd = button(this, "btnAdd", "Add");
  btnDelete = button(this, "btnDelete", "Delete");
  btnClose = button(this, "btnClose", "Close");
  for (QPushButton* b : {btnNew, btnAdd, btnDelete, btnClose}) buttons->addWidget(b);
  lay->addLayout(buttons);
  lay->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnNew, &QPushButton::clicked, this, &TfrmScales::btnNewClick);
  connect(btnAdd, &QPushButton::clicked, this, &TfrmScales::btnAddClick);
  connect(btnDelete, &QPushButton::clicked, this, &TfrmScales::btnDeleteClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  // `activated` is sent for a choice by the user and not for `setCurrentIndex`, so `ShowScale` can
  // set the index without calling itself.
  connect(cbScales, &QComboBox::activated, this, &TfrmScales::ShowScale);

  // FormShow: the scales, the first one shown.
  for (const ScaleEntry& s : scales_) cbScales->addItem(QString::fromStdString(s.name));
  ShowScale(0);
}

void TfrmScales::ShowScale(int i) {
  // Done before the index check, so that the name edit is in place even with an empty list. At a
  // width of 260 the edit is 234 wide and ends at 237, which leaves the drop-down arrow free to
  // click.
  edtName->setGeometry(3, 2, std::max(40, cbScales->width() - 26), cbScales->height() - 4);
  if (i < 0 || i >= cbScales->count()) return;
  cbScales->setCurrentIndex(i);
  ScaleIndex_ = i;
  // Each character of the mask stands for one box. A short mask is allowed: "101" ticks boxes 1
  // and 3 and clears the other nine.
  const std::string mask =
      i < static_cast<int>(scales_.size()) ? scales_[static_cast<std::size_t>(i)].mask : std::string();
  for (int k = 0; k < 12; ++k)
    NoteOn[k]->setChecked(k < static_cast<int>(mask.size()) && mask[static_cast<std::size_t>(k)] == '1');
  edtName->setText(cbScales->itemText(i));
}

// The reverse of the reading in `ShowScale`, with a fixed length of 12 characters, so that masks
// made here can be compared as plain strings.
std::string TfrmScales::mask() const {
  std::string m;
  for (QCheckBox* box : NoteOn) m += box->isChecked() ? '1' : '0';
  return m;
}

// Only clears the fields for typing; neither the list nor `ScaleIndex_` changes until
// `btnAddClick` accepts the entry.
void TfrmScales::btnNewClick() {
  edtName->clear();
  for (QCheckBox* box : NoteOn) box->setChecked(false);
  edtName->setFocus();
}

void TfrmScales::btnAddClick() {
  const std::string m = mask();
  const std::string name = edtName->text().toStdString();
  // Two scales may not share the same notes even under different names. The comparison is exact,
  // so it matches stored masks of the same 12-character form.
  const bool maskTaken = std::any_of(scales_.begin(), scales_.end(), [&](const ScaleEntry& s) { return s.mask == m; });
  if (maskTaken) {
    zk::ui::information("Can Not Add", "This scale (or scale name) already exists.");
    return;
  }
  if (std::string problem = scaleNameProblem(name, scales_); !problem.empty()) {
    zk::ui::information("Can Not Add", problem);
    return;
  }
  scales_.push_back({name, m});
  // The callback gets the list with the new entry already in it. It may be an empty function, and
  // calling that would throw.
  if (changed_) changed_(scales_);
  cbScales->addItem(edtName->text());
  // The new item went to the end of both lists, so the last index is right for either.
  ScaleIndex_ = cbScales->count() - 1;
  cbScales->setCurrentIndex(ScaleIndex_);
}

void TfrmScales::btnDeleteClick() {
  // At least one scale must remain, which also makes sure that `ShowScale(0)` below finds an item.
  if (cbScales->count() <= 1 || scales_.size() <= 1) {
    zk::ui::information("Can Not Delete", "The last scale cannot be deleted.");
    return;
  }
  if (zk::ui::question("Confirmation",
                       "Are you SURE you want to delete the " + edtName->text().toStdString() + " scale?",
                       zk::ui::Buttons::YesNo) != zk::ui::Answer::Yes)
    return;
  const int i = ScaleIndex_;
  if (i < 0 || i >= cbScales->count()) return;
  if (i < static_cast<int>(scales_.size())) {
    // The index is taken from `ScaleIndex_`, and both lists lose the same position so that later
    // entries still match. Erasing comes before the callback, which would otherwise receive the
    // old list.
    scales_.erase(scales_.begin() + i);
    if (changed_) changed_(scales_);
  }
  cbScales->removeItem(i);
  // `removeItem` does not send `activated`, so the boxes and the name must be refreshed by hand,
  // or they would go on showing the deleted scale.
  ShowScale(0);
}

}  // namespace zk::app
