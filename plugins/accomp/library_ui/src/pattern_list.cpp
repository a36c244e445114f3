/*
 * Shows rhythm patterns as rows of a tree widget and lets the user cut, copy, paste, rename,
 * renumber and label them. Each row keeps its pattern id and cut mark as item data; selection()
 * takes a snapshot of the rows, library functions change that snapshot, and writeLabels() copies
 * the label texts back. Menu choices and keys meet in RunCommand(), which passes adding and
 * deleting to the owner. Cut and copy only put ids on the clipboard, while a successful paste or a
 * renumbering asks the owner to fill the list again. Renaming and the label menu depend on
 * current_, the row taken from a mouse press.
 */
#include "zk/accomp/library_ui/pattern_list.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStyle>

#include "zk/accomp/app/app.h"
#include "zk/accomp/library_ui/library_dialogs.h"
#include "zk/accomp/library/library_recordsets.h"
#include "zk/accomp/library/pattern_clipboard.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/shared/mime_data.h"
#include "zk/ui/messages.h"

namespace zk::accomp {

PatternListCtrl::PatternListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformRowHeights(true);
  setObjectName(QStringLiteral("PatternList"));
  // By file type, as the desktop shows such files; the plain file icon where the theme has none.
  const QMimeDatabase types;
  for (const char* file : {"x.mid", "x.wrk"}) {
    // Matching by extension alone means the two files need not exist. The icons are stored in this
    // order: index 0 for .mid, 1 for .wrk.
    const QMimeType t = types.mimeTypeForFile(QString::fromLatin1(file), QMimeDatabase::MatchExtension);
    icons_.push_back(QIcon::fromTheme(
        t.iconName(), QIcon::fromTheme(t.genericIconName(), style()->standardIcon(QStyle::SP_FileIcon))));
  }
}

// Passing the list as parent appends the row and makes the list its owner.
QTreeWidgetItem* PatternListCtrl::addPattern(std::int32_t patternId, const QStringList& texts) {
  auto* item = new QTreeWidgetItem(this, texts);
  item->setData(0, kPatternIdRole, patternId);
  return item;
}

// A row outside the list has no item and counts as not cut.
bool PatternListCtrl::isCut(int row) const {
  const QTreeWidgetItem* it = topLevelItem(row);
  return it && it->data(0, kCutRole).toBool();
}

// items lists every row from top to bottom, and selected holds indexes into it. With ids 10, 11
// and 12, choosing the third row and then the first gives selected = 2, 0.
PatternSelection PatternListCtrl::selection() const {
  PatternSelection s;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    const QTreeWidgetItem* it = topLevelItem(i);
    s.items.push_back({it->data(0, kPatternIdRole).toInt(), it->text(kLabelColumn).toStdString()});
  }
  // Selection order: the order the items were selected in.
  for (const QModelIndex& m : selectionModel()->selectedRows()) s.selected.push_back(m.row());
  return s;
}

// Matches entries to rows by position, so no row may be added, removed or sorted between
// selection() and this call.
void PatternListCtrl::writeLabels(const PatternSelection& s) {
  for (std::size_t i = 0; i < s.items.size() && static_cast<int>(i) < topLevelItemCount(); ++i)
    topLevelItem(static_cast<int>(i))->setText(kLabelColumn, QString::fromStdString(s.items[i].labels));
}

bool PatternListCtrl::ClipboardHasPatterns() {
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  return m && m->hasFormat(kSvMovePatternsMime);
}

// The caller deletes the menu. Labels are listed, with their check marks, only when a row has been
// pressed and something is selected; otherwise deleting and renaming are disabled too.
QMenu* PatternListCtrl::BuildContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("ListCtrl"));
  const bool selected = !selectionModel()->selectedRows().isEmpty();
  auto add = [&](const char* text, int id, bool enabled = true) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setData(id);
    a->setEnabled(enabled);
    return a;
  };
  add("Cu&t", kCmdCut, selected);
  add("&Copy", kCmdCopy, selected);
  add("&Paste", kCmdPaste, ClipboardHasPatterns());
  menu->addSeparator();
  add("&Add Pattern", CmdAddPattern);
  QAction* del = add("&Delete Pattern", CmdDeletePattern);
  QAction* ren = add("&Rename Pattern", CmdRenamePattern);
  add("Re&number...", CmdRenumber);
  menu->addSeparator();
  QMenu* label = menu->addMenu(QStringLiteral("Label"));
  if (current_ >= 0 && selected) {
    LabelMenuModel model;
    FillLabelMenu(model, selection());
    for (const auto& l : model) {
      QAction* a = label->addAction(QString::fromStdString(l.text));
      a->setData(l.command);
      // The action's data already holds the command, so the label id travels as a property, which
      // contextMenuEvent() reads back.
      a->setProperty("labelId", l.labelId);
      a->setCheckable(true);
      a->setChecked(l.checked);
    }
  } else {
    del->setEnabled(false);
    ren->setEnabled(false);
  }
  label->addSeparator();
  QAction* newLabel = label->addAction(QStringLiteral("New Label..."));
  newLabel->setData(static_cast<int>(CmdNewLabel));
  return menu;
}

void PatternListCtrl::RunCommand(int command, std::int32_t labelId) {
  switch (command) {
    case CmdAddPattern:
      if (owner_) owner_->AddPattern();
      break;
    case CmdDeletePattern:
      if (owner_) owner_->DeletePatterns();
      break;
    case CmdRenamePattern:
      if (QTreeWidgetItem* it = current_ >= 0 ? topLevelItem(current_) : nullptr) {
        setFocus();
        // Tree items are not editable by default, so the flag has to be set before the editor can
        // open.
        it->setFlags(it->flags() | Qt::ItemIsEditable);
        editItem(it, 0);
      }
      break;
    case CmdNewLabel: {
      const std::int32_t id = runNewLabel();
      // A result of 0 or less means there is no label to apply. A new label goes straight to the
      // selected patterns.
      if (id > 0) {
        PatternSelection s = selection();
        ToggleLabel(id, s);
        writeLabels(s);
      }
      break;
    }
    case kCmdCut:
      // Marks from an earlier cut are cleared first, so only the latest cut looks greyed. The
      // empty QVariant returns the text to its normal colour.
      for (int i = 0; i < topLevelItemCount(); ++i) {
        topLevelItem(i)->setData(0, kCutRole, false);
        for (int c = 0; c < columnCount(); ++c) topLevelItem(i)->setData(c, Qt::ForegroundRole, QVariant());
      }
      CopySelection(false);
      // Cutting removes nothing: the rows stay in place, marked and drawn in the disabled text
      // colour.
      for (const QModelIndex& m : selectionModel()->selectedRows()) {
        QTreeWidgetItem* it = topLevelItem(m.row());
        it->setData(0, kCutRole, true);
        for (int c = 0; c < columnCount(); ++c)
          it->setForeground(c, palette().brush(QPalette::Disabled, QPalette::Text));
      }
      break;
    case kCmdCopy: CopySelection(true); break;
    case kCmdPaste: Paste(); break;
    case CmdRenumber: renumber(); break;
    default:
      // Label entries use a range of command numbers, with 30200 still included. The label id says
      // which label is switched; without a positive one the command does nothing.
      if (command >= kFirstLabelCommand && command <= 30200 && labelId > 0) {
        PatternSelection s = selection();
        ToggleLabel(labelId, s);
        writeLabels(s);
      }
  }
  if (parentWidget()) parentWidget()->update();
}

// Only the ids and the copy flag go to the clipboard. The flag is what tells a cut from a copy
// when the block is pasted.
void PatternListCtrl::CopySelection(bool copy) {
  QGuiApplication::clipboard()->setMimeData(
      shared::MakeMimeData(kSvMovePatternsMime, EncodeSvMove(selection().SelectedIds(), copy)));
}

bool PatternListCtrl::Paste() {
  if (!ClipboardHasPatterns()) return false;
  const QByteArray raw = QGuiApplication::clipboard()->mimeData()->data(kSvMovePatternsMime);
  SvMoveBlock block;
  std::string error;
  // An unreadable block is reported and nothing is changed.
  if (!DecodeSvMove(shared::ByteSpan(raw), block, &error)) {
    ui::warning("Patterns", error);
    return false;
  }
  // The plan is made for the style shown in this list. The rows are refilled only if it ran, so a
  // failed paste leaves them alone.
  if (!RunPaste(PlanPaste(block, styleId_))) return false;
  refill();
  return true;
}

void PatternListCtrl::refill() {
  if (owner_) owner_->RestartPatternFill();
}

// Suggests the current Number of the first selected pattern, or of the top row when none is
// selected. Returns 0 for an empty list, an id outside 1 to kLastFactoryPatternId, no database, no
// matching record or a database error.
std::int32_t PatternListCtrl::proposedNumber() const {
  const auto s = selection();
  std::int32_t id = 0;
  if (!s.selected.empty()) id = s.items[static_cast<std::size_t>(s.selected.front())].patternId;
  else if (!s.items.empty()) id = s.items.front().patternId;
  if (id < 1 || id > kLastFactoryPatternId) return 0;
  db::Database* db = StylesDatabase();
  if (!db) return 0;
  try {
    ColumnRecordset<std::int32_t> rs(
        {"SELECT Number FROM main.Patterns WHERE PatternID=?", {db::Value(std::int64_t{id})}}, {"Number"}, *db);
    rs.Open();
    return rs.IsEOF() ? 0 : rs.Field<0>();
  } catch (const db::Error& e) {
    ReportDaoException(e);
    return 0;
  }
}

void PatternListCtrl::renumber() {
  QString text = QString::number(proposedNumber());
  if (!promptNumber(QStringLiteral("Enter First Pat#"), text)) return;
  bool ok = false;
  // Text that is not a whole number cancels the renumbering: " 12 " gives 12, while "12a" is
  // refused.
  const int first = text.trimmed().toInt(&ok);
  if (!ok) return;
  RenumberPatterns(first, selection());
  refill();
}

void PatternListCtrl::SaveColumnWidths() {
  std::vector<std::int32_t> widths;
  for (int c = 0; c < header()->count(); ++c) widths.push_back(columnWidth(c));
  std::string path = keyPath_;
  // A path set on the list takes precedence over the application's profile key. With neither,
  // nothing is saved.
  if (path.empty())
    if (PluginApp* app = PluginApp::Current()) path = app->GetProfileKeyPath();
  // The namespace is needed because the member of the same name hides the free function.
  if (!path.empty()) accomp::SaveColumnWidths(path, widths, registry_);
}

void PatternListCtrl::LoadColumnWidths() {
  std::string path = keyPath_;
  if (path.empty())
    if (PluginApp* app = PluginApp::Current()) path = app->GetProfileKeyPath();
  if (path.empty()) return;
  const auto widths = accomp::LoadColumnWidths(path, registry_);
  if (!widths) return;
  // The saved count may differ from the present columns. Three saved widths for four columns set
  // the first three and leave the last as it is; extra widths are ignored.
  const int n = std::min(header()->count(), static_cast<int>(widths->size()));
  for (int c = 0; c < n; ++c) setColumnWidth(c, (*widths)[static_cast<std::size_t>(c)]);
}

void PatternListCtrl::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Insert: RunCommand(CmdAddPattern); break;
    case Qt::Key_Delete: RunCommand(CmdDeletePattern); break;
    case Qt::Key_F2: RunCommand(CmdRenamePattern); break;
    default: break;
  }
  // The base class gets the key as well, after the command has run.
  QTreeWidget::keyPressEvent(e);
}

void PatternListCtrl::mousePressEvent(QMouseEvent* e) {
  QTreeWidget::mousePressEvent(e);
  // Read after the base class has handled the press and moved the current item. If there is no
  // current item, the former row number is kept.
  if (QTreeWidgetItem* it = currentItem()) current_ = indexOfTopLevelItem(it);
}

void PatternListCtrl::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = BuildContextMenu(this);
  // The action belongs to the menu, so its values must be read before the menu is deleted. No
  // action means the menu was dismissed.
  if (QAction* a = execMenu(*menu, e->globalPos())) RunCommand(a->data().toInt(), a->property("labelId").toInt());
  delete menu;
}

QAction* PatternListCtrl::execMenu(QMenu& menu, const QPoint& globalPos) { return menu.exec(globalPos); }

// text supplies the suggested value and receives the answer; a cancel leaves it unchanged.
bool PatternListCtrl::promptNumber(const QString& caption, QString& text) {
  PatternNameDialog d(caption, this);
  d.text = text;
  if (d.exec() != QDialog::Accepted) return false;
  text = d.text;
  return true;
}

std::int32_t PatternListCtrl::runNewLabel() {
  AttributeListDlg d(7, this);
  // The outcome of exec() is not examined; RunCommand() decides by whether the returned id is
  // positive.
  d.exec();
  return d.result();
}

}  // namespace zk::accomp
