// Off-screen painting into an image, or straight onto a printer.
#include "zk/accomp/chart_ui/mem_dc.h"

#include <QPagedPaintDevice>
#include <QPaintDevice>

namespace zk::accomp {

namespace {
// Paints into a white off-screen image that Finish copies to the target in one draw, while a
// printer is painted directly; Finish clears the painter, so the destructor's call after an
// explicit Finish does nothing.
bool isPrinter(QPaintDevice* d) { return d && d->devType() == QInternal::Printer; }
}  // namespace

MemDC::MemDC(QPaintDevice* target, const QRect& clip) : target_(target), rect_(clip), memoryMode_(!isPrinter(target)) {
  if (memoryMode_) {
    // An empty clip still gets one pixel, since a QPainter cannot open on a null image.
    image_ = QImage(rect_.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image_.fill(Qt::white);
    painter_ = std::make_unique<QPainter>(&image_);
    painter_->translate(-rect_.topLeft());
  } else {
    painter_ = std::make_unique<QPainter>(target_);
  }
}

MemDC::~MemDC() { Finish(); }

void MemDC::Finish() {
  if (!painter_) return;
  painter_->end();
  painter_.reset();
  if (memoryMode_ && target_) {
    QPainter p(target_);
    p.drawImage(rect_.topLeft(), image_);
  }
}

}  // namespace zk::accomp
