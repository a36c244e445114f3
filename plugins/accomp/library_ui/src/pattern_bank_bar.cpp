// before any Qt header: the chart names a member "slots"
#include "zk/accomp/chart/chart_transfer.h"
#include "zk/accomp/core/texts.h"
#include "zk/accomp/library_ui/pattern_bank_bar.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QComboBox>
#include <QClipboard>
#include <QDrag>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QLineEdit>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QListView>
#include <QToolTip>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <qdrawutil.h>
#include <algorithm>
#include <functional>
#include <memory>

#include "zk/accomp/library_ui/library_dialogs.h"
#include "zk/shared/dialog_font.h"
#include "zk/shared/formats.h"
#include "zk/shared/mime_data.h"
#include "zk/shared/qt_text.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

// Holds the pattern id. Lookup, deletion and copying find a row by this id, so its position and
// text are free to change.
constexpr int kIdRole = Qt::UserRole;
// Holds the last accepted row text, which RenameItem() puts back when a typed name is refused.
constexpr int kLabelRole = Qt::UserRole + 1;

using shared::q;

// The bar's client area: the button face, and while docked a grip of two raised lines along the
// top edge, 3 pixels apart.
class BankBarBody final : public QWidget {
 public:
  explicit BankBarBody(QDockWidget* bar) : QWidget(bar), bar_(bar) {}
  QSize sizeHint() const override { return {PatternBankBar::kTemplateWidth, PatternBankBar::kTemplateHeight}; }
  // Set by the bar to its layoutBody(), so the combo and list follow the size of this widget as
  // well as that of the dock.
  std::function<void()> resized;

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (resized) resized();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    if (bar_->isFloating()) return;
    // Both lines end above y = 8, where layoutBody() places the combo.
    for (int y : {2, 5}) qDrawShadeLine(&p, 2, y, width() - 3, y, palette(), false, 1, 0);
  }

 private:
  QDockWidget* bar_;
};

// The bank combo's list: choosing an entry by typing reads at most kComboTypedLimit characters.
class BankComboView final : public QListView {
 public:
  using QListView::QListView;
  void keyboardSearch(const QString& search) override {
    // A pause longer than Qt's keyboard interval starts a new search, so the count starts again
    // from zero with it.
    if (!typing_.isValid() || typing_.elapsed() > QApplication::keyboardInputInterval()) typed_ = 0;
    // Restarted before the limit test, so refused characters also postpone the reset; the limit
    // holds until the user really pauses.
    typing_.restart();
    if (typed_ + search.size() > PatternBankBar::kComboTypedLimit) return;
    typed_ += static_cast<int>(search.size());
    QListView::keyboardSearch(search);
  }

 private:
  QElapsedTimer typing_;
  int typed_ = 0;
};

// Tahoma 8.3 points: the bank combo and the rows (bold for patterns outside the styles file).
QFont barFont() { return shared::TahomaFont(8.3); }

// The rectangle the row's text is drawn in.
QRect rowTextRect(const QStyleOptionViewItem& option) { return option.rect.adjusted(2, 0, -2, 0); }

// Boldness comes from the pattern id alone. paint() and InfoTip() both measure with this font, so
// they agree on whether a name fits.
QFont rowFont(const QStyleOptionViewItem& option, const QModelIndex& index) {
  QFont font = option.font;
  font.setBold(!IsStylesDbPatternId(index.data(kIdRole).toInt()));
  return font;
}

}  // namespace

// ---- rows

QString PatternBankDelegate::InfoTip(const QStyleOptionViewItem& option, const QModelIndex& index) {
  // Returns the full name only when paint() has to shorten it, otherwise an empty string. In a row
  // 100 pixels wide the text gets 96, so a name of 96 pixels has no tip and one of 97 does.
  const QString text = index.data(Qt::DisplayRole).toString();
  const QFontMetrics fm(rowFont(option, index));
  return fm.horizontalAdvance(text) > rowTextRect(option).width() ? text : QString();
}

bool PatternBankDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  // Other help events and positions outside the rows keep the base class behaviour.
  if (!event || event->type() != QEvent::ToolTip || !index.isValid())
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString tip = InfoTip(option, index);
  // Hiding is needed when the mouse moves from a shortened name to one that fits, or the previous
  // row's tip could stay up. Passing the row rectangle to showText() makes Qt drop the tip once
  // the mouse leaves that row.
  if (tip.isEmpty()) QToolTip::hideText();
  else QToolTip::showText(event->globalPos(), tip, view, option.rect);
  return true;
}

// Asks for a width of 1 so that a long name never makes the row wider than the list; only the
// height is taken from the base class, using a bold copy of the option.
QSize PatternBankDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem bold = option;
  bold.font.setBold(true);
  return {1, QStyledItemDelegate::sizeHint(bold, index).height()};
}

// Draws the whole row without the base class. Keyboard focus is read from the widget, because a
// selected row is coloured differently when the list has lost focus.
void PatternBankDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool focused = option.widget && option.widget->hasFocus();
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& pal = option.palette;
  const QFont font = rowFont(option, index);
  const QFontMetrics fm(font);
  const QString text = index.data(Qt::DisplayRole).toString();

  painter->save();
  painter->fillRect(option.rect, pal.color(QPalette::Base));
  QRect highlight = option.rect;
  // The 4 pixels are the 2-pixel margins of rowTextRect() on both sides. A 60-pixel name in a
  // 150-pixel row gets a highlight of 64; a 148-pixel name would need 152, so the highlight stays
  // at the full row.
  const int wanted = fm.horizontalAdvance(text) + 4;
  if (wanted < highlight.width()) highlight.setWidth(wanted);
  // Without focus the selection stays visible in the button colour, and the pen below then remains
  // the normal text colour.
  if (selected) painter->fillRect(highlight, pal.color(focused ? QPalette::Highlight : QPalette::Button));
  painter->setFont(font);
  painter->setPen(pal.color(selected && focused ? QPalette::HighlightedText : QPalette::WindowText));
  const QRect textRect = rowTextRect(option);
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    fm.elidedText(text, Qt::ElideRight, textRect.width()));
  if (focused && (option.state & QStyle::State_HasFocus)) {
    QStyleOptionFocusRect frame;
    // Copies only the common QStyleOption part, since the source is an item option and not a focus
    // option; the rectangle, state and background are then set for the frame.
    frame.QStyleOption::operator=(option);
    frame.rect = highlight;
    // Some styles draw the focus frame only when this flag says that focus is shown for the
    // keyboard.
    frame.state |= QStyle::State_KeyboardFocusChange;
    frame.backgroundColor = pal.color(selected ? QPalette::Highlight : QPalette::Base);
    const QWidget* w = option.widget;
    (w ? w->style() : QApplication::style())->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, w);
  }
  painter->restore();
}

// A cancelled dialog gives kCreateBankId. The callers accept only a result of 1 or more as a label
// to work with.
std::int32_t PatternBankHost::RunLabelsDialog(QWidget* parent) {
  AttributeListDlg dlg(7, parent);
  return dlg.exec() == QDialog::Accepted ? dlg.result() : kCreateBankId;
}

// The name passed in is the suggested text. It is overwritten only on OK, so after a cancel the
// caller still has the old one.
bool PatternBankHost::AskPatternName(QWidget* parent, std::string& name) {
  bool ok = false;
  const QString text = QInputDialog::getText(parent, "New Pattern Name", "Name:", QLineEdit::Normal, q(name), &ok);
  if (ok) name = text.toStdString();
  return ok;
}

// ---- list

PatternBankList::PatternBankList(PatternBankBar& bar, QWidget* parent) : QListWidget(parent), bar_(bar) {
  setObjectName("40252");
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  // No insertion mark is shown because dropped patterns are appended at the end, wherever the
  // mouse is released.
  setDropIndicatorShown(false);
  setEditTriggers(QAbstractItemView::EditKeyPressed);
  setItemDelegate(new PatternBankDelegate(this));
  // One column as wide as the list: long names end in an ellipsis instead of scrolling.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Offers a copy only, so a finished drag never removes rows from this list. CopyMime() returns
// null when there is nothing to carry, and then no drag starts.
void PatternBankList::startDrag(Qt::DropActions) {
  QMimeData* mime = bar_.CopyMime();
  if (!mime) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  drag->exec(Qt::CopyAction);
}

void PatternBankList::dragEnterEvent(QDragEnterEvent* e) {
  // Remembers for the whole drag whether this bank takes drops at all. dragMoveEvent() relies on
  // it, and leaving or dropping clears it.
  bar_.dragInside_ = bar_.bankId_ != kSongUsedBank;
  if (bar_.dragInside_ && bar_.CanDrop(e->mimeData())) {
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void PatternBankList::dragMoveEvent(QDragMoveEvent* e) {
  if (bar_.dragInside_ && bar_.CanDrop(e->mimeData())) {
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void PatternBankList::dragLeaveEvent(QDragLeaveEvent* e) {
  bar_.dragInside_ = false;
  QListWidget::dragLeaveEvent(e);
}

// Replaces the QListWidget drop, which would insert bare items; PasteMime() stores the patterns in
// the bank and creates the rows. Rows dropped back on their own list add nothing, since ids
// already listed are skipped.
void PatternBankList::dropEvent(QDropEvent* e) {
  bar_.dragInside_ = false;
  if (bar_.PasteMime(e->mimeData())) {
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void PatternBankList::contextMenuEvent(QContextMenuEvent* e) {
  std::unique_ptr<QMenu> menu(bar_.BuildContextMenu(this));
  // exec() returns null when the menu is dismissed. Otherwise the action's data is the command
  // number set by BuildContextMenu().
  if (QAction* chosen = menu->exec(e->globalPos())) bar_.RunCommand(chosen->data().toInt());
  // Runs after RunCommand(), so a view option just chosen from the menu is the one that gets
  // stored.
  bar_.host_.StoreViewOption(bar_.viewOption_);
}

void PatternBankList::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Delete) {
    // Deletion by key asks for confirmation, as the menu command does.
    bar_.DeleteSelected(true);
    return;
  }
  if (e->key() == Qt::Key_F2) {
    // The editor opens only for a single selected row that addItem() marked editable. The key is
    // consumed either way, so the base class cannot start an edit on another row.
    if (selectedItems().size() == 1 && (selectedItems().front()->flags() & Qt::ItemIsEditable))
      editItem(selectedItems().front());
    return;
  }
  QListWidget::keyPressEvent(e);
}

// ---- bar

PatternBankBar::PatternBankBar(PatternBankHost& host, QWidget* parent, BankListeners& listeners)
    : QDockWidget(kAppName, parent), host_(host), listeners_(listeners) {
  setObjectName(QString::number(kPatternBankBarId));
  auto* body = new BankBarBody(this);
  // The body can be resized before the combo and list exist, which is why layoutBody() checks both
  // pointers.
  body->resized = [this] { layoutBody(); };
  body_ = body;
  combo_ = new QComboBox(body_);
  combo_->setObjectName("40253");
  combo_->setView(new BankComboView(combo_));
  combo_->setFont(barFont());
  list_ = new PatternBankList(*this, body_);
  list_->setFont(barFont());
  setWidget(body_);
  body_->setMinimumSize(kMinFloatingSize, kMinFloatingSize);
  // Must be read before the first fill below, because addItem() builds each row's text from it.
  // Values outside 0 to 3 fall back to 0.
  viewOption_ = host_.ViewOption();
  if (viewOption_ < 0 || viewOption_ > 3) viewOption_ = 0;

  // activated is sent for a choice by the user, not for setCurrentIndex(). Code that moves the
  // combo must therefore call OnBankSelected() itself.
  connect(combo_, &QComboBox::activated, this, [this] { OnBankSelected(); });
  connect(list_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { PickPattern(item->data(kIdRole).toInt()); });
  connect(list_, &QListWidget::itemActivated, this, [this] { host_.FocusPatternProperties(); });
  // The view connected itself to this signal when the delegate was set in the list's constructor,
  // so its slot runs first and the item already holds the typed text here.
  connect(list_->itemDelegate(), &QAbstractItemDelegate::commitData, this, [this] {
    if (QListWidgetItem* item = list_->currentItem()) RenameItem(list_->row(item), item->text().toStdString());
  });

  // The bar fills itself completely before joining the listeners, so no broadcast can reach a
  // half-built bar.
  FillBankCombo(kSongWorkBank);
  OnBankSelected();
  listeners_.Add(this);
}

// Leaving the listeners here keeps later broadcasts from reaching a destroyed bar.
PatternBankBar::~PatternBankBar() { listeners_.Remove(this); }

void PatternBankBar::resizeEvent(QResizeEvent* e) {
  QDockWidget::resizeEvent(e);
  layoutBody();
}

void PatternBankBar::layoutBody() {
  if (!combo_ || !list_) return;
  // A body of 200 by 300 gives a combo 196 wide at y = 8 and a list of 196 by 264 from y = 32,
  // leaving 4 pixels below it. The max() calls keep very small bodies from producing negative
  // sizes.
  const int w = body_->width(), h = body_->height();
  combo_->setGeometry(2, 8, std::max(0, w - 4), combo_->sizeHint().height());
  list_->setGeometry(2, 32, std::max(0, w - 4), std::max(0, h - 36));
}

void PatternBankBar::hideEvent(QHideEvent* e) {
  QDockWidget::hideEvent(e);
  // Hidden itself, not with its frame.
  if (isHidden()) host_.BarHidden();
}

// Rebuilds the entries and the visible choice only; bankId_ and the rows stay as they were. A
// caller that may end up on another bank must follow with OnBankSelected(). An id that is not
// found selects the first entry, "<SongWork>".
void PatternBankBar::FillBankCombo(std::int32_t selectId) {
  QSignalBlocker block(combo_);
  combo_->clear();
  combo_->addItem("<SongWork>", kSongWorkBank);
  combo_->addItem("<SongUsed>", kSongUsedBank);
  for (const auto& [id, label] : ListLabelBanks()) combo_->addItem(q(label), id);
  combo_->addItem("Create Bank...", kCreateBankId);
  const int index = combo_->findData(selectId);
  combo_->setCurrentIndex(index >= 0 ? index : 0);
}

// An id without an entry leaves the current bank unchanged.
void PatternBankBar::SelectBank(std::int32_t bankId) {
  const int index = combo_->findData(bankId);
  if (index < 0) return;
  combo_->setCurrentIndex(index);
  OnBankSelected();
}

// Makes the combo entry the current bank and loads its rows. "Create Bank..." is an action and not
// a bank: after the dialog the combo is refilled on a real entry and the method calls itself once
// to load it.
void PatternBankBar::OnBankSelected() {
  bankId_ = combo_->currentData().toInt();
  if (bankId_ == kCreateBankId) {
    const std::int32_t label = host_.RunLabelsDialog(this);
    if (label >= 1) {
      FillBankCombo(label);
      OnBankSelected();
      // Sent after this bar already shows the new bank, so the others only have to add the entry.
      broadcast(0, label);
    } else {
      // A cancelled dialog goes to "<SongWork>" and not back to the bank shown before, because
      // bankId_ has already been overwritten.
      FillBankCombo(kSongWorkBank);
      OnBankSelected();
    }
    return;
  }
  RefillBank();
}

// Rebuilds the rows from the current bank's source: the song's list, the chart, or the label bank
// for positive ids. Needed whenever the contents or the view option change, since row texts are
// fixed when added.
void PatternBankBar::RefillBank() {
  filling_ = true;
  // Must be read before clear(). Only the "<SongUsed>" rows get their selection back; the other
  // banks start with nothing selected.
  const std::vector<std::int32_t> selected = selectedIds();
  list_->setUpdatesEnabled(false);
  list_->clear();
  if (bankId_ == kSongWorkBank) {
    if (auto* song = host_.SongPatterns())
      for (const auto& p : *song) addItem(p, false);
  } else if (bankId_ == kSongUsedBank) {
    if (auto chart = host_.ChartPatterns())
      for (const auto& p : *chart)
        if (rowOf(p.GetPatternId()) < 0)
          addItem(p, std::find(selected.begin(), selected.end(), p.GetPatternId()) != selected.end());
  } else if (bankId_ > 0) {
    for (const auto& p : FillLabelBank(bankId_)) addItem(p, false);
  }
  list_->setUpdatesEnabled(true);
  filling_ = false;
}

void PatternBankBar::addItem(const RhythmPattern& p, bool select) {
  auto* item = new QListWidgetItem(q(p.GetDescription(viewOption_)));
  item->setData(kIdRole, p.GetPatternId());
  item->setData(kLabelRole, item->text());
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  // Patterns of the styles file stay read-only; leaving out this flag is what stops F2 from
  // opening an editor on them.
  if (!IsStylesDbPatternId(p.GetPatternId())) flags |= Qt::ItemIsEditable;
  QFont f = list_->font();
  f.setBold(!IsStylesDbPatternId(p.GetPatternId()));
  item->setFont(f);
  item->setFlags(flags);
  list_->addItem(item);
  // Selection belongs to the list, so it can be set only after the item has been added.
  item->setSelected(select);
}

// Returns the first row with this id, or -1. The result is valid only until rows are added or
// removed.
int PatternBankBar::rowOf(std::int32_t patternId) const {
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(kIdRole).toInt() == patternId) return i;
  return -1;
}

// The ids come in row order, not in the order of clicking, so copied patterns follow the list from
// top to bottom.
std::vector<std::int32_t> PatternBankBar::selectedIds() const {
  std::vector<std::int32_t> ids;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->isSelected()) ids.push_back(list_->item(i)->data(kIdRole).toInt());
  return ids;
}

std::string PatternBankBar::bankName() const { return combo_->currentText().toStdString(); }

// The kinds are those OnBroadcast() handles: 0 refills the combo, 1 drops a deleted bank, 2 and 3
// reload the rows of the given bank. The sender is passed along as the one to leave out, so each
// method updates its own rows itself.
void PatternBankBar::broadcast(int kind, std::int32_t bankId) { listeners_.BroadcastToOthers(this, kind, bankId); }

void PatternBankBar::PickPattern(std::int32_t patternId) {
  std::optional<RhythmPattern> pattern;
  // A positive id is loaded by id whichever bank is shown. Other ids exist only in the song's list
  // or the chart and are searched there; in a label bank such an id is reported as an error.
  if (patternId > 0) {
    RhythmPattern p;
    if (p.LoadById(patternId)) pattern = std::move(p);
  } else if (bankId_ > 0) {
    ui::show(ui::MessageKind::Error, "Error", "Error1!\nm_BankID>0 && PatID<0", ui::Buttons::Ok);
    return;
  } else if (bankId_ == kSongWorkBank) {
    if (auto* song = host_.SongPatterns())
      for (const auto& p : *song)
        if (p.GetPatternId() == patternId) pattern = p;
  } else if (auto chart = host_.ChartPatterns()) {
    for (const auto& p : *chart)
      if (p.GetPatternId() == patternId) pattern = p;
  }
  // If the pattern could not be loaded or found, the host keeps showing what it had.
  if (pattern) host_.ShowPattern(*pattern, bankName());
}

// Adds a pattern to the current bank and returns the id it has there. The result is 0 when nothing
// was appended: the bank is "<SongUsed>", the user cancelled, an existing pattern was overwritten,
// or storing failed.
std::int32_t PatternBankBar::AddPatternToBank(RhythmPattern pattern) {
  std::int32_t id = 0;
  if (bankId_ == kSongUsedBank) return 0;
  if (bankId_ == kSongWorkBank) {
    auto* song = host_.SongPatterns();
    if (!song) return 0;
    // In the song's list names must be unique, so this repeats until the name is free, the user
    // overwrites, or the prompt is cancelled. If "A" is taken and the user answers No and enters
    // "A" again, the question returns; entering "B" appends the pattern.
    for (;;) {
      const std::string name = pattern.GetPatternName();
      auto same =
          std::find_if(song->begin(), song->end(), [&](const RhythmPattern& p) { return p.GetPatternName() == name; });
      if (same == song->end()) {
        song->push_back(pattern);
        id = pattern.GetPatternId();
        break;
      }
      if (ui::show(ui::MessageKind::Warning, kAppName, "Pattern '" + name + "' already exists. Overwrite?",
                   ui::Buttons::YesNo) == ui::Answer::Yes) {
        *same = pattern;
        return 0;
      }
      std::string entered = name;
      if (!host_.AskPatternName(this, entered)) return 0;
      pattern.SetName(CleanPatternName(entered));
    }
    addItem(pattern, true);
    return id;
  }
  // The bank may return an id other than the one the pattern came with, so the new row is given
  // the returned id. If that id already has a row, the row is only selected.
  id = AddPatternToLabelBank(bankId_, pattern);
  if (id == 0) return 0;
  int row = rowOf(id);
  if (row < 0) {
    pattern.SetPatternId(id);
    addItem(pattern, false);
    row = list_->count() - 1;
  }
  list_->item(row)->setSelected(true);
  // The explicit Select flag adds to the selection. The default would deselect the rows added just
  // before, and a paste of several patterns should leave them all selected.
  list_->setCurrentRow(row, QItemSelectionModel::Select);
  list_->scrollToItem(list_->item(row));
  return id;
}

void PatternBankBar::DeleteSelected(bool ask) {
  if (bankId_ == kSongUsedBank) return;
  // A copy of the ids, taken before any row goes, drives both the removal from the bank and the
  // removal of rows.
  const auto ids = selectedIds();
  if (ids.empty()) return;
  if (ask && ui::show(ui::MessageKind::Question, kAppName,
                      "Are you sure you want to delete selected patterns\nfrom user bank \"" + bankName() + "\"?",
                      ui::Buttons::YesNo) != ui::Answer::Yes)
    return;
  if (bankId_ == kSongWorkBank) {
    if (auto* song = host_.SongPatterns())
      for (std::int32_t id : ids) {
        auto it =
            std::find_if(song->begin(), song->end(), [&](const RhythmPattern& p) { return p.GetPatternId() == id; });
        if (it != song->end()) song->erase(it);
      }
  } else {
    RemovePatternsFromLabelBank(bankId_, ids);
  }
  // Each row is looked up again because every removal shifts those below it. takeItem() hands over
  // ownership, so the item must be deleted here.
  for (std::int32_t id : ids)
    if (int row = rowOf(id); row >= 0) delete list_->takeItem(row);
  broadcast(3, bankId_);
}

// Packs the selected patterns into a new mime object that the caller must hand on, to a drag or to
// the clipboard. Returns null when no pattern was collected.
QMimeData* PatternBankBar::CopyMime() const {
  std::vector<std::int32_t> ids = selectedIds();
  // Copies a pattern out of the song's list for "<SongWork>" and out of the chart for the other
  // banks; an unknown id gives an empty result.
  auto song = [this](std::int32_t id) -> std::optional<RhythmPattern> {
    if (bankId_ == kSongWorkBank) {
      if (auto* list = host_.SongPatterns())
        for (const auto& p : *list)
          if (p.GetPatternId() == id) return p;
    } else if (auto chart = host_.ChartPatterns()) {
      for (const auto& p : *chart)
        if (p.GetPatternId() == id) return p;
    }
    return std::nullopt;
  };
  TickPatternList block;
  std::int32_t tick = 0;
  for (auto& p : CollectBankPatterns(ids, bankId_, song)) {
    // Read before the pattern is moved into the block. The patterns are laid end to end: lengths
    // 480, 960 and 480 start at ticks 0, 480 and 1440. A negative length counts as 0, so ticks
    // never run backwards.
    const std::int32_t length = std::max<std::int32_t>(0, p.length);
    block.push_back({std::move(p), tick});
    tick += length;
  }
  if (block.empty()) return nullptr;
  return shared::MakeMimeData(shared::kSvPatternMime, WritePatternForm(block));
}

void PatternBankBar::CutPatterns() {
  if (bankId_ == kSongUsedBank) return;
  // The copy must come first, since it is built from the rows that DeleteSelected() removes. No
  // question is asked because the patterns are on the clipboard.
  if (QMimeData* mime = CopyMime()) QApplication::clipboard()->setMimeData(mime);
  DeleteSelected(false);
}

// The one test for both dragging and pasting: "<SongUsed>" mirrors the chart and takes nothing.
bool PatternBankBar::CanDrop(const QMimeData* mime) const {
  return bankId_ != kSongUsedBank && mime && mime->hasFormat(shared::kSvPatternMime);
}

bool PatternBankBar::PasteMime(const QMimeData* mime) {
  if (!CanDrop(mime)) return false;
  const QByteArray data = mime->data(shared::kSvPatternMime);
  TickPatternList block;
  // The block is read completely before the list is touched, so unreadable data changes neither
  // selection nor bank.
  if (!ReadPatternForm(shared::ByteSpan(data), block)) return false;
  list_->clearSelection();
  // Patterns already listed are skipped, which also avoids the overwrite question for them. The
  // ticks stored in the block are not used here.
  for (auto& entry : block)
    if (rowOf(entry.pattern.GetPatternId()) < 0) AddPatternToBank(entry.pattern);
  broadcast(3, bankId_);
  return true;
}

// Applies a name typed in the row editor, or puts the old text back. While it runs, filling_ turns
// away a second call, for instance one arriving while a message box is open.
void PatternBankBar::RenameItem(int row, const std::string& typed) {
  if (filling_ || row < 0 || row >= list_->count()) return;
  QListWidgetItem* item = list_->item(row);
  const std::int32_t id = item->data(kIdRole).toInt();
  const QString saved = item->data(kLabelRole).toString();
  filling_ = true;
  auto restore = [&] { item->setText(saved); };
  if (bankId_ == kSongWorkBank) {
    auto* song = host_.SongPatterns();
    const std::string name = CutName(CleanPatternName(typed));
    if (name.empty()) {
      ui::show(ui::MessageKind::Warning, kAppName, "Please enter non-empty name for the pattern", ui::Buttons::Ok);
      restore();
    } else if (song && std::any_of(song->begin(), song->end(), [&](const RhythmPattern& p) {
                 return p.GetPatternId() != id && p.GetPatternName() == name;
               })) {
      ui::show(ui::MessageKind::Warning, kAppName, "Pattern '" + name + "' already exists.\nPlease choose another name",
               ui::Buttons::Ok);
      restore();
    } else if (song) {
      for (auto& p : *song)
        if (p.GetPatternId() == id) p.SetName(name);
      item->setText(q(name));
      item->setData(kLabelRole, q(name));
    }
  } else {
    // The library decides about the name here and returns the one it stored, which the row then
    // shows. Any outcome other than Renamed restores the old text.
    const BankRenameResult r = RenameBankPattern(id, typed);
    if (r.outcome == BankRename::Renamed) {
      item->setText(q(r.name));
      item->setData(kLabelRole, q(r.name));
      // This path returns early, so it has to clear the flag itself; left set, it would block
      // every later rename until the next refill.
      filling_ = false;
      broadcast(2, bankId_);
      return;
    }
    restore();
  }
  filling_ = false;
}

void PatternBankBar::DeleteCurrentBank(bool ask) {
  // Only label banks have positive ids, so the fixed entries cannot be deleted.
  if (bankId_ < 1) return;
  if (ask &&
      ui::show(ui::MessageKind::Question, kAppName, "Are you sure you want to delete user bank \"" + bankName() + "\"?",
               ui::Buttons::YesNo) != ui::Answer::Yes)
    return;
  const std::int32_t id = bankId_;
  // If the deletion fails, the combo and rows stay as they are and nobody is notified.
  if (!DeleteLabelBank(id)) return;
  const int index = combo_->currentIndex();
  {
    QSignalBlocker block(combo_);
    combo_->removeItem(index);
  }
  broadcast(1, id);
  // The index is that of the removed entry and the count is taken after removal. OnBankSelected()
  // then loads whichever entry was chosen.
  combo_->setCurrentIndex(EntryAfterBankDelete(index, combo_->count()));
  OnBankSelected();
}

// The caller must delete the menu or leave that to the parent. Each action carries its command
// number as data for RunCommand(). "<SongUsed>" allows copying but no command that changes the
// bank's patterns.
QMenu* PatternBankBar::BuildContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  const bool used = bankId_ == kSongUsedBank;
  const auto selected = list_->selectedItems();
  const bool any = !selected.isEmpty();
  auto add = [](QMenu* m, const char* text, int command, bool enabled) {
    QAction* a = m->addAction(text);
    a->setData(command);
    a->setEnabled(enabled);
    return a;
  };
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  add(menu, "Cu&t", kCmdCut, !used && any);
  add(menu, "&Copy", kCmdCopy, any);
  add(menu, "&Paste", kCmdPaste, !used && clip && clip->hasFormat(shared::kSvPatternMime));
  add(menu, "&Delete", kDelete, !used && any);
  add(menu, "&Rename", kRename,
      !used && selected.size() == 1 && !IsStylesDbPatternId(selected.front()->data(kIdRole).toInt()));
  add(menu, "Select Al&l", kCmdSelectAll, true);
  QMenu* view = menu->addMenu("&View by");
  const std::pair<const char*, int> views[] = {{"N&ame", 0}, {"&Style", 2}, {"Te&xture", 3}};
  for (const auto& [text, option] : views) {
    QAction* a = add(view, text, option == 0 ? kViewByName : option == 2 ? kViewByStyle : kViewByTexture, true);
    a->setCheckable(true);
    a->setChecked(viewOption_ == option);
  }
  menu->addSeparator();
  add(menu, "&New Bank...", kNewBank, true);
  add(menu, "D&elete Bank", kDeleteBank, bankId_ > 0);
  add(menu, "Save &Bank as...", kSaveBankAs, true);
  return menu;
}

// Without a new label the combo is still rebuilt around the current bank, so its entries match the
// labels as they stand after the dialog.
void PatternBankBar::afterNewBank(std::int32_t labelId) {
  if (labelId >= 1) {
    FillBankCombo(labelId);
    OnBankSelected();
    broadcast(0, labelId);
  } else {
    FillBankCombo(bankId_);
  }
}

void PatternBankBar::RunCommand(int command) {
  switch (command) {
    case kCmdCut: CutPatterns(); break;
    case kCmdCopy:
      if (QMimeData* mime = CopyMime()) QApplication::clipboard()->setMimeData(mime);
      break;
    case kCmdPaste: PasteMime(QApplication::clipboard()->mimeData()); break;
    case kDelete: DeleteSelected(true); break;
    case kRename:
      // This only opens the editor. The new name arrives later through commitData and
      // RenameItem().
      if (list_->selectedItems().size() == 1) list_->editItem(list_->selectedItems().front());
      break;
    case kCmdSelectAll: list_->selectAll(); break;
    case kViewByName:
    case kViewByStyle:
    case kViewByTexture:
      viewOption_ = command == kViewByName ? 0 : command == kViewByStyle ? 2 : 3;
      // Row texts depend on the view option, so they have to be built again.
      RefillBank();
      break;
    case kNewBank: afterNewBank(host_.RunLabelsDialog(this)); break;
    case kDeleteBank: DeleteCurrentBank(true); break;
    case kSaveBankAs: {
      const std::int32_t label = host_.RunLabelsDialog(this);
      // Copies every row of the current bank, not just the selected ones, into the chosen label
      // bank. It must finish before afterNewBank(), which switches the bar to that bank and
      // replaces the rows.
      if (label >= 1 && host_.ChartPatterns()) {
        std::vector<std::int32_t> all;
        for (int i = 0; i < list_->count(); ++i) all.push_back(list_->item(i)->data(kIdRole).toInt());
        auto song = [this](std::int32_t id) -> std::optional<RhythmPattern> {
          const std::vector<RhythmPattern>* source = nullptr;
          // Declared outside the branch because source may point into it; the chart copy has to
          // live until the search below is done.
          std::optional<std::vector<RhythmPattern>> chart;
          if (bankId_ == kSongWorkBank) {
            source = host_.SongPatterns();
          } else {
            chart = host_.ChartPatterns();
            if (chart) source = &*chart;
          }
          if (source)
            for (const auto& p : *source)
              if (p.GetPatternId() == id) return p;
          return std::nullopt;
        };
        for (auto& p : CollectBankPatterns(all, bankId_, song)) AddPatternToLabelBank(label, p);
      }
      afterNewBank(label);
      break;
    }
    default: break;
  }
}

// Handles changes made elsewhere. Nothing is broadcast again for the kinds handled here, so bars
// do not answer each other endlessly.
void PatternBankBar::OnBroadcast(int kind, std::int32_t bankId) {
  switch (kind) {
    case 0: FillBankCombo(bankId_); break;
    case 1:
      // If the deleted bank is the one on display, the bar moves to the first entry and loads it.
      // Otherwise only the entry goes, and the rows stay.
      if (bankId == bankId_) {
        {
          QSignalBlocker block(combo_);
          combo_->removeItem(combo_->currentIndex());
          combo_->setCurrentIndex(0);
        }
        OnBankSelected();
      } else if (int index = combo_->findData(bankId); index >= 0) {
        QSignalBlocker block(combo_);
        combo_->removeItem(index);
      }
      break;
    case 2:
    case 3:
      // Bars showing another bank have nothing to update.
      if (bankId == bankId_) RefillBank();
      break;
    default: break;
  }
}

}  // namespace zk::accomp
