/*
 * Dialogs for editing a track's properties and the loop region, with helpers that convert between
 * ticks and bar:beat:tick text. TrackPropertiesDialog copies a TrackProperties into its widgets,
 * and properties() reads them back, so each index shift in the constructor has its inverse there.
 * LoopDialog parses its two text fields on every edit; check() explains a problem and disables OK,
 * while region() gives the result or nothing. Both position fields use the same SongMaps for
 * reading and writing.
 */
#include "track_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zk::mfxhost {

namespace {

// Qt shows the special text at a spin box's minimum, so -1 is displayed as "None" and value()
// returns -1 for it.
QSpinBox* noneSpin(QWidget* parent, const char* name, int max, int value, const QString& tip) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(-1, max);
  s->setSpecialValueText(QObject::tr("None"));
  s->setValue(value);
  s->setToolTip(tip);
  return s;
}

}  // namespace

TrackPropertiesDialog::TrackPropertiesDialog(const TrackProperties& p, const QStringList& ports, QWidget* parent)
    : QDialog(parent) {
  setObjectName("TrackProperties");
  setWindowTitle(tr("Track Properties"));
  auto* form = new QFormLayout;

  name_ = new QLineEdit(QString::fromStdString(p.name), this);
  name_->setObjectName("TrackName");
  form->addRow(tr("&Name:"), name_);

  port_ = new QComboBox(this);
  port_->setObjectName("OutputPort");
  port_->addItems(ports);
  // A port the saved project names that this machine does not have stays as it is.
  for (int i = port_->count(); i <= p.port; ++i) port_->addItem(tr("Port %1 (not present)").arg(i));
  // Every index up to p.port exists by now. With two real ports and p.port 4, entries 2, 3 and 4
  // were added and index 4 is selected.
  port_->setCurrentIndex(p.port);
  // A port known only by name is appended last, and properties() recognises it by that position.
  // Nothing may be added to the list after it.
  if (!p.absentPort.empty()) {
    absentPort_ = p.absentPort;
    port_->addItem(tr("%1 (not present)").arg(QString::fromStdString(p.absentPort)));
    port_->setCurrentIndex(port_->count() - 1);
  }
  form->addRow(tr("&Output port:"), port_);

  channel_ = new QComboBox(this);
  channel_->setObjectName("TrackChannel");
  channel_->addItem(tr("None"));
  for (int c = 1; c <= 16; ++c) channel_->addItem(QString::number(c));
  // Index 0 is "None", so channels are shifted by one: stored channel 0 selects index 1, labelled
  // "1", and -1 selects "None".
  channel_->setCurrentIndex(std::clamp(p.channel, -1, 15) + 1);
  channel_->setToolTip(tr("Every channel event of the track moves to the channel chosen"));
  form->addRow(tr("&Channel:"), channel_);

  // 16383 is the largest 14-bit bank, 127 * 128 + 127, reachable with two 7-bit controllers.
  bank_ = noneSpin(this, "TrackBank", 16383, p.bank, tr("Sent before the patch"));
  method_ = new QComboBox(this);
  method_->setObjectName("BankSelectMethod");
  method_->addItems({tr("Controllers 0 and 32"), tr("Controller 0"), tr("Controller 32"), tr("Patch only")});
  // A method beyond the known ones gets its own entry so that it survives editing. Its number is
  // the last word of the label, from which properties() reads it back.
  if (p.bankSelectMethod > kBankNone) method_->addItem(tr("Method %1").arg(p.bankSelectMethod));
  method_->setCurrentIndex(p.bankSelectMethod > kBankNone ? method_->count() - 1 : p.bankSelectMethod);
  // The bank goes only as high as the method can send.
  auto limitBank = [this] { bank_->setMaximum(maxBankOf(method_->currentIndex())); };
  connect(method_, &QComboBox::currentIndexChanged, this, limitBank);
  // The index was set before the signal was connected, so the limit is applied once by hand.
  // Lowering the maximum also lowers a bank value above it.
  limitBank();
  auto* bankRow = new QHBoxLayout;
  bankRow->addWidget(bank_);
  bankRow->addWidget(method_, 1);
  auto* bankLabel = new QLabel(tr("&Bank:"), this);
  // The row's field is a layout, for which the form sets no buddy, so the label's shortcut is tied
  // to the spin box here.
  bankLabel->setBuddy(bank_);
  form->addRow(bankLabel, bankRow);

  patch_ = noneSpin(this, "TrackPatch", 127, p.patch, tr("Program number, 0-127"));
  form->addRow(tr("&Patch:"), patch_);
  volume_ = noneSpin(this, "TrackVolume", 127, p.volume, tr("Controller 7"));
  form->addRow(tr("&Volume:"), volume_);
  pan_ = noneSpin(this, "TrackPan", 127, p.pan, tr("Controller 10; 64 is the centre"));
  form->addRow(tr("P&an:"), pan_);

  mute_ = new QCheckBox(tr("&Mute"), this);
  mute_->setObjectName("TrackMute");
  mute_->setChecked(p.muted);
  solo_ = new QCheckBox(tr("&Solo"), this);
  solo_->setObjectName("TrackSolo");
  solo_->setChecked(p.soloed);
  auto* flags = new QHBoxLayout;
  flags->addWidget(mute_);
  flags->addWidget(solo_);
  flags->addStretch(1);
  form->addRow(QString(), flags);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* box = new QVBoxLayout(this);
  box->addLayout(form);
  box->addWidget(buttons);
}

// Builds a new TrackProperties from the widgets alone, without changing the one passed to the
// constructor.
TrackProperties TrackPropertiesDialog::properties() const {
  TrackProperties p;
  p.name = name_->text().toStdString();
  // An empty port list has index -1, which becomes port 0.
  p.port = std::max(port_->currentIndex(), 0);
  // The last entry stands for the absent port only when one was given; its name is returned and
  // the index is set to 0.
  if (!absentPort_.empty() && port_->currentIndex() == port_->count() - 1) {
    p.port = 0;
    p.absentPort = absentPort_;
  }
  p.channel = channel_->currentIndex() - 1;
  p.bank = bank_->value();
  const QString method = method_->currentText();
  // Known methods equal their index. For the extra entry the number after the last space counts,
  // so "Method 9" gives 9.
  p.bankSelectMethod = method_->currentIndex() <= kBankNone ? method_->currentIndex() : method.section(' ', -1).toInt();
  p.patch = patch_->value();
  p.volume = volume_->value();
  p.pan = pan_->value();
  p.muted = mute_->isChecked();
  p.soloed = solo_->isChecked();
  return p;
}

// Accepts three numbers separated by colons, with optional spaces. The digit limits keep toInt
// from overflowing, bars and beats count from 1, and ticks from 0.
std::optional<std::int32_t> ticksOfMbt(const SongMaps& maps, const QString& text) {
  static const QRegularExpression re(R"(^\s*(\d{1,6})\s*:\s*(\d{1,4})\s*:\s*(\d{1,6})\s*$)");
  auto m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const int bar = m.captured(1).toInt(), beat = m.captured(2).toInt(), tick = m.captured(3).toInt();
  if (bar < 1 || beat < 1) return std::nullopt;
  // The 64-bit result is tested before narrowing, so a position too far out gives no value instead
  // of wrapping; INT32_MAX itself is refused too.
  const std::int64_t t = maps.meter.measureToTicks(bar, beat, tick);
  if (t < 0 || t >= INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(t);
}

// Writes the form ticksOfMbt reads, so the dialog's initial text can be parsed again.
QString mbtOfTicks(const SongMaps& maps, std::int32_t tick) {
  int m, b, t;
  maps.meter.ticksToMeasure(tick, m, b, t);
  return QString("%1:%2:%3").arg(m).arg(b).arg(t);
}

// Sharing ownership of the maps keeps them alive as long as the dialog needs them to parse.
LoopDialog::LoopDialog(const LoopRegion& loop, std::shared_ptr<const SongMaps> maps, QWidget* parent)
    : QDialog(parent), maps_(std::move(maps)) {
  setObjectName("LoopDialog");
  setWindowTitle(tr("Loop"));
  auto* form = new QFormLayout;
  start_ = new QLineEdit(mbtOfTicks(*maps_, loop.start), this);
  start_->setObjectName("LoopStart");
  start_->setToolTip(tr("bar:beat:tick, from 1:1:0"));
  // With no valid end, the loop gets the length from the song's start to bar 3, which is two bars.
  // In 4/4 at 480 ticks per quarter that is 3840 ticks, so a start of 1:1:0 proposes 3:1:0.
  end_ = new QLineEdit(
      mbtOfTicks(*maps_, loop.end > loop.start ? loop.end : loop.start + maps_->meter.measureToTicks(3, 1, 0)), this);
  end_->setObjectName("LoopEnd");
  end_->setToolTip(tr("bar:beat:tick where the loop goes back to its start (not played)"));
  on_ = new QCheckBox(tr("&Loop on"), this);
  on_->setObjectName("LoopOn");
  on_->setChecked(loop.on);
  problem_ = new QLabel(this);
  problem_->setObjectName("LoopProblem");
  form->addRow(tr("&Start:"), start_);
  form->addRow(tr("&End:"), end_);
  form->addRow(QString(), on_);
  form->addRow(problem_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // check() enables and disables this button, so it is fetched before the first call.
  ok_ = buttons->button(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &LoopDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(start_, &QLineEdit::textChanged, this, &LoopDialog::check);
  connect(end_, &QLineEdit::textChanged, this, &LoopDialog::check);
  auto* box = new QVBoxLayout(this);
  box->addLayout(form);
  box->addWidget(buttons);
  // The initial texts were set before the signals were connected, so the first check is made
  // directly.
  check();
}

// Reads the fields afresh on each call; an unreadable position or an end equal to or before the
// start gives no region.
std::optional<LoopRegion> LoopDialog::region() const {
  auto s = ticksOfMbt(*maps_, start_->text()), e = ticksOfMbt(*maps_, end_->text());
  if (!s || !e || *e <= *s) return std::nullopt;
  return LoopRegion{*s, *e, on_->isChecked()};
}

// Applies the same tests as region() but reports only the first that fails: start, then end, then
// their order.
void LoopDialog::check() {
  QString why;
  auto s = ticksOfMbt(*maps_, start_->text()), e = ticksOfMbt(*maps_, end_->text());
  if (!s) why = tr("The start is not a position (bar:beat:tick).");
  else if (!e) why = tr("The end is not a position (bar:beat:tick).");
  else if (*e <= *s) why = tr("The end must lie after the start.");
  problem_->setText(why);
  problem_->setVisible(!why.isEmpty());
  if (ok_) ok_->setEnabled(why.isEmpty());
}

// Closes the dialog as accepted only with a valid region, even if this is reached by another way
// than the OK button.
void LoopDialog::accept() {
  if (region()) QDialog::accept();
}

}  // namespace zk::mfxhost
