// The about popup.
#include "zk/accomp/ui/about_box.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

namespace zk::accomp::ui {

// Shows a frameless modal popup with one picture, which a key or a left click closes. The base
// class turns Qt's show, paint and general events into the hooks OnInitDialog, OnPaint and
// OnMessage, and the picture dialog fills them in. Its size comes from the picture at
// construction, its place from the owner's window and screen at the first show. The text for a
// separate credits dialog is built here too.
IndirectDialog::IndirectDialog(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setModal(true);
  // 262 x 251 dialog units of the default font.
  const QFontMetrics fm(font());
  const int bx = std::max(1, fm.averageCharWidth()), by = std::max(1, fm.height());
  resize(262 * bx / 4, 251 * by / 8);
}

void IndirectDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A dialog can be hidden and shown again, so the flag limits the hook to the first show.
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
}

void IndirectDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  OnPaint(p);
}

bool IndirectDialog::event(QEvent* e) {
  if (OnMessage(e)) return true;
  return QDialog::event(e);
}

shared::AboutContent CreditsContent() {
  shared::AboutContent content;
  content.product = QStringLiteral("Strumvale");
  content.creditsTitle = QStringLiteral("About Strumvale");
  content.credits = {QStringLiteral("Guitar accompaniment for the MIDI track it sits on."),
                     QStringLiteral("Chord chart, voicing and strum engine, rhythm pattern library."),
                     QStringLiteral("Sound and pictures made for this edition."),
                     QStringLiteral("Thanks to everyone who played it and told us how it felt.")};
  return content;
}

// Centres the popup on the owner, then keeps it inside the available area. An owner at left 100
// and 400 wide with a popup of 200 gives a right edge of (100 + 500 + 200) / 2 = 400, so x = 200.
QPoint AboutPlacement(const QRect& owner, const QSize& size, const QRect& available) {
  const QRect around = owner.isValid() ? owner : available;
  // Edges exclusive, as window rectangles are.
  const int left = around.left(), right = around.left() + around.width();
  const int top = around.top(), bottom = around.top() + around.height();
  int x = std::min((left + right + size.width()) / 2, available.left() + available.width()) - size.width();
  int y = std::min((top + bottom + size.height()) / 2, available.top() + available.height()) - size.height();
  // The left and top limits come last: a popup larger than the screen keeps its top left corner in
  // view.
  x = std::max(x, available.left());
  y = std::max(y, available.top());
  return {x, y};
}

BitmapAboutDlg::BitmapAboutDlg(const QPixmap& picture, QWidget* owner) : IndirectDialog(owner), picture_(picture) {
  setObjectName(QStringLiteral("aboutDlg"));
  if (!picture_.isNull()) {
    width_ = picture_.width();
    height_ = picture_.height();
  }
  if (width_ > 0 && height_ > 0) setFixedSize(width_, height_);
}

bool BitmapAboutDlg::OnInitDialog() {
  if (width_ <= 0 || height_ <= 0) return true;
  QWidget* owner = parentWidget();
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const QRect ownerRect = owner ? QRect(owner->window()->mapToGlobal(QPoint(0, 0)), owner->window()->size()) : QRect();
  move(AboutPlacement(ownerRect, QSize(width_, height_), available));
  resize(width_, height_);
  return true;
}

void BitmapAboutDlg::OnPaint(QPainter& p) {
  if (!picture_.isNull()) p.drawPixmap(0, 0, picture_);
}

bool BitmapAboutDlg::OnMessage(QEvent* e) {
  if (e->type() == QEvent::KeyPress || e->type() == QEvent::MouseButtonPress) {
    // Other buttons are swallowed and leave the popup open.
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton) return true;
    EndDialog(0);
    return true;
  }
  return false;
}

}  // namespace zk::accomp::ui
