#pragma once
// "Pattern Properties": a small tool window beside the chart with the rhythm strip of one
// pattern. In part mode it shows the pattern of the chart part under the cursor, lists the
// patterns of its style in a combo to pick another, and sets the part's velocity offset; in bank
// mode it shows a pattern of a user bank with its description. A click on the strip auditions it.
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/accomp/library/pattern_strip_core.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/accomp/core/audition_source.h"

class QLabel;
class QSlider;

namespace zk::accomp {

namespace ui {
class QXArrowEdit;
class QXButton;
}  // namespace ui

class MultiColumnComboBox;
class PatternStripWnd;
class CPatternPropertyBar;

inline constexpr int kPatternPropertiesDialogId = 406;

// What the window needs of its core, frame and chart view.
class PatternPropertyHost {
 public:
  virtual ~PatternPropertyHost() = default;
  // The window registers itself when made and unregisters (null) when it goes.
  virtual void SetPropertyBar(CPatternPropertyBar* bar) = 0;
  // The strip's view of the core; null: the strip shows only owned patterns.
  virtual PatternStripCore* StripCore() = 0;
  virtual bool IsAuditionSource(int source) = 0;
  virtual void SetAuditionSource(int source) = 0;
  // The query of the core's library pattern.
  virtual StyleQuery LibraryQuery() = 0;
  // The chart view's current part pattern (a copy); nullopt without a view or a part pattern.
  virtual std::optional<RhythmPattern> CurrentPartPattern() = 0;
  // Through the chart view: an undoable pattern change that keeps the placement.
  virtual void ReplaceCurrentPartPattern(const RhythmPattern& pattern) = 0;
  // False before the core has its frame.
  virtual bool HasFrame() = 0;
  // Nothing while the chart is locked.
  virtual void SetCurrentPartVelocityOffset(std::int16_t offset) = 0;
  virtual void RestartHostPlayback() = 0;
};

class CPatternPropertyBar : public QWidget {
  Q_OBJECT
 public:
  // Control ids of the window's template.
  enum Control {
    kStrip = 1179,
    kCombo = 40213,
    kSlider = 40216,
    kNext = 40241,
    kPrevious = 40242,
    kCaption = 40243,
    kHint = 40244,
    kStripLabel = 40245,
    kVelocityLabel = 40246,
    kCounter = 40247,
    kDescription = 40248,
    kVelocityEdit = 40251,
  };
  static constexpr int kFillInterval = 50;
  static constexpr int kFirstFillRows = 2;
  static constexpr int kFillRows = 50;
  static constexpr int kStripInterval = 30;
  static constexpr int kVelocityDelay = 700;

  // A tool window of parent, hidden; showing no pattern.
  CPatternPropertyBar(PatternPropertyHost& host, QWidget* parent);
  ~CPatternPropertyBar() override;

  // Part mode: the chart's pattern placed at pos (null: nothing but the hint).
  void ShowPartPattern(const RhythmPattern* pattern, ChartPos pos);
  // Bank mode: a copy of the pattern, under "Pattern Properties (" + bankName + ")".
  void ShowBankPattern(const RhythmPattern* pattern, const std::string& bankName);
  void RefreshStripState();
  // Shows the window when hidden and focuses the combo.
  void FocusCombo();

  // The user's steps.
  void OnPatternChosen();
  void StepPattern(bool forward);
  void OnSliderMoved(int position);
  void OnVelocityEdited();
  // The typed number plus the arrow edit's step, applied to the chart.
  void ApplyVelocity(std::int32_t step);
  void OnStripClicked();
  // One slice of the combo fill (timer 77).
  void OnFillTimer();
  // Part mode: takes what the chart now holds at the part's position when the chart was written
  // since the last look (undo, redo, other views); run with the strip's timer.
  void FollowChart();

  bool bankMode() const { return bankMode_; }
  std::int32_t patternId() const { return patternId_; }
  std::int32_t totalRows() const { return totalRows_; }
  int fillSource() const { return fillSource_; }
  const std::string& fillStyleName() const { return fillStyleName_; }
  bool filling() const { return fillTimer_.isActive(); }
  QWidget* control(int id) const;
  MultiColumnComboBox* combo() const { return combo_; }
  PatternStripWnd* strip() const { return strip_; }
  QSlider* slider() const { return slider_; }
  ui::QXArrowEdit* velocityEdit() const { return edit_; }

 private:
  void showNothing();
  void showPattern();
  void layoutStrip();
  void startFill();
  void stopFill();
  void updateCounter();

  PatternPropertyHost& host_;
  std::unique_ptr<CPatternsRecordSet> patterns_;
  QTimer fillTimer_;
  std::int32_t rowsFilled_ = 0;
  int fillSource_ = 0;
  std::string fillStyleName_;
  std::int32_t patternId_ = -1;
  bool bankMode_ = false;
  QTimer stripTimer_;
  std::int32_t totalRows_ = -1;
  QTimer velocityTimer_;
  std::int32_t rowCount_ = 0;
  // A copy of the pattern shown; null when none.
  std::unique_ptr<RhythmPattern> shown_;
  // Part mode: where the part lies, and the chart's write generation when it was last read.
  ChartPos partPos_;
  std::uint32_t chartGeneration_ = 0;

  PatternStripWnd* strip_ = nullptr;
  MultiColumnComboBox* combo_ = nullptr;
  QSlider* slider_ = nullptr;
  ui::QXButton* next_ = nullptr;
  ui::QXButton* previous_ = nullptr;
  ui::QXArrowEdit* edit_ = nullptr;
  QLabel* caption_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* stripLabel_ = nullptr;
  QLabel* velocityLabel_ = nullptr;
  QLabel* counter_ = nullptr;
  QLabel* description_ = nullptr;
};

}  // namespace zk::accomp
