#pragma once
// The library's small dialogs: the pattern name prompt and the value list editor of one style
// attribute.
#include <QDialog>
#include <cstdint>
#include <string>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace zk::accomp {

// "New Pattern Name": one edit (40181) with the text, OK and Cancel.
class PatternNameDialog : public QDialog {
  Q_OBJECT
 public:
  PatternNameDialog(const QString& caption, QWidget* parent = nullptr);
  // Put the proposal in before exec(); read it back after OK.
  QString text;
  int exec() override;
  QLineEdit* edit() const { return edit_; }

 private:
  QLineEdit* edit_;
};

// Makes the name prompt of the library operations show PatternNameDialog over parent.
void InstallPatternNamePrompt(QWidget* parent);

// Lists, adds, renames and deletes the values of one style attribute. result(): -1 nothing
// chosen, -2 the list was changed and nothing chosen, above 0 the chosen value's id.
class AttributeListDlg : public QDialog {
  Q_OBJECT
 public:
  AttributeListDlg(int attribute, QWidget* parent = nullptr);
  std::int32_t result() const { return result_; }
  int attribute() const { return attribute_; }
  QString defaultText() const { return defaultText_; }

  QLineEdit* edit() const { return edit_; }
  QListWidget* list() const { return list_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* renameButton() const { return rename_; }
  QPushButton* deleteButton() const { return delete_; }

  void onAdd();
  void onRename();
  void onDelete();
  void accept() override;
  void reject() override;

 private:
  void fill();
  void updateState();
  QListWidgetItem* findExact(const QString& text) const;
  // False, after saying so, for a bank name longer than a bank takes.
  bool nameFits(const QString& text);
  // Adds a value row; its id, 0 after a reported error.
  std::int32_t addValue(const QString& text);

  int attribute_;
  std::int32_t result_ = -1;
  QString defaultText_;
  QLineEdit* edit_;
  QListWidget* list_;
  QPushButton *ok_, *cancel_, *add_, *rename_, *delete_;
  bool updating_ = false;
};

}  // namespace zk::accomp
