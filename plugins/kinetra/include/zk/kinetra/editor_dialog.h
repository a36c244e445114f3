#pragma once
// The middle of the velocity page: the graph view with the Input and Output meters and the
// distribution display around it.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "zk/kinetra/curve_view.h"

class QFrame;

namespace zk::kinetra {

class VelocityFilter;

// Milliseconds of a steady clock; tests set their own.
using MsClock = std::function<std::int64_t()>;
MsClock SystemMsClock();

// A colour ramp: upward RGB(0, k, (k+1)/2) when taller than wide, else rightward
// RGB(0, (k+1)/2, k), k from 64 and held at 255.
class GradientBitmap {
 public:
  void Build(QSize size);
  bool IsEmpty() const { return image_.isNull(); }
  const QImage& image() const { return image_; }
  // Copies the part from (sx, sy) into dest's top-left corner.
  void Blit(QPainter& p, QRect dest, int sx, int sy) const;

 private:
  QImage image_;
};

class VelocityMeter : public QWidget {
  Q_OBJECT
 public:
  VelocityMeter(const QString& name, QWidget* parent, MsClock clock);
  void SetFilter(VelocityFilter* f) {
    filter_ = f;
    update();
  }
  // 1 when the meter starts animating.
  int SetLevel(std::int64_t time, std::int32_t v);
  // -1 when the meter stops animating.
  int Animate();
  int LevelHeight(int extent) const;
  bool animating() const { return animating_; }
  QImage render();

  static constexpr int kHoldMs = 200, kFallMs = 700;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void paintTo(QPainter& p);
  VelocityFilter* filter_ = nullptr;
  std::int32_t value_ = 0;
  std::int64_t time_ = 0;
  bool animating_ = false;
  GradientBitmap ramp_;
  MsClock clock_;
};

class DistributionDisplay : public QWidget {
  Q_OBJECT
 public:
  DistributionDisplay(QWidget* parent);
  void SetFilter(VelocityFilter* f) {
    filter_ = f;
    update();
  }
  void BeginClue(std::int32_t in, std::int32_t out);
  void MoveClue(std::int32_t in, std::int32_t out);
  void EndClue(std::int32_t in, std::int32_t out);
  void SetLast(std::int32_t in, std::int32_t out) {
    lastIn_ = in;
    lastOut_ = out;
    update();
  }
  bool markersShown() const { return markers_; }
  QImage render();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }

 private:
  void paintTo(QPainter& p);
  VelocityFilter* filter_ = nullptr;
  bool markers_ = false;
  std::int32_t dragIn_ = 0, dragOut_ = 0;
  std::int32_t lastIn_ = -1, lastOut_ = -1;
  QImage background_;
};

class EditorDialog : public QWidget {
  Q_OBJECT
 public:
  // The graph view is made for the processor in frame (0, 0, 200, 200 on the page).
  EditorDialog(std::shared_ptr<VelocityProcessor> processor, VelocityFilter* filter, QWidget* page,
               QRect frame = QRect(0, 0, 200, 200), MsClock clock = SystemMsClock());
  ~EditorDialog() override;

  CurveView* GetGraphView() const { return view_.get(); }
  VelocityProcessor* GetProcessor() const { return processor_.get(); }
  VelocityMeter* inputMeter() const { return input_; }
  VelocityMeter* outputMeter() const { return output_; }
  DistributionDisplay* distribution() const { return distribution_; }
  QWidget* blackFrame() const { return black_; }
  bool timerRunning() const { return timer_.isActive(); }
  int animationCount() const { return animating_; }

  void ClearProcessor();
  // Lets go of the filter and the processor before the page deletes the dialog.
  void Detach();
  void HideForRebuild() { hide(); }
  void RepaintAll();
  void RefreshGainDisplays();
  void AnimateLevels();
  void AdjustAnimationCount(int delta);
  void OnNotePlayed(std::int32_t output, std::int32_t input);
  void OnClue(int event, int x, int y);

  static constexpr int kAnimationMs = 40;

 private:
  std::shared_ptr<VelocityProcessor> processor_;
  VelocityFilter* filter_;
  MsClock clock_;
  QWidget* black_;
  std::unique_ptr<CurveView> view_;
  VelocityMeter* input_;
  VelocityMeter* output_;
  DistributionDisplay* distribution_;
  QTimer timer_;
  int animating_ = 0;
};

}  // namespace zk::kinetra
