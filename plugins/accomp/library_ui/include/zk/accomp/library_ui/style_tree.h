#pragma once
// The styles tree control: the styles grouped by attributes, filled from the style rows, with
// the style menu and keys; and the tree combo whose drop list is such a tree.
#include <QTreeWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "zk/accomp/library/style_tree_fill.h"
#include "zk/shared/tree_combo.h"

class QMenu;

namespace zk::accomp {

class CStylesRecordSet;

// Menu 300 ("TreeCtrl") commands.
enum StyleTreeCommand : int {
  kCmdNewStyle = 30001,
  kCmdDeleteStyle = 30002,
  kCmdRenameStyle = 30003,
  kCmdStyleProperties = 30004,
  kCmdDuplicateStyle = 30005,
};

// The pattern library browser as its style tree sees it. Only under a browser do New,
// Duplicate and Properties act.
class StyleBrowser {
 public:
  virtual ~StyleBrowser() = default;
  // Opens the style properties dialog on a style (0: a new one) with the browser's style rows
  // as navigation set; true after OK.
  virtual bool EditStyleProperties(std::int32_t styleId) = 0;
  // Rebuilds the browser's style query and refills the tree.
  virtual void RefreshStyles() = 0;
};

// A tree item carrying its StyleTreeItem (deleted with the item).
class StyleTreeWidgetItem : public QTreeWidgetItem {
 public:
  static constexpr int kType = QTreeWidgetItem::UserType + 203;
  explicit StyleTreeWidgetItem(const StyleTreeItem& d) : QTreeWidgetItem(kType), data(d) {}
  StyleTreeItem data;
};

class StyleTreeCtrl : public QTreeWidget, public StyleTree {
  Q_OBJECT
 public:
  explicit StyleTreeCtrl(QWidget* parent = nullptr);

  // Replaces every item by the nodes (StyleTreeFill's result) and opens what they mark.
  void SetNodes(const std::vector<StyleTreeNode>& nodes);
  // StyleTreeFill over the open recordset from its current row; database errors pass on.
  void Fill(CStylesRecordSet& recordset, std::uint32_t attributeMask);

  // From the selection down its first children, the first style id; -1 for none.
  std::int32_t GetSelectedStyleId() const;
  static const StyleTreeItem* ItemData(const QTreeWidgetItem* item);

  void SetBrowser(StyleBrowser* browser) { browser_ = browser; }
  StyleBrowser* Browser() const { return browser_; }
  // Runs a menu command on the selected item.
  void RunCommand(int command);
  // The "TreeCtrl" popup.
  std::unique_ptr<QMenu> CreateMenu();

  // StyleTree (the query's view of the tree).
  Item Root() const override;
  Item Parent(Item item) const override;
  Item FirstChild(Item item) const override;
  Item NextSibling(Item item) const override;
  const StylePathItem* Data(Item item) const override;
  void Select(Item item) override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  // Shows the menu at the point and answers the command chosen (0: none).
  virtual int ExecMenu(QMenu& menu, const QPoint& globalPos);

 private:
  void deleteStyle();
  StyleBrowser* browser_ = nullptr;
  QIcon folderIcon_;
};

// The style chooser: a tree combo whose drop list is a StyleTreeCtrl (its keys stay in force
// in the open list; the right button does nothing there).
using StyleTreeDropList = shared::CTreeDropListT<StyleTreeCtrl>;
std::unique_ptr<shared::CTreeCombo> MakeStyleTreeCombo(QWidget* parent = nullptr);
StyleTreeCtrl* StyleTreeOf(shared::CTreeCombo& combo);

}  // namespace zk::accomp
