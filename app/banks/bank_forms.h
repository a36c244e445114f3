#pragma once
// Small dialogs of the bank commands: the bank-select controller, the bank chooser of the patches
// window, the SoundFont folder, and the scale list editor.
#include <QDialog>
#include <QString>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "scales.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeView;
class QFileSystemModel;

namespace zk::app {

// A dialog of one number 0..127 under its labels, over a default "OK" button.
class BankNumberDialog : public QDialog {
  Q_OBJECT
 public:
  QSpinBox* spnBank = nullptr;
  QPushButton* btnOK = nullptr;

 protected:
  BankNumberDialog(const char* name, const char* title, std::initializer_list<const char*> labels, int helpId,
                   QWidget* parent);
};

// "Bank Controller Number".
class TfrmBank : public BankNumberDialog {
  Q_OBJECT
 public:
  explicit TfrmBank(int bankCtrl, QWidget* parent = nullptr);
};

// "Bank Select": which loaded bank the patches window shows.
class TfrmBankSelect : public BankNumberDialog {
  Q_OBJECT
 public:
  explicit TfrmBankSelect(int bankCount, QWidget* parent = nullptr);

 private:
  void spnBankChange(int value);
  int bankCount_;
};

// "Select SoundFont Directory": a folder chooser and "Don't Ask Again".
class TfrmSelect : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmSelect(const QString& startFolder, QWidget* parent = nullptr);
  QString folder() const;
  void setFolder(const QString& folder);  // a folder that does not exist is ignored
  QTreeView* DirectoryList = nullptr;
  QCheckBox* chkDontAsk = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  QFileSystemModel* model_ = nullptr;
};

// "Scales": edits a copy of the scale list; every added or deleted scale is handed to `changed`
// (the window's Scale list follows the document there).
class TfrmScales : public QDialog {
  Q_OBJECT
 public:
  using Changed = std::function<void(const std::vector<ScaleEntry>&)>;
  TfrmScales(std::vector<ScaleEntry> scales, Changed changed, QWidget* parent = nullptr);

  void ShowScale(int i);
  void btnNewClick();
  void btnAddClick();
  void btnDeleteClick();
  int ScaleIndex() const { return ScaleIndex_; }
  std::string mask() const;

  QCheckBox* NoteOn[12] = {};
  QComboBox* cbScales = nullptr;
  QLineEdit* edtName = nullptr;
  QPushButton* btnNew = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* btnClose = nullptr;

 private:
  std::vector<ScaleEntry> scales_;
  Changed changed_;
  int ScaleIndex_ = 0;
};

}  // namespace zk::app
