/*
 * Combo boxes that show one text and stand for another, the key. One is filled from a recordset
 * and keeps each row's key as Qt item data. The other keeps the texts of all its columns in lists
 * parallel to the Qt rows, whose own text is the key, and paints both its list rows and its closed
 * field itself. Its optional edit translates between key and shown text through those lists, and a
 * delegate hands row painting back to the combo. A thin adapter fills it: columns must be set up
 * before rows are added, since each row is spread over the columns then present.
 */
#include "zk/accomp/library_ui/db_combos.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "zk/accomp/module/filter_base.h"

namespace zk::accomp {

// ---- RecordsetComboBox

RecordsetComboBox::RecordsetComboBox(QWidget* parent) : QComboBox(parent) {}

RecordsetComboBox::~RecordsetComboBox() {
  if (owned_ && rs_) {
    rs_->close();
    delete rs_;
  }
}

// With owned set, the combo closes and deletes the recordset when it goes, so it must come from
// new.
void RecordsetComboBox::Setup(db::Recordset* rs, std::string keyColumn, std::string displayColumn,
                              std::optional<QString> noneText, bool keepList, bool owned) {
  // A second Setup with the same recordset must not delete it, as it is used again just below.
  if (owned_ && rs_ && rs_ != rs) delete rs_;
  rs_ = rs;
  key_ = std::move(keyColumn);
  display_ = std::move(displayColumn);
  none_ = std::move(noneText);
  keepList_ = keepList;
  owned_ = owned;
  if (rs_ && !rs_->isOpen()) {
    rs_->open();
    // A recordset the combo had to open becomes its own even if owned was passed as false, so the
    // caller must not delete it afterwards.
    owned_ = true;
  }
  Fill();
}

// The variant index picks the form: 0 gives an empty text, 1 is a 64-bit integer and 2 a string.
// Keys and displayed values both pass through here, so a numeric key 42 is later looked up as the
// text "42".
QString RecordsetComboBox::ValueText(const db::Value& v) {
  switch (v.index()) {
    case 0: return {};
    case 1: return QString::number(std::get<std::int64_t>(v));
    case 2: return QString::fromStdString(std::get<std::string>(v));
    default: return QStringLiteral(" ERROR !!!");
  }
}

// Rereads the query and walks it to the end, so a caller sharing the recordset finds its current
// row moved. The optional none row comes first and has an empty key.
void RecordsetComboBox::Fill() {
  if (filled_) clear();
  filled_ = true;
  if (!rs_) return;
  rs_->requery();
  if (none_) addItem(*none_, QString());
  for (rs_->moveFirst(); !rs_->isEOF(); rs_->moveNext())
    addItem(ValueText(rs_->value(display_)), ValueText(rs_->value(key_)));
}

// Answers the key of the current row, not the text the user sees.
QString RecordsetComboBox::windowText() const {
  const int i = currentIndex();
  return i < 0 ? QString() : itemData(i).toString();
}

// Selects by key. The list is reread first unless keepList was asked for and it has been filled
// once. With duplicate keys the first row wins; an unknown key leaves nothing selected, and the
// result is 1 even then.
int RecordsetComboBox::setWindowText(const QString& key) {
  if (!filled_ || !keepList_) Fill();
  int found = -1;
  for (int i = 0; i < count() && found < 0; ++i)
    if (itemData(i).toString() == key) found = i;
  setCurrentIndex(found);
  return 1;
}

// ---- MultiColumnEdit

MultiColumnEdit::MultiColumnEdit(MultiColumnComboBox* combo) : QLineEdit(combo), combo_(combo) {}

// A key that no row has empties the edit.
void MultiColumnEdit::setKeyText(const QString& key) { setText(combo_->KeyToShown(key).value_or(QString())); }

// The size counts a terminator, as for a C buffer: 5 gives at most 4 characters. Typed text that
// matches no row is returned as it stands.
QString MultiColumnEdit::keyText(int size) const {
  const QString t = combo_->ShownToKey(text()).value_or(text());
  return size <= 0 ? QString() : t.left(size - 1);
}

// An upper bound for a buffer, not the exact length: the longer of the shown text and its key,
// plus 2. With "Swing" shown for key "12" it answers 7.
int MultiColumnEdit::keyTextLength() const {
  return static_cast<int>(std::max(text().size(), combo_->ShownToKey(text()).value_or(QString()).size())) + 2;
}

void MultiColumnEdit::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const QRect area = e->rect();
  p.fillRect(area, palette().color(isEnabled() ? QPalette::Base : QPalette::Button));
  const QString line = text().section('\n', 0, 0).left(255);
  QFont f = QApplication::font();
  p.setFont(f);
  const int end = QFontMetrics(f).horizontalAdvance(line);
  // Text starts at the left edge, so a repaint area that begins beyond its end needs only the
  // background.
  if (area.left() < end) p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
}

// ---- MultiColumnComboBox

MultiColumnComboBox::MultiColumnComboBox(Style style, QWidget* parent)
    : QComboBox(parent), style_(style), shadow_(palette().color(QPalette::Dark), 1), white_(Qt::white, 1) {
  setItemDelegate(new MultiColumnDelegate(this));
  setFocusPolicy(Qt::StrongFocus);
  if (style_ != Style::DropDownList) {
    setEditable(true);
    edit_ = new MultiColumnEdit(this);
    setLineEdit(edit_);
    // The combo puts the chosen row's key text into its edit; the edit shows it translated.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int row) {
      if (row >= 0) edit_->setKeyText(itemText(row));
    });
  }
}

// Discards the stored column texts but leaves the Qt rows, so empty the combo first or the two no
// longer match. Until real widths are set, each column is nearly as wide as the whole list: with a
// width of 100 and two columns, each gets 94 and the list 6 + 2 * 97 = 200.
void MultiColumnComboBox::Init(int columns, int keyColumn, int shownColumn) {
  columns_.assign(static_cast<std::size_t>(std::max(columns, 0)), Column{});
  key_ = keyColumn;
  shown_ = shownColumn;
  if (style_ != Style::Simple) {
    const int dropped = droppedWidth_ > 0 ? droppedWidth_ : width();
    for (auto& c : columns_) c.width = dropped - 6;
    setDroppedWidth(6 + columns * (dropped - 3));
  }
  itemHeight_ = std::max(1, fontMetrics().height() - 1);
}

void MultiColumnComboBox::setDroppedWidth(int w) {
  droppedWidth_ = w;
  view()->setMinimumWidth(w);
}

// Each visible column takes its width plus 3 for the gap, on top of the scroll bar and 6. With a
// scroll bar of 17, widths 0, 120 and 40 give 23, then 146, then 189. Width 0 hides a column,
// which still keeps its texts and can serve as the key.
void MultiColumnComboBox::SetColumnWidths(const std::vector<int>& widths) {
  const int sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  int total = sb + 6;
  for (std::size_t i = 0; i < widths.size() && i < columns_.size(); ++i) {
    columns_[i].width = widths[i];
    if (widths[i] == 0) continue;
    total = i == 0 ? widths[i] + sb + 9 : total + widths[i] + 3;
  }
  if (style_ == Style::Simple) resize(total, height());
  else setDroppedWidth(total);
}

void MultiColumnComboBox::SetColumnAlignments(const std::vector<int>& alignments) {
  for (std::size_t i = 0; i < alignments.size() && i < columns_.size(); ++i) columns_[i].alignment = alignments[i];
}

// An index below 0 or past the end appends, and missing texts become empty, so every column gets
// an entry for the row. The lookups index one column's list with a row found in another and rely
// on that equal length.
int MultiColumnComboBox::AddRow(int index, const std::vector<QString>& texts) {
  auto text = [&](std::size_t c) { return c < texts.size() ? texts[c] : QString(); };
  const int at = index < 0 || index > count() ? count() : index;
  insertItem(at, text(static_cast<std::size_t>(key_)));
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    auto& list = columns_[c].texts;
    list.insert(list.begin() + std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(list.size())), text(c));
  }
  return at;
}

std::optional<QString> MultiColumnComboBox::GetColumnText(int column) const {
  const int row = currentIndex();
  if (row < 0 || column < 0 || column >= columnCount()) return std::nullopt;
  const auto& list = columns_[static_cast<std::size_t>(column)].texts;
  if (static_cast<std::size_t>(row) >= list.size()) return std::nullopt;
  return list[static_cast<std::size_t>(row)];
}

void MultiColumnComboBox::ResetContent() {
  clear();
  for (auto& c : columns_) c.texts.clear();
}

// Keys compare exactly, while the way back in ShownToKey ignores case because the user may type
// the text. Either way the first match wins, so two rows with the same shown text both lead to the
// first one's key.
std::optional<QString> MultiColumnComboBox::KeyToShown(const QString& key) const {
  if (key_ >= columnCount() || shown_ >= columnCount()) return std::nullopt;
  const auto& keys = columns_[static_cast<std::size_t>(key_)].texts;
  for (std::size_t r = 0; r < keys.size(); ++r)
    if (keys[r] == key) return columns_[static_cast<std::size_t>(shown_)].texts[r];
  return std::nullopt;
}

std::optional<QString> MultiColumnComboBox::ShownToKey(const QString& shown) const {
  if (key_ >= columnCount() || shown_ >= columnCount()) return std::nullopt;
  const auto& shownTexts = columns_[static_cast<std::size_t>(shown_)].texts;
  for (std::size_t r = 0; r < shownTexts.size(); ++r)
    if (shownTexts[r].compare(shown, Qt::CaseInsensitive) == 0)
      return columns_[static_cast<std::size_t>(key_)].texts[r];
  return std::nullopt;
}

QString MultiColumnComboBox::placeholder() const {
  return count() > 0 ? QStringLiteral("<Select rhythm>") : QStringLiteral("<No rhythms in the current group>");
}

void MultiColumnComboBox::paintRow(QPainter& p, const QRect& r, int row, bool selected, bool focused) const {
  const QPalette& pal = palette();
  const QColor fg = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::WindowText);
  const QColor bg = !isEnabled() ? pal.color(QPalette::Button)
                    : selected   ? pal.color(QPalette::Highlight)
                                 : pal.color(QPalette::Base);
  p.fillRect(r, bg);
  p.setPen(fg);
  // The focused row gets a dotted frame at the end instead of this dividing line.
  if (!focused) {
    p.save();
    p.setPen(shadow_);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.restore();
  }
  auto align = [](int a) {
    return (a == 1   ? Qt::AlignHCenter
            : a == 2 ? Qt::AlignRight
                     : Qt::AlignLeft) |
           Qt::AlignVCenter | Qt::TextSingleLine;
  };
  // From a left edge of 0, a first column of width 94 starts at 2 and ends at 96. The next starts
  // at 99 with its separator at 97, and its text begins at 100.
  int x = r.left() + 2;
  bool first = true;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const Column& col = columns_[c];
    if (col.width == 0) continue;
    if (!first) {
      x += 3;
      if (!selected) {
        p.save();
        p.setPen(shadow_);
        p.drawLine(x - 2, r.top(), x - 2, r.bottom());
        p.restore();
      }
    }
    first = false;
    const QString t =
        static_cast<std::size_t>(row) < col.texts.size() ? col.texts[static_cast<std::size_t>(row)] : QString();
    p.drawText(QRect(x + 1, r.top(), col.width - 1, r.height()), align(col.alignment), t);
    x += col.width;
  }
  if (focused) {
    p.save();
    p.setPen(QPen(fg, 1, Qt::DotLine));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.restore();
  }
}

void MultiColumnComboBox::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // The style must not draw the row's own text, which is the key; the columns are painted below,
  // or the edit shows the text.
  opt.currentText.clear();
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  if (edit_) return;
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  const int row = currentIndex();
  if (row < 0) {
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(field.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, placeholder());
    return;
  }
  const bool selected = hasFocus();
  p.fillRect(field, selected ? palette().color(QPalette::Highlight) : palette().color(QPalette::Base));
  p.setPen(selected ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::WindowText));
  const int a = columns_.empty() ? 0 : columns_[static_cast<std::size_t>(key_)].alignment;
  const Qt::Alignment align = (a == 1 ? Qt::AlignHCenter : a == 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
  bool first = true;
  for (const ClosedPiece& piece : closedPieces(field, row)) {
    if (!first) {
      p.save();
      p.setPen(selected ? white_ : shadow_);
      // Half way into the 8 pixel gap that closedPieces leaves between two texts.
      p.drawLine(piece.x - 4, field.top() + 1, piece.x - 4, field.bottom() - 1);
      p.restore();
    }
    first = false;
    p.drawText(QRect(piece.x, field.top(), piece.width, field.height()), align | Qt::TextSingleLine, piece.text);
  }
}

// Lays the columns out by the width of their texts, not by the list's column widths. In a field
// starting at 0, a first text 30 wide sits at 1 and the next at 39. Hidden columns take no room,
// and the first shortened text ends the row.
std::vector<MultiColumnComboBox::ClosedPiece> MultiColumnComboBox::closedPieces(const QRect& field, int row) const {
  std::vector<ClosedPiece> out;
  int x = field.left() + 1;
  for (const Column& col : columns_) {
    if (col.width == 0) continue;
    if (!out.empty()) x += 8;
    const int room = field.right() - x;
    if (room <= 0) break;
    const QString t = row >= 0 && static_cast<std::size_t>(row) < col.texts.size()
                          ? col.texts[static_cast<std::size_t>(row)]
                          : QString();
    // A text the field cannot hold ends in an ellipsis rather than in half a letter.
    const QString shown = fontMetrics().elidedText(t, Qt::ElideRight, room);
    const int w = fontMetrics().horizontalAdvance(shown);
    if (!shown.isEmpty()) out.push_back({x, w, shown});
    if (shown != t) break;
    x += w;
  }
  return out;
}

// Uses the same layout as paintEvent, so it answers what the closed field really shows, ellipses
// included; empty with an edit or without a selection.
std::vector<QString> MultiColumnComboBox::ClosedTexts() const {
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  std::vector<QString> out;
  if (edit_ || currentIndex() < 0) return out;
  for (const ClosedPiece& piece : closedPieces(field, currentIndex())) out.push_back(piece.text);
  return out;
}

void MultiColumnComboBox::keyPressEvent(QKeyEvent* e) {
  if (!isVisible()) return QComboBox::keyPressEvent(e);
  switch (e->key()) {
    case Qt::Key_Tab:
    // Shift+Tab may arrive as Backtab or as Tab with the Shift modifier; both go backwards.
    case Qt::Key_Backtab: focusNextPrevChild(e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier)); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!view()->isVisible()) {
        showPopup();
        return;
      }
      return QComboBox::keyPressEvent(e);
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: return QComboBox::keyPressEvent(e);
    default:
      if (QWidget* parent = parentWidget())
        QCoreApplication::postEvent(parent, new QKeyEvent(e->type(), e->key(), e->modifiers(), e->text(),
                                                          e->isAutoRepeat(), static_cast<ushort>(e->count())));
      // Accepted, or Qt would pass the same key up to the parent a second time.
      e->accept();
  }
}

void MultiColumnComboBox::mousePressEvent(QMouseEvent* e) {
  // These buttons only take the focus and do not open the list.
  if (e->button() == Qt::RightButton || e->button() == Qt::MiddleButton) {
    setFocus(Qt::MouseFocusReason);
    return;
  }
  QComboBox::mousePressEvent(e);
}

// ---- PatternComboFill

void PatternComboFill::ResetContent() { combo_.ResetContent(); }
// Column 0 is the key, so the first text of each inserted row must be the key.
void PatternComboFill::SetColumns(int count, int textColumn) { combo_.Init(count, 0, textColumn); }
void PatternComboFill::SetColumnWidths(const std::vector<int>& widths) { combo_.SetColumnWidths(widths); }
void PatternComboFill::SetColumnAlignments(const std::vector<int>& alignments) {
  combo_.SetColumnAlignments(alignments);
}
int PatternComboFill::InsertRow(int index, const std::vector<std::string>& texts) {
  std::vector<QString> q;
  q.reserve(texts.size());
  for (const auto& t : texts) q.push_back(QString::fromStdString(t));
  // Qt selects the first row put into an empty combo; here only SetCurSel selects.
  const bool none = combo_.currentIndex() < 0;
  const int at = combo_.AddRow(index, q);
  // An existing selection is left alone; Qt moves its index along when a row goes in above it.
  if (none) combo_.setCurrentIndex(-1);
  return at;
}
void PatternComboFill::SetCurSel(int index) { combo_.setCurrentIndex(index); }

void MultiColumnDelegate::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  // A list that reaches past the screen's right edge moves left to fit.
  if (i.row() == 0 && combo_->comboStyle() != MultiColumnComboBox::Style::Simple) {
    QWidget* popup = combo_->view()->window();
    if (QScreen* s = popup->screen()) {
      const int right = s->availableGeometry().right();
      // With a screen edge at 1919 and a list 400 wide, the list moves to 1520. One wider than
      // that stops at 0, so its first columns stay visible.
      if (popup->geometry().right() > right) popup->move(std::max(0, right - popup->width() + 1), popup->y());
    }
  }
  combo_->paintRow(*p, o.rect, i.row(), o.state & QStyle::State_Selected, o.state & QStyle::State_HasFocus);
}

// Rows take the height Init derived from the combo's font.
QSize MultiColumnDelegate::sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const {
  return {QStyledItemDelegate::sizeHint(o, i).width(), combo_->itemHeight()};
}

// ---- CSpaceEdit

bool CSpaceEdit::event(QEvent* e) {
  if (e->type() == WantBlankEvent::eventType()) {
    // The answer is stored in the event itself, so the sender can read it only after a synchronous
    // send.
    static_cast<WantBlankEvent*>(e)->setAnswer(1);
    return true;
  }
  return QLineEdit::event(e);
}

}  // namespace zk::accomp
