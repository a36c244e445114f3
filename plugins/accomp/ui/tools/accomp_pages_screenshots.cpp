// Renders the parameter pages, the widget test page, a lit LED and the chord tip into PNG files:
// accomp_pages_screenshots OUTPUT_FOLDER
#include <QApplication>

#include "../tests/page_fixture.h"
#include "zk/accomp/ui/data_tip.h"
#include "zk/accomp/ui/svl_view.h"
#include "zk/accomp/ui/widgets.h"
#include "zk/mm/clock.h"
#include "zk/shots.h"

namespace {

using namespace zk::accomp::ui;

using zk::shots::settle;

// Builds each picture from a fresh view: a Shown owns the fixture core, a copy of the template and
// the view built on both, with the view declared last so that it is destroyed first. The program
// feeds some views fixed strums, notes or a light, lets them settle and saves them; the other
// pages are shown as created.
struct Shown {
  test::FixtureCore core;
  DialogTemplate t;
  SvlParametersView view;
  explicit Shown(const DialogTemplate& tmpl) : t(tmpl), view(t, core) {
    core.set.changed = [this](std::int32_t id) { view.OnParamChanged(id, -1); };
    view.Create(128);
    view.resize(view.Form()->size());
    view.show();
  }
  // The callback captures this, so it is cut before the members go: the core outlives the view and
  // could still call into it.
  ~Shown() { core.set.changed = nullptr; }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  // With the clock held at 10000, the times 9800 to 10000 given below keep the same age in each
  // run.
  zk::mm::ManualClock clock(10000);
  zk::mm::ScopedClock scoped(clock);
  for (int id : {171, 179, 180, 182}) {
    Shown page(*FindPageTemplate(id));
    if (id == 180) {
      page.core.displays.DeliverStrum(0, true, true, 110, 0, 10000);
      for (int s = 0; s < 6; ++s) page.core.displays.DeliverStrum(4, false, true, 60 + s * 10, s, 10000);
    }
    if (id == 171) {
      page.core.displays.DeliverStrum(0, false, true, 127, 0, 9900);
      page.core.displays.DeliverStrum(4, false, true, 90, 2, 9950);
    }
    settle(50);
    tool.save(page.view, QStringLiteral("accomp_page_%1.png").arg(id));
  }
  {
    Shown page(test::WidgetTestTemplate());
    page.view.resize(page.view.Form()->size());
    if (auto* kz = qobject_cast<KeyZoneView*>(page.view.Control(9003))) {
      // Status lies in the low byte, then note and velocity: this value is 0x643090, a note-on for
      // note 48 at velocity 100.
      kz->KeyboardNote(0, 0x90 | 48 << 8 | 100 << 16);
      kz->KeyboardNote(0, 0x90 | 67 << 8 | 60 << 16);
    }
    if (auto* led = qobject_cast<VeloLedButton*>(page.view.Control(4004))) led->Light(true, -1, 100, 9800);
    settle(50);
    tool.save(page.view, QStringLiteral("accomp_page_widgets.png"));
  }
  {
    QWidget chart;
    chart.setGeometry(50, 50, 300, 200);
    chart.show();
    TFXDataTip tip;
    tip.Create(&chart);
    tip.Enable(true);
    zk::accomp::Chord chord;
    chord.root.Set(0, 1);
    const QPoint at(40, 40);
    TFXDataTip::CursorPos() = [&] { return chart.mapToGlobal(at); };
    tip.SetChord(at, QSize(10, 5), chord);
    // Calls the timer's handler directly instead of waiting for it to fire.
    tip.OnShowTimer();
    settle(50);
    tool.save(tip, QStringLiteral("accomp_chord_tip.png"));
    tip.Hide();
  }
  return tool.rc();
}
