#pragma once
// The square graph of a processor's transfer curve: input to the right, table value upwards.
// The base draws background, reference line, gain band, audition level, marker and clue and runs
// the mouse protocol; the type views draw their curve and handles and turn drags into values.
#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "zk/kinetra/pointer_confinement.h"
#include "zk/kinetra/processors.h"

namespace zk::kinetra {

class VelocityFilter;

// A value point (input, table value before gain); kNoPoint stands for none.
struct VPoint {
  std::int32_t x = -32768, y = -32768;
  bool none() const { return x == -32768 && y == -32768; }
  friend bool operator==(const VPoint&, const VPoint&) = default;
};
inline constexpr VPoint kNoPoint{};

// round(a * b / c) + d, halves to even.
std::int32_t ScaleRound(double a, double b, double c, std::int32_t d);
QRect RectAroundPoint(QPoint p, int s);

enum class ClueEvent { Begin, Move, End };

class CurveView : public QWidget {
  Q_OBJECT
 public:
  CurveView(std::shared_ptr<VelocityProcessor> processor, QRect frame, VelocityFilter* filter, QWidget* parent);
  ~CurveView() override;

  // Colours.
  static constexpr QRgb kGrey = 0xff808080, kDarkGrey = 0xff404040, kDarkRed = 0xffa00000, kRefGreen = 0xff008000,
                        kGreen = 0xff00ff00, kMagenta = 0xffff00ff, kDimMagenta = 0xff7f007f, kYellow = 0xffffff00,
                        kOlive = 0xff808000, kBand = 0xff600000, kClue = 0xffff4000;

  int px(std::int32_t x) const { return ScaleRound(x - xMin_, xPixSpan_, xValSpan_, xLeft_); }
  int py(std::int32_t y) const { return ScaleRound(y - yMin_, yPixSpan_, yValSpan_, yBottom_); }
  std::int32_t vx(int col) const { return ScaleRound(col - xLeft_, xValSpan_, xPixSpan_, xMin_); }
  std::int32_t vy(int row) const { return ScaleRound(row - yBottom_, yValSpan_, yPixSpan_, yMin_); }
  QPoint toPixel(VPoint v) const { return {px(v.x), py(v.y)}; }
  // The value point of a pixel, kept inside the plot.
  VPoint toValue(QPoint p) const;
  QRect GetPlotRect() const;  // left, top, right, bottom as stored (17, 17, 184, 184)
  struct Anchors {
    int xLeft, yBottom, xRight, yTop;
  };
  Anchors anchors() const { return {xLeft_, yBottom_, xRight_, yTop_}; }

  VelocityProcessor* GetProcessor() const { return processor_.get(); }
  void ClearProcessor();
  std::int32_t clueHandle() const { return clueHandle_; }
  bool clueVisible() const { return clueVisible_; }
  bool dragging() const { return pressed_ > 0; }
  // The window system holds the pointer inside the plot (X11 while a drag runs).
  bool pointerConfined() const { return confinement_.active(); }
  bool curveDrag() const { return curveDrag_; }
  QPoint markerPoint() const { return marker_; }

  void OnNotePlayed(std::int32_t input, std::int32_t output);
  void InvalidateBackground(int = 0) {
    backgroundStale_ = true;
    update();
  }

  virtual void BeginClueDrag(std::int32_t index);
  virtual void EndClueDrag();
  virtual void CancelDrag();
  virtual void SaveParameters();
  virtual void RestoreParameters(bool notify);
  virtual VPoint GetCluePoint() const { return kNoPoint; }
  virtual bool IsNearCurve(VPoint v) const;
  virtual bool IsOnHandle(VPoint) const { return false; }
  virtual VPoint SnapPoint(VPoint v) const { return v; }

  // The whole view as painted.
  QImage render();

  // Mouse protocol with value points (the widget's events call these).
  void ButtonDown(VPoint v, bool right, bool ctrl = false);
  void MouseMove(VPoint v, bool shift);
  void ButtonUp(VPoint v, bool right);
  void Escape();
  void CaptureLost();
  // The point a Shift drag keeps from anchor a.
  static VPoint Constrain(VPoint a, VPoint v);

 signals:
  // Queued to the editor: the clue of the dragged handle (value point, table before gain).
  void clue(int event, int x, int y);

 protected:
  virtual void DrawControlPoints(QPainter&) {}
  virtual void DrawHandles(QPainter&) {}
  virtual void DrawCurve(QPainter&) {}
  virtual bool DragHandle(VPoint) { return false; }
  virtual bool DragCurve(VPoint) { return false; }
  virtual void BeginHandleDrag(VPoint) {
    curveDrag_ = false;
    SaveParameters();
  }
  virtual void BeginCurveDrag(VPoint) {
    curveDrag_ = true;
    SaveParameters();
  }

  void DrawBackground(QPainter& p);
  void DrawClue(QPainter& p, VPoint v);
  void DrawXLabel(QPainter& p, std::int32_t x);
  void DrawYLabel(QPainter& p, std::int32_t y, std::int32_t shown);
  void Square(QPainter& p, VPoint v);
  void Circle(QPainter& p, VPoint v);
  static void Line(QPainter& p, QPoint a, QPoint b);  // a to b, the end pixel excluded
  bool bypassed() const;
  std::int32_t gain() const { return processor_ ? processor_->gain() : 0; }
  void emitClue(ClueEvent e, VPoint v) { emit clue(static_cast<int>(e), v.x, v.y); }
  void redrawNow() { repaint(); }

  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
  void keyPressEvent(QKeyEvent* e) override;
  bool event(QEvent* e) override;

  std::shared_ptr<VelocityProcessor> processor_;
  VelocityFilter* filter_;
  std::int32_t xMin_, yMin_, xMax_, yMax_;
  int xLeft_, yBottom_, xRight_, yTop_;
  std::int32_t clueHandle_ = -1;
  std::vector<std::int32_t> saved_;
  int pressed_ = 0;
  bool curveDrag_ = false;
  bool clueVisible_ = false;
  QRect frame_;
  VPoint anchor_;
  double xValSpan_, yValSpan_, xPixSpan_, yPixSpan_;
  QPoint marker_{-32768, -32768};
  QImage background_;
  bool backgroundStale_ = true;
  PointerConfinement confinement_;

 private:
  void paintAll(QImage& img);
  void endDrag();
  // The mouse grab of a drag: the pointer confined to the plot where the window system can.
  void grabPointer();
  void releasePointer();
};

class CompressorView : public CurveView {
 public:
  using CurveView::CurveView;
  VPoint HandlePoint(std::int32_t i) const;
  bool IsOnHandle(VPoint v) const override { return hitHandle(v) >= 0; }
  bool IsNearCurve(VPoint) const override { return false; }
  VPoint GetCluePoint() const override {
    return clueHandle_ == 0 || clueHandle_ == 1 ? HandlePoint(clueHandle_) : kNoPoint;
  }
  int hitHandle(VPoint v) const;

 protected:
  void DrawCurve(QPainter& p) override;
  void DrawHandles(QPainter& p) override;
  bool DragHandle(VPoint v) override;
  void BeginHandleDrag(VPoint v) override;
  virtual bool expander() const { return false; }
};

class ExpanderView : public CompressorView {
 public:
  using CompressorView::CompressorView;

 protected:
  void DrawCurve(QPainter& p) override;
  bool expander() const override { return true; }
};

class CompExpView : public CurveView {
 public:
  using CurveView::CurveView;
  VPoint HandlePoint(std::int32_t i) const;

 protected:
  void DrawCurve(QPainter& p) override;
  void DrawHandles(QPainter& p) override;
};

class EnhancerView : public CurveView {
 public:
  using CurveView::CurveView;

 protected:
  void DrawCurve(QPainter& p) override;
  void DrawHandles(QPainter& p) override;
  void DrawControlPoints(QPainter& p) override;
};

// Drags the on-curve points (with their two handles) and the handle pairs of a free curve.
class FreeCurveView : public CurveView {
 public:
  using CurveView::CurveView;
  // The point index a press at v picks: an on-curve point first, then an off-curve one; -1 none.
  int hitPoint(VPoint v) const;
  bool IsOnHandle(VPoint v) const override { return hitPoint(v) >= 0; }
  bool IsNearCurve(VPoint) const override { return false; }
  VPoint GetCluePoint() const override;
  void SaveParameters() override;
  void RestoreParameters(bool notify) override;

 protected:
  void DrawCurve(QPainter& p) override;
  void DrawHandles(QPainter& p) override;
  void DrawControlPoints(QPainter& p) override;
  void BeginHandleDrag(VPoint v) override;
  bool DragHandle(VPoint v) override;

 private:
  CurveProcessor* curve() const { return static_cast<CurveProcessor*>(processor_.get()); }
  std::vector<Point> savedPoints_;
  VPoint start_;
};

// The view of the processor's type.
std::unique_ptr<CurveView> CreateGraphView(std::shared_ptr<VelocityProcessor> processor, QRect frame,
                                           VelocityFilter* filter, QWidget* parent);

}  // namespace zk::kinetra
