/*
 * Adds to the parameter view the controls that play or picture the instrument, and links the page
 * to its surroundings. CreateControl makes the special widgets by id and hands them the core and,
 * for the lights, this page. The lights share one timer here, started and stopped by a count of
 * those in motion. Help texts and command states go to a host searched for among the parent
 * widgets, so the page also works without one.
 */
#include "zk/accomp/ui/svl_view.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTimerEvent>

#include "zk/accomp/ui/controls.h"
#include "zk/accomp/ui/widgets.h"

namespace zk::accomp::ui {

namespace {
// 40 ms gives 25 steps a second.
constexpr int kLedPeriodMs = 40;
}

SvlParametersView::SvlParametersView(const DialogTemplate& t, IPageCore& core, QWidget* parent)
    : QXParametersView(t, core.Params(), parent), core_(core), pageId_(t.id) {}

SvlParametersView::~SvlParametersView() {
  // The LEDs go with the form; they must not call back into a half-destroyed page.
  for (VeloLedButton* led : leds_) led->SetPage(nullptr);
  if (ledTimer_) killTimer(ledTimer_);
}

// Called for each control while Create builds the form. An id in none of the ranges returns null,
// which leaves the control without a special widget. The three graphs are also set as observer,
// since they depend on many parameters and have no binding of their own.
QWidget* SvlParametersView::CreateControl(const ControlTemplate& c, QWidget* parent) {
  const int id = c.id;
  if (id >= 4000 && id <= 4099) {
    auto* led = new VeloLedButton(id, parent);
    led->SetPage(this);
    led->SetCore(&core_);
    leds_.push_back(led);
    led->setToolTip(ControlHelp(id).section(QLatin1Char('\n'), 1));
    led->installEventFilter(this);
    return led;
  }
  if (id >= 4100 && id <= 4199) {
    auto* swatch = new ColorSwatch(parent);
    swatch->SetColor(ColorSwatch::ColorOfControl(id));
    swatches_.push_back(swatch);
    return swatch;
  }
  const CParamSet& set = core_.Params();
  if (id == kStrumTimeGraphId) {
    auto* w = new StrumTimeGraph(set, &core_, parent);
    SetObserver(w);
    return w;
  }
  if (id == kStringStateId) {
    auto* w = new StringStateDisplay(set, &core_, parent);
    SetObserver(w);
    return w;
  }
  if (id == kKeyZoneId) {
    auto* w = new KeyZoneView(set, &core_, parent);
    SetObserver(w);
    return w;
  }
  if (id == kOctaveDownId || id == kOctaveUpId) {
    auto* b = new QXButton(QString::fromStdString(c.text), parent);
    b->setGlyphMode(true);
    (id == kOctaveDownId ? octaveDown_ : octaveUp_) = b;
    return b;
  }
  return nullptr;
}

// Each light calls this once when it begins to move and StopLedAnimation once when it ends. With
// three lights moving the count is 3, one timer serves them all, and it is killed when the count
// is back at 0.
void SvlParametersView::StartLedAnimation() {
  if (ledUsers_ == 0 && ledTimer_ == 0) ledTimer_ = startTimer(kLedPeriodMs);
  ++ledUsers_;
}

void SvlParametersView::StopLedAnimation() {
  if (ledUsers_ <= 0) return;
  if (--ledUsers_ == 0 && ledTimer_) {
    killTimer(ledTimer_);
    ledTimer_ = 0;
  }
}

void SvlParametersView::timerEvent(QTimerEvent* e) {
  if (e->timerId() == ledTimer_) {
    // A tick may end a light's animation and so kill the timer in mid-loop. The list of lights
    // does not change, so the rest still get their tick.
    for (VeloLedButton* led : leds_) led->OnAnimationTick();
    return;
  }
  QXParametersView::timerEvent(e);
}

void SvlParametersView::OnPageCommand(int id) {
  if (id != kOctaveDownId && id != kOctaveUpId) return;
  CParamSet& set = core_.Params();
  std::int32_t low = set.GetValue(kParamKeyboardLowest), high = set.GetValue(kParamKeyboardHighest);
  // Both ends are worked out before either is stored, and a refused shift changes nothing.
  if (!ShiftKeyboardOctave(low, high, id == kOctaveUpId)) return;
  // The ends are stored one after the other, so whoever is notified by this call sees the new low
  // end with the old high one.
  set.SetValue(kParamKeyboardLowest, low, true);
  set.SetValue(kParamKeyboardHighest, high, true);
}

// Gives long text, newline, short text, as the base class does. String numbers shown to the user
// start at 1: ids 4007 and 4013 both name string 3.
QString SvlParametersView::ControlHelp(int id) const {
  static const char* const kStrums[] = {"Slow strum", "Normal strum", "Top strum", "Muted strum"};
  if (id >= 4001 && id <= 4004) {
    const QString name = QString::fromLatin1(kStrums[id - 4001]);
    return name + QStringLiteral(": lights as it plays; click the left or right half to play it, higher for louder\n") +
           name;
  }
  if (id >= 4005 && id <= 4010) {
    const QString name = QStringLiteral("'String' note, string %1").arg(id - 4004);
    return name + QStringLiteral(": lights as it plays; click to play it, higher for louder\n") + name;
  }
  if (id >= 4011 && id <= 4016) {
    const QString name = QStringLiteral("Pluck, string %1").arg(id - 4010);
    return name + QStringLiteral(": lights as it plays; click to play it, higher for louder\n") + name;
  }
  return QXParametersView::ControlHelp(id);
}

void SvlParametersView::ShowParamHelp(const QString& text) {
  if (kbdBarHost()) core_.ShowStatusPrompt(text);
}

void SvlParametersView::ShowHelp() {
  if (openHelp) openHelp(HelpContextForPage(pageId_));
}

bool SvlParametersView::event(QEvent* e) {
  if (e->type() == QEvent::WhatsThis ||
      (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1)) {
    ShowHelp();
    return true;
  }
  return QXParametersView::event(e);
}

// Climbs to the nearest ancestor that offers the interface; the result is null while the page
// stands outside such a host. It is searched for on each use, so a page moved to another parent
// finds its new host.
IKbdBarHost* SvlParametersView::kbdBarHost() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* host = dynamic_cast<IKbdBarHost*>(w)) return host;
  return nullptr;
}

// The chart decides when there is one. Without it, the toggles are cleared and disabled, while
// undo, redo and paste keep the state the caller passed in. Other commands are not touched.
void SvlParametersView::UpdateCommandState(int command, CommandState& state) {
  IKbdBarHost* host = kbdBarHost();
  IChartCommandTarget* chart = host ? host->GetChartView() : nullptr;
  if (command == kCmdUndo || command == kCmdRedo || command == kCmdPaste) {
    if (chart) chart->UpdateCommandState(command, state);
    return;
  }
  for (int toggle : kChartToggles) {
    if (command != toggle) continue;
    if (chart) {
      chart->UpdateCommandState(command, state);
    } else {
      state.checked = false;
      state.enabled = false;
    }
    return;
  }
}

}  // namespace zk::accomp::ui
