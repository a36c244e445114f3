#pragma once
// The one off-screen painter of the chart, the bars and the keyboard widgets. A window paints
// through Qt's backing store already; MemDC renders into an image (tests, screenshots, a view
// drawn outside the screen) or straight onto a printer.
#include <QImage>
#include <QPainter>
#include <QRect>
#include <memory>

class QPaintDevice;

namespace zk::accomp {

class MemDC {
 public:
  // Memory mode: an image of clip's size whose origin is clip's top-left corner, so callers
  // draw in the target's coordinates; Finish (or the destructor) copies it onto target when
  // target is not null. Printer mode (target is a QPrinter): drawing goes straight to it.
  MemDC(QPaintDevice* target, const QRect& clip);
  ~MemDC();
  MemDC(const MemDC&) = delete;
  MemDC& operator=(const MemDC&) = delete;

  QPainter& Painter() { return *painter_; }
  bool IsMemoryMode() const { return memoryMode_; }
  const QRect& Rect() const { return rect_; }
  // Ends the painting; in memory mode the image is copied to the target.
  void Finish();
  // The off-screen image (memory mode), valid after Finish.
  const QImage& Image() const { return image_; }

 private:
  QPaintDevice* target_;
  QRect rect_;
  bool memoryMode_;
  QImage image_;
  std::unique_ptr<QPainter> painter_;
};

}  // namespace zk::accomp
