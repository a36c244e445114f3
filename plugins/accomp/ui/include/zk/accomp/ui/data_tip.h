#pragma once
// The chord data tip: shows the chord under a resting pointer next to it, in the tool-tip colours,
// and goes away on any key, click, wheel or move away. A click on it reaches the parent beneath.
#include <QBasicTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "zk/accomp/voicing/chord.h"

namespace zk::accomp::ui {

// The chart's chord-symbol drawing, as the tip uses it.
class IChordSymbolPainter {
 public:
  virtual ~IChordSymbolPainter() = default;
  virtual QSize MeasureChordName(QPainter& p, const Chord& chord) = 0;
  // Draws with the baseline's left end at bottomLeft.
  virtual void DrawChordName(QPainter& p, QPoint bottomLeft, int width, const Chord& chord) = 0;
};

class TFXDataTip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kShowDelayMs = 1000;

  TFXDataTip();
  ~TFXDataTip() override;

  bool Create(QWidget* parent);
  void Enable(bool on) { enabled_ = on; }
  bool IsTipEnabled() const { return enabled_; }
  // The chord under the pointer (point in the parent's coordinates); restarts the delay when the
  // pointer moved.
  void SetChord(QPoint point, QSize offset, const Chord& chord);
  void SetOffset(QSize offset) { offset_ = offset; }
  QSize Offset() const { return offset_; }
  void Hide();
  void SetPainter(IChordSymbolPainter* painter) { painter_ = painter; }

  bool TimerPending() const { return timer_.isActive(); }
  // What the show timer does when it fires.
  void OnShowTimer();
  QRect ShownRect() const { return shown_; }
  static TFXDataTip* Current();
  static int LiveTips();

  // Seams: where the pointer is (screen coordinates) and the show delay.
  static std::function<QPoint()>& CursorPos();
  static int& ShowDelayMs();

 protected:
  void paintEvent(QPaintEvent*) override;
  void timerEvent(QTimerEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void show_();
  void forward(QMouseEvent* e);
  QPointer<QWidget> owner_;
  std::unique_ptr<Chord> chord_;
  QSize offset_;
  QPoint pointer_{0, 0};
  QRect shown_;
  bool created_ = false;
  bool enabled_ = false;
  QBasicTimer timer_;
  IChordSymbolPainter* painter_ = nullptr;
};

}  // namespace zk::accomp::ui
