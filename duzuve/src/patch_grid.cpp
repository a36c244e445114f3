/*
 * Builds the patch grid (low note, high note, name) and the side panel that edits one of its rows,
 * and moves text between them. rowToEdits loads a row into the fields and editsToRow stores it
 * back, both only when called, so typing alone does not alter the grid. The cell helpers count
 * rows and columns from 1, while fillPatchGrid and Qt count from 0.
 */
#include "zk/patchlist/patch_grid.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <utility>

#include "zk/patchlist/patchlist.h"

namespace zk::patchlist {
namespace {
// Names and files hold 8-bit text; the grid shows it as Latin-1.
QString fromBytes(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

// Gives every cell an item, on which the other functions rely when they use item() unchecked.
// hints may be null; otherwise it must hold three strings. The grid belongs to parent.
QTableWidget* makePatchGrid(QWidget* parent, const char* const* hints) {
  auto* grid = new QTableWidget(kPrograms, 3, parent);
  grid->setObjectName(QStringLiteral("grdPatch"));
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  // Cells cannot be typed into; changes come through setPatchCell.
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setAlternatingRowColors(true);
  QPalette pal = grid->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
  pal.setColor(QPalette::AlternateBase, pal.color(QPalette::Window));
  grid->setPalette(pal);
  QStringList rowHeaders;
  // Headers show program numbers from 0, so header 0 is row 1 for patchCell.
  for (int r = 0; r < kPrograms; ++r) rowHeaders << QString::number(r);
  grid->setVerticalHeaderLabels(rowHeaders);
  grid->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->verticalHeader()->setDefaultSectionSize(20);
  grid->setHorizontalHeaderLabels({QString(), QString(), QString()});
  for (int c = 0; c < 3; ++c) {
    if (hints) grid->horizontalHeaderItem(c)->setToolTip(QString::fromLatin1(hints[c]));
    for (int r = 0; r < kPrograms; ++r) {
      auto* item = new QTableWidgetItem();
      item->setTextAlignment(Qt::Alignment(c < 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
      if (hints) item->setToolTip(QString::fromLatin1(hints[c]));
      grid->setItem(r, c, item);
    }
  }
  grid->setColumnWidth(0, 48);
  grid->setColumnWidth(1, 48);
  grid->setColumnWidth(2, 200);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setMinimumSize(360, 420);
  return grid;
}

void fillPatchGrid(QTableWidget* grid, const std::vector<std::string>& lines) {
  // Every row is cleared first, so a shorter list leaves no text from the previous bank. Lines
  // beyond kPrograms are ignored.
  for (int r = 0; r < kPrograms; ++r)
    for (int c = 0; c < 3; ++c) grid->item(r, c)->setText(QString());
  for (int r = 0; r < kPrograms && r < static_cast<int>(lines.size()); ++r) {
    // "036:096=Strings" fills the columns with "036", "096" and "Strings".
    BankLine line = splitBankLine(lines[static_cast<std::size_t>(r)]);
    grid->item(r, 0)->setText(fromBytes(line.low));
    grid->item(r, 1)->setText(fromBytes(line.high));
    grid->item(r, 2)->setText(fromBytes(line.name));
  }
}

// row runs from 1 to kPrograms and column from 1 to 3; outside that item() returns null.
QString patchCell(const QTableWidget* grid, int row, int column) { return grid->item(row - 1, column - 1)->text(); }

void setPatchCell(QTableWidget* grid, int row, int column, const QString& text) {
  grid->item(row - 1, column - 1)->setText(text);
}

void rowToEdits(const QTableWidget* grid, int row, QSpinBox* from, QSpinBox* to, QLineEdit* name) {
  // toInt reads "036" as 36 and an empty cell as 0.
  from->setValue(patchCell(grid, row, 1).toInt());
  to->setValue(patchCell(grid, row, 2).toInt());
  name->setText(patchCell(grid, row, 3));
}

// Numbers go back as plain decimals, so a cell that held "036" comes back as "36".
void editsToRow(QTableWidget* grid, int row, const QSpinBox* from, const QSpinBox* to, const QLineEdit* name) {
  setPatchCell(grid, row, 1, QString::number(from->value()));
  setPatchCell(grid, row, 2, QString::number(to->value()));
  setPatchCell(grid, row, 3, name->text());
}

// For example, 60 shows "C4".
void showNoteHint(QSpinBox* edit, int value) { edit->setToolTip(QString::fromStdString(noteName(value))); }

// The widgets belong to parent, but the side layout has no parent until the caller puts it into
// another layout. The caller also connects the button.
PatchEditPanel makePatchEditPanel(QWidget* parent, int fromValue, int toValue, const QString& setChangesHint) {
  PatchEditPanel p;
  auto* lblFrom = new QLabel(QStringLiteral("From"), parent);
  auto* lblTo = new QLabel(QStringLiteral("To"), parent);
  auto* lblPatch = new QLabel(QStringLiteral("Patch"), parent);
  p.from = new QSpinBox(parent);
  p.from->setObjectName(QStringLiteral("edtFrom"));
  p.to = new QSpinBox(parent);
  p.to->setObjectName(QStringLiteral("edtTo"));
  for (const auto& [box, value] : {std::pair{p.from, fromValue}, std::pair{p.to, toValue}}) {
    QSpinBox* spin = box;  // a plain variable: lambdas capture it on every compiler
    // The range must come before the value: a QSpinBox starts with 0 to 99 and would clamp 127 to
    // 99.
    spin->setRange(0, 127);
    spin->setValue(value);
    spin->setToolTip(QStringLiteral("Set MIDI Tempo"));
    // The spin box is also the connection's context, so the lambda is disconnected when the box is
    // destroyed.
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [spin](int v) { showNoteHint(spin, v); });
  }
  p.patch = new QLineEdit(parent);
  p.patch->setObjectName(QStringLiteral("edtPatch"));
  lblFrom->setBuddy(p.from);
  lblTo->setBuddy(p.to);
  lblPatch->setBuddy(p.patch);
  p.setChanges = new QPushButton(QStringLiteral("Set Changes"), parent);
  // The form keeps this button as btnSave; it stores the fields in the grid and writes no file.
  p.setChanges->setObjectName(QStringLiteral("btnSave"));
  p.setChanges->setToolTip(setChangesHint);

  auto* edits = new QGridLayout;
  edits->addWidget(lblFrom, 0, 0);
  edits->addWidget(p.from, 0, 1);
  edits->addWidget(lblTo, 1, 0);
  edits->addWidget(p.to, 1, 1);
  edits->addWidget(lblPatch, 2, 0);
  edits->addWidget(p.patch, 2, 1);
  p.side = new QVBoxLayout;
  p.side->addLayout(edits);
  p.side->addWidget(p.setChanges);
  // Buttons the caller adds later land below this stretch, at the bottom of the column.
  p.side->addStretch(1);
  return p;
}

}  // namespace zk::patchlist
