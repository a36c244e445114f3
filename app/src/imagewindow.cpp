/*
 * Shows a picture and edits it, using two copies. working_ is what the edits change; display_ is
 * what the screen shows, cropped to the control, and also carries scan markers and the brightness
 * preview. The edit buttons change working_, rebuild display_ through restoreDisplay and then call
 * edited. Moving the slider redraws display_ alone, and releasing it commits the result to
 * working_. The owner's callbacks are optional and are tested before use.
 */
#include "imagewindow.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QVBoxLayout>
#include <optional>

#include "contexthelp.h"
#include "zk/files.h"
#include "zk/pictomusic/edit.h"
#include "zk/pictomusic/image_io.h"
#include "zk/ui/messages.h"

namespace zk::app {

constexpr int kControl = zk::pic::kImageControlSize;

namespace {
// The grey-scale reload gives a picture, or nothing for a file of another kind.
[[maybe_unused]] bool take(zk::pic::Picture& dst, zk::pic::Picture&& p) {
  dst = std::move(p);
  return true;
}
// The two overloads let btnGrayscaleClick compile whether the reload returns a picture or an
// optional one; an empty optional leaves dst untouched.
[[maybe_unused]] bool take(zk::pic::Picture& dst, std::optional<zk::pic::Picture>&& p) {
  if (!p) return false;
  dst = std::move(*p);
  return true;
}
}  // namespace

ImageWindow::ImageWindow(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("frmImage");
  setWindowTitle("Image");
  auto* v = new QVBoxLayout(this);
  Image = new QLabel(this);
  Image->setObjectName("Image");
  Image->setFixedSize(kControl, kControl);
  Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image->setStyleSheet("background: palette(dark);");
  // QLabel has no click signal, so eventFilter watches for mouse presses on it.
  Image->installEventFilter(this);
  setHelpContext(Image, 1025);
  v->addWidget(Image, 0, Qt::AlignHCenter);
  auto* row1 = new QHBoxLayout;
  auto button = [&](const char* name, const char* text, void (ImageWindow::*slot)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, slot);
    row1->addWidget(b);
    return b;
  };
  btnPreset = button("btnPreset", "Preset", &ImageWindow::btnPresetClick);
  btnShrink = button("btnShrink", "Shrink", &ImageWindow::btnShrinkClick);
  btnFormat = button("btnFormat", "Depth", &ImageWindow::btnFormatClick);
  v->addLayout(row1);
  auto* row2 = new QHBoxLayout;
  // The button lambda captures row1 by reference, so redirecting the pointer puts the next two
  // buttons in the second row. The first row already belongs to v.
  row1 = row2;
  btnGrayscale = button("btnGrayscale", "Grayscale", &ImageWindow::btnGrayscaleClick);
  btnNegative = button("btnNegative", "Negative", &ImageWindow::btnNegativeClick);
  chkResample = new QCheckBox("Resample", this);
  chkResample->setObjectName("chkResample");
  chkResample->setChecked(true);
  setHelpContext(chkResample, 1026);
  row2->addWidget(chkResample);
  v->addLayout(row2);
  auto* row3 = new QHBoxLayout;
  TrackBar = new QSlider(Qt::Horizontal, this);
  TrackBar->setObjectName("TrackBar");
  TrackBar->setRange(-255, 255);
  TrackBar->setValue(0);
  setHelpContext(TrackBar, 1027);
  lblPos = new QLabel("0", this);
  lblPos->setObjectName("lblPos");
  lblPos->setFixedWidth(32);
  row3->addWidget(TrackBar);
  row3->addWidget(lblPos);
  v->addLayout(row3);
  connect(TrackBar, &QSlider::valueChanged, this, &ImageWindow::TrackBarChange);
  connect(TrackBar, &QSlider::sliderReleased, this, &ImageWindow::TrackBarChanged);
  display_ = QImage(kControl, kControl, QImage::Format_RGB32);
  display_.fill(Qt::black);
  repaintImage();
  setFixedSize(sizeHint().expandedTo(QSize(240, 0)));
}

QImage ImageWindow::toImage(const zk::pic::Picture& p, int limit) {
  // Crops instead of scaling: with a limit of 300, a 500 x 200 picture gives its left 300 columns
  // and all 200 rows.
  const int w = std::min(p.width, limit), h = std::min(p.height, limit);
  if (w <= 0 || h <= 0) return {};
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    // Format_RGB32 keeps each pixel as one 32-bit QRgb, so a row can be written directly through
    // its scan line.
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      zk::pic::Colour c = p.pixel(x, y);
      line[x] = qRgb(zk::pic::redOf(c), zk::pic::greenOf(c), zk::pic::blueOf(c));
    }
  }
  return img;
}

void ImageWindow::setPicture(zk::pic::Picture p) {
  working_ = std::move(p);
  restoreDisplay();
  updateCaption();
}

void ImageWindow::updateCaption() {
  setWindowTitle(QString("Image - %1 x %2").arg(working_.width).arg(working_.height));
}

void ImageWindow::restoreDisplay() {
  // Building a new image drops the markers and any brightness preview that was not committed.
  display_ = toImage(working_, kControl);
  repaintImage();
}

void ImageWindow::repaintImage() { Image->setPixmap(display_.isNull() ? QPixmap() : QPixmap::fromImage(display_)); }

// Markers change display_ only, and the label shows them at the next repaint, so a scan can draw
// many before one Repaint marker updates the screen.
void ImageWindow::drawMarker(const zk::pic::ScanMarker& m) {
  if (display_.isNull()) return;
  // Exclusive-or undoes itself, so drawing the same marker twice restores the pixel: red 200 with
  // 255 gives 55, and 55 with 255 gives 200 again. Points outside the cropped display are skipped.
  auto xorAt = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= display_.width() || y >= display_.height()) return;
    QRgb p = display_.pixel(x, y);
    display_.setPixel(x, y,
                      qRgb(qRed(p) ^ zk::pic::redOf(m.colour), qGreen(p) ^ zk::pic::greenOf(m.colour),
                           qBlue(p) ^ zk::pic::blueOf(m.colour)));
  };
  switch (m.kind) {
    case zk::pic::ScanMarker::Kind::XorPixel: xorAt(m.x, m.y); break;
    case zk::pic::ScanMarker::Kind::XorVLine:
      for (int i = 0; i < m.length; ++i) xorAt(m.x, m.y + i);
      break;
    case zk::pic::ScanMarker::Kind::XorHLine:
      for (int i = 0; i < m.length; ++i) xorAt(m.x + i, m.y);
      break;
    case zk::pic::ScanMarker::Kind::Visited:
      // Plain white overwrites the pixel, so repeating this marker does not undo it;
      // restoreDisplay does.
      if (m.x >= 0 && m.y >= 0 && m.x < display_.width() && m.y < display_.height())
        display_.setPixel(m.x, m.y, qRgb(255, 255, 255));
      break;
    case zk::pic::ScanMarker::Kind::Repaint: repaintImage(); break;
  }
}

void ImageWindow::setSliderQuietly(int v) {
  // With its signals blocked the slider does not run TrackBarChange, which would call
  // effectChanged and redraw the preview. The label therefore has to be set here.
  QSignalBlocker b(TrackBar);
  TrackBar->setValue(v);
  lblPos->setText(QString::number(v));
}

void ImageWindow::resetShrink() { btnShrink->setText("Shrink"); }

bool ImageWindow::eventFilter(QObject* o, QEvent* e) {
  if (o == Image && e->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(e);
    if (me->button() == Qt::RightButton) {
      QFileDialog dlg(this, "Save Image", "temp.bmp", "Bitmaps (*.bmp)");
      dlg.setAcceptMode(QFileDialog::AcceptSave);
      dlg.setDefaultSuffix("bmp");
      dlg.selectFile("temp.bmp");
      if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
        try {
          // Saving can throw, and Qt does not support exceptions passing through its event loop,
          // so they end here as a message.
          saveDisplayed(dlg.selectedFiles().first().toStdString());
        } catch (const std::exception& ex) { zk::ui::error("Error", ex.what()); }
      }
    } else if (me->button() == Qt::LeftButton) {
      restoreDisplay();
    }
    return true;
  }
  return QWidget::eventFilter(o, e);
}

// Writes what the screen shows, with its cropping and markers, not working_. With nothing
// displayed, no file is written.
void ImageWindow::saveDisplayed(const std::filesystem::path& path) const {
  if (display_.isNull()) return;
  zk::pic::Picture p(display_.width(), display_.height(), 24);
  for (int y = 0; y < display_.height(); ++y)
    for (int x = 0; x < display_.width(); ++x) {
      QRgb c = display_.pixel(x, y);
      p.setPixel(x, y, zk::pic::rgb(qRed(c), qGreen(c), qBlue(c)));
    }
  zk::writeFileAtomic(path, zk::pic::EncodeBmp(p));
}

void ImageWindow::btnShrinkClick() {
  if (working_.empty()) return;
  if (!zk::pic::Shrink(working_, chkResample->isChecked())) return;
  restoreDisplay();
  updateCaption();
  if (edited) edited();
}

void ImageWindow::btnNegativeClick() {
  if (working_.empty()) return;
  zk::pic::Negative(working_, width(), height());
  restoreDisplay();
  if (edited) edited();
}

void ImageWindow::btnFormatClick() {
  if (working_.empty()) return;
  zk::pic::ReduceDepth(working_);
  restoreDisplay();
  if (edited) edited();
}

void ImageWindow::btnGrayscaleClick() {
  if (working_.empty() || !imageFile) return;
  const std::filesystem::path file = imageFile();
  // The upper-cased match takes photo.jpg and photo.JPEG alike; a name without ".JP" ends the
  // click silently.
  if (!QString::fromStdString(file.filename().string()).toUpper().contains(".JP")) return;
  try {
    // The result replaces working_, including earlier edits. If the reload throws or gives
    // nothing, working_ stays as it was.
    if (!take(working_, zk::pic::GrayscaleFromFile(file, working_.width, working_.height))) return;
  } catch (const std::exception& ex) {
    zk::ui::error("Error", ex.what());
    return;
  }
  restoreDisplay();
  if (edited) edited();
}

void ImageWindow::btnPresetClick() {
  if (working_.empty()) return;
  // Without the owner's hooks, ApplyPreset gets a size of 0 x 0 and effect 0.
  auto [w, h] = presetSize ? presetSize() : std::pair<int, int>{0, 0};
  const int effect = imageEffect ? imageEffect() : 0;
  if (!zk::pic::ApplyPreset(working_, w, h, effect)) return;
  updateCaption();
  resetShrink();
  // Shows the effect just used, without it being taken for a new move of the slider.
  setSliderQuietly(effect);
  restoreDisplay();
  if (edited) edited();
}

void ImageWindow::TrackBarChange(int v) {
  // Comes before the empty check, so the owner hears of the value even when no picture is loaded.
  if (effectChanged) effectChanged(v);
  lblPos->setText(QString::number(v));
  if (working_.empty()) return;
  // Each preview starts from working_, so moves do not add up: going to 40 and then to 10 shows
  // 10, not 50.
  display_ = toImage(zk::pic::Brightness(working_, v), kControl);
  repaintImage();
}

void ImageWindow::TrackBarChanged() {
  if (working_.empty()) return;
  // Makes the brightness part of the working copy; later previews start from these pixels.
  working_ = zk::pic::Brightness(working_, TrackBar->value());
  restoreDisplay();
  if (edited) edited();
}

}  // namespace zk::app
