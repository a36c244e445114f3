/*
 * Implements a combo box whose drop list is a tree, made of a painted text box, a drop button and
 * a popup tree widget. Presses on the box or button queue a toggle, and the open list hands its
 * events through the drop state to the combo, which accepts, cancels or restores. The tree's
 * current item is the selection, and the box shows text copied from it. One variant holds plain
 * paths in insertion order; the other mirrors a disk folder, with a watcher whose signals mend the
 * tree. The path saved on opening is what a cancel goes back to.
 */
#include "zk/shared/tree_combo.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileIconProvider>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>

#include <algorithm>
#include <functional>
#include <QHash>
#include <QSet>

namespace zk::shared {

namespace {

// Kept in the item's Qt::UserRole. Zero is also what an item without data reads as, so an unmarked
// item counts as a folder.
constexpr quint32 kFolderData = 0;
constexpr quint32 kFileData = 1;
// Folders nested deeper than this are not entered.
constexpr int kMaxFolderDepth = 32;

// A null item reads as 0, the same as a folder; callers that must tell the two apart test the
// pointer first.
quint32 dataOf(QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toUInt() : 0; }

// head before the first separator, rest after it.
void splitPath(const QString& path, QChar sep, QString& head, QString& rest) {
  // "a/b/c" gives head "a" and rest "b/c"; "/b" gives an empty head; "a" and "a/" both give an
  // empty rest.
  const qsizetype i = path.indexOf(sep);
  if (i < 0) {
    head = path;
    rest.clear();
  } else {
    // head is taken before rest is written because lookup passes one string as both path and rest.
    head = path.left(i);
    rest = path.mid(i + 1);
  }
}

// A null parent stands for the top level, so code that walks the tree can treat the roots like
// children. An index past the end gives null.
QTreeWidgetItem* itemChild(QTreeWidget* tree, QTreeWidgetItem* parent, int i) {
  return parent ? parent->child(i) : tree->topLevelItem(i);
}
int itemChildCount(QTreeWidget* tree, QTreeWidgetItem* parent) {
  return parent ? parent->childCount() : tree->topLevelItemCount();
}
QTreeWidgetItem* nextSibling(QTreeWidgetItem* item) {
  QTreeWidget* tree = item->treeWidget();
  QTreeWidgetItem* parent = item->parent();
  const int i = parent ? parent->indexOfChild(item) : tree->indexOfTopLevelItem(item);
  // For the last sibling i + 1 is out of range, which yields null.
  return itemChild(tree, parent, i + 1);
}
QTreeWidgetItem* previousSibling(QTreeWidgetItem* item) {
  QTreeWidget* tree = item->treeWidget();
  QTreeWidgetItem* parent = item->parent();
  const int i = parent ? parent->indexOfChild(item) : tree->indexOfTopLevelItem(item);
  return i > 0 ? itemChild(tree, parent, i - 1) : nullptr;
}
// Depth-first (pre-order) neighbours.
QTreeWidgetItem* preorderNext(QTreeWidgetItem* item) {
  // Goes down first, then climbs until some ancestor has a next sibling. With roots A (children B,
  // C) and D: A gives B, B gives C, C gives D, D gives null.
  if (item->childCount() > 0) return item->child(0);
  for (QTreeWidgetItem* i = item; i; i = i->parent())
    if (QTreeWidgetItem* s = nextSibling(i)) return s;
  return nullptr;
}
QTreeWidgetItem* preorderPrevious(QTreeWidgetItem* item) {
  // The reverse walk: the deepest last descendant of the previous sibling, or the parent if there
  // is no such sibling. With the same tree D gives C and B gives A.
  QTreeWidgetItem* p = previousSibling(item);
  if (!p) return item->parent();
  while (p->childCount() > 0) p = p->child(p->childCount() - 1);
  return p;
}

}  // namespace

// ---------------------------------------------------------------- drop list

void TreeDropListState::setUp(QTreeWidget* w) {
  // As a popup the list closes by itself on a click outside it; the combo learns of that through
  // dropHidden.
  w->setWindowFlags(Qt::Popup);
  // The click that closes the popup is not delivered again to the widget below. Without this, a
  // click on the drop button would close the list and toggle it open again.
  w->setAttribute(Qt::WA_NoMouseReplay);
  w->setHeaderHidden(true);
  w->setColumnCount(1);
  w->setSelectionMode(QAbstractItemView::SingleSelection);
  w->setRootIsDecorated(combo_->variant() == CTreeCombo::Variant::Folder);
  w->setExpandsOnDoubleClick(true);
}

// The box follows the browsing at once, but nothing is final before accept: savedPath_ still holds
// the former choice. combo_ is null once the combo is being destroyed.
void TreeDropListState::dropItemSelected(QTreeWidgetItem* item) {
  if (!item || !combo_) return;
  combo_->edit_->setText(combo_->ShownText(item));
  combo_->send(CBN_SELCHANGE);
}

bool TreeDropListState::dropKeyPress(QKeyEvent* e) {
  if (!combo_) return false;
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: combo_->accept(true); return true;
    case Qt::Key_Escape: combo_->cancel(); return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      // Shift+Tab may arrive as Backtab or as Tab with the Shift modifier; both go backwards.
      const bool back = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
      // accept must come first: it puts the focus on the box, and would pull it back if the move
      // had already been made.
      combo_->accept(true);
      combo_->moveTabFocus(back);
      return true;
    }
    case Qt::Key_S:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    // In the folder variant these keys are offered to the combo's parent widget, and its answer
    // decides whether they count as handled.
    case Qt::Key_Space: return combo_->variant() == CTreeCombo::Variant::Folder && combo_->forwardKey(e);
    default: return false;
  }
}

bool TreeDropListState::dropMousePress(QMouseEvent* e) {
  if (e->button() != Qt::RightButton) return false;
  e->accept();
  return true;
}

void TreeDropListState::dropDoubleClicked(QMouseEvent* e) {
  if (!combo_ || e->button() != Qt::LeftButton) return;
  // Sent before accept, so it precedes CBN_SELENDOK.
  combo_->send(CBN_DBLCLK);
  combo_->accept(true);
}

void TreeDropListState::dropHidden() {
  if (combo_) combo_->treeFocusLost();
}

void TreeDropListState::dropFocusIn() {
  if (combo_) combo_->send(CBN_SETFOCUS);
}

// ---------------------------------------------------------------- edit box

CComboEdit::CComboEdit(CTreeCombo* combo) : QWidget(combo), combo_(combo) {
  // The id serves as the object name in decimal, the same form in which CreateFromCombo looks up
  // its placeholder.
  setObjectName(QString::number(kTreeComboEditId));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(false);
}

void CComboEdit::setText(const QString& t) {
  if (t == text_) return;
  text_ = t;
  update();
}

// Box, button and combo look like one control, so focus on any of them highlights the text.
bool CComboEdit::focusLook() const { return hasFocus() || combo_->hasFocus() || combo_->button_->hasFocus(); }

void CComboEdit::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool look = focusLook();
  const QPalette& pal = palette();
  const QRect r = rect();
  p.fillRect(r, pal.color(look ? QPalette::Highlight : QPalette::Base));
  if (look) {
    QStyleOptionFocusRect o;
    o.initFrom(this);
    o.rect = r;
    o.backgroundColor = pal.color(QPalette::Highlight);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
  }
  const int edge = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  // With a frame width of 1, a box of 100 by 20 gets its text in a rectangle at (2, 1), 97 wide
  // and 18 high.
  const QRect textRect = r.adjusted(edge + 1, 1, -1, -1);
  p.setPen(pal.color(look ? QPalette::HighlightedText : QPalette::Text));
  p.setFont(font());
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

void CComboEdit::keyPressEvent(QKeyEvent* e) {
  // Moves the selection without opening the list. The codes are those of Navigate: 0 first item, 1
  // next, 2 previous, 3 parent, 4 child. At an end Navigate gives null and the selection stays.
  auto navigate = [this](int direction) {
    QTreeWidgetItem* sel = combo_->GetCurSel();
    QTreeWidgetItem* to = combo_->Navigate(sel, direction);
    if (to && to != sel) combo_->SetCurSel(to);
  };
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: combo_->postToggle(); return;
    case Qt::Key_Home: navigate(0); return;
    case Qt::Key_Left: navigate(3); return;
    case Qt::Key_Up: navigate(2); return;
    case Qt::Key_Right: navigate(4); return;
    case Qt::Key_Down: navigate(1); return;
    default: break;
  }
  // Keys it has no use for go up to the owner in the folder variant; the styles variant drops them.
  if (combo_->variant() == CTreeCombo::Variant::Folder) e->ignore();
  else e->accept();
}

void CComboEdit::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  // The toggle is queued, so this press is fully handled before the popup opens and takes the
  // focus.
  if (e->button() == Qt::LeftButton) combo_->postToggle();
}

// Qt reports the second press of a double click as its own event; handled as a press, it toggles
// too.
void CComboEdit::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void CComboEdit::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  update();
}

void CComboEdit::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  update();
  combo_->update();
}

// ---------------------------------------------------------------- drop button

CTCButton::CTCButton(CTreeCombo* combo) : QAbstractButton(combo), combo_(combo) {
  setObjectName(QString::number(kTreeComboButtonId));
  // The button takes no focus by click or tab; its press handler gives the focus to the combo,
  // which passes it to the box.
  setFocusPolicy(Qt::NoFocus);
}

void CTCButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionButton o;
  o.initFrom(this);
  o.rect = rect();
  o.state |= isDown() ? (QStyle::State_Sunken) : QStyle::State_Raised;
  if (isDown()) o.features |= QStyleOptionButton::Flat;
  style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &o, &p, this);
  QStyleOption arrow;
  arrow.initFrom(this);
  // In a 17 by 17 button the arrow gets 11 by 11 pixels at (3, 3), and at (4, 4) while pressed.
  arrow.rect = rect().adjusted(3, 3, -3, -3).translated(isDown() ? 1 : 0, isDown() ? 1 : 0);
  style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &p, this);
}

void CTCButton::mousePressEvent(QMouseEvent* e) {
  QAbstractButton::mousePressEvent(e);
  combo_->setFocus(Qt::MouseFocusReason);
  if (e->button() == Qt::LeftButton) combo_->postToggle();
}

void CTCButton::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

// ---------------------------------------------------------------- the combo

CTreeCombo::CTreeCombo(QWidget* parent) : QWidget(parent), variant_(Variant::Styles) { init(); }

CTreeCombo::CTreeCombo(const DropListFactory& makeList, QWidget* parent) : QWidget(parent), variant_(Variant::Styles) {
  init(makeList);
}

CTreeCombo::CTreeCombo(const QString& rootFolder, const QString& extension, QWidget* parent)
    : QWidget(parent), variant_(Variant::Folder), extension_(extension) {
  // Must be set before init, whose first Refresh joins item names with it to find the folders to
  // watch.
  separator_ = QLatin1Char('/');
  root_ = rootFolder;
  // root_ ends in exactly the slash that item paths are appended to: "/loops" becomes "/loops/".
  // An empty root stays empty, and Refresh then does nothing.
  if (!root_.isEmpty() && !root_.endsWith(QLatin1Char('/'))) root_ += QLatin1Char('/');
  init();
}

CTreeCombo::~CTreeCombo() {
  // The list's handlers must not reach a combo half gone.
  if (dropState_) dropState_->combo_ = nullptr;
}

void CTreeCombo::init(const DropListFactory& makeList) {
  // Tab stops at the box; focus given to the combo passes on to it.
  setFocusPolicy(Qt::NoFocus);
  // paintEvent fills the whole rectangle, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  dropState_ = makeList ? makeList(this) : nullptr;
  // Used when no factory was given or when it returned null, so list_ is set from a real list in
  // each case.
  if (!dropState_) dropState_ = new CTreeDropList(this, this);
  list_ = dropState_->widget();
  list_->resize(dropWidth_, dropHeight_);
  button_ = new CTCButton(this);
  edit_ = new CComboEdit(this);
  layoutChildren();
  if (variant_ == Variant::Folder) {
    watcher_ = new QFileSystemWatcher(this);
    // Bursts of changes queue several refreshes; each only mends what differs.
    connect(
        watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Refresh(); }, Qt::QueuedConnection);
    // Fills the tree for the first time. watcher_ and edit_ must exist by now: watchFolders
    // returns early without the one, and synchronise may clear the other.
    Refresh();
  }
}

void CTreeCombo::layoutChildren() {
  // Leaves the two pixels of the shaded frame free. For a combo of 120 by 24 and a scroll bar
  // extent of 16, the button covers x 102 to 117 and the box x 4 to 101.
  const QRect client = rect().adjusted(2, 2, -2, -2);
  const int thumb = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  button_->setGeometry(QRect(QPoint(client.right() + 1 - thumb, client.top()), client.bottomRight()));
  QRect e(client.topLeft(), QPoint(button_->geometry().left() - 1, client.bottom()));
  edit_->setGeometry(e.adjusted(1, 0, -1, 0).translated(1, 0));
}

void CTreeCombo::resizeEvent(QResizeEvent*) { layoutChildren(); }

void CTreeCombo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  qDrawShadePanel(&p, rect(), palette(), true, 2);
}

bool CTreeCombo::CreateFromCombo(int id, QWidget* parent) {
  if (!parent) return false;
  QWidget* placeholder = parent->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
  // Failing here leaves the combo as it was.
  if (!placeholder || placeholder == this) return false;
  const QVariant w = placeholder->property("droppedWidth");
  const QVariant h = placeholder->property("droppedHeight");
  // Sizes come from dynamic properties of the placeholder; without them the width is the
  // placeholder's own and the height keeps its present value.
  dropWidth_ = w.isValid() ? w.toInt() : placeholder->width();
  if (h.isValid()) dropHeight_ = h.toInt();
  // Comes before the tab order and stacking calls, which need both widgets in the same window and
  // under the same parent.
  setParent(parent);
  setGeometry(placeholder->geometry());
  setObjectName(QString::number(id));
  id_ = id;
  QWidget::setTabOrder(placeholder, edit_);
  stackUnder(placeholder);
  // setParent hides a widget, so it has to be shown again.
  show();
  update();
  // Deleted last, since geometry, tab order and stacking are all taken from it. Pointers to it
  // held elsewhere are dead from here on.
  delete placeholder;
  return true;
}

int CTreeCombo::GetLBText(Item item, QString& text) const {
  text = GetItemPath(item);
  // 0 means success and -1 an empty path, as for a null item; text is overwritten in both cases.
  return text.isEmpty() ? -1 : 0;
}

QString CTreeCombo::GetItemPath(Item item) const {
  // Climbs to the root, putting each name in front. In the folder variant "kick" in "drums" gives
  // "drums/kick", without extension. In the styles variant, with '/' as separator, "Rock" under
  // the first root gives "/Rock", while that root itself gives its own name.
  if (!item) return {};
  QStringList parts;
  Item top = item;
  for (Item i = item; i; i = i->parent()) {
    parts.prepend(i->text(0));
    top = i;
  }
  // Styles variant: below the caption item (the first root) the path begins with the separator.
  if (variant_ == Variant::Styles && item != top && top == list_->topLevelItem(0)) parts.first().clear();
  return parts.join(separator_);
}

QString CTreeCombo::ShownText(Item item) const {
  QString path = GetItemPath(item);
  // "/Rock" is shown as "Rock". The result is for display only: lookup needs the leading separator
  // to start below the first root.
  if (variant_ == Variant::Styles && path.startsWith(separator_)) path.remove(0, 1);
  return path;
}

CTreeCombo::Item CTreeCombo::lookup(const QString& path, Item start, Item* deepest, QString* rest) const {
  // On a miss these tell how far the path went: with "a/b" in the tree, "a/b/c" leaves deepest at
  // b and rest as "c". AddString continues from there.
  if (deepest) *deepest = nullptr;
  if (rest) *rest = path;
  QString head, tail;
  splitPath(path, separator_, head, tail);
  // start limits only the first name: it is sought among start's siblings from start onwards,
  // without wrapping round.
  Item parent = start ? start->parent() : nullptr;
  int from = start ? (parent ? parent->indexOfChild(start) : list_->indexOfTopLevelItem(start)) : 0;
  if (head.isEmpty()) {
    // Styles variant: a leading separator starts a path below the first root item.
    if (variant_ != Variant::Styles || start || path.isEmpty() || !list_->topLevelItem(0)) return nullptr;
    parent = list_->topLevelItem(0);
    from = 0;
    // Set before the next name is tried, so that a miss on "/x" makes AddString create "x" below
    // the first root and not beside it.
    if (deepest) *deepest = parent;
    if (rest) *rest = tail;
    splitPath(tail, separator_, head, tail);
    if (head.isEmpty()) return nullptr;
  }
  // Names match exactly in both variants: "Loop01" and "loop01" are two files on this disk.
  auto match = [&](Item under, int first, const QString& text) -> Item {
    const int n = itemChildCount(list_, under);
    for (int i = first; i < n; ++i)
      if (Item c = itemChild(list_, under, i); c->text(0) == text) return c;
    return nullptr;
  };
  Item taken = match(parent, from, head);
  if (!taken) return nullptr;
  QString remaining = tail;
  while (!remaining.isEmpty()) {
    QString h, r;
    splitPath(remaining, separator_, h, r);
    // An empty name, as in "a//b", ends the walk here and leaves the remainder in rest.
    Item m = h.isEmpty() ? nullptr : match(taken, 0, h);
    if (!m) break;
    taken = m;
    remaining = r;
  }
  if (deepest) *deepest = taken;
  if (rest) *rest = remaining;
  // An item comes back only if the whole path was used up; a partial match gives null.
  return remaining.isEmpty() ? taken : nullptr;
}

// The styles variant appends, keeping the order of the calls. The folder variant sorts files and
// folders together without regard to case: "Clap" goes between "Bass" and "drums", and a name
// equal to an existing one goes after it. The tree owns the new item.
CTreeCombo::Item CTreeCombo::insertSorted(Item parent, const QString& text, quint32 data) {
  auto* item = new QTreeWidgetItem(QStringList(text));
  item->setData(0, Qt::UserRole, data);
  if (variant_ == Variant::Folder) {
    // The system's icons: ".mid" for files (by name, the disk is not read), folders closed and,
    // while selected, open.
    if (fileIcon_.isNull()) {
      // Fetched on the first insert and reused for later ones.
      const QFileIconProvider icons;
      fileIcon_ = icons.icon(QFileInfo(QStringLiteral("pattern.mid")));
      folderIcon_ = icons.icon(QFileIconProvider::Folder);
    }
    item->setIcon(0, data == kFolderData ? folderIcon_ : fileIcon_);
  }
  const int n = itemChildCount(list_, parent);
  int at = n;
  if (variant_ == Variant::Folder) {
    for (int i = 0; i < n; ++i)
      if (itemChild(list_, parent, i)->text(0).compare(text, Qt::CaseInsensitive) > 0) {
        at = i;
        break;
      }
  }
  if (parent) parent->insertChild(at, item);
  else list_->insertTopLevelItem(at, item);
  return item;
}

CTreeCombo::Item CTreeCombo::AddString(const QString& path) {
  if (path.isEmpty()) return nullptr;
  Item deepest = nullptr;
  QString rest;
  // A path already present is not added twice; the null result is the same as for an empty path.
  if (lookup(path, nullptr, &deepest, &rest)) return nullptr;
  QStringList parts = rest.split(separator_);
  Item parent = deepest;
  Item last = nullptr;
  for (int i = 0; i < parts.size(); ++i) {
    // Doubled or trailing separators leave empty parts, which make no item.
    if (parts[i].isEmpty()) continue;
    // In the folder variant only the last part becomes a file: "drums/rock/kick" creates the
    // folders it lacks and then the file "kick". A new "drums/" ends in an empty part, so "drums"
    // becomes a folder.
    const bool isLast = i == parts.size() - 1;
    last = insertSorted(parent, parts[i], variant_ == Variant::Folder && isLast ? kFileData : kFolderData);
    parent = last;
  }
  return last;
}

CTreeCombo::Item CTreeCombo::FindString(const QString& path, Item start) const {
  return lookup(path, start, nullptr, nullptr);
}

int CTreeCombo::DeleteString(Item item) {
  if (!item || item->treeWidget() != list_) return -1;
  // Has to be read before the delete, after which the pointer must not be used.
  const bool wasSelected = item == list_->currentItem();
  {
    // Qt may choose a new current item during the delete. With signals blocked that stays silent,
    // and the combo reports it itself below.
    QSignalBlocker block(list_);
    delete item;
  }
  if (wasSelected) {
    if (Item now = list_->currentItem()) {
      edit_->setText(ShownText(now));
      send(CBN_SELCHANGE);
    } else {
      edit_->setText(QString());
    }
  }
  return 0;
}

CTreeCombo::Item CTreeCombo::SelectString(const QString& path, Item start) {
  Item found = FindString(path, start);
  if (found) {
    // Blocked so that the change is reported once, by the send below. A miss empties the box and
    // is reported too; the null result tells the caller.
    QSignalBlocker block(list_);
    list_->setCurrentItem(found);
  }
  edit_->setText(ShownText(found));
  send(CBN_SELCHANGE);
  return found;
}

CTreeCombo::Item CTreeCombo::SetCurSel(Item item) {
  // An item of another tree is refused and the present selection returned.
  if (item && item->treeWidget() != list_) return GetCurSel();
  if (item) {
    // Opens the parents so that the item can be seen in the list. Unlike SelectString, this method
    // leaves the list's signals on and sends no message itself.
    for (Item p = item->parent(); p; p = p->parent()) p->setExpanded(true);
    list_->setCurrentItem(item);
  } else {
    list_->setCurrentItem(nullptr);
    list_->clearSelection();
  }
  if (Item now = GetCurSel()) edit_->setText(ShownText(now));
  return GetCurSel();
}

CTreeCombo::Item CTreeCombo::GetCurSel() const { return list_->currentItem(); }

int CTreeCombo::SetItemData(Item item, quint32 value) {
  if (!item || item->treeWidget() != list_) return -1;
  item->setData(0, Qt::UserRole, value);
  return 0;
}

quint32 CTreeCombo::GetItemData(Item item) const { return dataOf(item); }

void CTreeCombo::ShowDropDown(bool show) {
  if (show) {
    if (!dropped_) dropDown();
  } else if (dropped_) {
    // Raised around the hide so that treeFocusLost does not take it for a click outside the list.
    closing_ = true;
    list_->hide();
    closing_ = false;
    dropped_ = 0;
  }
}

void CTreeCombo::ResetContent() {
  // Clearing raises no selection signals, and the text in the box stays as it is.
  QSignalBlocker block(list_);
  list_->clear();
}

int CTreeCombo::SetDroppedWidth(int px) {
  dropWidth_ = px;
  // An open list is placed again at once with the new size.
  if (dropped_) dropDown();
  return 0;
}

int CTreeCombo::SetDroppedHeight(int px) {
  dropHeight_ = px;
  if (dropped_) dropDown();
  return 0;
}

QRect CTreeCombo::GetDroppedControlRect() const {
  const QRect r(mapToGlobal(QPoint(0, 0)), size());
  // A valid override replaces the real screen, with its origin at (0, 0).
  QRect screen(QPoint(0, 0), screenOverride_);
  if (!screenOverride_.isValid()) {
    const QScreen* s = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, an area this large keeps the list below the combo.
    screen = s ? s->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
  }
  // Wide enough for the longest entry shown, within the screen.
  int width = dropWidth_;
  if (list_ && list_->topLevelItemCount() > 0) {
    const auto* view = static_cast<const QAbstractItemView*>(list_);
    const int needed =
        view->sizeHintForColumn(0) + 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width();
    // dropWidth_ is the minimum, and the screen limits only the growth beyond it. For dropWidth_
    // 120 on a screen 1920 wide, entries needing 300 give 300, and entries needing 2500 give 1920.
    width = std::min(std::max(width, needed), std::max(dropWidth_, screen.width()));
  }
  // Computed from top and height because QRect::bottom() is one pixel less; the same goes for
  // right.
  const int bottom = r.top() + r.height();
  const int right = r.left() + r.width();
  // Opens upwards if there is no room below. A combo at y 700, 24 high, with a list of 200 on a
  // screen of 768: 724 + 200 is too far down, so the list starts at 500.
  const int top = bottom + dropHeight_ > screen.top() + screen.height() ? r.top() - dropHeight_ : bottom;
  // A list too wide to the right is aligned with the combo's right edge instead.
  const int left = r.left() + width > screen.left() + screen.width() ? right - width : r.left();
  return QRect(left, top, width, dropHeight_);
}

CTreeCombo::Item CTreeCombo::Navigate(Item item, int direction) const {
  if (direction == 0) return list_->topLevelItem(0);
  if (!item) return nullptr;
  switch (direction) {
    case 3: return item->parent();
    case 4:
      if (item->childCount() > 0) return item->child(0);
      // Right on an item without children acts like Down.
      return Navigate(item, 1);
    case 1:
      // In the folder variant Up and Down stop at files only and cross folder borders.
      if (variant_ == Variant::Folder) return fileStep(item, true);
      if (Item s = nextSibling(item)) return s;
      // At the last root Down enters its children, so a tree with a single root can be walked by
      // key. At the last nested item it stops.
      return item->parent() ? nullptr : item->child(0);
    case 2:
      if (variant_ == Variant::Folder) return fileStep(item, false);
      return previousSibling(item);
    default: return nullptr;
  }
}

CTreeCombo::Item CTreeCombo::fileStep(Item item, bool forward) const {
  // Folders are passed over but their contents are not: with "snare" last in one folder and "hat"
  // first in the next, forward from "snare" gives "hat".
  for (Item i = forward ? preorderNext(item) : preorderPrevious(item); i;
       i = forward ? preorderNext(i) : preorderPrevious(i))
    if (dataOf(i) == kFileData) return i;
  return nullptr;
}

// ---- open and close

void CTreeCombo::postToggle() { QMetaObject::invokeMethod(this, &CTreeCombo::toggle, Qt::QueuedConnection); }

void CTreeCombo::toggle() {
  if (dropped_) {
    dropped_ = 0;
  } else {
    dropDown();
    // Sent with dropped_ already 1, so a handler that changes the dropped size gets the list
    // placed again.
    send(CBN_DROPDOWN);
  }
  edit_->update();
}

void CTreeCombo::dropDown() {
  const QRect r = GetDroppedControlRect();
  // Decides what treeFocusLost does with a browsed item: 2 goes back to the saved choice, 1 keeps
  // it. accept and cancel set 1 and 0 before they hide the list.
  dropState_->state = variant_ == Variant::Styles ? 2 : 1;
  list_->setGeometry(r);
  list_->show();
  list_->raise();
  list_->activateWindow();
  list_->setFocus(Qt::PopupFocusReason);
  // A path and not an item pointer, since a Refresh may delete the item while the list is open.
  savedPath_ = GetSelectedPath();
  dropped_ = 1;
}

void CTreeCombo::accept(bool close) {
  edit_->setText(ShownText(GetCurSel()));
  edit_->update();
  send(CBN_SELENDOK);
  // Must precede the hide, or the styles variant would go back to the saved choice. close affects
  // only dropped_; a visible list is hidden either way.
  dropState_->state = 1;
  if (close) dropped_ = 0;
  if (list_->isVisible()) {
    closing_ = true;
    list_->hide();
    closing_ = false;
  }
  edit_->setFocus(Qt::PopupFocusReason);
}

void CTreeCombo::cancel() {
  // Restored before the message goes out, so the owner reads the former choice. If that path has
  // gone from the tree, the browsed item stays selected.
  if (Item saved = FindString(savedPath_)) SetCurSel(saved);
  send(CBN_SELENDCANCEL);
  dropState_->state = 0;
  closing_ = true;
  list_->hide();
  closing_ = false;
  edit_->setFocus(Qt::PopupFocusReason);
}

void CTreeCombo::treeFocusLost() {
  // When the combo hides the list itself, the mouse position means nothing: after Enter the cursor
  // may well rest over the box.
  if (!closing_) {
    const QPoint at = QCursor::pos();
    const bool overButton = QRect(button_->mapToGlobal(QPoint(0, 0)), button_->size()).contains(at);
    const bool overEdit = QRect(edit_->mapToGlobal(QPoint(0, 0)), edit_->size()).contains(at);
    if (overButton || overEdit) {
      // The click that closed the list is not replayed: it takes the browsed item and closes.
      dropState_->state = 1;
      accept(true);
    }
  }
  dropped_ = 0;
  // State 2 is left only when neither accept nor cancel ran, as after a click elsewhere.
  if (dropState_->state == 2)
    if (Item saved = FindString(savedPath_)) SetCurSel(saved);
  // The counterpart of the CBN_SETFOCUS sent when the list got the focus.
  send(CBN_KILLFOCUS);
  edit_->update();
}

void CTreeCombo::moveTabFocus(bool backwards) {
  // The focus chain is a ring, so the walk ends when it is back at the box; if no widget
  // qualifies, the focus stays put.
  QWidget* w = edit_;
  // The next (previous) widget of the window's tab chain that takes the focus by tab.
  for (QWidget* n = backwards ? w->previousInFocusChain() : w->nextInFocusChain(); n && n != w;
       n = backwards ? n->previousInFocusChain() : n->nextInFocusChain()) {
    // The combo's own parts are skipped, or Tab would stay inside it.
    if (n == this || n == button_ || isAncestorOf(n)) continue;
    if ((n->focusPolicy() & Qt::TabFocus) && n->isVisibleTo(window()) && n->isEnabled() && n->window() == window()) {
      n->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
      return;
    }
  }
}

bool CTreeCombo::forwardKey(QKeyEvent* e) {
  QWidget* owner = parentWidget();
  if (!owner) return false;
  // A copy keeps the original event's accepted state untouched.
  QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(), static_cast<ushort>(e->count()));
  // A new event starts out accepted. Without this, an owner that leaves it untouched would seem to
  // have used the key.
  copy.ignore();
  QApplication::sendEvent(owner, &copy);
  return copy.isAccepted();
}

void CTreeCombo::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  edit_->setFocus(e->reason());
}

void CTreeCombo::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  edit_->update();
}

void CTreeCombo::wheelEvent(QWheelEvent* e) {
  // One wheel notch is 120: 240 moves two items up, -120 one down, and 60 gives 0 and moves
  // nothing.
  const int n = e->angleDelta().y() / 120;
  Item reached = nullptr;
  Item from = GetCurSel();
  for (int i = 0; i < std::abs(n); ++i) {
    Item step = Navigate(from, n < 0 ? 1 : 2);
    if (!step) break;
    reached = from = step;
  }
  // Set once after all steps, so items passed on the way are not selected. If the list ends early,
  // the last item reached is taken.
  if (reached) SetCurSel(reached);
  e->accept();
}

// ---- folder variant

bool CTreeCombo::IsFileSelected() const {
  Item s = GetCurSel();
  return s && dataOf(s) == kFileData;
}

QString CTreeCombo::GetSelectedName() const {
  Item s = GetCurSel();
  if (s && dataOf(s) == kFileData) return s->text(0);
  // With a folder selected, or nothing, this offers the first free name in that folder or in the
  // root.
  return NewLoopName(s);
}

QString CTreeCombo::GetSelectedFolderPath() const {
  Item s = GetCurSel();
  // A file at top level has a null parent, which gives root_ alone. That ends in a slash, while
  // other folder paths do not.
  if (s && dataOf(s) == kFileData) return root_ + GetItemPath(s->parent());
  return root_ + GetItemPath(s);
}

QString CTreeCombo::GetSelectedFilePath() const {
  Item s = GetCurSel();
  return root_ + GetItemPath(s) + (s && dataOf(s) == kFileData ? extension_ : QString());
}

QString CTreeCombo::GetNewFilePath() const {
  Item s = GetCurSel();
  Item folder = s && dataOf(s) == kFileData ? s->parent() : s;
  const QString folderPath = GetItemPath(folder);
  // With root "/loops/", extension ".mid" and "loop01" already in "drums", this gives
  // "/loops/drums/loop02.mid". For the root no slash is added, since root_ has one.
  return root_ + folderPath + (folderPath.isEmpty() ? QString() : QString(QLatin1Char('/'))) + NewLoopName(folder) +
         extension_;
}

CTreeCombo::Item CTreeCombo::AddFileByFullPath(const QString& fullPath) {
  if (!fullPath.startsWith(root_, Qt::CaseSensitive)) return nullptr;
  QString rel = fullPath.mid(root_.size());
  if (!rel.endsWith(extension_, Qt::CaseSensitive)) return nullptr;
  // "/loops/drums/kick.mid" becomes "drums/kick", the form of the item paths. Only the tree is
  // changed; the disk is not consulted.
  rel.chop(extension_.size());
  return AddString(rel);
}

CTreeCombo::Item CTreeCombo::childNamed(Item parent, const QString& name) const {
  // Ignores case, unlike lookup, so an existing "Loop01" also rules out "loop01" as a new name.
  const int n = itemChildCount(list_, parent);
  for (int i = 0; i < n; ++i)
    if (Item c = itemChild(list_, parent, i); c->text(0).compare(name, Qt::CaseInsensitive) == 0) return c;
  return nullptr;
}

QString CTreeCombo::NewLoopName(Item folder) const {
  for (int n = 1;; ++n) {
    // The lowest free number wins: with loop01 and loop03 present the result is loop02. Numbers
    // above 99 simply get longer.
    const QString name = QString::asprintf("loop%02d", n);
    if (!childNamed(folder, name)) return name;
  }
}

void CTreeCombo::Refresh() {
  // If the root is missing or not a folder, the tree stays as it is.
  if (variant_ != Variant::Folder || root_.isEmpty() || !QFileInfo(root_).isDir()) return;
  synchronise(nullptr, root_, 0);
  // Comes second because the folders to watch are read from the updated tree.
  watchFolders();
}

void CTreeCombo::synchronise(Item parent, const QString& dir, int depth) {
  // One read of the folder; the items are checked against it by exact name.
  const QFileInfoList entries =
      QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
  // Holds pointers into entries, which must stay unchanged while this is used.
  QHash<QString, const QFileInfo*> onDisk;
  onDisk.reserve(entries.size());
  for (const QFileInfo& e : entries) onDisk.insert(e.fileName(), &e);
  QSet<QString> kept;
  // No increment here: a deletion moves the next child to index i, and stepping on would skip it.
  // Items that still match stay in place, which preserves the selection and the open branches.
  for (int i = 0; i < itemChildCount(list_, parent);) {
    Item c = itemChild(list_, parent, i);
    const bool file = dataOf(c) == kFileData;
    // Items show names without extension, so "kick" is sought on disk as "kick.mid"; kept holds
    // these full names.
    const QString name = c->text(0) + (file ? extension_ : QString());
    const auto found = onDisk.constFind(name);
    // The kind must match too: if a folder was replaced by a file of the same name, its item goes.
    if (found != onDisk.constEnd() && (file ? (*found)->isFile() : (*found)->isDir())) {
      kept.insert(name);
      ++i;
    } else {
      const bool wasSelected = c == list_->currentItem() || c->isSelected();
      delete c;
      // The box is emptied only if the tree has no current item left.
      if (wasSelected && !list_->currentItem()) edit_->setText(QString());
    }
  }
  for (const QFileInfo& e : entries)
    if (!kept.contains(e.fileName())) addEntry(parent, e, depth);
  if (depth >= kMaxFolderDepth) return;
  for (int i = 0; i < itemChildCount(list_, parent); ++i) {
    Item c = itemChild(list_, parent, i);
    if (dataOf(c) != kFolderData) continue;
    const auto found = onDisk.constFind(c->text(0));
    // Linked folders are not entered, as in addEntry, and depth bounds the recursion.
    if (found != onDisk.constEnd() && !(*found)->isSymLink()) synchronise(c, (*found)->filePath(), depth + 1);
  }
}

void CTreeCombo::addEntry(Item parent, const QFileInfo& e, int depth) {
  if (e.isDir()) {
    // A folder is listed even if nothing in it has the extension.
    Item folder = insertSorted(parent, e.fileName(), kFolderData);
    // A linked folder is listed but not entered: a link to a parent would never end.
    if (depth >= kMaxFolderDepth || e.isSymLink()) return;
    const QFileInfoList entries =
        QDir(e.filePath())
            .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& sub : entries) addEntry(folder, sub, depth + 1);
  } else if (!extension_.isEmpty() && e.fileName().endsWith(extension_, Qt::CaseSensitive) &&
             e.fileName().size() > extension_.size()) {
    QString name = e.fileName();
    // "kick.mid" is stored as "kick". A file named just ".mid" is left out, as its name would be
    // empty, and with no extension set no files are listed.
    name.chop(extension_.size());
    insertSorted(parent, name, kFileData);
  }
}

QString CTreeCombo::folderPathOf(Item folderItem) const { return root_ + GetItemPath(folderItem); }

void CTreeCombo::watchFolders() {
  if (!watcher_) return;
  // QFileSystemWatcher does not look into subfolders, so each folder in the tree needs its own
  // entry.
  QStringList folders{root_};
  // A std::function, because the lambda calls itself.
  std::function<void(Item)> collect = [&](Item parent) {
    for (int i = 0; i < itemChildCount(list_, parent); ++i) {
      Item c = itemChild(list_, parent, i);
      if (dataOf(c) == kFolderData) {
        folders << folderPathOf(c);
        collect(c);
      }
    }
  };
  collect(nullptr);
  const QStringList watched = watcher_->directories();
  QStringList gone;
  for (const QString& w : watched)
    if (!folders.contains(w)) gone << w;
  // Only differences are applied: watching A and B with A and C in the tree drops B and adds C.
  // The empty checks avoid Qt's warning about empty lists.
  if (!gone.isEmpty()) watcher_->removePaths(gone);
  QStringList added;
  for (const QString& f : folders)
    if (!watched.contains(f)) added << f;
  if (!added.isEmpty()) watcher_->addPaths(added);
}

QString CTreeCombo::rootPrefix() const { return root_; }

}  // namespace zk::shared
