#pragma once
// A button drawn entirely from four faces (up, down, focus, disabled), each holding its whole
// 3-D frame. LoadBitmaps maps the faces' black, dark grey, light grey and white to the palette's
// button text, shadow, button face and light, so the faces follow the colour scheme.
#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

namespace zk::shared {

class CTransparentButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit CTransparentButton(QWidget* parent = nullptr);

  // Faces from images (a null image: no such face). False when the up face is missing or any
  // given face cannot be used; the others are still taken.
  bool LoadBitmaps(const QImage& up, const QImage& down, const QImage& focus, const QImage& disabled);
  // Resizes the button to its up face.
  void SizeToContent();
  QSize sizeHint() const override;

  // The face that would be drawn now.
  const QPixmap& currentFace() const;

  // A face's colours mapped to the palette.
  static QImage mapColours(const QImage& face, const QPalette& palette);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QPixmap up_, down_, focus_, disabled_;
};

}  // namespace zk::shared
