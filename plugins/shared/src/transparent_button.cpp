/*
 * Draws a button from up to four bitmaps, one per state. LoadBitmaps recolours each image with the
 * widget's palette and stores it as a pixmap; painting then picks one by the current state and
 * stretches it over the widget. The colours are those of the palette at loading time.
 */
#include "zk/shared/transparent_button.h"

#include <QPainter>

namespace zk::shared {

CTransparentButton::CTransparentButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::StrongFocus); }

QImage CTransparentButton::mapColours(const QImage& face, const QPalette& palette) {
  // This format gives 32 bits per pixel, which the cast to QRgb below relies on.
  QImage img = face.convertToFormat(QImage::Format_ARGB32);
  const QRgb text = palette.color(QPalette::ButtonText).rgb();
  const QRgb shadow = palette.color(QPalette::Dark).rgb();
  const QRgb button = palette.color(QPalette::Button).rgb();
  const QRgb light = palette.color(QPalette::Light).rgb();
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      // Alpha is masked off for the comparison; colours other than these four stay as they are.
      switch (line[x] & 0xFFFFFF) {
        case 0x000000: line[x] = text; break;
        case 0x808080: line[x] = shadow; break;
        case 0xC0C0C0: line[x] = button; break;
        case 0xFFFFFF: line[x] = light; break;
        default: break;
      }
    }
  }
  return img;
}

bool CTransparentButton::LoadBitmaps(const QImage& up, const QImage& down, const QImage& focus,
                                     const QImage& disabled) {
  // All faces are dropped first, so a failed load leaves none of the old ones behind.
  up_ = down_ = focus_ = disabled_ = QPixmap();
  if (up.isNull()) return false;
  const QPalette pal = palette();
  up_ = QPixmap::fromImage(mapColours(up, pal));
  if (!down.isNull()) down_ = QPixmap::fromImage(mapColours(down, pal));
  if (!focus.isNull()) focus_ = QPixmap::fromImage(mapColours(focus, pal));
  if (!disabled.isNull()) disabled_ = QPixmap::fromImage(mapColours(disabled, pal));
  update();
  return !up_.isNull();
}

void CTransparentButton::SizeToContent() {
  if (!up_.isNull()) resize(up_.deviceIndependentSize().toSize());
}

QSize CTransparentButton::sizeHint() const {
  return up_.isNull() ? QSize(30, 21) : up_.deviceIndependentSize().toSize();
}

// Pressed wins over focus, and focus over disabled. A state without its own bitmap falls through
// to the next test and finally to the up face, which may itself be null.
const QPixmap& CTransparentButton::currentFace() const {
  if (isDown() && !down_.isNull()) return down_;
  if (hasFocus() && !focus_.isNull()) return focus_;
  if (!isEnabled() && !disabled_.isNull()) return disabled_;
  return up_;
}

void CTransparentButton::paintEvent(QPaintEvent*) {
  const QPixmap& face = currentFace();
  if (face.isNull()) return;
  QPainter p(this);
  p.drawPixmap(rect(), face);
}

}  // namespace zk::shared
