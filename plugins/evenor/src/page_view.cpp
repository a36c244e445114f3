/*
 * Lays out the page and keeps its controls in step with the bound parameters. A change of units
 * converts the current length, stores it and sets up the slider; edits, note choices and slider
 * moves store a new value and move the matching control. Signals are blocked wherever code sets a
 * control itself, so that showing a value doesn't start another handler. With no filter bound, the
 * handlers leave the setting alone.
 */
#include "zk/evenor/page_view.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>

#include "zk/evenor/about_dlg.h"
#include "zk/frame/dialog_units.h"
#include "zk/shared/dialog_font.h"

namespace zk::evenor {

namespace {

constexpr int kPageWidthDu = 206;
constexpr int kPageHeightDu = 42;
// Just the starting limit of the edit; showEditValue() raises it for longer lengths.
constexpr int kUpDownMax = 32767;

QFont pageFont() { return shared::TahomaFont(8); }

}  // namespace

QSize EvenorPageView::templateSize(const QFont& font) {
  return frame::dialogSize(kPageWidthDu, kPageHeightDu, frame::dialogBaseUnits(font));
}

EvenorPageView::EvenorPageView(QWidget* parent) : QWidget(parent) {
  setFont(pageFont());
  const frame::DialogBaseUnits units = frame::dialogBaseUnits(font());
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) {
    w->setGeometry(frame::dialogRect(x, y, cx, cy, units));
  };
  setFixedSize(templateSize(font()));

  // The edit and its up-down control (1001, 1005) share the note list's place.
  edit_ = new QSpinBox(this);
  edit_->setObjectName(QStringLiteral("edit1001"));
  edit_->setRange(0, kUpDownMax);
  edit_->setGroupSeparatorShown(false);
  edit_->setAlignment(Qt::AlignLeft);
  place(edit_, 8, 14, 44, 14);
  // The edit and the note list overlap, so both start hidden and onUnitsChanged() shows the one
  // that suits the units.
  edit_->hide();

  notes_ = new QComboBox(this);
  notes_->setObjectName(QStringLiteral("noteList1003"));
  place(notes_, 8, 15, 72, 13);
  notes_->hide();

  units_ = new QComboBox(this);
  units_->setObjectName(QStringLiteral("unitsList1002"));
  place(units_, 82, 15, 54, 13);

  auto* lengthLabel = new QLabel(tr("Length of notes"), this);
  place(lengthLabel, 7, 3, 50, 8);
  auto* unitsLabel = new QLabel(tr("Units"), this);
  place(unitsLabel, 82, 3, 17, 8);

  logo_ = new QLabel(this);
  logo_->setObjectName(QStringLiteral("logo1004"));
  logo_->setPixmap(drawLogo());
  // Lets a press on the logo pass through to the page, whose mousePressEvent() tests the position
  // itself.
  logo_->setAttribute(Qt::WA_TransparentForMouseEvents);
  place(logo_, 148, 15, 51, 13);

  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("slider1006"));
  slider_->setTickPosition(QSlider::TicksBelow);
  place(slider_, 4, 29, 134, 10);

  // The list index is used directly as the units value, so these entries must keep the order of
  // the Units enum. The note list relies on the order of kNoteValues in the same way.
  units_->addItems({tr("Notes"), tr("MIDI Ticks"), tr("Milliseconds")});
  for (const NoteValue& v : kNoteValues) notes_->addItem(QString::fromLatin1(v.name));
  // Filling an empty combo box selects its first entry, so the choice is cleared again. This
  // happens before the signals are connected, and no handler runs during construction.
  units_->setCurrentIndex(-1);
  notes_->setCurrentIndex(-1);
  setFocusProxy(edit_);

  connect(units_, &QComboBox::currentIndexChanged, this, [this] { onUnitsChanged(); });
  connect(notes_, &QComboBox::currentIndexChanged, this, [this] { onNoteChanged(); });
  connect(edit_, &QSpinBox::valueChanged, this, [this] { onEditChanged(); });
  connect(slider_, &QSlider::valueChanged, this, [this](int pos) { onSliderMoved(pos); });

  runAbout = [](QWidget* page) {
    CAboutDlg dlg(page);
    dlg.exec();
  };
  runCredits = [] {
    CreditsDlg dlg;
    dlg.exec();
  };
}

QRect EvenorPageView::logoRect() const { return logo_->geometry(); }

std::int32_t EvenorPageView::unitsSelection() const { return units_->currentIndex(); }

void EvenorPageView::refreshFromFilter() {
  const ParamsRef p = params();
  if (!p) return;
  {
    // The handler is called explicitly below instead of through the signal, which would not fire
    // when the index is already the right one and would leave a changed length unshown.
    const QSignalBlocker block(units_);
    units_->setCurrentIndex(std::clamp(p->setting().units, 0, kUnitsCount - 1));
  }
  onUnitsChanged();
}

// The length is read while the old units are still stored, then saved under the new ones. With a
// quarter note at 480 per quarter, choosing ticks gives a range of 0 to 1920 and stores 480 ticks.
void EvenorPageView::onUnitsChanged() {
  const ParamsRef p = params();
  if (!p) return;
  const std::int32_t u = unitsSelection();
  if (u < 0) return;
  std::int32_t value;
  if (u != kNotes) {
    const std::int32_t max = std::max(p->rangeMax(u), 0);
    // Shrinking the range can change the slider's value. Unblocked, that signal would reach
    // onSliderMoved() and overwrite the setting before its length has been converted.
    const QSignalBlocker block(slider_);
    slider_->setRange(0, max);
    // About twenty marks across the range, for example every 96 for 1920; the minimum of 1 covers
    // ranges shorter than 20.
    slider_->setTickInterval(std::max(max / 20, 1));
    slider_->setPageStep(std::max(max / 20, 1));
    value = u == kTicks ? p->lengthInTicks() : u == kMilliseconds ? p->lengthInMs() : kDefaultTicks;
    showEditValue(value);
    notes_->hide();
    edit_->show();
  } else {
    const QSignalBlocker block(slider_);
    slider_->setRange(0, p->rangeMax(kNotes));
    slider_->setTickInterval(1);
    slider_->setPageStep(2);
    notes_->show();
    edit_->hide();
    value = p->lengthAsNoteIndex();
    const QSignalBlocker blockNotes(notes_);
    notes_->setCurrentIndex(clampNoteIndex(value));
  }
  // Must come after the length was read above, because the conversions work from the setting still
  // stored.
  p->setSetting({value, u});
  moveSlider(value);
}

void EvenorPageView::onEditChanged() {
  const ParamsRef p = params();
  if (!p) return;
  p->setSetting({static_cast<std::int32_t>(edit_->value()), unitsSelection()});
  moveSlider(edit_->value());
}

void EvenorPageView::onNoteChanged() {
  const ParamsRef p = params();
  if (!p) return;
  const int index = notes_->currentIndex();
  // An index of -1 means that nothing is selected, which is no note value to store.
  if (index < 0) return;
  p->setSetting({index, unitsSelection()});
  moveSlider(index);
  update();
}

void EvenorPageView::onSliderMoved(int position) {
  if (unitsSelection() != kNotes) {
    edit_->setValue(position);  // runs onEditChanged
    return;
  }
  {
    // Blocked because the setting is stored once below; onNoteChanged() would store it as well and
    // move the slider back.
    const QSignalBlocker block(notes_);
    notes_->setCurrentIndex(clampNoteIndex(position));
  }
  if (const ParamsRef p = params()) p->setSetting({position, unitsSelection()});
}

void EvenorPageView::showEditValue(std::int32_t v) {
  const QSignalBlocker block(edit_);
  // A length of 40000 raises the maximum to 40000, where the spin box would otherwise cut it to
  // 32767. The raised limit stays for later values.
  if (v > edit_->maximum()) edit_->setMaximum(v);  // a longer length is shown as it is
  edit_->setValue(v);
}

void EvenorPageView::moveSlider(std::int32_t v) {
  // The slider cuts values to its range. With a range of 1920 and a length of 5000 it goes to
  // 1920, and an unblocked signal would write that back over the 5000.
  const QSignalBlocker block(slider_);
  slider_->setValue(v);
  slider_->update();
}

void EvenorPageView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && logoRect().contains(e->position().toPoint())) {
    const Qt::KeyboardModifiers all = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
    // The credits need Ctrl, Shift and Alt held together; a left click on the logo with fewer of
    // them opens the about box. Either callback may be empty, and then nothing opens.
    if ((e->modifiers() & all) == all) {
      if (runCredits) runCredits();
    } else if (runAbout) {
      runAbout(this);
    }
  }
  QWidget::mousePressEvent(e);
}

}  // namespace zk::evenor
