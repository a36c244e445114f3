#pragma once
// A combo box look-alike whose drop-down part is a tree: a read-only box showing the path of the
// selected item, a drop button, and a pop-up tree below (or above) the box. It takes the place of
// a placeholder combo box and reports with the combo box's notification codes (notify signal).
//
// Two variants: the styles variant, whose owner fills and reads the tree itself, and the folder
// variant, which lists the sub-folders and files with one extension below a root folder and keeps
// itself in step with the disk.
#include <QAbstractButton>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <utility>

class QKeyEvent;
class QMouseEvent;

namespace zk::shared {

// Notification codes (the combo box's own).
enum ComboNotification : int {
  CBN_SELCHANGE = 1,
  CBN_DBLCLK = 2,
  CBN_SETFOCUS = 3,
  CBN_KILLFOCUS = 4,
  CBN_DROPDOWN = 7,
  CBN_SELENDOK = 9,
  CBN_SELENDCANCEL = 10,
};

inline constexpr int kTreeComboButtonId = 4317;
inline constexpr int kTreeComboEditId = 4318;

class CTreeCombo;

// The drop-down tree as the combo drives it. The list widget itself is a tree widget of the
// variant's own class (CTreeDropListT below); its events reach the combo through these handlers.
class TreeDropListState {
 public:
  virtual ~TreeDropListState() = default;
  // 2 armed (a focus loss elsewhere restores the selection saved on opening), 1 after an
  // accept, 0 after a cancel.
  int state = 2;
  CTreeCombo* combo() const { return combo_; }
  virtual QTreeWidget* widget() = 0;

 protected:
  explicit TreeDropListState(CTreeCombo* combo) : combo_(combo) {}
  void setUp(QTreeWidget* w);
  // True when the event was used up.
  bool dropKeyPress(QKeyEvent* e);
  bool dropMousePress(QMouseEvent* e);
  void dropDoubleClicked(QMouseEvent* e);
  void dropHidden();
  void dropFocusIn();
  // The selection moved (any cause): the box shows the item's path and CBN_SELCHANGE goes out.
  void dropItemSelected(QTreeWidgetItem* item);

 private:
  friend class CTreeCombo;
  CTreeCombo* combo_;
};

// The drop list over a tree widget class: QTreeWidget in the folder variant, the owner's tree
// class (constructed with the given arguments) in the styles variant. A folder item has data 0,
// a file item data 1 (folder variant).
template <class TreeBase>
class CTreeDropListT : public TreeBase, public TreeDropListState {
 public:
  template <class... Args>
  explicit CTreeDropListT(CTreeCombo* combo, Args&&... args)
      : TreeBase(std::forward<Args>(args)...), TreeDropListState(combo) {
    setUp(this);
    QObject::connect(this, &QTreeWidget::currentItemChanged, this,
                     [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnItemSelected(current); });
  }
  QTreeWidget* widget() override { return this; }
  virtual void OnItemSelected(QTreeWidgetItem* item) { dropItemSelected(item); }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!dropKeyPress(e)) TreeBase::keyPressEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (!dropMousePress(e)) TreeBase::mousePressEvent(e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    TreeBase::mouseDoubleClickEvent(e);
    dropDoubleClicked(e);
  }
  void hideEvent(QHideEvent* e) override {
    TreeBase::hideEvent(e);
    dropHidden();
  }
  void focusInEvent(QFocusEvent* e) override {
    TreeBase::focusInEvent(e);
    dropFocusIn();
  }
};

using CTreeDropList = CTreeDropListT<QTreeWidget>;

// The read-only box: keys navigate, Enter and clicks open the list; nothing edits the text.
class CComboEdit : public QWidget {
  Q_OBJECT
 public:
  explicit CComboEdit(CTreeCombo* combo);
  QString text() const { return text_; }
  void setText(const QString& t);
  // Whether it draws the focus look now.
  bool focusLook() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  CTreeCombo* combo_;
  QString text_;
};

// The drop button: a scroll-bar down arrow, flat while pushed.
class CTCButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CTCButton(CTreeCombo* combo);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  CTreeCombo* combo_;
};

class CTreeCombo : public QWidget {
  Q_OBJECT
 public:
  using Item = QTreeWidgetItem*;
  enum class Variant { Styles, Folder };

  // Makes the drop list of a styles variant (a CTreeDropListT over the owner's tree class).
  using DropListFactory = std::function<TreeDropListState*(CTreeCombo*)>;

  // Styles variant. The owner fills tree().
  explicit CTreeCombo(QWidget* parent = nullptr);
  // Styles variant whose drop list is made by the factory.
  CTreeCombo(const DropListFactory& makeList, QWidget* parent);
  // Folder variant over rootFolder (with or without a trailing '/') listing files ending in
  // extension (".tbl"); '/' separates path components.
  CTreeCombo(const QString& rootFolder, const QString& extension, QWidget* parent = nullptr);
  ~CTreeCombo() override;

  // Takes over the placeholder: the child of parent whose objectName is the decimal id. Its
  // geometry, id and tab position pass to the combo; its "droppedWidth" and "droppedHeight"
  // properties (pixels) give the list's size when set. False (placeholder kept) without one.
  bool CreateFromCombo(int id, QWidget* parent);

  Variant variant() const { return variant_; }
  int controlId() const { return id_; }
  QTreeWidget* tree() const { return list_; }
  TreeDropListState* dropList() const { return dropState_; }
  CComboEdit* edit() const { return edit_; }
  CTCButton* button() const { return button_; }

  // ---- both variants
  QString GetWindowText() const { return edit_->text(); }
  int GetLBText(Item item, QString& text) const;
  QChar GetSeparator() const { return separator_; }
  void SetSeparator(QChar c) { separator_ = c; }
  QString GetItemPath(Item item) const;
  QString GetSelectedPath() const { return GetItemPath(GetCurSel()); }
  // What the edit box shows of an item: its path, in the styles variant without the separator
  // that begins the paths below the caption item.
  QString ShownText(Item item) const;
  Item AddString(const QString& path);
  Item FindString(const QString& path, Item start = nullptr) const;
  int DeleteString(Item item);
  Item SelectString(const QString& path, Item start = nullptr);
  Item SetCurSel(Item item);
  Item GetCurSel() const;
  int SetItemData(Item item, quint32 value);
  quint32 GetItemData(Item item) const;
  void ShowDropDown(bool show);
  void ResetContent();
  int SetDroppedWidth(int px);
  int SetDroppedHeight(int px);
  int GetDroppedWidth() const { return dropWidth_; }
  int GetDroppedHeight() const { return dropHeight_; }
  int GetDroppedState() const { return dropped_; }
  // The screen rectangle the list takes when it opens.
  QRect GetDroppedControlRect() const;
  // Navigation from item: 0 first root, 1 next, 2 previous, 3 parent, 4 first child (else 1).
  Item Navigate(Item item, int direction) const;

  // ---- folder variant
  bool IsFileSelected() const;
  QString GetSelectedName() const;
  QString GetSelectedFolderPath() const;
  QString GetSelectedFilePath() const;
  QString GetNewFilePath() const;
  Item AddFileByFullPath(const QString& fullPath);
  // The first free "loopNN" among the children of folder (nullptr: the top level).
  QString NewLoopName(Item folder) const;
  // Brings the tree in step with the disk (the watcher calls it on every change).
  void Refresh();
  const QString& rootFolder() const { return root_; }

  // The list opens below the box or, without room, above it (within the available area of the
  // combo's screen); the area for tests.
  void setScreenSizeForTest(QSize s) { screenOverride_ = s; }

 Q_SIGNALS:
  // A notification code of ComboNotification.
  void notify(int code);

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  friend class TreeDropListState;
  friend class CComboEdit;
  friend class CTCButton;
  void init(const DropListFactory& makeList = {});
  void layoutChildren();
  void send(int code) { Q_EMIT notify(code); }
  void postToggle();
  void toggle();
  void dropDown();
  void accept(bool close);
  void cancel();
  void treeFocusLost();
  void moveTabFocus(bool backwards);
  // Sends a key the control does not use up through the owner; true when someone took it.
  bool forwardKey(QKeyEvent* e);
  // Lookup as the Part describes; deepest/lastHead/lastRest are the state Add path continues from.
  Item lookup(const QString& path, Item start, Item* deepest, QString* rest) const;
  Item insertSorted(Item parent, const QString& text, quint32 data);
  Item fileStep(Item item, bool forward) const;
  void synchronise(Item parent, const QString& dir, int depth);
  void addEntry(Item parent, const QFileInfo& entry, int depth);
  void watchFolders();
  QString folderPathOf(Item folderItem) const;
  Item childNamed(Item parent, const QString& name) const;
  QString rootPrefix() const;

  Variant variant_;
  QTreeWidget* list_ = nullptr;
  TreeDropListState* dropState_ = nullptr;
  CComboEdit* edit_ = nullptr;
  CTCButton* button_ = nullptr;
  QString savedPath_;
  int dropWidth_ = 200;
  int dropHeight_ = 200;
  int dropped_ = 0;
  int id_ = 0;
  QChar separator_ = QLatin1Char('\\');
  QString root_;
  QString extension_;
  QFileSystemWatcher* watcher_ = nullptr;
  QIcon fileIcon_, folderIcon_;
  QSize screenOverride_;
  bool closing_ = false;
};

}  // namespace zk::shared
