/*
 * Builds the chart editor's modal dialogs and its in-place text field from fixed layouts in dialog
 * units. A dialog's plain members carry its values: the caller sets them, DoModal copies them to
 * the controls through LoadControls, and accept copies them back through SaveControls, which can
 * refuse and so keep the dialog open. Cancelling leaves the members as they were. The in-place
 * field works without a modal loop: it posts a CloseEditEvent to its parent and closes itself a
 * moment later.
 */
#include "zk/accomp/chart_ui/chart_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>

#include "zk/accomp/app/app.h"
#include "zk/accomp/chart_ui/chord_symbol.h"
#include "zk/accomp/core/texts.h"
#include "zk/accomp/module/filter_base.h"
#include "zk/frame/dialog_units.h"
#include "zk/ui/messages.h"
#include "zk/shared/dialog_font.h"

namespace zk::accomp {

namespace {

QFont templateFont() { return shared::TahomaFont(8); }

frame::DialogBaseUnits units() { return frame::dialogBaseUnits(templateFont()); }
// Positions and sizes are given in dialog units and depend on the template font, so a different
// font rescales the whole layout.
QRect unitRect(int x, int y, int w, int h) { return frame::dialogRect(x, y, w, h, units()); }

std::string rangeText(int low, int high) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Please enter an integer between %d and %d.", low, high);
  return buf;
}

// The numeric id is stored as the object name, which is how FindDialogControl finds the control
// again.
void setId(QWidget* w, int id) { w->setObjectName(QString::number(id)); }

}  // namespace

// Measured in bold so that a title bar drawing bold text still has room; the allowance covers what
// stands beside the title.
int TitleWidth(const QString& title) {
  QFont f = QApplication::font("QMdiSubWindowTitleBar");
  f.setBold(true);
  return QFontMetrics(f).horizontalAdvance(title) + kTitleBarAllowance;
}

// A null dialog or an unknown id gives null, so callers must check the result.
QWidget* FindDialogControl(QWidget* dialog, int id) {
  return dialog ? dialog->findChild<QWidget*>(QString::number(id)) : nullptr;
}

// ---------------------------------------------------------------- ChartDialog

ChartDialog::ChartDialog(int templateId, int width, int height, const char* title, bool placed, QWidget* parent)
    : QDialog(parent), templateId_(templateId), placed_(placed) {
  setFont(templateFont());
  setWindowTitle(QString::fromUtf8(title));
  // Wide enough for the whole title beside the title bar's buttons.
  QSize size = frame::dialogSize(width, height, units());
  size.setWidth(std::max(size.width(), TitleWidth(windowTitle())));
  setFixedSize(size);
  setObjectName(QStringLiteral("dialog%1").arg(templateId_));
}

// The digit filter blocks signs as well, so a field that takes negative numbers must pass false.
// It does not check the range; readInt does that on OK.
QLineEdit* ChartDialog::addEdit(int id, int ex, int ey, int w, bool digitsOnly) {
  auto* e = new QLineEdit(this);
  setId(e, id);
  e->setGeometry(unitRect(ex, ey, w, 12));
  if (digitsOnly) e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
  return e;
}

void ChartDialog::addLabel(int lx, int ly, int w, const char* text) {
  auto* l = new QLabel(QString::fromUtf8(text), this);
  // An edit is 12 units high and a label 8, so the shift of 2 centres the label beside it: at y 7
  // the edit spans 7 to 19 and the label 9 to 17.
  l->setGeometry(unitRect(lx, ly + 2, w, 8));
}

// Places the pair from the lower right corner. In a dialog 113 wide, OK spans 13 to 57 and Cancel
// 62 to 106, which leaves a margin of 7.
void ChartDialog::addButtons(int width, int height) {
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  setId(ok, 1);
  ok->setDefault(true);
  ok->setGeometry(unitRect(width - 100, height - 21, 44, 14));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  setId(cancel, 2);
  cancel->setGeometry(unitRect(width - 51, height - 21, 44, 14));
  connect(ok, &QPushButton::clicked, this, &ChartDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Warns, puts the focus back and selects the text when the input fails, leaving out untouched.
// Empty text and numbers too large for 64 bits fail the conversion; the range is tested in 64
// bits, so the cast to int cannot cut a value that passed.
bool ChartDialog::readInt(QLineEdit* edit, int low, int high, int& out) {
  bool ok = false;
  const long long v = edit->text().trimmed().toLongLong(&ok);
  if (!ok) {
    zk::ui::warning(kAppName, "Please enter an integer.");
  } else if (v < low || v > high) {
    zk::ui::warning(kAppName, rangeText(low, high));
  } else {
    out = static_cast<int>(v);
    return true;
  }
  edit->setFocus(Qt::OtherFocusReason);
  edit->selectAll();
  return false;
}

// The limits must themselves fit 16 bits, because the narrowing is not checked again here.
bool ChartDialog::readInt16(QLineEdit* edit, int low, int high, std::int16_t& out) {
  int v = 0;
  if (!readInt(edit, low, high, v)) return false;
  out = static_cast<std::int16_t>(v);
  return true;
}

// The order matters: LoadControls may set another title, as MeasureCountDlg does, and the width
// must be settled before the dialog is moved.
void ChartDialog::Prepare() {
  LoadControls();
  // The title may have changed with the members.
  if (width() < TitleWidth(windowTitle())) setFixedWidth(TitleWidth(windowTitle()));
  if (placed_) move(x, y);
}

int ChartDialog::DoModal() {
  Prepare();
  return exec();
}

// Both OK and the Enter key end here, so a value that SaveControls refuses keeps the dialog open
// with its text intact.
void ChartDialog::accept() {
  if (SaveControls()) QDialog::accept();
}

// ---------------------------------------------------------------- the dialogs

MeterDlg::MeterDlg(QWidget* parent) : ChartDialog(200, 113, 70, "Meter", true, parent) {
  addLabel(7, 7, 60, "Beats per measure");
  beats_ = addEdit(1000, 72, 7, 30, true);
  addLabel(7, 22, 60, "Beat value");
  beatValue_ = addEdit(1001, 72, 22, 30, true);
  addLabel(7, 37, 60, "Measure division");
  division_ = addEdit(1002, 72, 37, 30, true);
  addButtons(113, 70);
  // Typing the beats proposes as many divisions.
  connect(beats_, &QLineEdit::textChanged, division_, &QLineEdit::setText);
}

// The division is set last because setting the beats fires textChanged, which copies them into the
// division field. With 6 beats and division 2, the field briefly shows 6 and then 2.
void MeterDlg::LoadControls() {
  beats_->setText(QString::number(beats));
  beatValue_->setText(QString::number(beatValue));
  division_->setText(QString::number(division));
}

bool MeterDlg::SaveControls() {
  std::int16_t b = 0, v = 0, d = 0;
  // Reads into locals first and stops at the first failure, so the members change together or not
  // at all and the user sees one warning.
  if (!readInt16(beats_, 2, 16, b) || !readInt16(beatValue_, 2, 128, v) || !readInt16(division_, 1, 16, d))
    return false;
  beats = b, beatValue = v, division = d;
  return true;
}

MeasureDivisionDlg::MeasureDivisionDlg(QWidget* parent) : ChartDialog(232, 102, 38, "Measure division", true, parent) {
  addLabel(7, 5, 30, "Division");
  division_ = addEdit(40146, 40, 5, 20, true);
  addLabel(7, 20, 30, "Measures");
  measures_ = addEdit(40147, 40, 20, 20, true);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  ok->setGeometry(unitRect(66, 5, 30, 13));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("2"));
  cancel->setGeometry(unitRect(66, 20, 30, 13));
  connect(ok, &QPushButton::clicked, this, &ChartDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void MeasureDivisionDlg::LoadControls() {
  division_->setText(QString::number(division));
  measures_->setText(QString::number(measures));
}

bool MeasureDivisionDlg::SaveControls() {
  std::int16_t d = 0, m = 0;
  // Zero measures is accepted here; OnSetDivision takes it as nothing to change.
  if (!readInt16(division_, 2, 16, d) || !readInt16(measures_, 0, 32767, m)) return false;
  division = d, measures = m;
  return true;
}

BankNameDlg::BankNameDlg(QWidget* parent) : ChartDialog(223, 209, 44, "New Chord Bank Name", false, parent) {
  name_ = addEdit(40148, 7, 7, 195, false);
  addButtons(209, 44);
}

void BankNameDlg::LoadControls() { name_->setText(QString::fromStdString(name)); }

bool BankNameDlg::SaveControls() {
  // A longer name is refused aloud, never cut.
  if (name_->text().size() > kMaxLength) {
    zk::ui::warning(kAppName, LongNameText(kMaxLength));
    name_->setFocus(Qt::OtherFocusReason);
    name_->selectAll();
    return false;
  }
  name = name_->text().toStdString();
  return true;
}

StaffMeasuresDlg::StaffMeasuresDlg(QWidget* parent) : ChartDialog(201, 153, 50, "Measures in Staff", false, parent) {
  addLabel(7, 4, 70, "Measures in Staff");
  measures_ = addEdit(1004, 80, 4, 24, true);
  applyToEnd_ = new QCheckBox(QStringLiteral("Apply to the end of song"), this);
  setId(applyToEnd_, 1005);
  applyToEnd_->setGeometry(unitRect(7, 18, 120, 10));
  addButtons(153, 50);
}

void StaffMeasuresDlg::LoadControls() {
  measures_->setText(QString::number(measures));
  applyToEnd_->setChecked(applyToEnd != 0);
}

bool StaffMeasuresDlg::SaveControls() {
  std::int16_t m = 0;
  if (!readInt16(measures_, 1, 16, m)) return false;
  measures = m;
  applyToEnd = applyToEnd_->isChecked() ? 1 : 0;
  return true;
}

SongLengthDlg::SongLengthDlg(QWidget* parent) : ChartDialog(202, 136, 46, "Song length", false, parent) {
  addLabel(7, 7, 70, "Measures in song");
  length_ = addEdit(1006, 80, 7, 30, true);
  addButtons(136, 46);
}

void SongLengthDlg::LoadControls() { length_->setText(QString::number(length)); }

// The member can be passed directly because readInt16 writes it only after the value has passed.
bool SongLengthDlg::SaveControls() { return readInt16(length_, 1, 500, length); }

MeasureCountDlg::MeasureCountDlg(QWidget* parent) : ChartDialog(204, 110, 46, "Insert measures", true, parent) {
  addLabel(7, 7, 40, "Measures");
  count_ = addEdit(1013, 50, 7, 30, true);
  addButtons(110, 46);
}

void MeasureCountDlg::LoadControls() {
  // One dialog serves both directions; the constructor's title stands for inserting and is
  // replaced here, before Prepare checks the width.
  if (!insert) setWindowTitle(QStringLiteral("Delete Measures"));
  count_->setText(QString::number(count));
}

bool MeasureCountDlg::SaveControls() { return readInt16(count_, 1, 200, count); }

LayoutDlg::LayoutDlg(QWidget* parent) : ChartDialog(203, 130, 55, "Layout", false, parent) {
  auto group = [this](int gx, int gw, const char* title, int id0, const char* t0, int id1, const char* t1) {
    auto* box = new QGroupBox(QString::fromUtf8(title), this);
    box->setGeometry(unitRect(gx, 4, gw, 30));
    // Radio buttons with the same parent exclude one another by default. Two button groups keep
    // the pairs independent although the four buttons are all children of the dialog.
    auto* g = new QButtonGroup(this);
    int row = 0;
    for (auto [id, text] : {std::pair{id0, t0}, std::pair{id1, t1}}) {
      auto* r = new QRadioButton(QString::fromUtf8(text), this);
      setId(r, id);
      r->setGeometry(unitRect(gx + 5, 13 + 10 * row, gw - 7, 10));
      // The group id is the row, 0 or 1, and is the value stored in the members; the larger number
      // is just the control's object name.
      g->addButton(r, row++);
    }
    return g;
  };
  parts_ = group(5, 52, "Part numbers", 1007, "1,2,3 ...", 1008, "A,B,C...");
  measures_ = group(61, 64, "Measure numbers", 1011, "First in staff", 1012, "Every measure");
  addButtons(130, 55);
}

void LayoutDlg::LoadControls() {
  for (auto [g, v] : {std::pair{parts_, partNumbering}, std::pair{measures_, measureNumbering}}) {
    // An exclusive group does not let its checked button be cleared, so exclusivity is lifted
    // while both states are set. A value other than 0 or 1 leaves the pair unchecked, and
    // checkedId then returns -1.
    g->setExclusive(false);
    for (auto* b : g->buttons()) b->setChecked(g->id(b) == v);
    g->setExclusive(true);
  }
}

bool LayoutDlg::SaveControls() {
  partNumbering = parts_->checkedId();
  measureNumbering = measures_->checkedId();
  return true;
}

TransposeDlg::TransposeDlg(QWidget* parent) : ChartDialog(205, 105, 45, "Transpose", true, parent) {
  addLabel(7, 7, 30, "Steps");
  steps_ = addEdit(1014, 40, 7, 30, false);
  addButtons(105, 45);
}

void TransposeDlg::LoadControls() { steps_->setText(QString::number(steps)); }

bool TransposeDlg::SaveControls() { return readInt16(steps_, -127, 127, steps); }

// ---------------------------------------------------------------- InPlaceEdit

QEvent::Type CloseEditEvent::eventType() {
  // Registered once, since a second registration would give a different number and the comparison
  // in the receiver would fail.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

InPlaceEdit::InPlaceEdit(QWidget* parent) : QLineEdit(parent) {
  setObjectName(QString::number(kControlId));
  // Closing deletes the object, so nobody may keep a plain pointer to it past that point.
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(ChartFonts::Get().mark);
  setMaxLength(kMaxLength);
  connect(this, &QLineEdit::textChanged, this, [this] { fitWidth(); });
}

int InPlaceEdit::WidthForText(const QString& text) const {
  // The 20 extra pixels leave room for the frame and the next character; the floor of 30 keeps an
  // empty field clickable.
  return std::max(QFontMetrics(font()).horizontalAdvance(text) + 20, 30);
}

void InPlaceEdit::fitWidth() { resize(WidthForText(text()), height()); }

// The event queue owns the posted event. The close is deferred to the event loop because it
// deletes this object, which may still be inside its own key or focus handler. closing_ limits the
// close to one timer but not the notices, so a focus loss after Return can post a second one with
// accepted 0.
void InPlaceEdit::finish(int accepted, const QString& text) {
  if (QObject* p = parent()) QCoreApplication::postEvent(p, new CloseEditEvent(accepted, text));
  if (!closing_) {
    closing_ = true;
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

bool InPlaceEdit::event(QEvent* e) {
  // Answers this event itself and stops it here; other types go on to QLineEdit.
  if (e->type() == WantBlankEvent::eventType()) {
    static_cast<WantBlankEvent*>(e)->setAnswer(1);
    return true;
  }
  return QLineEdit::event(e);
}

void InPlaceEdit::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    // Accepted is -1 for Return and 0 for a cancel, so receivers test for nonzero.
    case Qt::Key_Enter: finish(-1, text()); return;
    case Qt::Key_Escape: finish(0, {}); return;
    default: QLineEdit::keyPressEvent(e);
  }
}

void InPlaceEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // Losing the focus counts as a cancel, with empty text.
  finish(0, {});
}

}  // namespace zk::accomp
