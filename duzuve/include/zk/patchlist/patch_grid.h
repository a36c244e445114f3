#pragma once
// The grid of a patch list, shared by the patch-list tool and Tonalith's patch list editor:
// 128 rows headed "0".."127", columns low note, high note and name, whole-row selection, rows
// banded in the info and window colours, the note columns right-aligned and the names left-aligned.
#include <QString>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;
class QWidget;

namespace zk::patchlist {

// hints: three column hints, or nullptr.
QTableWidget* makePatchGrid(QWidget* parent, const char* const* hints);
// Empties the grid and shows the lines of a bank ("low:high=name"), one per row from row 0.
void fillPatchGrid(QTableWidget* grid, const std::vector<std::string>& lines);
// The text of a cell; row 1..128, column 1..3 (low, high, name).
QString patchCell(const QTableWidget* grid, int row, int column);
void setPatchCell(QTableWidget* grid, int row, int column, const QString& text);
// The row's cells into the edits (a new row chosen), and the edits into the row's cells ("Set
// Changes"); row 1..128.
void rowToEdits(const QTableWidget* grid, int row, QSpinBox* from, QSpinBox* to, QLineEdit* name);
void editsToRow(QTableWidget* grid, int row, const QSpinBox* from, const QSpinBox* to, const QLineEdit* name);
// A note spin edit's hint: the name of its value.
void showNoteHint(QSpinBox* edit, int value);

// The edit panel beside the grid: "From"/"To" note edits (0..127, hint "Set MIDI Tempo" until changed,
// then the note's name), the "Patch" edit and the "Set Changes" button, stacked over a stretch in
// `side`; the caller adds its own buttons below and puts `side` in its layout.
struct PatchEditPanel {
  QSpinBox* from = nullptr;
  QSpinBox* to = nullptr;
  QLineEdit* patch = nullptr;
  QPushButton* setChanges = nullptr;
  QVBoxLayout* side = nullptr;
};
PatchEditPanel makePatchEditPanel(QWidget* parent, int fromValue, int toValue, const QString& setChangesHint);

}  // namespace zk::patchlist
