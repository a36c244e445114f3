/*
 * Runs the library form that browses styles and patterns stored in a database and auditions the
 * chosen pattern through the host. Control changes go through ApplyQuery, which rewrites the query
 * inside pattern_ and refills the style tree; the node taken up there yields the SQL for the
 * pattern list, which a timer then fills in slices. Selecting a row loads it into pattern_, the
 * one object shared by the query, the strip and the host, so a change to it is followed by
 * publish. Dropped MIDI data replaces pattern_ the same way. OnInitialUpdate must run before the
 * strip has a pattern to show.
 */
#include "zk/accomp/library_ui/pat_lib_full_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <limits>

#include "zk/accomp/app/app.h"
#include "zk/accomp/library_ui/library_dialogs.h"
#include "zk/accomp/library/library_ops.h"
#include "zk/accomp/library/pattern_bank.h"
#include "zk/accomp/library_ui/pattern_strip.h"
#include "zk/accomp/core/streams.h"
#include "zk/accomp/library_ui/style_properties.h"
#include "zk/frame/dialog_units.h"
#include "zk/shared/formats.h"
#include "zk/shared/mime_data.h"
#include "zk/shared/qt_text.h"
#include "zk/ui/messages.h"

namespace zk::accomp {

namespace {

using shared::q;
db::Value num(std::int64_t v) { return db::Value(v); }

// The largest dropped file read.
constexpr qint64 kMaxDroppedMidiBytes = 4 << 20;

using PatternRowRecordset =
    ColumnRecordset<std::int32_t, std::int32_t, std::string, db::Blob, std::int32_t, std::int32_t>;
// The values index the column types above, the column names given in AddPattern and the isNull
// flags there, so all four must keep the same order.
enum PatternRowColumn { kRowId, kRowStyle, kRowName, kRowData, kRowNumber, kRowAttribute };

// Style renames are refused: the tree never opens an editor.
class NoEditDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
};

// The typed label goes to the form, which sets the item's text itself.
class LabelEditDelegate : public QStyledItemDelegate {
 public:
  LabelEditDelegate(CPatLibFullForm* form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}
  // The model argument is left untouched on purpose: writing to it here would show the typed text
  // even when the form refuses it. Items are editable as a whole, so an edit in another column is
  // dropped by the column test.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    if (auto* e = qobject_cast<QLineEdit*>(editor); e && index.column() == 0)
      form_->OnPatternEndLabelEdit(index.row(), e->text());
  }

 private:
  CPatLibFullForm* form_;
};

// The single local .mid file of a file list; empty otherwise.
QString singleMidiFile(const QMimeData* data) {
  // The suffix is what follows the last dot, compared without case: "a.b.MID" passes, "a.midi"
  // does not. Two files at once, or a remote URL, give the empty string, which CanImport takes as
  // a refusal.
  if (!data || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  const QString path = urls.front().toLocalFile();
  return QFileInfo(path).suffix().compare(QStringLiteral("mid"), Qt::CaseInsensitive) == 0 ? path : QString();
}

}  // namespace

// The pattern list whose drags carry the library pattern.
class FullPatternList : public PatternListCtrl {
 public:
  FullPatternList(CPatLibFullForm& form, QWidget* parent) : PatternListCtrl(parent), form_(form) {}

 protected:
  // Replaces Qt's own drag, which would carry the model's item data; the actions the view proposes
  // are ignored because the form's drag offers copy only.
  void startDrag(Qt::DropActions) override { form_.BeginPatternDrag(); }

 private:
  CPatLibFullForm& form_;
};

// The pattern list as the recordset's fillers see it.
class CPatLibFullForm::ListRows final : public PatternRowList {
 public:
  explicit ListRows(PatternListCtrl& l) : l_(l) {}
  // Only repainting is switched off during a fill. The widget is not hidden, so it keeps its place
  // and focus.
  void SetVisible(bool visible) override { l_.setUpdatesEnabled(visible); }
  void DeleteAllItems() override {
    l_.clear();
    // The list keeps its own current index next to Qt's, and the row it named has just gone.
    l_.setCurrentItemIndex(-1);
  }
  void DeleteAllColumns() override { l_.setColumnCount(0); }
  // The frame's inside: the viewport has no size of its own before the list is first shown.
  int ClientWidth() const override { return l_.contentsRect().width(); }
  int VerticalScrollBarWidth() const override {
    return l_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &l_);
  }
  // Appends at the right: with two columns present, c is 2, the count becomes 3 and the title goes
  // to column 2. A width below 20 pixels is raised to 20, so a narrow or negative computed width
  // still leaves a column the user can grab.
  void AddColumn(const std::string& title, int width) override {
    const int c = l_.columnCount();
    l_.setColumnCount(c + 1);
    l_.headerItem()->setText(c, q(title));
    l_.setColumnWidth(c, std::max(width, 20));
  }
  void SaveColumnWidths() override { l_.SaveColumnWidths(); }
  void RestoreColumnWidths() override { l_.LoadColumnWidths(); }
  // The returned row is what SetItemText expects as its item argument. It is taken as the last
  // one, so addPattern has to append and the list must not be sorted while it is filled.
  int AddItem(const std::string& text, std::int32_t data) override {
    QTreeWidgetItem* it = l_.addPattern(data, {q(text)});
    it->setFlags(it->flags() | Qt::ItemIsEditable);
    if (!l_.smallIcons().isEmpty()) it->setIcon(0, l_.smallIcons().front());
    return l_.topLevelItemCount() - 1;
  }
  void SetItemText(int item, int column, const std::string& text) override {
    if (QTreeWidgetItem* it = l_.topLevelItem(item)) it->setText(column, q(text));
  }

 private:
  PatternListCtrl& l_;
};

// ---- construction

CPatLibFullForm::CPatLibFullForm(std::unique_ptr<PatLibFullHost> host, QWidget* parent)
    : QWidget(parent), host_(std::move(host)), db_(StylesDatabase()) {
  setObjectName(QString::number(kDialogId));
  // Without a database both recordsets stay null. The form still opens, and the tree and pattern
  // fills test for null and do nothing.
  if (db_) {
    stylesRs_ = std::make_unique<CStylesRecordSet>(*db_);
    patternsRs_ = std::make_unique<CPatternsRecordSet>(*db_);
  }
  buildControls();
  // Only the interval is set here. The timer starts in RestartPatternFill, once there is a
  // statement to run, while the strip's timer waits for OnInitialUpdate to give the strip its
  // core.
  fillTimer_.setInterval(kFillIntervalMs);
  connect(&fillTimer_, &QTimer::timeout, this, &CPatLibFullForm::OnFillTimer);
  stripTimer_.setInterval(kStripIntervalMs);
  connect(&stripTimer_, &QTimer::timeout, this, [this] { strip_->OnTimer(); });
}

CPatLibFullForm::~CPatLibFullForm() {
  // The children go after the members: what they signal on their way out is not heard.
  disconnect(tree_, nullptr, this, nullptr);
  disconnect(list_->selectionModel(), nullptr, this, nullptr);
  stripTimer_.stop();
  // An unfinished fill still has the pattern recordset open; it is closed here, while the members
  // it depends on still exist.
  stopFill();
  list_->SaveColumnWidths();
}

// Positions are in dialog units, scaled by the form's font, so the layout grows with the text. An
// id of 0 marks a fixed label that gets no object name.
void CPatLibFullForm::buildControls() {
  const frame::DialogBaseUnits units = frame::dialogBaseUnits(font());
  auto place = [&](QWidget* w, int id, int x, int y, int cx, int cy) {
    if (id) w->setObjectName(QString::number(id));
    w->setGeometry(frame::dialogRect(x, y, cx, cy, units));
  };
  const QSize size = frame::dialogSize(467, 204, units);
  setMinimumSize(size);
  resize(size);

  place(new QLabel(QStringLiteral("Style Name:"), this), 0, 4, 6, 42, 8);
  styleName_ = new QLineEdit(this);
  place(styleName_, kStyleName, 46, 4, 122, 12);
  // textEdited fires for typing only, so the setText in OnInitialUpdate does not start a query.
  // The combos use activated for the same reason.
  connect(styleName_, &QLineEdit::textEdited, this, [this] { OnStyleNameChanged(); });

  for (int r = 0; r < kRows; ++r) {
    // Rows are 14 units apart below the name field: row 0 sits at 20, row 2 at 48. The sliders
    // start at 120, which limits how many rows fit.
    const int y = 20 + r * 14;
    auto* a = new QComboBox(this);
    place(a, kFirstAttributeCombo + r, 4, y, 78, 12);
    auto* c = new QComboBox(this);
    place(c, kFirstChoiceCombo + r, 86, y, 82, 12);
    attributes_[static_cast<std::size_t>(r)] = a;
    choices_[static_cast<std::size_t>(r)] = c;
    connect(a, &QComboBox::activated, this, [this, r] { OnRowComboChanged(kFirstAttributeCombo + r); });
    connect(c, &QComboBox::activated, this, [this, r] { OnRowComboChanged(kFirstChoiceCombo + r); });
  }

  styleSlider_ = new QSlider(Qt::Horizontal, this);
  place(styleSlider_, kStyleLevelSlider, 4, 120, 58, 14);
  expandSlider_ = new QSlider(Qt::Horizontal, this);
  place(expandSlider_, kExpandLevelSlider, 64, 120, 58, 14);
  for (QSlider* s : {styleSlider_, expandSlider_}) {
    s->setRange(0, 7);
    s->setTickPosition(QSlider::TicksBelow);
    s->setPageStep(1);
    const int id = s == styleSlider_ ? kStyleLevelSlider : kExpandLevelSlider;
    // valueChanged also fires when code moves a slider, unlike the combo and text signals used
    // above, so this handler needs the updating_ guard.
    connect(s, &QSlider::valueChanged, this, [this, id] {
      if (!updating_) OnSliderMoved(id);
    });
  }
  reset_ = new QPushButton(QStringLiteral("Reset"), this);
  place(reset_, kReset, 128, 120, 40, 14);
  connect(reset_, &QPushButton::clicked, this, [this] { OnReset(); });

  place(new QLabel(QStringLiteral("Repeat"), this), 0, 4, 140, 40, 8);
  strip_ = new PatternStripWnd(this);
  place(strip_, kStrip, 4, 150, 164, 32);
  patternName_ = new QLabel(this);
  place(patternName_, kPatternName, 4, 187, 118, 9);
  bypass_ = new QCheckBox(QStringLiteral("Bypass"), this);
  place(bypass_, kBypass, 124, 186, 44, 10);
  connect(bypass_, &QCheckBox::clicked, this, [this] { OnBypass(); });

  tree_ = new StyleTreeCtrl(this);
  place(tree_, kStylesTree, 172, 4, 130, 196);
  tree_->setItemDelegate(new NoEditDelegate(tree_));
  tree_->SetBrowser(this);
  // Clearing the tree reports a null current item, which is no choice of the user. While updating_
  // is set, rebuildStyleTree takes up the final node itself.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    if (current && !updating_) OnStyleSelected(current);
  });

  patternCount_ = new QLabel(QStringLiteral("Pattern :"), this);
  place(patternCount_, kPatternCount, 306, 6, 100, 8);
  add_ = new QPushButton(QStringLiteral("+"), this);
  place(add_, kAddButton, 419, 4, 20, 12);
  connect(add_, &QPushButton::clicked, this, [this] { AddPattern(); });
  delete_ = new QPushButton(QStringLiteral("-"), this);
  place(delete_, kDeleteButton, 443, 4, 20, 12);
  connect(delete_, &QPushButton::clicked, this, [this] { DeletePatterns(); });

  list_ = new FullPatternList(*this, this);
  place(list_, kPatternList, 306, 20, 157, 180);
  list_->setOwner(this);
  list_->setDragEnabled(true);
  list_->setDragDropMode(QAbstractItemView::DragOnly);
  list_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  list_->setItemDelegate(new LabelEditDelegate(this, list_));
  // Several rows can become selected in one step. The last one found is used unless the current
  // row is among them, which then wins. A change that only deselects leaves row at -1, so the
  // loaded pattern stays as it is.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection&) {
            int row = -1;
            for (const QModelIndex& i : selected.indexes())
              if (i.column() == 0) row = i.row();
            if (const QModelIndex current = list_->currentIndex(); current.isValid() && selected.contains(current))
              row = current.row();
            if (row >= 0) OnPatternItemChanged(row);
          });
  rows_ = std::make_unique<ListRows>(*list_);

  setAcceptDrops(true);
}

// ---- set-up

void CPatLibFullForm::fillAttributeNames(QComboBox* combo) {
  combo->clear();
  for (const StyleAttribute& a : StyleAttributeTable) combo->addItem(QString::fromLatin1(a.displayName));
  combo->addItem(QString());
}

void CPatLibFullForm::fillChoiceCombo(QComboBox* combo, const QString& attributeName, std::int32_t choice) {
  combo->clear();
  const std::string name = attributeName.toStdString();
  const auto at = std::find_if(StyleAttributeTable.begin(), StyleAttributeTable.end(),
                               [&](const StyleAttribute& a) { return name == a.displayName; });
  if (at == StyleAttributeTable.end()) return;
  // A failed lookup is reported but does not end the fill. The values read so far stay, and the
  // two fixed entries still follow, so sorting and grouping remain possible.
  if (db_) {
    try {
      LookupRecordset rs(at->lookupSource, at->lookupKey, at->lookupName, *db_);
      rs.Open();
      for (; !rs.IsEOF(); rs.MoveNext()) {
        combo->addItem(q(rs.text), rs.key);
        if (rs.key == choice) combo->setCurrentIndex(combo->count() - 1);
      }
      rs.Close();
    } catch (const db::Error& e) { db::reportDbError(e); }
  }
  combo->addItem(QStringLiteral("<sort by>"), SortChoice);
  if (choice == SortChoice) combo->setCurrentIndex(combo->count() - 1);
  // This entry has to stay last, because OnReset picks it by position.
  combo->addItem(QStringLiteral("<group by>"), AnyValue);
  if (choice == AnyValue) combo->setCurrentIndex(combo->count() - 1);
}

void CPatLibFullForm::OnInitialUpdate() {
  if (initialised_) return;
  pattern_ = host_->GetLibraryPattern();
  const StyleQuery& query = pattern_.query;
  styleLevel_ = query.styleLevel;
  expandLevel_ = query.expandLevel;
  styleNameText_ = query.nameFilter;

  updating_ = true;
  styleSlider_->setValue(styleLevel_);
  expandSlider_->setValue(expandLevel_);
  styleName_->setText(q(styleNameText_));
  // The recordset is given the address of the query inside pattern_. Later code therefore assigns
  // to pattern_ in place and does not replace the object.
  if (stylesRs_) stylesRs_->SetQuery(&pattern_.query);
  for (QComboBox* a : attributes_) fillAttributeNames(a);

  strip_->SetCore(host_->StripCore());
  stripTimer_.start();
  host_->SetAuditionSource(kAuditionLibrary);
  strip_->SetBackgroundColor(QColor(0xFF, 0xFF, 0x80));
  strip_->SetPattern(&pattern_);

  // The query's rows: groupings, then sortings, then filters, while rows are left.
  int used = 0;
  // Fills the next free row. The attribute combo is set first because the choice list is built
  // from its text. An attribute number outside the table leaves the combo without a selection, and
  // entries beyond kRows are dropped.
  auto put = [&](std::int32_t attribute, std::int32_t choice) {
    if (used >= kRows) return;
    QComboBox* a = attributes_[static_cast<std::size_t>(used)];
    a->setCurrentIndex(attribute >= 0 && attribute < kAttributeCount ? attribute : -1);
    fillChoiceCombo(choices_[static_cast<std::size_t>(used)], a->currentText(), choice);
    ++used;
  };
  for (std::int32_t a : query.groupOrder) put(a, AnyValue);
  for (std::int32_t a : query.sortOrder) put(a, SortChoice);
  for (int a = 0; a < kAttributeCount; ++a)
    if (query.filterValue[static_cast<std::size_t>(a)] != AnyValue)
      put(a, query.filterValue[static_cast<std::size_t>(a)]);
  for (int r = used; r < kRows; ++r) attributes_[static_cast<std::size_t>(r)]->setCurrentIndex(-1);
  updating_ = false;

  // Runs after updating_ is cleared, so the one rebuild for all the settings above also selects a
  // style and starts the pattern list.
  ApplyQuery();
  patternName_->setText(q(pattern_.GetPatternName()));
  initialised_ = true;
}

// ---- the query

void CPatLibFullForm::readControls() {
  styleLevel_ = styleSlider_->value();
  expandLevel_ = expandSlider_->value();
  styleNameText_ = styleName_->text().toStdString();
}

void CPatLibFullForm::ApplyQuery() {
  std::array<std::int32_t, kRows> attributes{}, choices{};
  for (std::size_t r = 0; r < kRows; ++r) {
    // An attribute combo without a selection gives -1, and so does an empty choice list. Otherwise
    // the choice is the item's stored data: a lookup key, SortChoice or AnyValue.
    attributes[r] = attributes_[r]->currentIndex();
    const int at = choices_[r]->currentIndex();
    choices[r] = at < 0 ? -1 : choices_[r]->itemData(at).toInt();
  }
  pattern_.query.SetGrouping(styleNameText_, styleLevel_, expandLevel_, attributes.data(), choices.data(), kRows,
                             false);
  if (stylesRs_) stylesRs_->SetQuery(&pattern_.query);
  // The host gets the new query before the tree is rebuilt, since the rebuild does nothing without
  // a database and can fail with one. Taking up a style publishes once more.
  publish();
  rebuildStyleTree();
}

void CPatLibFullForm::rebuildStyleTree() {
  if (!stylesRs_) return;
  // Selecting the stored path is this rebuild's own doing: the chosen node is taken up once, after.
  updating_ = true;
  tree_->setUpdatesEnabled(false);
  bool filled = false;
  try {
    stylesRs_->Open();
    tree_->Fill(*stylesRs_, kBrowserAttributeMask);
    pattern_.query.SelectStoredPath(*tree_);
    stylesRs_->Close();
    filled = true;
  } catch (const db::Error& e) {
    stylesRs_->Close();
    db::reportDbError(e);
  }
  tree_->setUpdatesEnabled(true);
  updating_ = false;
  if (filled)
    if (QTreeWidgetItem* current = tree_->currentItem()) OnStyleSelected(current);
}

void CPatLibFullForm::OnRowComboChanged(int controlId) {
  // A choice combo's id has to fall outside 0 to kRows - 1 here, so the two id blocks must not
  // overlap. Only a changed attribute rebuilds its choices, starting at grouping; a changed choice
  // is just read.
  const int row = controlId - kFirstAttributeCombo;
  if (row >= 0 && row < kRows) {
    QComboBox* a = attributes_[static_cast<std::size_t>(row)];
    fillChoiceCombo(choices_[static_cast<std::size_t>(row)], a->currentText(), AnyValue);
  }
  readControls();
  ApplyQuery();
}

void CPatLibFullForm::OnStyleNameChanged() {
  readControls();
  ApplyQuery();
}

void CPatLibFullForm::OnReset() {
  // The last entry is <group by>, so each row with an attribute goes back to grouping. A row
  // without one has an empty list, where count() - 1 is -1 and nothing gets selected.
  for (QComboBox* c : choices_) c->setCurrentIndex(c->count() - 1);
  readControls();
  ApplyQuery();
}

void CPatLibFullForm::OnSliderMoved(int controlId) {
  // Taken before readControls overwrites both levels. With style 3 and expand 1 the difference is
  // 2; moving style to 1 gives expand -1 while the slider stops at 0. Moving style back to 3 then
  // restores expand 1, because the member and not the slider supplied the difference.
  const std::int32_t difference = styleLevel_ - expandLevel_;
  readControls();
  if (controlId == kStyleLevelSlider) {
    // The expand level follows, keeping the difference; the slider shows what it can.
    expandLevel_ = styleLevel_ - difference;
    updating_ = true;
    expandSlider_->setValue(expandLevel_);
    updating_ = false;
  }
  ApplyQuery();
}

void CPatLibFullForm::OnStyleSelected(QTreeWidgetItem* item) {
  const StyleTreeItem* d = StyleTreeCtrl::ItemData(item);
  // A grouping node has no style id of its own and gives -1, which AddPattern takes as no style
  // chosen.
  chosenStyleId_ = d && d->styleId >= 1 ? d->styleId : -1;
  pattern_.query.SetPathFromTree(*tree_, item);
  // The recordset may still be open on the previous style's statement, so it is closed before
  // SetSql gives it a new one.
  stopFill();
  if (patternsRs_) {
    AttributeBits bits;
    db::Sql sql = pattern_.query.BuildPatternsSql(&bits);
    patternsRs_->SetSql(std::move(sql), bits);
  }
  list_->setStyleId(chosenStyleId_);
  publish();
  RestartPatternFill();
}

// ---- the pattern list

void CPatLibFullForm::stopFill() {
  fillTimer_.stop();
  if (patternsRs_ && patternsRs_->IsOpen()) patternsRs_->Close();
}

void CPatLibFullForm::RestartPatternFill() {
  stopFill();
  // Zero makes the next timer tick open the recordset and rebuild the columns instead of
  // continuing an earlier fill.
  rowsFilled_ = 0;
  if (patternsRs_) fillTimer_.start();
}

// Each tick adds at most one slice, so a long list does not block the interface. rowsFilled_ grows
// by a full slice even when fewer rows came, so it tells whether the fill has begun and is no
// exact row count.
void CPatLibFullForm::OnFillTimer() {
  if (!patternsRs_) return stopFill();
  try {
    if (rowsFilled_ == 0) {
      patternsRs_->Open();
      patternsRs_->ResetListColumns(*rows_);
      patternCount_->setText(QString::asprintf("%d pats:", static_cast<int>(patternsRs_->recordset().recordCount())));
    }
    const bool ok = patternsRs_->FillListRows(*rows_, kFillSlice);
    rowsFilled_ += kFillSlice;
    if (!ok) return stopFill();  // reported
    const bool done = patternsRs_->IsEOF();
    // Stopping comes before selectPending, which waits for a missing row only while a fill is
    // running and otherwise settles for the last row.
    if (done) stopFill();
    selectPending();
  } catch (const db::Error& e) {
    stopFill();
    db::reportDbError(e);
  }
}

void CPatLibFullForm::selectPending() {
  if (pendingSelect_ < 0) return;
  const int count = list_->topLevelItemCount();
  // The wanted row may come in a later slice. Once the fill has ended, a request for row 9 in a
  // list of 6 becomes row 5, and an empty list gives -1 and selects nothing.
  if (pendingSelect_ >= count && IsFilling()) return;
  const int row = std::min(pendingSelect_, count - 1);
  pendingSelect_ = -1;
  if (row < 0) return;
  QTreeWidgetItem* it = list_->topLevelItem(row);
  list_->setCurrentItem(it);
  list_->scrollToItem(it);
}

void CPatLibFullForm::OnPatternItemChanged(int row) {
  QTreeWidgetItem* it = list_->topLevelItem(row);
  if (!it) return;
  // The strip was given the address of pattern_, so loading into the same object is enough for it
  // to see the new notes. RefreshPatternInfo then drops the bitmaps drawn from the old ones.
  pattern_.LoadById(it->data(0, PatternListCtrl::kPatternIdRole).toInt());
  list_->setCurrentItemIndex(row);
  publish();
  RefreshPatternInfo();
}

void CPatLibFullForm::RefreshPatternInfo() {
  patternName_->setText(q(pattern_.GetPatternName()));
  pattern_.FreeBitmaps();
  strip_->Invalidate();
  host_->RestartHostPlayback();
}

void CPatLibFullForm::OnBypass() {
  host_->SetAuditionSource(bypass_->isChecked() ? kAuditionSong : kAuditionLibrary);
  RefreshPatternInfo();
}

void CPatLibFullForm::publish() { host_->SetLibraryPattern(pattern_); }

std::int32_t CPatLibFullForm::noteListId() const {
  // The id text's leading number; 0 without one or beyond the range of ids.
  const std::string& text = pattern_.notes.GetIdText();
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::int64_t v = 0;
  bool any = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + (text[i] - '0');
    any = true;
    // Checked after each digit, so v cannot overflow its 64 bits however long the text is. "12abc"
    // gives 12, and "2147483648" gives 0.
    if (v > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return any ? static_cast<std::int32_t>(v) : 0;
}

void CPatLibFullForm::AddPattern() {
  if (!db_) return;
  try {
    PatternRowRecordset rs("[Patterns]", {"PatternID", "StyleID", "PName", "Data", "Number", "Attribute"}, *db_);
    // Expects a closed recordset and leaves it open whether or not a row was found. AddPattern
    // later uses IsOpen to tell that a target row has been settled.
    auto openRow = [&](std::int32_t id) {
      rs.SetFilter("PatternID=?", {num(id)});
      rs.Open();
      return !rs.IsEOF();
    };
    // False when the style's next number could not be read (already reported).
    auto newRow = [&](const std::string& name) {
      const std::int32_t number = NextPatternNumber(chosenStyleId_);
      if (number == 0) return false;
      rs.AddNew();
      rs.Field<kRowId>() = IdAllocator("[Patterns]", false);
      rs.Field<kRowNumber>() = number;
      rs.Field<kRowName>() = name;
      rs.Field<kRowAttribute>() = 0;
      // Flags follow the column order: only Attribute is stored as null, so the 0 set above is
      // just a defined value. Style and Data are filled in further down, before Update.
      rs.isNull = {false, false, false, false, false, true};
      return true;
    };

    std::string name = CutName(pattern_.GetPatternName());
    bool keepStyle = false;
    // An id that no row has makes a new row.
    if (const std::int32_t id = noteListId(); id != 0 && openRow(id)) {
      const std::string text = "Pattern '" + rs.Field<kRowName>() + "' (ID " + std::to_string(id) +
                               ") already exists.\nAre you sure you want overwrite it?";
      if (ui::show(ui::MessageKind::Warning, kAppName, text, ui::Buttons::YesNo) == ui::Answer::Yes) {
        rs.Edit();
        // Without a chosen style the row stays in its own.
        keepStyle = chosenStyleId_ < 1;
      } else {
        rs.Close();
      }
    } else if (rs.IsOpen()) {
      rs.Close();
    }
    if (!rs.IsOpen()) {
      if (chosenStyleId_ < 1) {
        ui::show(ui::MessageKind::Information, kAppName,
                 "Please select Style in the Style Tree before adding patterns!", ui::Buttons::Ok);
        return;
      }
      for (;;) {
        QTreeWidgetItem* same = nullptr;
        // The comparison is exact, so "Rock" and "rock" count as different names.
        for (int i = 0; i < list_->topLevelItemCount() && !same; ++i)
          if (list_->topLevelItem(i)->text(0).toStdString() == name) same = list_->topLevelItem(i);
        if (!same) {
          // The result is ignored: the recordset only has to be open for newRow to add to it.
          openRow(0);
          if (!newRow(name)) return;
          break;
        }
        if (ui::show(ui::MessageKind::Warning, kAppName, "Pattern '" + name + "' already exists. Overwrite?",
                     ui::Buttons::YesNo) == ui::Answer::Yes) {
          // The listed row may be gone meanwhile: then a new one.
          if (openRow(same->data(0, PatternListCtrl::kPatternIdRole).toInt())) rs.Edit();
          else if (!newRow(name)) return;
          break;
        }
        if (!AskPatternName(name)) return;
        name = CutName(name);
      }
    }

    if (!keepStyle) rs.Field<kRowStyle>() = chosenStyleId_;
    rs.isNull[kRowStyle] = false;
    pattern_.SetName(name);
    // The write call below takes only a stream, so the host must already hold the pattern under
    // its final name.
    publish();
    db::Blob data;
    ByteArrayStream stream(data);
    host_->WriteLibraryPatternSmf(stream);
    rs.Field<kRowData>() = std::move(data);
    rs.isNull[kRowData] = false;
    rs.Update();
    // Set after Update, so pattern_ takes the row's id only once the row has been stored; the
    // second publish passes that id to the host.
    pattern_.SetPatternId(rs.Field<kRowId>());
    rs.Close();
    publish();
  } catch (const db::Error& e) { db::reportDbError(e); }
  RestartPatternFill();
}

void CPatLibFullForm::DeletePatterns() {
  std::vector<int> rows;
  for (const QModelIndex& m : list_->selectionModel()->selectedRows()) rows.push_back(m.row());
  if (rows.empty() || !db_) return;
  // The selection gives no promised order, and rows.back() below has to be the lowest row in the
  // list.
  std::sort(rows.begin(), rows.end());
  std::string text;
  if (rows.size() == 1) {
    text = "Are you sure you want to delete pattern '%1'?";
    text.replace(text.find("%1"), 2, list_->topLevelItem(rows.front())->text(0).toStdString());
  } else {
    text = "Are you sure you want to delete selected patterns?";
  }
  if (ui::show(ui::MessageKind::Warning, "Confirm Pattern Delete", text, ui::Buttons::YesNo) != ui::Answer::Yes) return;
  try {
    ColumnRecordset<std::int32_t> rs("[Patterns]", {"PatternID"}, *db_);
    // The list itself is not changed in this loop, so the collected row numbers stay valid. A
    // pattern that is already gone from the table is skipped.
    for (int row : rows) {
      rs.SetFilter("PatternID=?", {num(list_->topLevelItem(row)->data(0, PatternListCtrl::kPatternIdRole).toInt())});
      rs.Requery();
      if (!rs.IsEOF()) rs.Delete();
    }
    rs.Close();
  } catch (const db::Error& e) { db::reportDbError(e); }
  RestartPatternFill();
  // Asks the coming fill to select the row above the last deleted one: deleting row 5 selects row
  // 4, deleting row 0 selects the new row 0.
  pendingSelect_ = std::max(rows.back() - 1, 0);
}

void CPatLibFullForm::OnPatternEndLabelEdit(int row, const QString& typed) {
  QTreeWidgetItem* it = list_->topLevelItem(row);
  if (!it) return;
  // A refused label (empty, a number out of range) leaves the old one.
  if (const auto label =
          RenamePatternFromLabel(it->data(0, PatternListCtrl::kPatternIdRole).toInt(), typed.toStdString()))
    it->setText(0, q(*label));
}

bool CPatLibFullForm::EditStyleProperties(std::int32_t styleId) {
  CStyleProperties dlg(stylesRs_.get(), this);
  dlg.SetStyleId(styleId);
  return dlg.exec() == QDialog::Accepted;
}

// On cancel, name is left as it was and false makes AddPattern give up without storing.
bool CPatLibFullForm::AskPatternName(std::string& name) {
  PatternNameDialog dlg(QStringLiteral("New Pattern Name"), this);
  dlg.text = q(name);
  if (dlg.exec() != QDialog::Accepted) return false;
  name = dlg.text.toStdString();
  return true;
}

// ---- drag and drop

QMimeData* CPatLibFullForm::PatternDragMime() const {
  return shared::MakeMimeData(shared::kSvPatternMime, PatternDragData(pattern_));
}

void CPatLibFullForm::BeginPatternDrag() { RunPatternDrag(PatternDragMime()); }

// QDrag takes ownership of the data, so the caller must not delete it. exec returns only when the
// drag has ended.
void CPatLibFullForm::RunPatternDrag(QMimeData* data) {
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
}

bool CPatLibFullForm::CanImport(const QMimeData* data) {
  return data && (data->hasFormat(shared::kStandardMidiFileMime) || !singleMidiFile(data).isEmpty());
}

// Returns true once the data has become the current pattern. A drop inside the list's area also
// stores it through AddPattern; elsewhere on the form it is only loaded for audition.
bool CPatLibFullForm::ImportDroppedMidi(const QMimeData* data, const QPoint& formPoint) {
  if (!CanImport(data)) return false;
  QByteArray bytes;
  std::string what = "The dropped data";
  if (data->hasFormat(shared::kStandardMidiFileMime)) {
    bytes = data->data(shared::kStandardMidiFileMime);
  } else {
    const QString path = singleMidiFile(data);
    const QFileInfo info(path);
    what = "\"" + info.fileName().toStdString() + "\"";
    // Only a plain file: opening a pipe waits for a writer, a device never ends.
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
      ui::warning(kAppName, what + " cannot be read.");
      return false;
    }
    // One byte over the limit is requested so that a larger file shows: a result of 4194305 bytes
    // is refused below, while exactly 4194304 passes.
    bytes = file.read(kMaxDroppedMidiBytes + 1);
  }
  std::int32_t beats = 4, beatValue = 4;
  host_->GetHostMeter(beats, beatValue);
  // The beat value must be a power of two: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails. One bad
  // part replaces both, so 3/6 becomes 4/4.
  if (beats < 1 || beats > 255 || beatValue < 1 || beatValue > 64 || (beatValue & (beatValue - 1)) != 0)
    beats = beatValue = 4;
  const Meter meter(beats, beatValue, 4);
  // The import is a pattern of its own (a new temporary id), browsed with the same query.
  RhythmPattern imported;
  const std::int32_t ownId = imported.GetPatternId();
  imported.query = pattern_.query;
  // Copying the query also copied the old pattern's id, so the import's own id is put back.
  imported.query.patternId = ownId;
  db::Blob image(bytes.begin(), bytes.end());
  ByteArrayStream stream(image);
  if (bytes.size() > kMaxDroppedMidiBytes || imported.notes.LoadSmf(stream, nullptr, &meter) != 0) {
    ui::warning(kAppName, what + " is not a Standard MIDI File.");
    return false;
  }
  imported.UpdateLength();
  // Assigned only after the load has succeeded, so a refused drop leaves the current pattern
  // untouched.
  pattern_ = imported;
  publish();
  if (list_->geometry().contains(formPoint)) AddPattern();
  RefreshPatternInfo();
  return true;
}

void CPatLibFullForm::dragEnterEvent(QDragEnterEvent* e) {
  if (CanImport(e->mimeData())) {
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();
  }
}

// Repeats the test for each move, because Qt asks again while the pointer travels. The position
// does not matter here; only the drop itself looks at it.
void CPatLibFullForm::dragMoveEvent(QDragMoveEvent* e) {
  if (CanImport(e->mimeData())) {
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();
  }
}

void CPatLibFullForm::dropEvent(QDropEvent* e) {
  if (ImportDroppedMidi(e->mimeData(), e->position().toPoint())) {
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();
  }
}

}  // namespace zk::accomp
