#pragma once
// The browser's report list of patterns: keyboard and context-menu commands, cut/copy/paste of
// patterns between styles, the bank submenu, renumbering and the stored column widths.
#include <QIcon>
#include <QTreeWidget>
#include <cstdint>
#include <string>

#include "zk/accomp/library/library_ops.h"
#include "zk/accomp/ui/standard_commands.h"

class QMenu;

namespace zk::reg {
class Registry;
}

namespace zk::accomp {

// The browser form that owns the list: its add, delete and refill operations.
class PatternListOwner {
 public:
  virtual void AddPattern() = 0;
  virtual void DeletePatterns() = 0;
  virtual void RestartPatternFill() = 0;

 protected:
  ~PatternListOwner() = default;
};

class PatternListCtrl : public QTreeWidget {
  Q_OBJECT
 public:
  enum Command {
    CmdAddPattern = 30101,
    CmdDeletePattern = 30102,
    CmdRenamePattern = 30103,
    CmdNewLabel = 30104,
    CmdRenumber = 30220,
  };
  static constexpr int kPatternIdRole = Qt::UserRole;
  static constexpr int kCutRole = Qt::UserRole + 1;
  static constexpr int kLabelColumn = 2;

  explicit PatternListCtrl(QWidget* parent = nullptr);

  // Set by the owning form.
  void setOwner(PatternListOwner* owner) { owner_ = owner; }
  void setCurrentItemIndex(int index) { current_ = index; }
  int currentItemIndex() const { return current_; }
  void setStyleId(std::int32_t id) { styleId_ = id; }
  std::int32_t styleId() const { return styleId_; }
  void setProfileKeyPath(std::string path, reg::Registry* registry = nullptr) {
    keyPath_ = std::move(path);
    registry_ = registry;
  }

  QTreeWidgetItem* addPattern(std::int32_t patternId, const QStringList& texts);
  // The small icons the form gives its items: a MIDI file's, then a song file's.
  const QList<QIcon>& smallIcons() const { return icons_; }
  bool isCut(int row) const;

  // Menu 301 for the current state; the label items carry their label id as data.
  QMenu* BuildContextMenu(QWidget* parent);
  // Runs a menu command (label commands with their label id).
  void RunCommand(int command, std::int32_t labelId = 0);

  // Clipboard.
  void CopySelection(bool copy);
  // Pastes the clipboard's block into the listed style; false when nothing was done.
  bool Paste();
  static bool ClipboardHasPatterns();

  void SaveColumnWidths();
  void LoadColumnWidths();

  PatternSelection selection() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  // Seams for the modal parts: the menu (its chosen action or null), the number prompt, the bank
  // editor (a chosen label id, else 0 or below).
  virtual QAction* execMenu(QMenu& menu, const QPoint& globalPos);
  virtual bool promptNumber(const QString& caption, QString& text);
  virtual std::int32_t runNewLabel();

 private:
  void refill();
  void writeLabels(const PatternSelection& s);
  void renumber();
  std::int32_t proposedNumber() const;

  QList<QIcon> icons_;
  PatternListOwner* owner_ = nullptr;
  int current_ = -1;
  std::int32_t styleId_ = -1;
  std::string keyPath_;
  reg::Registry* registry_ = nullptr;
};

}  // namespace zk::accomp
