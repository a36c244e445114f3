#pragma once
// Combo boxes of the library's forms: one filled from a recordset that exchanges its key column as
// text, one with several text columns per row, and an edit that keeps the space bar.
#include <QComboBox>
#include <QLineEdit>
#include <QPen>
#include <QStyledItemDelegate>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/db/db.h"

namespace zk::accomp {

// The key text of the selected entry is the combo's window text: setting it selects the entry
// with that key, reading it gives the selected entry's key ("" for the "none" entry or no
// selection).
class RecordsetComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit RecordsetComboBox(QWidget* parent = nullptr);
  ~RecordsetComboBox() override;

  // Opens the recordset when it is closed and then owns it (owned: the combo deletes it), then
  // fills the list. Database errors propagate.
  void Setup(db::Recordset* rs, std::string keyColumn, std::string displayColumn, std::optional<QString> noneText,
             bool keepList, bool owned = false);
  // (Re)builds the list; database errors propagate.
  void Fill();
  QString windowText() const;
  int setWindowText(const QString& key);
  int windowTextLength() const { return windowText().size(); }
  bool filled() const { return filled_; }

  static QString ValueText(const db::Value& v);

 private:
  db::Recordset* rs_ = nullptr;
  bool owned_ = false;
  std::string key_, display_;
  std::optional<QString> none_;
  bool keepList_ = false;
  bool filled_ = false;
};

class MultiColumnComboBox;

// The inner edit: shows the shown column's text for a key text and gives the key text back.
class MultiColumnEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit MultiColumnEdit(MultiColumnComboBox* combo);
  // Sets a key text: shows its row's shown text (empty when no row has it).
  void setKeyText(const QString& key);
  // The key text of the shown text; the shown text itself when no row matches. At most size - 1
  // characters.
  QString keyText(int size = 256) const;
  int keyTextLength() const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  MultiColumnComboBox* combo_;
};

class MultiColumnComboBox : public QComboBox {
  Q_OBJECT
 public:
  enum class Style { Simple, DropDown, DropDownList };
  static constexpr int kKeyToShown = 0x800C;
  static constexpr int kShownToKey = 0x800D;

  explicit MultiColumnComboBox(Style style = Style::DropDownList, QWidget* parent = nullptr);

  void Init(int columns, int keyColumn, int shownColumn);
  void SetColumnWidths(const std::vector<int>& widths);
  void SetColumnAlignments(const std::vector<int>& alignments);  // 0 left, 1 centre, 2 right
  int AddRow(int index, const std::vector<QString>& texts);
  std::optional<QString> GetColumnText(int column) const;
  void ResetContent();

  // The two translations of the inner edit (key column <-> shown column).
  std::optional<QString> KeyToShown(const QString& key) const;    // case-sensitive
  std::optional<QString> ShownToKey(const QString& shown) const;  // case-insensitive

  int columnCount() const { return static_cast<int>(columns_.size()); }
  int columnWidth(int c) const { return columns_[static_cast<std::size_t>(c)].width; }
  int columnAlignment(int c) const { return columns_[static_cast<std::size_t>(c)].alignment; }
  const std::vector<QString>& columnTexts(int c) const { return columns_[static_cast<std::size_t>(c)].texts; }
  int droppedWidth() const { return droppedWidth_; }
  int itemHeight() const { return itemHeight_; }
  Style comboStyle() const { return style_; }
  MultiColumnEdit* innerEdit() const { return edit_; }
  // What the selection field shows without a selected row.
  QString placeholder() const;
  void setDroppedWidth(int w);

  void paintRow(QPainter& p, const QRect& r, int row, bool selected, bool focused) const;
  // The texts the closed list box shows of the current row, each in the room left of the field
  // (cut with an ellipsis); none without a current row.
  std::vector<QString> ClosedTexts() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  struct ClosedPiece {
    int x, width;
    QString text;
  };
  std::vector<ClosedPiece> closedPieces(const QRect& field, int row) const;

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  struct Column {
    int width = 0;
    int alignment = 0;
    std::vector<QString> texts;
  };
  Style style_;
  std::vector<Column> columns_;
  int key_ = 0, shown_ = 0;
  int itemHeight_ = 12;
  int droppedWidth_ = 0;
  QPen shadow_, white_;
  MultiColumnEdit* edit_ = nullptr;
};

// A MultiColumnComboBox as the patterns recordset's fill steps see it: column 0 holds the id, the
// text column is shown; rows put into a combo without a selection leave it without one.
class PatternComboFill final : public MultiColumnCombo {
 public:
  explicit PatternComboFill(MultiColumnComboBox& combo) : combo_(combo) {}
  void ResetContent() override;
  void SetColumns(int count, int textColumn) override;
  void SetColumnWidths(const std::vector<int>& widths) override;
  void SetColumnAlignments(const std::vector<int>& alignments) override;
  int InsertRow(int index, const std::vector<std::string>& texts) override;
  void SetCurSel(int index) override;

 private:
  MultiColumnComboBox& combo_;
};

// Draws the rows of a MultiColumnComboBox's list.
class MultiColumnDelegate : public QStyledItemDelegate {
 public:
  explicit MultiColumnDelegate(MultiColumnComboBox* combo) : QStyledItemDelegate(combo), combo_(combo) {}
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override;

 private:
  MultiColumnComboBox* combo_;
};

// Keeps Space: answers the plug-in window's want-blank question with 1.
class CSpaceEdit : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;

 protected:
  bool event(QEvent* e) override;
};

}  // namespace zk::accomp
