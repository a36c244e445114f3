/*
 * Runs the custom page widgets against the fixture core. SvlPage builds a view over a template and
 * routes the set's changes into it, so a test sets a parameter or clicks a widget and then reads
 * the widget, the set or the core's log. Where fading is tested, time comes from a manual clock
 * and the tests call the tick handlers themselves instead of waiting for timers. Notices posted
 * from another thread reach the widgets when the test processes events.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <memory>
#include <set>
#include <thread>

#include "page_fixture.h"
#include "zk/accomp/ui/controls.h"
#include "zk/accomp/ui/svl_view.h"
#include "zk/accomp/ui/widgets.h"
#include "zk/mm/clock.h"

namespace zk::accomp::ui {
namespace {

using test::FixtureCore;

// The template is moved into a member declared before the view, so it and the core outlive the
// view built on them.
struct SvlPage {
  FixtureCore core;
  DialogTemplate t;
  std::unique_ptr<SvlParametersView> view;
  explicit SvlPage(DialogTemplate tmpl) : t(std::move(tmpl)) {
    view = std::make_unique<SvlParametersView>(t, core);
    core.set.changed = [this](std::int32_t id) { view->OnParamChanged(id, -1); };
    view->Create(0);
  }
  // Cutting the callback first keeps a late change from reaching a view that is being destroyed.
  ~SvlPage() { core.set.changed = nullptr; }
  template <class W>
  W* c(int id) {
    return qobject_cast<W*>(view->Control(id));
  }
};

TEST(PageWidgets, LedLightsFadesAndSharesOneTimer) {
  // The clocks are declared before the page, so the manual time stays in force until the page is
  // gone.
  zk::mm::ManualClock clock(1000);
  zk::mm::ScopedClock scoped(clock);
  SvlPage page(test::WidgetTestTemplate());
  auto* normal = page.c<VeloLedButton>(4002);
  auto* muted = page.c<VeloLedButton>(4004);
  ASSERT_TRUE(normal && muted);
  EXPECT_EQ(page.core.displays.At(kSlotStrumNormal), normal);

  normal->Light(true, 1, 127, 1000);
  EXPECT_TRUE(page.view->LedTimerRunning());
  EXPECT_EQ(normal->BarHeight(70), 70);
  clock.set(1199);
  EXPECT_EQ(normal->BarHeight(70), 70);
  clock.set(1700);
  EXPECT_EQ(normal->BarHeight(70), 20);
  clock.set(1701);
  EXPECT_EQ(normal->BarHeight(70), 0);

  // Lit at 1500, this LED is over only after 2400, while the other, lit at 1000, ends after 1900;
  // the shared timer must run until the last one is done.
  muted->Light(true, -1, 100, 1500);
  clock.set(1901);
  normal->OnAnimationTick();
  EXPECT_FALSE(normal->Animating());
  EXPECT_TRUE(page.view->LedTimerRunning());  // the muted LED still uses it
  clock.set(2401);
  muted->OnAnimationTick();
  EXPECT_FALSE(page.view->LedTimerRunning());

  // An inactive light changes nothing else.
  normal->Light(false, 1, 90, 2500);
  EXPECT_FALSE(normal->Animating());
}

TEST(PageWidgets, LedClicksPlayTheirCodes) {
  SvlPage page(test::WidgetTestTemplate());
  auto* led = page.c<VeloLedButton>(4002);
  // A height of 60 makes the click at y 57 velocity 40 and the one at y 0 velocity 127, as
  // LedClickVelocity gives them.
  led->resize(20, 60);
  QTest::mouseClick(led, Qt::LeftButton, {}, QPoint(2, 57));
  QTest::mouseClick(led, Qt::LeftButton, {}, QPoint(18, 0));
  ASSERT_EQ(page.core.input.size(), 2u);
  EXPECT_EQ(page.core.input[0], (std::array<int, 3>{0x10, 151, 40}));
  EXPECT_EQ(page.core.input[1], (std::array<int, 3>{0x10, 154, 127}));
}

TEST(PageWidgets, StrumNotificationsFromAnotherThread) {
  auto page = std::make_unique<SvlPage>(*FindPageTemplate(180));
  auto* display = page->c<StringStateDisplay>(9002);
  ASSERT_NE(display, nullptr);
  // A marker value: it shows first that posting alone changes nothing, and later that the new
  // strum resets the string to 255.
  display->SetStringState(100, 2);
  std::thread performer([&] {
    page->core.displays.PostStrum(0, true, true, 90, 0, 5);
    page->core.displays.PostStrum(4, false, true, 70, 3, 5);
    page->core.displays.PostStrum(4, false, true, 70, 9, 5);  // no such string
  });
  performer.join();
  EXPECT_EQ(display->StringState(2), 100);  // nothing until the GUI thread runs
  QCoreApplication::processEvents();
  EXPECT_EQ(display->StrumKind(), 0);
  EXPECT_EQ(display->StringState(2), 255);  // a new strum resets the strings
  EXPECT_EQ(display->StringState(3), 70);

  // A notification that arrives after the page is gone finds no widget.
  page->core.displays.PostStrum(0, true, true, 90, 0, 5);
  DisplaySlots& displays = page->core.displays;
  // The view dies with the notice still queued; its slot must be empty before processEvents runs,
  // or the notice would reach a dead widget.
  page->view.reset();
  EXPECT_EQ(displays.At(kSlotStringDisplay), nullptr);
  QCoreApplication::processEvents();
}

TEST(PageWidgets, OctaveButtons) {
  SvlPage page(test::WidgetTestTemplate());
  auto& set = page.core.set;
  // 9005 moves up and 9004 down by 12 keys. From 12..127 up and from 0..96 down, one end would
  // leave 0..127, so neither end moves.
  struct Case {
    int low, high, button, wantLow, wantHigh;
  } cases[] = {{12, 127, 9005, 12, 127}, {0, 96, 9004, 0, 96}, {36, 96, 9005, 48, 108}, {36, 96, 9004, 24, 84}};
  for (const auto& c : cases) {
    set.SetValue(kParamKeyboardLowest, c.low, false);
    set.SetValue(kParamKeyboardHighest, c.high, false);
    page.c<QXButton>(c.button)->click();
    EXPECT_EQ(set.GetValue(kParamKeyboardLowest), c.wantLow) << c.low << ".." << c.high << " " << c.button;
    EXPECT_EQ(set.GetValue(kParamKeyboardHighest), c.wantHigh);
  }
  EXPECT_TRUE(page.c<QXButton>(9004)->glyphMode());
}

// A page without a help context still calls openHelp, with 0. F1 pressed inside an edit opens the
// help of the page around it.
TEST(PageWidgets, HelpContexts) {
  std::vector<std::uint32_t> opened;
  for (int id : {171, 407, 400}) {
    DialogTemplate t{id, 10, 10, {}};
    SvlPage page(t);
    page.view->openHelp = [&](std::uint32_t c) { opened.push_back(c); };
    page.view->ShowHelp();
  }
  {
    SvlPage page(*FindPageTemplate(182));
    page.view->openHelp = [&](std::uint32_t c) { opened.push_back(c); };
    QTest::keyClick(page.view->Control(12070), Qt::Key_F1);
  }
  EXPECT_EQ(opened, (std::vector<std::uint32_t>{0x10002, 0x1000F, 0, 0x10006}));
}

// Acts as both the frame and its chart view: GetChartView hands out this object only when hasChart
// is set, and checked is the mark that a command came through here.
class FakeFrame : public QWidget, public IKbdBarHost, public IChartCommandTarget {
 public:
  bool hasChart = false;
  std::vector<int> asked;
  void SetMidiChordInput(std::uint8_t) override {}
  void ShowCurrentVoicing() override {}
  void SendAuditionCommand(std::int16_t, std::int16_t) override {}
  void PlayAuditionEvent(const std::uint8_t*) override {}
  void PostSetUserChord(std::int16_t, const std::array<std::uint8_t, 40>&) override {}
  IChartCommandTarget* GetChartView() override { return hasChart ? this : nullptr; }
  void UpdateCommandState(int command, CommandState& s) override {
    asked.push_back(command);
    s.checked = true;
  }
};

TEST(PageWidgets, ChartCommandStates) {
  FakeFrame frame;
  SvlPage page(*FindPageTemplate(171));
  page.view->setParent(&frame);
  // Without a chart, undo, redo and paste keep the state passed in, while the chart toggles are
  // disabled and unchecked.
  for (int cmd : {kCmdUndo, kCmdRedo, kCmdPaste}) {
    CommandState s{true, true};
    page.view->UpdateCommandState(cmd, s);
    EXPECT_TRUE(s.enabled && s.checked) << cmd;
  }
  for (int cmd : kChartToggles) {
    CommandState s{true, true};
    page.view->UpdateCommandState(cmd, s);
    EXPECT_FALSE(s.enabled || s.checked) << cmd;
  }
  frame.hasChart = true;
  CommandState s{true, false};
  page.view->UpdateCommandState(40018, s);
  page.view->UpdateCommandState(kCmdUndo, s);
  EXPECT_EQ(frame.asked, (std::vector<int>{40018, kCmdUndo}));
  EXPECT_TRUE(s.enabled && s.checked);
  // A parent deletes its child widgets, but this view belongs to the page's unique_ptr, so the
  // parent link is undone before either goes.
  page.view->setParent(nullptr);
}

TEST(PageWidgets, PresetButtonsAndLedsHaveTooltipsAndStatusPrompts) {
  FakeFrame frame;
  SvlPage page(*FindPageTemplate(171));
  page.view->setParent(&frame);
  std::vector<int> ids{14009, 16009};
  for (int id = 4001; id <= 4016; ++id) ids.push_back(id);
  std::set<QString> tips;
  for (int id : ids) {
    SCOPED_TRACE(id);
    QWidget* w = page.view->Control(id);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->toolTip().isEmpty());
    tips.insert(w->toolTip());
    // Cleared for each widget, so the count of 1 below belongs to this widget alone.
    page.core.prompts.clear();
    QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), w->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(w, &tip);
    ASSERT_EQ(page.core.prompts.size(), 1u);
    EXPECT_GT(page.core.prompts[0].size(), w->toolTip().size());
  }
  EXPECT_EQ(tips.size(), ids.size());  // each says which one it is
  EXPECT_EQ(page.view->Control(14009)->toolTip(), "Save preset");
  EXPECT_EQ(page.view->Control(4004)->toolTip(), "Muted strum");
  page.view->setParent(nullptr);
}

TEST(PageWidgets, SwatchesTakeTheirColours) {
  SvlPage page(test::WidgetTestTemplate());
  ASSERT_EQ(page.view->Swatches().size(), 7u);
  EXPECT_EQ(page.c<ColorSwatch>(4100)->Color(), QColor(Qt::black));
  // This colour and that of 4106 are the ones ZoneColours expects for the left hand and the
  // 'string' zone, so swatches and keyboard must change together.
  EXPECT_EQ(page.c<ColorSwatch>(4101)->Color(), QColor(255, 128, 0));
  EXPECT_EQ(page.c<ColorSwatch>(4106)->Color(), QColor(192, 192, 0));
}

TEST(PianoKeyboard, RangeAndMiddleC) {
  SvlPage page(test::WidgetTestTemplate());
  auto& set = page.core.set;
  set.SetValue(kParamKeyboardLowest, 36, false);
  set.SetValue(kParamKeyboardHighest, 96, false);
  auto* view = page.c<KeyZoneView>(9003);
  ASSERT_NE(view, nullptr);
  view->resize(400, 50);
  // The parameter names the highest key itself, while High() is one past it: 97 - 36 = 61.
  EXPECT_EQ(view->High() - view->Low(), 61);
  EXPECT_TRUE(view->HasMiddleCMark());
  // The pair ends up inverted, 64..63, and the view still shows one key.
  set.SetValue(kParamKeyboardHighest, 63, false);
  set.SetValue(kParamKeyboardLowest, 64, false);
  EXPECT_EQ(view->High() - view->Low(), 1);

  PianoKeyboardWnd base(70, 10);
  EXPECT_EQ(base.High() - base.Low(), 1);
  base.SetRange(-20, 500);
  EXPECT_EQ(base.Low(), 0);
  EXPECT_EQ(base.High(), 128);
}

TEST(PianoKeyboard, PlayedNotesFadeAndClear) {
  zk::mm::ManualClock clock(0);
  zk::mm::ScopedClock scoped(clock);
  PianoKeyboardWnd kb(36, 97);
  // The message packs status, note and velocity from the low byte up: note 60 is 60 << 8, velocity
  // 100 is 100 << 16.
  kb.KeyboardNote(0, 0x90 | 60 << 8 | 100 << 16);
  kb.KeyboardNote(0, 0x90 | 64 << 8 | 100 << 16);
  EXPECT_TRUE(kb.TimerRunning());
  clock.set(150);
  kb.KeyboardNote(0, 0x80 | 60 << 8);
  clock.set(1201);
  // Note 60 was released and its age of 1201 is past the fade, so it goes; note 64 is just as old
  // but held, and keeps one pixel.
  kb.OnDisplayTimer();
  ASSERT_EQ(kb.Playing().size(), 1u);  // the held note stays
  EXPECT_EQ(LevelHeight(10, kb.Playing()[0], 1201), 1);
  // Note number 128 is outside 0..127 and clears the list; the timer is found stopped after the
  // next tick.
  kb.KeyboardNote(0, 0x90 | 128 << 8);
  EXPECT_TRUE(kb.Playing().empty());
  kb.OnDisplayTimer();
  EXPECT_FALSE(kb.TimerRunning());
}

TEST(KeyZone, ZoneColours) {
  SvlPage page(test::WidgetTestTemplate());
  auto& set = page.core.set;
  set.SetValue(kParamChordSource, 0, false);
  set.SetValue(kParamChordMidiInput, 0, false);
  // The other zones are switched off so that none of them can cover the keys checked below.
  set.SetValue(kParamLayersZoneOn, 0, false);
  set.SetValue(kParamAuditionZoneOn, 0, false);
  set.SetValue(kParamDirectionZone2On, 0, false);
  set.SetValue(kParamDirectionZone1On, 0, false);
  set.SetValue(kParamTopStrumZoneOn, 0, false);
  set.SetValue(kParamBlankZoneOn, 0, false);
  set.SetValue(kParamStringZoneOn, 1, false);
  // The zone's top is the fixture guitar's 84, and the right hand starts at its 60.
  set.SetValue(kParamStringZoneLow, 72, false);
  set.SetValue(kParamKeyboardLowest, 21, false);
  set.SetValue(kParamKeyboardHighest, 108, false);
  auto* view = page.c<KeyZoneView>(9003);
  view->resize(900, 50);
  EXPECT_EQ(view->ZoneColorAt(40), QColor(255, 128, 0));    // left hand
  EXPECT_EQ(view->ZoneColorAt(21), QColor(128, 128, 128));  // below 23
  EXPECT_EQ(view->ZoneColorAt(62), QColor(0, 192, 0));      // right hand
  EXPECT_EQ(view->ZoneColorAt(76), QColor(192, 192, 0));    // 'string' zone 72..84
  set.SetValue(kParamStringZoneOn, 0, false);
  EXPECT_EQ(view->ZoneColorAt(76), QColor(0, 192, 0));
  set.SetValue(kParamChordSource, 1, false);
  EXPECT_EQ(view->ZoneColorAt(40), QColor(Qt::white));
}

}  // namespace
}  // namespace zk::accomp::ui
