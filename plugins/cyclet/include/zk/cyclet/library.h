#pragma once
// The pattern library of the Cyclet page: the style folder tree, the pattern file list, their
// dialogs, and the file operations they run (names checked, moves that never replace, deletes to
// the trash after a question).
#include <QDialog>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;

namespace zk::cyclet {

class CycletPageView;

inline constexpr const char* kBadNameText = "A name cannot be empty, . or .., or contain / or \\.";
inline constexpr const char* kTooManyFoldersText = "The root folder holds too many folders; only part of it is shown.";
inline constexpr int kMaxFolderDepth = 32;
inline constexpr int kMaxFolders = 10000;
inline constexpr int kMaxDemoSongs = 10;
// Pattern files above this size are never read.
inline constexpr std::int64_t kMaxPatternFileBytes = 64ll << 20;

// Menu command ids.
enum : int {
  kCmdAddStyle = 32771,
  kCmdDeleteStyle = 32772,
  kCmdRenameStyle = 32773,
  kCmdAddPattern = 32774,
  kCmdDeletePattern = 32775,
  kCmdRenamePattern = 32776,
  kCmdRootLocal = 32777,
  kCmdRootDefault = 32778,
  kCmdRootBrowse = 32779,
  kCmdViewInfo = 32780,
  kCmdDemoSong = 32781,
  kCmdDemoFirst = 32782,
  kCmdProperties = 32793,
  kCmdCopy = 32794,
  kCmdPaste = 32795,
  kCmdClear = 32796,
};

// A name of a file or folder that stays in its folder: not empty, ".", "..", and without "/", "\"
// or NUL.
bool validName(const QString& name);
// The regular files (not folders) of a folder whose extension is ext, ignoring case, names in
// byte order.
std::vector<std::string> filesWithExtension(const std::string& folder, const std::string& ext);
// The file name without its last extension.
std::string titleOf(const std::string& fileName);
// Moves from to to unless something exists at to; 0 or the errno.
int moveNoReplace(const std::string& from, const std::string& to);
// The system's text for an errno.
std::string errorText(int error);
// Asks, then moves a file or folder to the trash (permanently with permanent); true when it is
// gone. A refused trash says so and deletes nothing.
bool deleteWithQuestion(const std::string& path, const std::string& what, bool permanent);

// Label edits of the tree and the list: the page decides whether the new text is taken, also for
// an edit left with Escape (with the text still in the edit box).
class LabelDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using Handler = std::function<bool(const QModelIndex& index, const QString& text, bool cancelled)>;
  LabelDelegate(QTreeWidget* view, Handler handler);
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  void onClose(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);
  QTreeWidget* view_;
  Handler handler_;
  mutable QPersistentModelIndex editing_;
  mutable bool committed_ = false;
};

class CPatternsTreeCtrl : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CPatternsTreeCtrl(CycletPageView* page, QWidget* parent);

  void FillTree(const std::string& styleFolder);
  QTreeWidgetItem* FindStyleItem(QTreeWidgetItem* start, const std::string& path) const;
  QTreeWidgetItem* topItem() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }

  void AddStyle();
  void DeleteStyle(bool permanent);
  void RenameStyle();
  void SetRootLocal();
  void SetRootDefault();
  void BrowseRoot();
  void ShowProperties();
  // Menu 130 for an item (the selected one when null): greyed entries and demo songs filled in.
  // The remembered information text goes to infoPath.
  QMenu* BuildMenu(QTreeWidgetItem* item, QWidget* parent);
  void RunCommand(int id, QMenu* menu);

  QIcon folderIcon() const { return folderIcon_; }
  // The page is going: nothing reaches it any more.
  void detach() { page_ = nullptr; }

  // Hooks that tests replace: the folder browser, the properties dialog, opening a text.
  std::function<QString(QWidget* owner)> browseFolder;
  std::function<void(QDialog& dlg)> runDialog;
  std::function<void(const QString& path)> openInfo;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void addSubfolders(const std::string& folder, QTreeWidgetItem* parent, int depth, int& count, bool& cut);
  QTreeWidgetItem* newItem(const QString& label);
  CycletPageView* page_;
  QIcon folderIcon_;
  QString infoPath_;
};

class CPatternsListCtrl : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CPatternsListCtrl(CycletPageView* page, QWidget* parent);

  void AddPattern();
  void DeletePattern(bool permanent);
  void RenamePattern();
  void ReselectCurrent();
  void SetLengthText(QTreeWidgetItem* item, int value);
  QMenu* BuildMenu(QWidget* parent);

  QTreeWidgetItem* current() const { return current_; }
  const QString& currentText() const { return currentText_; }
  void setCurrent(QTreeWidgetItem* item);
  void forgetCurrent() {
    current_ = nullptr;
    currentText_.clear();
  }
  QTreeWidgetItem* findText(const QString& text) const;  // whole text, ignoring case
  QTreeWidgetItem* insertPattern(const QString& title, int length, int kind);

  void detach() { page_ = nullptr; }
  // Asks for another name; false when cancelled. Tests replace it.
  std::function<bool(QString& name)> askNewName;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void startDrag(Qt::DropActions actions) override;

 private:
  CycletPageView* page_;
  QTreeWidgetItem* current_ = nullptr;
  QString currentText_;
};

// "Properties" of a style folder.
class CPropertiesDlg : public QDialog {
  Q_OBJECT
 public:
  CPropertiesDlg(const QString& style, const QString& location, const QString& size, const QString& contents,
                 QWidget* parent);
  QString style, location, size, contents;
};

// "New Pattern Name".
class CNewNameDialog : public QDialog {
  Q_OBJECT
 public:
  CNewNameDialog(const QString& name, QWidget* parent);
  QString name() const;
  QLineEdit* edit() const { return edit_; }

 private:
  QLineEdit* edit_;
};

}  // namespace zk::cyclet
