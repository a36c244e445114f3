/*
 * Widgets for the dialog pages: a push button that paints its own label or arrows, a line edit
 * that turns step keys and focus loss into signals, and combo boxes that show preset state or map
 * list entries to integers. Key presses reach the line edit through event(), which handles Tab
 * itself and lets the others continue to keyPressEvent(). The enum combo has to be filled before a
 * value can be selected, because selection searches the data stored with its entries.
 */
#include "zk/accomp/ui/controls.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "zk/accomp/ui/page_rules.h"

namespace zk::accomp::ui {

QXButton::QXButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

namespace {
// Maps a character to a triangle around the centre of r: '3' left, '4' right, '5' up, '6' and '9'
// down; others draw nothing. A 16x10 rectangle gives s = 10 / 3 = 3, and tiny ones still get 2.
void drawArrow(QPainter& p, const QRect& r, QChar c, const QColor& color) {
  const int s = std::max(2, std::min(r.width(), r.height()) / 3);
  const QPoint m = r.center();
  QPolygon poly;
  switch (c.toLatin1()) {
    case '3':
      poly << QPoint(m.x() - s / 2, m.y()) << QPoint(m.x() + s / 2, m.y() - s) << QPoint(m.x() + s / 2, m.y() + s);
      break;
    case '4':
      poly << QPoint(m.x() + s / 2, m.y()) << QPoint(m.x() - s / 2, m.y() - s) << QPoint(m.x() - s / 2, m.y() + s);
      break;
    case '5':
      poly << QPoint(m.x(), m.y() - s / 2) << QPoint(m.x() - s, m.y() + s / 2) << QPoint(m.x() + s, m.y() + s / 2);
      break;
    case '6':
    case '9':
      poly << QPoint(m.x(), m.y() + s / 2) << QPoint(m.x() - s, m.y() - s / 2) << QPoint(m.x() + s, m.y() - s / 2);
      break;
    default: return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPolygon(poly);
}
}  // namespace

void QXButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionButton opt;
  initStyleOption(&opt);
  const bool pressed = isDown() || isChecked();
  // The style paints the bevel alone; with text left in the option, the label would show twice.
  opt.text.clear();
  opt.icon = QIcon();
  p.drawControl(QStyle::CE_PushButtonBevel, opt);
  QRect r = rect().adjusted(2, 2, -2, -2);
  if (pressed) r.translate(1, 1);
  const QColor color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
  if (glyph_) {
    // Each character is drawn in the same rectangle, so several arrows overlap instead of lining
    // up.
    for (int i = 0; i < text().size(); ++i) drawArrow(p, r, text()[i], color);
    return;
  }
  p.setPen(color);
  p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
}

QXArrowEdit::QXArrowEdit(QWidget* parent) : QLineEdit(parent) {}

bool QXArrowEdit::event(QEvent* e) {
  // Tab moves focus, Enter and the rest reach keyPressEvent inside a dialog too.
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      focusNextPrevChild(k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
      return true;
    }
  }
  return QLineEdit::event(e);
}

void QXArrowEdit::keyPressEvent(QKeyEvent* e) {
  const bool keypad = (e->modifiers() & Qt::KeypadModifier) != 0;
  // Step keys are consumed here, so they neither move the text cursor nor alter the text.
  if (auto step = ArrowStepForKey(e->key(), keypad)) {
    emit arrowStep(*step);
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

void QXArrowEdit::focusOutEvent(QFocusEvent* e) {
  // The base class goes first, so its own focus handling is done before listeners hear focusLost.
  QLineEdit::focusOutEvent(e);
  emit focusLost();
}

QXParamComboBox::QXParamComboBox(QWidget* parent) : QComboBox(parent) {}

void QXParamComboBox::setItalic(bool on) {
  italic_ = on;
  if (QLineEdit* le = lineEdit()) {
    // Starting from the combo's font lets a later call with false restore the upright face. A
    // combo that isn't editable has no line edit and just keeps the flag.
    QFont f = font();
    f.setItalic(on);
    le->setFont(f);
  }
}

void QXParamComboBox::setMatchesPreset(bool on) {
  matches_ = on;
  if (QLineEdit* le = lineEdit()) {
    QPalette pal = palette();
    if (!on) pal.setColor(QPalette::Text, QColor(128, 128, 128));
    le->setPalette(pal);
  }
  update();
}

void QXEnumComboBox::Fill() {
  // Clearing also drops the selection, so callers select again after filling. Without a provider
  // the list stays empty.
  clear();
  if (!provider_) return;
  for (const auto& [value, name] : provider_->Items()) addItem(QString::fromStdString(name), value);
}

// A value missing from the list gives index -1, which deselects.
void QXEnumComboBox::SelectData(int value) { setCurrentIndex(findData(value)); }

// Returns -1 both for no selection and for data that isn't a number, so an entry whose value is -1
// can't be told apart from these.
int QXEnumComboBox::SelectedData() const {
  if (currentIndex() < 0) return -1;
  bool ok = false;
  const int v = currentData().toInt(&ok);
  return ok ? v : -1;
}

}  // namespace zk::accomp::ui
