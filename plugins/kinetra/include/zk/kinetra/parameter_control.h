#pragma once
// One processor parameter in the page's parameter panel: caption, vertical slider and a value
// field in which the value is typed or stepped with the keyboard.
#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "zk/kinetra/processor.h"

class QLabel;
class QSlider;
class QTimer;

namespace zk::kinetra {

class VelocityFilter;
class CurveView;
class ParameterControl;

// The shown ratio of a slope angle; negative means "INF".
double CompressorRatioFromAngle(std::int32_t a);
double ExpanderRatioFromAngle(std::int32_t a);
// The value a typed text stands for. A text that is no finite number reads as 0; "INF" (any case)
// is the vertical slope of a ratio kind.
std::int32_t ParseTypedValue(const QString& text, std::int32_t kind);
// The text shown for a value of the kind.
QString FormatValue(std::int32_t value, std::int32_t kind);

class ValueEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit ValueEdit(ParameterControl* owner, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool event(QEvent* e) override;

 private:
  ParameterControl* owner_;
};

class ParameterControl : public QWidget {
  Q_OBJECT
 public:
  // origin: the x origin of the block of columns; top and bottom: the control's vertical extent.
  ParameterControl(std::shared_ptr<VelocityProcessor> processor, std::int32_t index, int originX, int top, int bottom,
                   QWidget* parent, VelocityFilter* filter = nullptr, CurveView* view = nullptr);

  // Shows a value without changing the parameter.
  void SetValue(std::int32_t v);
  void ApplyValue(std::int32_t v);
  void Step(std::int32_t delta);
  // Reads the typed text and applies it (what the typing timer does).
  void ApplyTyped();

  std::int32_t index() const { return index_; }
  std::int32_t kind() const { return kind_; }
  QSlider* slider() const { return slider_; }
  QLineEdit* edit() const { return edit_; }
  QLabel* caption() const { return caption_; }
  QTimer* typingTimer() const { return typing_; }

  static constexpr int kTypingDelayMs = 700;

 private:
  void onSliderAction();
  void onSliderReleased();
  std::int32_t current() const;
  std::int32_t sliderToValue(int pos) const;
  // The field's font: its usual size, smaller only for a text that would not fit whole.
  void fitText(const QString& text);

  std::shared_ptr<VelocityProcessor> processor_;
  VelocityFilter* filter_;
  CurveView* view_;
  std::int32_t index_;
  std::int32_t min_, max_, kind_;
  QLabel* caption_;
  QSlider* slider_;
  ValueEdit* edit_;
  int editPixels_ = 13;
  QTimer* typing_;
};

}  // namespace zk::kinetra
