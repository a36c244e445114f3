#pragma once
// The about popup: a borderless modal dialog that is nothing but a picture, centred over its owner
// inside the screen's available area, closed by a key or a click.
#include <QDialog>
#include <QPixmap>

#include "zk/shared/about_dlg.h"

namespace zk::accomp::ui {

// A modal dialog without a template of its own: a popup of 262 x 251 dialog units that hands its
// events to virtual operations.
class IndirectDialog : public QDialog {
  Q_OBJECT
 public:
  explicit IndirectDialog(QWidget* owner);
  int DoModal() { return exec(); }
  void EndDialog(int result) { done(result); }

 protected:
  virtual bool OnInitDialog() { return true; }
  virtual void OnPaint(QPainter&) {}
  // True when the event was handled.
  virtual bool OnMessage(QEvent* e) {
    (void)e;
    return false;
  }
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  bool event(QEvent* e) override;

 private:
  bool initialised_ = false;
};

// The popup's top-left corner: centred over the owner (or the area without one), kept inside the
// available area (right and bottom first, then left and top).
QPoint AboutPlacement(const QRect& owner, const QSize& size, const QRect& available);

// The texts of the credits box (dialog 131).
shared::AboutContent CreditsContent();

class BitmapAboutDlg final : public IndirectDialog {
  Q_OBJECT
 public:
  BitmapAboutDlg(const QPixmap& picture, QWidget* owner);
  int PictureWidth() const { return width_; }
  int PictureHeight() const { return height_; }

 protected:
  bool OnInitDialog() override;
  void OnPaint(QPainter& p) override;
  bool OnMessage(QEvent* e) override;

 private:
  QPixmap picture_;
  int width_ = 0, height_ = 0;
};

}  // namespace zk::accomp::ui
