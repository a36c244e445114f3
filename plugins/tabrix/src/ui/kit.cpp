/*
 * Paints the button pictures in code and supplies the small widgets, dialog measures and key
 * tables that the plug-in's windows are built from. A button picture is a strip of four equally
 * wide cells, in the order flat, raised, sunken and greyed. picture() draws a strip on first
 * request and keeps it; FlatButton holds a pointer to it and copies out the cell for its present
 * state, which the mouse handlers and SetSelected() change. AcceleratorTable turns a key press
 * into a command number and leaves running it to the caller. Dialog calls OnInitDialog() before
 * its modal loop, which is where CAboutDlg places itself.
 */
#include "zk/tabrix/ui/kit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <map>

#include "zk/shared/about_dlg.h"
#include "zk/shared/dialog_font.h"

namespace zk::tabrix::ui {

// Callers go through a variable, so another function can be put in its place without touching
// them.
std::function<void()> beep = [] { QApplication::beep(); };

// ---------------------------------------------------------------- pictures

namespace {

// One cell's frame: flat, raised (hover), sunken (pressed) or flat and greyed (disabled).
void drawCellFrame(QPainter& p, const QRect& r, int cell, const QPalette& pal) {
  p.fillRect(r, pal.color(QPalette::Button));
  const QColor light = pal.color(QPalette::Light), dark = pal.color(QPalette::Mid);
  // Raised and sunken differ only in which edges get the light colour; swapping the two makes the
  // cell look pushed in. Cells 0 and 3 get no edge at all.
  if (cell == 1 || cell == 2) {
    const QColor tl = cell == 1 ? light : dark, br = cell == 1 ? dark : light;
    p.setPen(tl);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(br);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
  }
}

QColor glyphColour(int cell, const QPalette& pal) {
  return cell == 3 ? pal.color(QPalette::Disabled, QPalette::ButtonText) : pal.color(QPalette::ButtonText);
}

using Glyph = std::function<void(QPainter&, const QRectF&, int cell, int row)>;

// Lays the four states side by side and the rows below each other, so 15 by 10 cells in 10 rows
// give a pixmap of 60 by 100. The glyph runs before this returns, which is why the callers'
// lambdas may capture their local palette by reference.
QPixmap strip(int cellW, int cellH, int rows, const Glyph& glyph) {
  const QPalette pal = QApplication::palette();
  QPixmap pm(cellW * 4, cellH * rows);
  pm.fill(pal.color(QPalette::Button));
  QPainter p(&pm);
  for (int row = 0; row < rows; ++row)
    for (int cell = 0; cell < 4; ++cell) {
      const QRect r(cell * cellW, row * cellH, cellW, cellH);
      drawCellFrame(p, r, cell, pal);
      // The glyph may change pen, brush and antialiasing freely; restoring them keeps the next
      // cell's one-pixel frame lines sharp.
      p.save();
      p.setRenderHint(QPainter::Antialiasing);
      // Two pixels on each side stay free for the frame, so a 10 by 10 cell leaves 6 by 6 for the
      // glyph. The pressed glyph moves half a pixel right and down to go with the sunken frame.
      const QRectF in = QRectF(r).adjusted(2, 2, -2, -2).translated(cell == 2 ? 0.5 : 0, cell == 2 ? 0.5 : 0);
      glyph(p, in, cell, row);
      p.restore();
    }
  return pm;
}

void text(QPainter& p, const QRectF& r, const QString& s, int px, const QColor& c) {
  QFont f(QStringLiteral("Sans Serif"));
  // The size is in pixels, not points, because the cells have a fixed pixel size and the letters
  // must not grow with the screen's resolution.
  f.setPixelSize(px);
  f.setBold(true);
  p.setFont(f);
  p.setPen(c);
  p.drawText(r, Qt::AlignCenter, s);
}

// Returns a null pixmap for an unknown id; the widgets here test for that and paint nothing.
QPixmap draw(int id) {
  const QPalette pal = QApplication::palette();
  switch (id) {
    case kPicMute:
      return strip(10, 10, 1, [&](QPainter& p, const QRectF& r, int cell, int) {
        // A dot that lights while muted (pressed).
        p.setPen(Qt::NoPen);
        p.setBrush(cell == 2 ? QColor(255, 60, 40) : glyphColour(cell, pal));
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
      });
    case kPicLock:
      return strip(12, 11, 1, [&](QPainter& p, const QRectF& r, int cell, int) {
        // The inset area of a 12 by 11 cell is 8 by 7, too low for a 9 pixel letter, so it is
        // widened by one on each side to 10 by 9.
        text(p, r.adjusted(-1, -1, 1, 1), QStringLiteral("R"), 9,
             cell == 2 ? QColor(40, 120, 230) : glyphColour(cell, pal));
      });
    case kPicSave:
    case kPicDelete:
    case kPicOptions:
      return strip(21, 21, 1, [&, id](QPainter& p, const QRectF& r, int cell, int) {
        const QColor c = glyphColour(cell, pal);
        p.setPen(QPen(c, 1.4));
        p.setBrush(Qt::NoBrush);
        const QRectF g = r.adjusted(2, 2, -2, -2);
        if (id == kPicSave) {
          p.drawRect(g);
          // With a 21 pixel cell g is 13 by 13, so this bar and the box below it are each 7 wide
          // and centred.
          p.fillRect(QRectF(g.left() + 3, g.top(), g.width() - 6, 5), c);
          p.drawRect(QRectF(g.left() + 3, g.bottom() - 6, g.width() - 6, 6));
        } else if (id == kPicDelete) {
          p.setPen(QPen(cell == 3 ? c : QColor(200, 30, 30), 2.2, Qt::SolidLine, Qt::RoundCap));
          p.drawLine(g.topLeft(), g.bottomRight());
          p.drawLine(g.topRight(), g.bottomLeft());
        } else {
          p.drawEllipse(g.center(), 5, 5);
          p.drawEllipse(g.center(), 2, 2);
          // Eight spokes, 45 degrees apart, run from the outer circle at radius 5 to radius 8.
          // Each turn starts from the saved transform, so the angles don't add up.
          for (int a = 0; a < 8; ++a) {
            p.save();
            p.translate(g.center());
            p.rotate(45 * a);
            p.drawLine(QPointF(5, 0), QPointF(8, 0));
            p.restore();
          }
        }
      });
    case kPicRandom:
      return strip(24, 24, 1, [&](QPainter& p, const QRectF& r, int cell, int) {
        // A die showing five.
        const QColor c = glyphColour(cell, pal);
        const QRectF g = r.adjusted(2, 2, -2, -2);
        p.setPen(QPen(c, 1.3));
        p.setBrush(cell == 3 ? Qt::NoBrush : QBrush(pal.color(QPalette::Base)));
        p.drawRoundedRect(g, 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // Quarters of the face place the pips: g is 16 wide in a 24 pixel cell, so they sit at 4,
        // 8 and 12.
        const double s = g.width() / 4;
        for (QPointF d : {QPointF(1, 1), QPointF(3, 1), QPointF(2, 2), QPointF(1, 3), QPointF(3, 3)})
          p.drawEllipse(QPointF(g.left() + d.x() * s, g.top() + d.y() * s), 1.6, 1.6);
      });
    case kPicPrev:
    case kPicNext:
      return strip(11, 8, 1, [&, id](QPainter& p, const QRectF& r, int cell, int) {
        QPainterPath tri;
        const QRectF g = r.adjusted(0, 0, 0, 0);
        if (id == kPicPrev) {
          tri.moveTo(g.center().x(), g.top());
          tri.lineTo(g.right(), g.bottom());
          tri.lineTo(g.left(), g.bottom());
        } else {
          tri.moveTo(g.left(), g.top());
          tri.lineTo(g.right(), g.top());
          tri.lineTo(g.center().x(), g.bottom());
        }
        tri.closeSubpath();
        p.fillPath(tri, glyphColour(cell, pal));
      });
    case kPicPads:
      // One row for each number from 1 to 10; a button selects its row by pixel offset, so number
      // 4 starts at y = 30.
      return strip(15, 10, 10, [&](QPainter& p, const QRectF& r, int cell, int row) {
        text(p, r.adjusted(-2, -2, 2, 2), QString::number(row + 1), 7,
             cell == 2 ? QColor(230, 120, 20) : glyphColour(cell, pal));
      });
    case kPicLogo: return shared::drawLogo();
    case kPicAbout: {
      shared::AboutContent c;
      c.product = QStringLiteral("Tabrix");
      c.subtitle = QStringLiteral("Six looping drum slices for your MIDI track");
      c.artwork = [](QPainter& p, const QRectF& r) {
        // Six rows of hits, the way the slice views show them.
        for (int row = 0; row < 6; ++row)
          for (int step = 0; step < 16; ++step) {
            // Gives each row its own rhythm. Row 0 tests step * 3 % 5 and so fills steps 0, 2, 5,
            // 7, 10, 12 and 15, while row 2 multiplies by 5 and fills all sixteen.
            if (((step * (row + 3)) % 5) > 1) continue;
            const double w = r.width() / 16, h = r.height() / 6;
            p.fillRect(QRectF(r.left() + step * w + 1, r.top() + row * h + 1, w - 3, h - 3),
                       QColor(0, 255 - row * 20, 0, 200));
          }
      };
      const QPixmap base = shared::drawAboutPicture(c);
      // The result has a fixed size whatever the size of the base picture: an uncovered part shows
      // the dark fill, and anything beyond the edge is cut off.
      QPixmap pm(459, 345);
      pm.fill(QColor(0x0d, 0x14, 0x2a));
      QPainter p(&pm);
      p.drawPixmap(0, 0, base);
      return pm;
    }
    default: return {};
  }
}

}  // namespace

// The reference stays valid while the program runs, because map entries don't move when others are
// added and nothing is removed here. Buttons rely on this when they keep the address. Colours are
// those of the palette at the first request. Needs a running QApplication, since drawing uses its
// palette.
const QPixmap& picture(int id) {
  static std::map<int, QPixmap> cache;
  auto it = cache.find(id);
  if (it == cache.end()) it = cache.emplace(id, draw(id)).first;
  return it->second;
}

QFont templateFont() { return shared::TahomaFont(8); }

// The units are measured from templateFont(), so a window laid out with the helpers below should
// use that same font to keep text and boxes in proportion.
frame::DialogBaseUnits templateUnits() { return frame::dialogBaseUnits(templateFont()); }
QRect templateRect(int x, int y, int w, int h) { return frame::dialogRect(x, y, w, h, templateUnits()); }
QSize templateSize(int w, int h) { return frame::dialogSize(w, h, templateUnits()); }

// Control numbers are stored as decimal object names. A null object or a name that is no number,
// such as "about", gives 0, so 0 can't serve as a real id.
int controlId(const QObject* w) {
  bool ok = false;
  const int id = w ? w->objectName().toInt(&ok) : 0;
  return ok ? id : 0;
}

// ---------------------------------------------------------------- FlatButton

FlatButton::FlatButton(QWidget* parent) : QAbstractButton(parent) {
  // Without tracking, move events would come only while a button is held, and hovering relies on
  // them. Refusing focus leaves the keyboard with the widget that handles the key commands.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
}

// row is a pixel offset into the picture, not an index. A rowHeight of 0 or less means the
// picture's full height. Only the pointer is kept, so the pixmap must outlive the button or be
// replaced first.
void FlatButton::SetBitmap(const QPixmap* picture, int cellWidth, int row, int rowHeight) {
  picture_ = picture;
  cellWidth_ = cellWidth;
  row_ = row;
  rowHeight_ = rowHeight;
  update();
}

QSize FlatButton::sizeHint() const {
  if (!picture_ || picture_->isNull()) return QSize(16, 16);
  return QSize(cellWidth_, rowHeight_ > 0 ? rowHeight_ : picture_->height());
}

// Call after SetBitmap(); without a usable picture the present size stays.
void FlatButton::SizeToBitmap() {
  if (picture_ && !picture_->isNull()) resize(sizeHint());
}

// The order of the tests sets the priority: disabled hides everything else, and a selected button
// stays sunken even while the mouse hovers over it.
int FlatButton::currentCell() const {
  if (!isEnabled()) return 3;
  if (selected_ || isDown()) return 2;
  if (captured_) return 1;
  return 0;
}

void FlatButton::SetSelected(bool on) {
  if (on == selected_) return;
  selected_ = on;
  setProperty("selected", on);  // readable by a host that holds only the widget
  update();
}

void FlatButton::paintEvent(QPaintEvent*) {
  if (!picture_ || picture_->isNull()) return;
  QPainter p(this);
  const int h = rowHeight_ > 0 ? rowHeight_ : picture_->height();
  // The cell number picks the source column: a pressed button with 21 pixel cells copies from x =
  // 42. Nothing is scaled, so a larger widget leaves the rest unpainted.
  p.drawPixmap(QPoint(0, 0), *picture_, QRect(cellWidth_ * currentCell(), row_, cellWidth_, h));
}

// Just a flag that shows the raised cell; the mouse isn't grabbed here.
void FlatButton::capture(bool on) {
  if (on == captured_) return;
  captured_ = on;
  update();
}

// Leaving with a mouse button held keeps the raised look, and the release handler clears it.
// Leaving with none held drops it at once. Repeated moves inside change nothing, which avoids
// needless repaints.
void FlatButton::track(bool inside, Qt::MouseButtons buttons) {
  if (inside) {
    if (!(hover_ && captured_)) {
      hover_ = true;
      capture(true);
    }
  } else if (captured_ && buttons == Qt::NoButton) {
    hover_ = false;
    capture(false);
  }
}

void FlatButton::mouseMoveEvent(QMouseEvent* e) {
  QAbstractButton::mouseMoveEvent(e);
  track(rect().contains(e->position().toPoint()), e->buttons());
}

void FlatButton::enterEvent(QEnterEvent* e) {
  QAbstractButton::enterEvent(e);
  track(true, QApplication::mouseButtons());
}

void FlatButton::leaveEvent(QEvent* e) {
  QAbstractButton::leaveEvent(e);
  // A leave event carries no button state, so it is asked from the application.
  track(false, QApplication::mouseButtons());
}

void FlatButton::mousePressEvent(QMouseEvent* e) {
  QAbstractButton::mousePressEvent(e);
  if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
    pressed_ = rect().contains(e->position().toPoint());
    if (pressed_) capture(true);
    // The base class ignores presses other than the left one, so the event has to be accepted
    // after that call or a right press would travel on to the parent.
    e->accept();
    update();
  }
}

void FlatButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    hover_ = false;
    capture(false);
    // Only a press that began inside counts, and the release position isn't checked. State is
    // reset first, so the slot sees a button at rest. The button is still used afterwards, so a
    // slot must not delete it directly.
    if (wasPressed) emit rightClicked();
    e->accept();
    update();
    return;
  }
  // The base class emits clicked() from here, before the flags below are reset; a slot that wants
  // the button gone should use deleteLater().
  QAbstractButton::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton) {
    pressed_ = false;
    hover_ = false;
    capture(false);
    update();
  }
}

// ---------------------------------------------------------------- BmpButton

BmpButton::BmpButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

void BmpButton::SizeToBitmap() {
  if (picture_ && !picture_->isNull()) resize(picture_->size());
}

void BmpButton::paintEvent(QPaintEvent*) {
  if (!picture_ || picture_->isNull()) return;
  QPainter p(this);
  p.setClipRect(rect());
  p.drawPixmap(0, 0, *picture_);
}

// ---------------------------------------------------------------- keys

bool AcceleratorTable::Load(int id) {
  using P = Pad;
  const auto none = Qt::NoModifier;
  // Entries are gathered in a local list and moved in at the end, so an unknown id returns false
  // and leaves the loaded table as it was.
  std::vector<Entry> t;
  switch (id) {
    case 2050:
      // Keys 1 to 9 give 4025 to 4033. Key 0 stands for the tenth and follows with 4034, so it
      // can't be part of the loop.
      for (int d = 1; d <= 9; ++d) t.push_back({Qt::Key_0 + d, none, P::Any, 4024 + d});
      t.push_back({Qt::Key_0, none, P::Any, 4034});
      // Qt reports the main Return key and the keypad's Enter as different keys, so both are
      // listed.
      t.push_back({Qt::Key_Return, none, P::Any, 3000});
      t.push_back({Qt::Key_Enter, none, P::Any, 3000});
      t.push_back({Qt::Key_Space, none, P::Any, 4022});
      t.push_back({Qt::Key_S, none, P::Any, 4101});
      t.push_back({Qt::Key_S, Qt::ShiftModifier, P::Any, 4100});
      t.push_back({Qt::Key_Insert, none, P::Any, 4102});
      t.push_back({Qt::Key_Delete, none, P::Any, 4103});
      t.push_back({Qt::Key_Down, none, P::Any, 4017});
      t.push_back({Qt::Key_Up, none, P::Any, 4018});
      break;
    case 2051:
      t.push_back({Qt::Key_M, none, P::Any, 4000});
      t.push_back({Qt::Key_M, Qt::ControlModifier, P::Any, 4023});
      t.push_back({Qt::Key_R, none, P::Any, 4011});
      t.push_back({Qt::Key_R, Qt::ControlModifier, P::Any, 4024});
      // Plus and minus count only on the keypad here; the same signs on the main block find no
      // entry.
      t.push_back({Qt::Key_Plus, none, P::Keypad, 4046});
      t.push_back({Qt::Key_Minus, none, P::Keypad, 4047});
      t.push_back({Qt::Key_Left, none, P::Any, 4018});
      t.push_back({Qt::Key_Right, none, P::Any, 4017});
      t.push_back({Qt::Key_Up, none, P::Any, 4045});
      t.push_back({Qt::Key_Down, none, P::Any, 4044});
      break;
    case 2052:
      t.push_back({Qt::Key_S, none, P::Any, 4101});
      t.push_back({Qt::Key_S, Qt::ShiftModifier, P::Any, 4100});
      t.push_back({Qt::Key_Delete, none, P::Any, 4103});
      t.push_back({Qt::Key_Insert, none, P::Any, 4102});
      break;
    default: return false;
  }
  entries_ = std::move(t);
  return true;
}

std::optional<int> AcceleratorTable::Translate(const QKeyEvent* e) const {
  if (!e || e->type() != QEvent::KeyPress) return std::nullopt;
  // Shift, Control and Alt must match exactly, so Ctrl+Shift+S doesn't fire the entry for Shift+S.
  // The keypad flag is left out of the mask and tested by itself, or keypad digits would never
  // match entries open to both.
  const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool keypad = e->modifiers() & Qt::KeypadModifier;
  for (const Entry& x : entries_) {
    if (x.key != e->key() || x.modifiers != mods) continue;
    if (x.pad == Pad::Main && keypad) continue;
    if (x.pad == Pad::Keypad && !keypad) continue;
    return x.command;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- Dialog and about picture

Dialog::Dialog(QWidget* parent) : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint) {
  setModal(true);
  resize(templateSize(262, 251));
}

// Setup runs before the window is shown, so size and position are settled by then. Its return
// value is not used; the result is the one passed to done().
int Dialog::DoModal() {
  OnInitDialog();
  return exec();
}

CAboutDlg::CAboutDlg(const QPixmap& picture, QWidget* parent) : Dialog(parent), picture_(picture) {
  setObjectName(QStringLiteral("about"));
}

// Centres on the parent, or on the desktop without one, then keeps the window on the desktop. With
// a parent from 100 to 500 and a width of 459, right is (100 + 500 + 459) / 2 = 529 and left 70.
// The left and top limits come last, so a window larger than the desktop still shows its upper
// left corner.
QPoint CAboutDlg::placement(const QRect& d, const std::optional<QRect>& p, QSize s) {
  // Edges as exclusive right/bottom, the way the desktop rectangle is given.
  const int dRight = d.left() + d.width(), dBottom = d.top() + d.height();
  int left, top;
  if (p) {
    const int pRight = p->left() + p->width(), pBottom = p->top() + p->height();
    const int right = std::min((p->left() + pRight + s.width()) / 2, dRight);
    const int bottom = std::min((p->top() + pBottom + s.height()) / 2, dBottom);
    left = right - s.width();
    top = bottom - s.height();
  } else {
    left = (d.left() + dRight - s.width()) / 2;
    top = (d.top() + dBottom - s.height()) / 2;
  }
  return QPoint(std::max(left, d.left()), std::max(top, d.top()));
}

bool CAboutDlg::OnInitDialog() {
  // An empty picture gives no size to work with, so the one from the Dialog constructor stays.
  if (picture_.width() < 1 || picture_.height() < 1) return true;
  QWidget* parent = parentWidget();
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  std::optional<QRect> p;
  // placement() works in screen coordinates, while a child widget's own geometry is relative to
  // its parent, hence the mapping.
  if (parent) p = QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());
  const QPoint at = placement(desktop, p, picture_.size());
  SetPosition(at.x(), at.y(), picture_.width(), picture_.height());
  return true;
}

void CAboutDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, picture_);
}

void CAboutDlg::keyPressEvent(QKeyEvent*) { done(0); }

void CAboutDlg::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) done(0);
}

}  // namespace zk::tabrix::ui
