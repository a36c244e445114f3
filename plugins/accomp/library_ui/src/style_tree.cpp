/*
 * Shows the styles as a tree of grouping items and style items, and runs the commands to create,
 * duplicate, delete, rename and edit them. Fill() turns a recordset into nodes and SetNodes()
 * rebuilds the widget from them, which invalidates every item pointer and handle given out before.
 * Menu and keys both end in RunCommand(), which leaves the property dialog and the reloading of
 * the list to the attached browser. A second set of methods lets a query walk the same tree
 * through opaque handles. The last functions put such a tree into a drop-down combo box.
 */
#include "zk/accomp/library_ui/style_tree.h"

#include <QFileIconProvider>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <functional>

#include "zk/accomp/library/library_ops.h"
#include "zk/accomp/library/library_recordsets.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/ui/messages.h"

namespace zk::accomp {

namespace {

// A handle is the address of a tree item with its constness added, so it is cast back here in one
// place. A null handle stays null.
QTreeWidgetItem* itemOf(StyleTree::Item i) {
  return const_cast<QTreeWidgetItem*>(static_cast<const QTreeWidgetItem*>(i));
}

// Adds the nodes depth first, each item joining its parent before its own children follow. Items
// to be opened are collected and not expanded here, so SetNodes() can do that once the tree is
// complete; a node without children is left out.
void addNodes(QTreeWidgetItem* parent, QTreeWidget* tree, const std::vector<StyleTreeNode>& nodes, const QIcon& icon,
              std::vector<QTreeWidgetItem*>& expand) {
  for (const auto& n : nodes) {
    auto* item = new StyleTreeWidgetItem(n.data);
    item->setText(0, QString::fromStdString(n.text));
    item->setIcon(0, icon);
    // Needed for the rename command: editItem() opens no editor on an item without this flag.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (n.bold) {
      QFont f = tree->font();
      f.setBold(true);
      item->setFont(0, f);
    }
    if (parent) parent->addChild(item);
    else tree->addTopLevelItem(item);
    if (n.expanded && !n.children.empty()) expand.push_back(item);
    addNodes(item, tree, n.children, icon, expand);
  }
}

}  // namespace

StyleTreeCtrl::StyleTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Clicks and keys don't start editing by themselves; renaming begins with an explicit editItem()
  // in RunCommand().
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  folderIcon_ = QFileIconProvider().icon(QFileIconProvider::Folder);
  // The caption cannot be collapsed.
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    if (item && item == topLevelItem(0)) item->setExpanded(true);
  });
}

// Replaces the whole tree. The items are deleted by clear(), so pointers from ItemData() or Root()
// must not be kept across this call.
void StyleTreeCtrl::SetNodes(const std::vector<StyleTreeNode>& nodes) {
  setCurrentItem(nullptr);
  clear();
  std::vector<QTreeWidgetItem*> expand;
  addNodes(nullptr, this, nodes, folderIcon_, expand);
  for (QTreeWidgetItem* i : expand) i->setExpanded(true);
  if (QTreeWidgetItem* sel = currentItem()) scrollToItem(sel);
  // Expanding can leave the view elsewhere, so the caption is brought back into sight at the end.
  if (QTreeWidgetItem* first = topLevelItem(0)) scrollToItem(first);
}

// The rows are read completely before the tree is built. A recordset without a query is treated
// like one with an empty query.
void StyleTreeCtrl::Fill(CStylesRecordSet& rs, std::uint32_t mask) {
  const StyleQuery empty;
  const std::vector<StyleRow> rows = ReadStyleRows(rs);
  SetNodes(StyleTreeFill(rows, rs.query ? *rs.query : empty, mask));
}

// The type check has to come before the cast, since a plain QTreeWidgetItem has no data member.
// The result points into the item and is valid as long as the item exists.
const StyleTreeItem* StyleTreeCtrl::ItemData(const QTreeWidgetItem* item) {
  if (!item || item->type() != StyleTreeWidgetItem::kType) return nullptr;
  return &static_cast<const StyleTreeWidgetItem*>(item)->data;
}

// A style id of 0 marks a grouping item. From there the search goes down through first children,
// so a selected group stands for the first style found on that path: caption, group, style 12
// gives 12. Returns -1 without a selection or when the path ends without a style.
std::int32_t StyleTreeCtrl::GetSelectedStyleId() const {
  for (QTreeWidgetItem* i = currentItem(); i; i = i->childCount() > 0 ? i->child(0) : nullptr)
    if (const StyleTreeItem* d = ItemData(i); d && d->styleId != 0) return d->styleId;
  return -1;
}

// ---- the query's view

StyleTree::Item StyleTreeCtrl::Root() const { return topLevelItem(0); }
StyleTree::Item StyleTreeCtrl::Parent(Item item) const { return item ? itemOf(item)->parent() : nullptr; }
StyleTree::Item StyleTreeCtrl::FirstChild(Item item) const {
  return item && itemOf(item)->childCount() > 0 ? itemOf(item)->child(0) : nullptr;
}
StyleTree::Item StyleTreeCtrl::NextSibling(Item item) const {
  if (!item) return nullptr;
  QTreeWidgetItem* i = itemOf(item);
  QTreeWidgetItem* p = i->parent();
  const int at = p ? p->indexOfChild(i) : indexOfTopLevelItem(i);
  // Behind the last sibling the index is out of range, for which Qt returns null; this ends the
  // caller's walk.
  return p ? p->child(at + 1) : topLevelItem(at + 1);
}
const StylePathItem* StyleTreeCtrl::Data(Item item) const { return ItemData(itemOf(item)); }
void StyleTreeCtrl::Select(Item item) {
  QTreeWidgetItem* i = itemOf(item);
  // A null handle clears the current item.
  setCurrentItem(i);
  if (i) scrollToItem(i);
}

// ---- menu, keys and commands

std::unique_ptr<QMenu> StyleTreeCtrl::CreateMenu() {
  auto menu = std::make_unique<QMenu>(this);
  menu->setObjectName(QStringLiteral("TreeCtrl"));
  // Each action carries its command id as data, and ExecMenu() returns it. As 0 stands there for a
  // dismissed menu, no command may use that id.
  auto add = [&](int id, const char* text) { menu->addAction(QString::fromLatin1(text))->setData(id); };
  add(kCmdNewStyle, "&New Style");
  add(kCmdDuplicateStyle, "D&uplicate Style");
  add(kCmdDeleteStyle, "&Delete Style");
  add(kCmdRenameStyle, "&Rename Style");
  menu->addSeparator();
  add(kCmdStyleProperties, "&Properties...");
  return menu;
}

int StyleTreeCtrl::ExecMenu(QMenu& menu, const QPoint& globalPos) {
  QAction* chosen = menu.exec(globalPos);
  return chosen ? chosen->data().toInt() : 0;
}

// The base class receives the key after the command has run, so arrows and other navigation keys
// keep working.
void StyleTreeCtrl::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Insert: RunCommand(kCmdNewStyle); break;
    case Qt::Key_Delete: RunCommand(kCmdDeleteStyle); break;
    case Qt::Key_F2: RunCommand(kCmdRenameStyle); break;
    default: break;
  }
  QTreeWidget::keyPressEvent(e);
}

void StyleTreeCtrl::mousePressEvent(QMouseEvent* e) {
  // Right clicks bypass the base class and are handled completely below; other buttons behave as
  // usual.
  if (e->button() != Qt::RightButton) return QTreeWidget::mousePressEvent(e);
  const QPoint at = e->position().toPoint();
  // The item under the mouse becomes current before the menu opens, because the commands act on
  // the current item. A click on empty space keeps the selection and scrolls to it, so the user
  // sees what the menu refers to.
  if (QTreeWidgetItem* hit = itemAt(at)) setCurrentItem(hit);
  else if (QTreeWidgetItem* sel = currentItem()) scrollToItem(sel);
  auto menu = CreateMenu();
  if (const int command = ExecMenu(*menu, viewport()->mapToGlobal(at))) RunCommand(command);
}

// New, duplicate and properties need a browser and do nothing without one. The id 0 asks it for a
// new style, and a true result from EditStyleProperties() triggers the reload. For a grouping item
// the style commands use the first style below it, whereas rename edits the selected item itself.
void StyleTreeCtrl::RunCommand(int command) {
  const std::int32_t styleId = GetSelectedStyleId();
  switch (command) {
    case kCmdNewStyle:
      if (browser_ && browser_->EditStyleProperties(0)) browser_->RefreshStyles();
      break;
    case kCmdDuplicateStyle:
      if (browser_ && styleId > 0)
        if (const std::int32_t copy = DuplicateStyle(styleId); copy > 0 && browser_->EditStyleProperties(copy))
          browser_->RefreshStyles();
      break;
    case kCmdStyleProperties:
      if (browser_ && styleId > 0 && browser_->EditStyleProperties(styleId)) browser_->RefreshStyles();
      break;
    case kCmdDeleteStyle: deleteStyle(); break;
    case kCmdRenameStyle:
      if (QTreeWidgetItem* sel = currentItem()) editItem(sel);
      break;
    default: break;
  }
}

void StyleTreeCtrl::deleteStyle() {
  if (!currentItem()) return;
  // The question names the style that is deleted: on a grouping item, the first style below it.
  QTreeWidgetItem* style = currentItem();
  // The same walk as in GetSelectedStyleId(), repeated here because the item is needed for the
  // name in the question.
  while (style && !(ItemData(style) && ItemData(style)->styleId != 0))
    style = style->childCount() ? style->child(0) : nullptr;
  if (!style) return;
  const StyleTreeItem* d = ItemData(style);
  const std::int32_t styleId = d->styleId;
  // Uses the visible text when the data holds no name of its own.
  std::string name = d->text.empty() ? style->text(0).toStdString() : d->text;
  std::string text = "Are you sure you want to delete style '%1'?";
  text.replace(text.find("%1"), 2, name);
  if (ui::show(ui::MessageKind::Warning, "Confirm Style Delete", text, ui::Buttons::YesNo) == ui::Answer::No) return;
  if (styleId <= 0) return;
  db::Database* db = StylesDatabase();
  if (!db) return;
  try {
    CSimpleStyleRS rs(*db);
    rs.SetFilter("StyleID=?", {db::Value(std::int64_t{styleId})});
    rs.Open();
    // If the style has already gone from the table there is nothing to delete, and the reload
    // below still brings the tree up to date.
    if (!rs.IsEOF()) rs.Delete();
    rs.Close();
  } catch (const db::Error& e) {
    ReportDaoException(e);
    return;
  }
  // Reached after the delete went through without an error; a failure returns above and leaves the
  // tree as it is.
  if (browser_) browser_->RefreshStyles();
}

// ---- the style chooser

std::unique_ptr<shared::CTreeCombo> MakeStyleTreeCombo(QWidget* parent) {
  // The combo gets its drop list from this factory, which receives the combo itself, so the list
  // can be created with it as an argument.
  auto combo = std::make_unique<shared::CTreeCombo>(
      [](shared::CTreeCombo* c) -> shared::TreeDropListState* { return new StyleTreeDropList(c, c); }, parent);
  return combo;
}

// Gives null when the tree of the combo is not a StyleTreeCtrl, so the result has to be checked
// for combos from other sources.
StyleTreeCtrl* StyleTreeOf(shared::CTreeCombo& combo) { return qobject_cast<StyleTreeCtrl*>(combo.tree()); }

}  // namespace zk::accomp
