/*
 * Connects a MIDI input device to the LiveInput engine and shows its state in the menu and status
 * bar. The device calls LiveInput::deviceCallback with a raw engine pointer, so the device must be
 * closed before the engine is reset or destroyed. One timer polls the engine's counters for the
 * light and, less often, runs checkPresence. current_ is the chosen name, device_ is set only
 * while it is open, and away_ marks a chosen input that the timer should try to reopen.
 */
#include "live_input_ui.h"

#include <QActionGroup>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "zk/reg/registry.h"
#include "zk/ui/messages.h"

namespace zk::mfxhost {

namespace {

// How long the light stays on after a poll notices new messages, in milliseconds.
constexpr int kLightMs = 150;

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

LiveInputControl::LiveInputControl(QObject* parent, Session& session, LiveInput::Output output,
                                   std::function<bool()> openOutput)
    : QObject(parent),
      session_(session),
      openOutput_(std::move(openOutput)),
      engine_(std::make_unique<LiveInput>(session, std::move(output))) {
  timer_ = new QTimer(this);
  // The timer ticks every 50 ms for the light, but nextPresenceCheck_ holds the device check back
  // to about one tick in twenty. With no device open and none awaited, the check is skipped.
  connect(timer_, &QTimer::timeout, this, [this] {
    updateLight();
    if ((device_ || away_) && nowMs() >= nextPresenceCheck_) checkPresence();
  });
  timer_->start(50);
}

// The device goes first because its callback uses the engine.
LiveInputControl::~LiveInputControl() {
  device_.reset();  // no callback after this
  engine_.reset();
}

void LiveInputControl::install(QMenuBar* menus, QStatusBar* status) {
  status_ = status;
  light_ = new QLabel(status);
  light_->setObjectName("MidiInLight");
  light_->setMinimumWidth(90);
  status->addPermanentWidget(light_);
  updateLight();

  // The menu is looked up by object name, so an Options menu that is already there is extended
  // instead of doubled.
  QMenu* options = menus->findChild<QMenu*>("OptionsMenu");
  if (!options) {
    options = menus->addMenu(tr("&Options"));
    options->setObjectName("OptionsMenu");
  }
  QMenu* inputs = options->addMenu(tr("MIDI Input"));
  inputs->setObjectName("MidiInputMenu");
  // The list is rebuilt each time the menu opens, so devices plugged in since then appear.
  connect(inputs, &QMenu::aboutToShow, this, [this, inputs] {
    inputs->clear();
    auto* group = new QActionGroup(inputs);
    std::vector<std::string> names{""};
    for (auto& n : mm::midiInDeviceNames()) names.push_back(n);
    // The remembered input stays in the list while it is away.
    if (!current_.empty() && std::find(names.begin(), names.end(), current_) == names.end()) names.push_back(current_);
    for (const std::string& name : names) {
      QAction* a = inputs->addAction(name.empty() ? tr("None") : QString::fromStdString(name));
      a->setCheckable(true);
      // A missing input is listed but not checked; "None" is checked only when no input is chosen.
      a->setChecked(name == current_ && (name.empty() || device_));
      group->addAction(a);
      connect(a, &QAction::triggered, this, [this, name] { selectInput(name); });
    }
  });

  auto& reg = reg::Registry::instance();
  const std::string remembered = reg.getString(reg::Root::CurrentUser, kSettingsKey, kSettingsValue).value_or("");
  if (remembered.empty()) return;
  current_ = remembered;
  // Once the window is up: opening the output may have something to tell the user.
  QTimer::singleShot(0, this, [this, remembered] {
    // The user may have picked another input before this runs; that choice then wins and the
    // remembered one is not opened.
    if (device_ || current_ != remembered || (openOutput_ && !openOutput_())) return;
    std::string error;
    device_ = mm::openMidiIn(remembered, &LiveInput::deviceCallback, engine_.get(), &error);
    if (!device_) showStatus(tr("The MIDI input \"%1\" is not available.").arg(QString::fromStdString(remembered)));
    // Setting away_ lets the timer open the input later.
    away_ = !device_;  // opened when it comes
    nextPresenceCheck_ = nowMs() + kPresenceCheckMs;
  });
}

// The old device is closed before the parser is reset, so no callback feeds it half-way. The name
// is stored before opening is tried, so a choice that fails to open is still remembered for the
// next start.
bool LiveInputControl::selectInput(const std::string& name) {
  device_.reset();
  engine_->resetParser();
  current_ = name;
  // Ends the wait for the previous input, which the timer would otherwise go on trying to reopen.
  away_ = false;
  reg::Registry::instance().setString(reg::Root::CurrentUser, kSettingsKey, kSettingsValue, name);
  if (name.empty()) {
    showStatus(tr("No MIDI input"));
    return true;
  }
  if (openOutput_ && !openOutput_()) return false;
  std::string error;
  device_ = mm::openMidiIn(name, &LiveInput::deviceCallback, engine_.get(), &error);
  if (!device_) {
    ui::error("mfxhost", "The MIDI input cannot be opened: " + error);
    return false;
  }
  nextPresenceCheck_ = nowMs() + kPresenceCheckMs;
  showStatus(tr("MIDI input: %1").arg(QString::fromStdString(name)));
  return true;
}

// Handles both directions: with no device open it looks for the missing input, and with one open
// it tests whether it is still there.
void LiveInputControl::checkPresence() {
  nextPresenceCheck_ = nowMs() + kPresenceCheckMs;
  if (!device_) {
    // The input that went away (or was missing at the start) opens again once it is back.
    if (!away_ || current_.empty()) return;
    const auto names = mm::midiInDeviceNames();
    // The name is looked for before the output is opened, so waiting for an absent input does not
    // open the output each second.
    if (std::find(names.begin(), names.end(), current_) == names.end()) return;
    if (openOutput_ && !openOutput_()) return;
    std::string error;
    device_ = mm::openMidiIn(current_, &LiveInput::deviceCallback, engine_.get(), &error);
    // away_ stays true after a failed open, so the next check tries again.
    if (!device_) return;
    away_ = false;
    showStatus(tr("MIDI input: %1 (back again)").arg(QString::fromStdString(current_)));
    updateLight();
    return;
  }
  if (device_->present()) return;
  // Said once; the host goes on without input until it comes back (the choice stays remembered).
  device_.reset();
  engine_->resetParser();
  away_ = true;
  const std::string text = "The MIDI input \"" + current_ +
                           "\" has gone away. The host goes on without MIDI input and opens it again when it is back.";
  showStatus(QString::fromStdString(text));
  updateLight();
  // The warning comes last, when device_, away_ and the light already show the loss.
  ui::warning("mfxhost", text);
}

// Compares the received count with the last poll's instead of being told of each message. A change
// seen at 1000 ms sets litUntil_ to 1150, so polls at 1050 and 1100 show the light on and one at
// 1150 turns it off.
void LiveInputControl::updateLight() {
  if (!light_) return;
  const std::uint64_t received = engine_->received();
  const std::uint64_t dropped = engine_->dropped();
  const qint64 now = nowMs();
  if (received != lastReceived_) litUntil_ = now + kLightMs;
  lastReceived_ = received;
  lit_ = now < litUntil_;
  // Green means recent input, dark grey an open device, light grey no open device.
  QString text = QStringLiteral("<span style=\"color:%1\">&#9679;</span> %2")
                     .arg(lit_ ? "#1db31d" : (device_ ? "#5a5a5a" : "#b0b0b0"), tr("MIDI In"));
  if (dropped) text += tr(" (%1 dropped)").arg(dropped);
  // The label is set only on a change, which spares it an update on every tick.
  if (text != light_->text()) light_->setText(text);
  const QString tip = device_ ? QString::fromStdString(current_) : tr("No MIDI input open");
  if (tip != light_->toolTip()) light_->setToolTip(tip);
}

void LiveInputControl::showStatus(const QString& text) {
  if (status_) status_->showMessage(text);
}

}  // namespace zk::mfxhost
