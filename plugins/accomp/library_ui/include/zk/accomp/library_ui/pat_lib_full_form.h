#pragma once
// The full pattern library page: a styles tree built from a query the user designs in seven
// attribute rows, the chosen style's patterns in a list filled in slices, the library pattern
// in a strip. Patterns are added, overwritten, deleted, renamed and dragged out from here.
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "zk/accomp/library/library_recordsets.h"
#include "zk/accomp/library_ui/pattern_list.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/accomp/library_ui/style_tree.h"
#include "zk/accomp/core/audition_source.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QSlider;
class QTreeWidgetItem;

namespace zk::accomp {

class PatternStripCore;
class PatternStripWnd;

// What the page needs of the core it serves.
class PatLibFullHost {
 public:
  virtual ~PatLibFullHost() = default;
  virtual RhythmPattern GetLibraryPattern() = 0;
  // Publishes a copy as the core's library pattern.
  virtual void SetLibraryPattern(const RhythmPattern& pattern) = 0;
  // 0 the song, 1 the library pattern.
  virtual void SetAuditionSource(std::int32_t source) = 0;
  virtual void RestartHostPlayback() = 0;
  // The published library pattern as a Standard MIDI File in the host's meter and tempo.
  virtual void WriteLibraryPatternSmf(CUniStream& stream) = 0;
  // The host's meter at the song start.
  virtual void GetHostMeter(std::int32_t& numerator, std::int32_t& denominator) = 0;
  // The strip's view of the core; null: the strip only shows the pattern.
  virtual PatternStripCore* StripCore() { return nullptr; }
};

class CPatLibFullForm : public QWidget, public PatternListOwner, public StyleBrowser {
  Q_OBJECT
 public:
  static constexpr int kDialogId = 400;
  static constexpr int kRows = 7;
  static constexpr int kFillSlice = 50;
  static constexpr int kFillIntervalMs = 50;
  static constexpr int kStripIntervalMs = 30;
  enum ControlId : int {
    kStrip = 1179,
    kPatternName = 1180,
    kStylesTree = 1182,
    kPatternList = 1183,
    kAddButton = 1184,
    kDeleteButton = 1185,
    kBypass = 1186,
    kPatternCount = 1187,
    kFirstAttributeCombo = 40195,
    kFirstChoiceCombo = 40202,
    kStyleName = 40209,
    kReset = 40210,
    kStyleLevelSlider = 40228,
    kExpandLevelSlider = 40229,
  };
  // The attribute combos' entry for no attribute.
  static constexpr int kNoAttribute = kAttributeCount;

  // The styles file is the library's (StylesDatabase()); without it the page stays empty.
  explicit CPatLibFullForm(std::unique_ptr<PatLibFullHost> host, QWidget* parent = nullptr);
  ~CPatLibFullForm() override;

  // The one-time set-up from the library pattern's query; later calls do nothing.
  void OnInitialUpdate();
  // The dialog's size.
  QSize sizeHint() const override { return minimumSize(); }

  // Row, slider and button handlers (the controls call them; tests too).
  void OnRowComboChanged(int controlId);
  void OnStyleNameChanged();
  void OnReset();
  void OnSliderMoved(int controlId);
  void OnBypass();
  void OnStyleSelected(QTreeWidgetItem* item);
  void OnPatternItemChanged(int row);
  // The end of a label edit of the row with the typed text.
  void OnPatternEndLabelEdit(int row, const QString& typed);

  void ApplyQuery();
  void RefreshPatternInfo();
  void OnFillTimer();
  bool IsFilling() const { return fillTimer_.isActive(); }

  // PatternListOwner
  void AddPattern() override;
  void DeletePatterns() override;
  void RestartPatternFill() override;
  // StyleBrowser
  bool EditStyleProperties(std::int32_t styleId) override;
  void RefreshStyles() override { ApplyQuery(); }

  // Drops: Standard MIDI File data, or one .mid file. False when nothing was imported (a damaged
  // file is refused with a message).
  static bool CanImport(const QMimeData* data);
  bool ImportDroppedMidi(const QMimeData* data, const QPoint& formPoint);
  // The drag data of the library pattern, and its drag (the list's drags start it).
  QMimeData* PatternDragMime() const;
  void BeginPatternDrag();

  const RhythmPattern& LibraryPattern() const { return pattern_; }
  std::int32_t ChosenStyleId() const { return chosenStyleId_; }
  std::int32_t StyleLevel() const { return styleLevel_; }
  std::int32_t ExpandLevel() const { return expandLevel_; }

  StyleTreeCtrl* stylesTree() const { return tree_; }
  PatternListCtrl* patternList() const { return list_; }
  QComboBox* attributeCombo(int row) const { return attributes_[static_cast<std::size_t>(row)]; }
  QComboBox* choiceCombo(int row) const { return choices_[static_cast<std::size_t>(row)]; }
  QSlider* styleLevelSlider() const { return styleSlider_; }
  QSlider* expandLevelSlider() const { return expandSlider_; }
  QLineEdit* styleNameEdit() const { return styleName_; }
  QCheckBox* bypassBox() const { return bypass_; }
  QLabel* patternNameLabel() const { return patternName_; }
  QLabel* patternCountLabel() const { return patternCount_; }
  PatternStripWnd* strip() const { return strip_; }

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  // Seams for the modal parts: the "New Pattern Name" dialog (false on Cancel), the drag loop.
  virtual bool AskPatternName(std::string& name);
  virtual void RunPatternDrag(QMimeData* data);

 private:
  class ListRows;
  void buildControls();
  void fillAttributeNames(QComboBox* combo);
  void fillChoiceCombo(QComboBox* combo, const QString& attributeName, std::int32_t choice);
  void readControls();
  void rebuildStyleTree();
  void stopFill();
  void selectPending();
  void publish();
  std::int32_t noteListId() const;

  std::unique_ptr<PatLibFullHost> host_;
  db::Database* db_ = nullptr;
  RhythmPattern pattern_;  // the form's copy of the library pattern, published on change
  StyleTreeCtrl* tree_ = nullptr;
  PatternListCtrl* list_ = nullptr;
  std::unique_ptr<ListRows> rows_;
  QLineEdit* styleName_ = nullptr;
  QCheckBox* bypass_ = nullptr;
  std::array<QComboBox*, kRows> attributes_{};
  std::array<QComboBox*, kRows> choices_{};
  QSlider* styleSlider_ = nullptr;
  QSlider* expandSlider_ = nullptr;
  PatternStripWnd* strip_ = nullptr;
  QLabel* patternName_ = nullptr;
  QLabel* patternCount_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* delete_ = nullptr;
  std::unique_ptr<CStylesRecordSet> stylesRs_;
  std::unique_ptr<CPatternsRecordSet> patternsRs_;
  std::string styleNameText_;
  std::int32_t styleLevel_ = 1;
  std::int32_t expandLevel_ = 0;
  std::int32_t chosenStyleId_ = -1;
  QTimer fillTimer_;
  QTimer stripTimer_;
  int rowsFilled_ = 0;
  int pendingSelect_ = -1;  // the row to select once the fill has it
  bool initialised_ = false;
  bool updating_ = false;  // controls written by the form
};

}  // namespace zk::accomp
