/*
 * Provides two modal dialogs for the styles library: one asks for a pattern name, the other picks
 * and edits the values of one style attribute. The attribute dialog reads a lookup table into a
 * sorted list and writes each add, rename and delete to the database before changing the list, so
 * a database error leaves the list as it was. The text in its edit field drives everything:
 * updateState compares it with the list and sets the buttons to match. Its outcome is left in
 * result_, as a key or a negative code.
 */
#include "zk/accomp/library_ui/library_dialogs.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QPointer>

#include "zk/accomp/app/app.h"
#include "zk/accomp/core/texts.h"
#include "zk/accomp/library/library_ops.h"
#include "zk/accomp/library/library_recordsets.h"
#include "zk/accomp/library/pattern_bank.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/ui/messages.h"

namespace zk::accomp {

// ---- PatternNameDialog

PatternNameDialog::PatternNameDialog(const QString& caption, QWidget* parent) : QDialog(parent) {
  setObjectName("402");
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("40181");
  edit_->setMinimumWidth(220);
  edit_->setMaxLength(static_cast<int>(kMaxNameBytes));
  layout->addWidget(edit_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // The public text changes on OK alone, so after Cancel the caller still finds the value it put
    // in.
    text = edit_->text();
    QDialog::accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int PatternNameDialog::exec() {
  // The caller sets text before exec; it is copied into the field here rather than in the
  // constructor, which runs before the caller can set it.
  edit_->setText(text);
  edit_->selectAll();  // the whole text selected, the caret at its end
  return QDialog::exec();
}

void InstallPatternNamePrompt(QWidget* parent) {
  // The callback can outlive the parent widget. QPointer turns null when the widget is destroyed,
  // and the dialog then opens without a parent instead of using a dangling pointer.
  QPointer<QWidget> owner(parent);
  SetPatternNamePrompt([owner](const std::string& caption, std::string& text) {
    PatternNameDialog dlg(QString::fromStdString(caption), owner.data());
    dlg.text = QString::fromStdString(text);
    if (dlg.exec() != QDialog::Accepted) return false;
    text = dlg.text.toStdString();
    return true;
  });
}

// ---- AttributeListDlg

namespace {
const StyleAttribute& attr(int a) { return StyleAttributeTable[static_cast<std::size_t>(a)]; }
}  // namespace

// An attribute outside 0 to kAttributeCount - 1 falls back to 0, because attr() indexes the table
// without a check. The text and list are filled before the signals are connected, so the one
// updateState call at the end sets the first button states.
AttributeListDlg::AttributeListDlg(int attribute, QWidget* parent)
    : QDialog(parent), attribute_(attribute < 0 || attribute >= kAttributeCount ? 0 : attribute) {
  setObjectName("132");
  const QString name = QString::fromUtf8(attr(attribute_).displayName);
  defaultText_ = "New " + name;
  auto* grid = new QGridLayout(this);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("1038");
  list_ = new QListWidget(this);
  list_->setObjectName("1040");
  list_->setSortingEnabled(true);
  ok_ = new QPushButton("Label", this);
  ok_->setObjectName("1");
  ok_->setDefault(true);
  cancel_ = new QPushButton("Close", this);
  cancel_->setObjectName("2");
  add_ = new QPushButton("Add label", this);
  add_->setObjectName("1039");
  rename_ = new QPushButton("Rename", this);
  rename_->setObjectName("1037");
  delete_ = new QPushButton("Delete", this);
  delete_->setObjectName("1036");
  grid->addWidget(edit_, 0, 0);
  grid->addWidget(list_, 1, 0, 6, 1);
  grid->addWidget(ok_, 0, 1);
  grid->addWidget(cancel_, 1, 1);
  grid->addWidget(add_, 2, 1);
  grid->addWidget(rename_, 3, 1);
  grid->addWidget(delete_, 4, 1);
  grid->setRowStretch(5, 1);

  edit_->setText(defaultText_);
  fill();
  add_->setText("Add " + name);
  setWindowTitle(attribute_ == 9 ? QString("Patches") : name + "s");

  connect(edit_, &QLineEdit::textChanged, this, [this] { updateState(); });
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    // Set while code, not the user, moves the selection. Without it the handler would write the
    // entry's name over the edit text and enter updateState again.
    if (updating_) return;
    if (item) edit_->setText(item->text());
    updateState();
  });
  connect(ok_, &QPushButton::clicked, this, &AttributeListDlg::accept);
  connect(cancel_, &QPushButton::clicked, this, &AttributeListDlg::reject);
  connect(add_, &QPushButton::clicked, this, &AttributeListDlg::onAdd);
  connect(rename_, &QPushButton::clicked, this, &AttributeListDlg::onRename);
  connect(delete_, &QPushButton::clicked, this, &AttributeListDlg::onDelete);
  updateState();
}

void AttributeListDlg::fill() {
  try {
    db::Database* db = StylesDatabase();
    if (!db) throw db::Error("The styles library is not open.");
    LookupRecordset rs(attr(attribute_).lookupSource, attr(attribute_).lookupKey, attr(attribute_).lookupName, *db);
    for (rs.Open(); !rs.IsEOF(); rs.MoveNext()) {
      auto* item = new QListWidgetItem(QString::fromStdString(rs.text));
      // The database key travels with the entry, since rows move as the list sorts and names can
      // be edited.
      item->setData(Qt::UserRole, rs.key);
      list_->addItem(item);
    }
  } catch (const db::Error& e) { ReportDaoException(e); }
}

QListWidgetItem* AttributeListDlg::findExact(const QString& text) const {
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->text() == text) return list_->item(i);
  return nullptr;
}

// Three cases: empty text can neither be accepted nor added; text not in the list can be added,
// alone or with OK; text equal to an entry selects that entry and OK takes it. The comparison is
// exact, so "Rock" and "rock" are different values.
void AttributeListDlg::updateState() {
  const QString text = edit_->text();
  QListWidgetItem* match = text.isEmpty() ? nullptr : findExact(text);
  if (text.isEmpty()) {
    ok_->setEnabled(false);
    ok_->setText("OK");
    add_->setEnabled(false);
  } else if (!match) {
    ok_->setEnabled(true);
    ok_->setText("Add && OK");
    add_->setEnabled(true);
  } else {
    updating_ = true;
    list_->setCurrentItem(match);
    updating_ = false;
    ok_->setEnabled(true);
    ok_->setText("OK");
    add_->setEnabled(false);
  }
  const bool selected = list_->currentItem() != nullptr && list_->currentItem()->isSelected();
  delete_->setEnabled(selected);
  // Rename needs a selected entry and text that no entry has. The selection therefore stays in
  // place while the user types a new name over the old one.
  rename_->setEnabled(selected && !match);
}

// Inserts a row under a newly allocated key and returns that key, or 0 after reporting a database
// error. Callers read 0 as "not added", so a valid key must never be 0.
std::int32_t AttributeListDlg::addValue(const QString& text) {
  const StyleAttribute& a = attr(attribute_);
  try {
    db::Database* db = StylesDatabase();
    if (!db) throw db::Error("The styles library is not open.");
    std::string source = a.lookupSource;
    // The table name must come in brackets, which are cut off for the INSERT: "[Abc]" has 5
    // characters, and substr(1, 3) gives "Abc". Anything shorter than 3 characters would leave no
    // name.
    if (source.size() < 3 || source.front() != '[') throw db::Error("The values of this attribute cannot be added.");
    std::int32_t id = IdAllocator(source, attribute_ == 7);
    // Names from the constant attribute table only; the value is bound.
    db->execute({"INSERT INTO " + source.substr(1, source.size() - 2) + "(" + a.lookupKey + ", " + a.lookupName +
                     ") VALUES (?, ?)",
                 {db::Value(std::int64_t{id}), db::Value(text.toStdString())}});
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, id);
    list_->addItem(item);
    updating_ = true;
    list_->setCurrentItem(item);
    updating_ = false;
    return id;
  } catch (const db::Error& e) {
    ReportDaoException(e);
    return 0;
  }
}

bool AttributeListDlg::nameFits(const QString& text) {
  // The length limit applies to attribute 7 alone. Text that is too long stays in the field,
  // selected, so the user can correct it.
  if (attribute_ != 7 || text.size() <= kMaxBankNameLength) return true;
  ui::warning(kAppName, LongNameText(kMaxBankNameLength));
  edit_->setFocus(Qt::OtherFocusReason);
  edit_->selectAll();
  return false;
}

void AttributeListDlg::onAdd() {
  QString text = edit_->text().isEmpty() ? defaultText_ : edit_->text();
  if (!nameFits(text)) return;
  // -2 records that the table was changed without a value being chosen, and it survives closing
  // the dialog.
  if (addValue(text) != 0) result_ = -2;
  updateState();
}

void AttributeListDlg::onRename() {
  QListWidgetItem* item = list_->currentItem();
  const QString text = edit_->text();
  if (!item || text.isEmpty() || !nameFits(text)) return;
  const StyleAttribute& a = attr(attribute_);
  try {
    db::Database* db = StylesDatabase();
    if (!db) throw db::Error("The styles library is not open.");
    LookupRecordset rs(a.lookupSource, a.lookupKey, a.lookupName, *db);
    rs.SetFilter(std::string(a.lookupKey) + "=?", {db::Value(std::int64_t{item->data(Qt::UserRole).toInt()})});
    rs.Open();
    // The row may be gone from the table by now; the list entry then keeps its old name.
    if (rs.IsEOF()) return;
    auto& r = rs.recordset();
    r.edit();
    r.setText(a.lookupName, text.toStdString());
    r.update();
    // The entry is renamed after the update went through, so it keeps its old name if the database
    // throws.
    item->setText(text);
    result_ = -2;
  } catch (const db::Error& e) { ReportDaoException(e); }
  updateState();
}

void AttributeListDlg::onDelete() {
  QListWidgetItem* item = list_->currentItem();
  if (!item) return;
  const StyleAttribute& a = attr(attribute_);
  std::string question =
      "Are you sure you want to delete \"" + item->text().toStdString() + "\" " + a.displayName + "?";
  if (ui::question(windowTitle().toStdString(), question, ui::Buttons::YesNo) != ui::Answer::Yes) return;
  try {
    db::Database* db = StylesDatabase();
    if (!db) throw db::Error("The styles library is not open.");
    LookupRecordset rs(a.lookupSource, a.lookupKey, a.lookupName, *db);
    rs.SetFilter(std::string(a.lookupKey) + "=?", {db::Value(std::int64_t{item->data(Qt::UserRole).toInt()})});
    rs.Open();
    if (!rs.IsEOF()) rs.recordset().remove();
    // The entry goes only when the row went.
    delete item;
    // Deleting the entry can make a neighbour current, whose name the selection handler copies
    // into the field. Clearing afterwards leaves the field empty in that case too.
    edit_->clear();
    result_ = -2;
  } catch (const db::Error& e) { ReportDaoException(e); }
  updateState();
}

// Ends with the key of the entry that matches the text, adding the text first if there is none. A
// chosen key replaces an earlier -2. Empty text, an overlong name or a failed insert leaves the
// dialog open.
void AttributeListDlg::accept() {
  const QString text = edit_->text();
  if (text.isEmpty()) {
    if (result_ >= 0) result_ = -1;
    return;
  }
  if (QListWidgetItem* item = findExact(text)) {
    result_ = item->data(Qt::UserRole).toInt();
  } else {
    if (!nameFits(text)) return;
    std::int32_t id = addValue(text);
    if (id == 0) return;  // not added: stay open
    result_ = id;
  }
  QDialog::accept();
}

void AttributeListDlg::reject() {
  // Closing without a choice gives -1, unless an earlier add, rename or delete left -2, which
  // tells the caller that its own copy of the values is out of date.
  if (result_ >= 0) result_ = -1;
  QDialog::reject();
}

}  // namespace zk::accomp
