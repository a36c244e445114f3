#pragma once
// The "Rhythm Library" page: a style filter, the filtered styles as a tree grouped by attributes,
// the chosen style's patterns in a multi-column combo, the style's memo and demo song, and the
// chosen pattern as a strip that goes to the chart by drag or double click. Every choice lives in
// the style query of the core's library pattern, so the page restores it when it opens again.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "zk/accomp/library/library_recordsets.h"
#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/accomp/ui/page_core.h"
#include "zk/accomp/ui/svl_view.h"
#include "zk/accomp/core/audition_source.h"
#include "zk/accomp/core/param_pages.h"

class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace zk::shared {
class CTreeCombo;
}

namespace zk::accomp {

class CSpaceEdit;
class DemoSongButton;
class MultiColumnComboBox;
class PatternStripCore;
class PatternStripWnd;
class CPatLibForm;

// What the page needs of the core and its frame.
class PatLibHost : public ui::IPageCore {
 public:
  // A copy of the core's library pattern, and the page's copy handed back to the core.
  virtual RhythmPattern LibraryPattern() = 0;
  virtual void PublishLibraryPattern(const RhythmPattern& pattern) = 0;
  virtual std::int32_t AuditionSource() = 0;
  virtual void SetAuditionSource(std::int32_t source) = 0;
  // While the song plays, the host asks for its events again.
  virtual void RestartHostPlayback() = 0;
  // The core's link to the page (null: none), through which it calls RefreshStripState.
  virtual void SetLibraryForm(CPatLibForm* form) = 0;
  // The strip's view of the core; null for none.
  virtual PatternStripCore* StripCore() = 0;
  // Puts the pattern at the play position of the frame's chart view; false without one.
  virtual bool SetPatternAtCursor(const RhythmPattern& pattern) = 0;
};

// The pairs the style tree is grouped and filtered by, in SetGrouping's terms.
struct StyleGrouping {
  std::vector<std::int32_t> attributes;
  std::vector<std::int32_t> choices;
  std::int32_t n = 0;      // pairs that come before the styles level (G)
  std::int32_t depth = 0;  // D
};
// Filters (meter, feel, texture, tempo; AnyValue: none), then the first and second grouping (-1:
// none), then meter, texture, feel and volume as fixed groupings.
StyleGrouping CompactStyleGrouping(const std::array<std::int32_t, 4>& filters, std::int32_t firstGrouping,
                                   std::int32_t secondGrouping);

// The label text of a style's memo ("&" doubled so that it shows as itself).
QString MemoLabelText(const std::string& styleName);

class CPatLibForm : public ui::SvlParametersView {
  Q_OBJECT
 public:
  // Control ids of the page.
  enum : int {
    kStyleTree = 40212,
    kPatternCombo = 40213,
    kMeterCombo = 40219,
    kTempoCombo = 40220,
    kFeelCombo = 40221,
    kTextureCombo = 40222,
    kFilterSwitch = 40223,
    kGroupBy = 40230,
    kNext = 40241,
    kPrevious = 40242,
    kCounter = 40247,
    kDemoSong = 40254,
    kMemo = 40255,
    kMemoLabel = 40258,
    kStrip = 1179,
    kNameFilter = 1180,
  };
  static constexpr int kFillInterval = 50;  // ms
  static constexpr int kStripInterval = 30;
  static constexpr int kGroupByNone = 99;
  static constexpr int kGroupByBase = 100;

  CPatLibForm(int dialogId, PatLibHost& host, QWidget* parent = nullptr);
  ~CPatLibForm() override;

  // Once: the controls restored from the library pattern's query, the tree built.
  void OnInitialUpdate();
  void RefreshStripState();

  void OnStyleChanged();
  void OnPatternChanged();
  void OnFilterComboChanged();
  void OnNameFilterChanged();
  void OnFilterSwitch();
  void OnGroupByButton();
  void StepPattern(int direction);
  // Up, Left, Home, Down, Right, End (Qt keys) move the pattern selection without notifying.
  void OnNavigateKey(int key);
  void OnStripClicked();
  void OnStripDoubleClicked();
  void RebuildStyleTree();
  void RestartPatternFill();
  void OnFillTimer();
  void UpdateCounter();

  bool IsFilling() const { return fillTimer_ != nullptr && fillRunning_; }
  // The page's copy of the library pattern.
  const RhythmPattern& Pattern() const { return pattern_; }
  std::int32_t CurrentPatternId() const { return currentPatternId_; }
  std::int32_t FirstGrouping() const { return firstGrouping_; }
  std::int32_t SecondGrouping() const { return secondGrouping_; }
  std::int32_t TotalPatterns() const { return totalPatterns_; }
  int RowsFilled() const { return rowsFilled_; }

  shared::CTreeCombo* StyleCombo() const { return styleCombo_; }
  MultiColumnComboBox* PatternCombo() const { return patternCombo_; }
  QComboBox* FilterCombo(int controlId) const;
  CSpaceEdit* NameFilter() const { return nameFilter_; }
  QPushButton* FilterSwitch() const { return filterSwitch_; }
  QLabel* Counter() const { return counter_; }
  QLabel* MemoLabel() const { return memoLabel_; }
  QPlainTextEdit* Memo() const { return memo_; }
  DemoSongButton* DemoSong() const { return demoSong_; }
  PatternStripWnd* Strip() const { return strip_; }

  // Process-wide: a page exists.
  static bool Exists();

 protected:
  QWidget* CreateControl(const ui::ControlTemplate& c, QWidget* parent) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  // Shows the group-by menu at the point and answers the command chosen (0: none).
  virtual int ExecGroupByMenu(QMenu& menu, const QPoint& globalPos);

 private:
  void fillAttributeCombo(QComboBox* combo, int attribute);
  void stopFill();
  void publish();
  void setFiltersEnabled(bool on);
  void showMemo();

  PatLibHost& host_;
  QTimer* fillTimer_ = nullptr;
  bool fillRunning_ = false;
  int rowsFilled_ = 0;
  RhythmPattern pattern_;
  std::unique_ptr<CStylesRecordSet> styles_;
  std::unique_ptr<CPatternsRecordSet> patterns_;
  std::unique_ptr<LookupRecordset> demoSongs_;
  std::int32_t currentPatternId_ = -1;
  std::array<QComboBox*, 4> filters_{};  // meter, feel, tempo, texture
  CSpaceEdit* nameFilter_ = nullptr;
  QPushButton* filterSwitch_ = nullptr;
  ui::QXButton* groupBy_ = nullptr;
  QLabel* counter_ = nullptr;
  QLabel* memoLabel_ = nullptr;
  DemoSongButton* demoSong_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  ui::QXButton* next_ = nullptr;
  ui::QXButton* previous_ = nullptr;
  std::int32_t firstGrouping_ = -1;
  std::int32_t secondGrouping_ = -1;
  std::int32_t totalPatterns_ = -1;
  std::int32_t comboRows_ = 0;
  PatternStripWnd* strip_ = nullptr;
  QTimer* stripTimer_ = nullptr;
  shared::CTreeCombo* styleCombo_ = nullptr;
  MultiColumnComboBox* patternCombo_ = nullptr;
  bool initialised_ = false;
  bool building_ = false;
};

}  // namespace zk::accomp
