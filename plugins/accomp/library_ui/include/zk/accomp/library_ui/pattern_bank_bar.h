#pragma once
// The pattern bank bar: a dock of the plug-in's frame keeping user collections of rhythm
// patterns. The song's own list ("<SongWork>"), the patterns placed in the chart ("<SongUsed>")
// and the label banks of the user file; patterns move between banks, bars and the chart as
// pattern-form data. The bars of all instances in the process stay in step.
#include <QDockWidget>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zk/accomp/library/pattern_bank.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/accomp/ui/standard_commands.h"

class QComboBox;
class QMenu;
class QMimeData;

namespace zk::accomp {

inline constexpr int kPatternBankBarId = 41807;

// What the bar needs of its frame and core.
class PatternBankHost {
 public:
  virtual ~PatternBankHost() = default;
  // The core's song pattern list; null without a core.
  virtual std::vector<RhythmPattern>* SongPatterns() = 0;
  // The patterns placed in the chart, in chart order; nullopt without a chart view.
  virtual std::optional<std::vector<RhythmPattern>> ChartPatterns() = 0;
  // Shows the pattern in the Pattern Properties bar, auditions it and restarts playback.
  virtual void ShowPattern(const RhythmPattern& pattern, const std::string& bankName) = 0;
  virtual void FocusPatternProperties() {}
  // The labels dialog: the chosen label id, or -2 / nothing.
  virtual std::int32_t RunLabelsDialog(QWidget* parent);
  // The "New Pattern Name" dialog: false on Cancel.
  virtual bool AskPatternName(QWidget* parent, std::string& name);
  // The saved view option (read when the bar is made, written after its context menu closes).
  virtual int ViewOption() { return 0; }
  virtual void StoreViewOption(int option) { (void)option; }
  // The bar was hidden (not with its frame): a bank pattern stops being auditioned.
  virtual void BarHidden() {}
};

class PatternBankBar;

// The list's rows: the library's patterns in the normal font, the others in bold; the highlight
// covers the text (plus 4 pixels) when it is narrower than the row; text ends in an ellipsis.
class PatternBankDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Rows are as wide as the list, whatever their text.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The info tip of a row: its whole text when the row shows it cut short, else empty.
  static QString InfoTip(const QStyleOptionViewItem& option, const QModelIndex& index);
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};

class PatternBankList : public QListWidget {
 public:
  PatternBankList(PatternBankBar& bar, QWidget* parent);

 protected:
  void startDrag(Qt::DropActions actions) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  PatternBankBar& bar_;
};

class PatternBankBar : public QDockWidget, public BankListener {
 public:
  enum Command {
    kDelete = 30102,
    kRename = 30103,
    kViewByName = 30204,
    kViewByStyle = 30205,
    kViewByTexture = 30207,
    kNewBank = 40261,
    kDeleteBank = 40262,
    kSaveBankAs = 40259,
  };

  explicit PatternBankBar(PatternBankHost& host, QWidget* parent = nullptr,
                          BankListeners& listeners = BankListeners::Instance());
  ~PatternBankBar() override;

  // The bar's own size when it is first docked or floated; floating it keeps at least 50 pixels.
  static constexpr int kTemplateWidth = 160;
  static constexpr int kTemplateHeight = 300;
  static constexpr int kMinFloatingSize = 50;
  // The bank combo takes at most this many typed characters when choosing an entry by typing.
  static constexpr int kComboTypedLimit = 20;

  QComboBox* combo() const { return combo_; }
  QListWidget* list() const { return list_; }
  std::int32_t bankId() const { return bankId_; }

  void FillBankCombo(std::int32_t selectId);
  // Chooses the bank of the combo's current entry ("Create Bank..." runs the labels dialog).
  void OnBankSelected();
  void SelectBank(std::int32_t bankId);
  void RefillBank();

  void PickPattern(std::int32_t patternId);
  std::int32_t AddPatternToBank(RhythmPattern pattern);
  void DeleteSelected(bool ask);
  // The selection as pattern-form data; null when nothing could be written.
  QMimeData* CopyMime() const;
  void CutPatterns();
  bool CanDrop(const QMimeData* mime) const;
  // Paste and drop: false in "<SongUsed>" or without pattern-form data.
  bool PasteMime(const QMimeData* mime);
  // The end of a label edit of a list row with the typed text.
  void RenameItem(int row, const std::string& typed);
  void DeleteCurrentBank(bool ask);

  // The list's context menu with its enable states; each action's data is its command.
  QMenu* BuildContextMenu(QWidget* parent);
  void RunCommand(int command);
  int viewOption() const { return viewOption_; }

  void OnBroadcast(int kind, std::int32_t bankId) override;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  friend class PatternBankList;
  // The combo and the list over the bar's client area: list at (2, 32), both w - 4 wide.
  void layoutBody();
  void addItem(const RhythmPattern& p, bool select);
  int rowOf(std::int32_t patternId) const;
  std::vector<std::int32_t> selectedIds() const;
  std::string bankName() const;
  void broadcast(int kind, std::int32_t bankId);
  void afterNewBank(std::int32_t labelId);

  PatternBankHost& host_;
  BankListeners& listeners_;
  QWidget* body_ = nullptr;
  QComboBox* combo_ = nullptr;
  PatternBankList* list_ = nullptr;
  std::int32_t bankId_ = kSongWorkBank;
  int viewOption_ = 0;
  bool filling_ = false;
  bool dragInside_ = false;
  std::string savedLabel_;
};

}  // namespace zk::accomp
