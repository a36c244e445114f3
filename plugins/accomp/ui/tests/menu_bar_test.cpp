// The menu bar's keyboard mode and popups, in a frame, and the window hook chain.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "frame_fixture.h"
#include "zk/accomp/ui/menu_bar.h"

namespace zk::accomp::ui {
namespace {

using test::FakeFrameCore;

// Puts a frame with its menu bar into a shown, active window, since key handling depends on focus.
// The core is declared first and so outlives the host, which deletes the frame as its child.
struct MenuRig {
  FakeFrameCore core;
  QWidget host;
  CChildFrame* frame;
  CMenuBar* bar;
  MenuRig() {
    host.resize(700, 460);
    frame = new CChildFrame(&core, false, &host);
    // An ASSERT cannot be used in a constructor, because it returns a value.
    EXPECT_TRUE(frame->Create());
    frame->setGeometry(host.rect());
    host.show();
    QApplication::setActiveWindow(&host);
    // Showing and activation are handled by the event loop, so it gets time to run before the
    // first key.
    QTest::qWait(20);
    bar = frame->MenuBar();
  }
  // Asked anew for each key, because the focus may move between keys. If the focus is nowhere
  // inside the frame, the frame itself gets the key.
  QWidget* keyTarget() const {
    QWidget* f = QApplication::focusWidget();
    return f && frame->isAncestorOf(f) ? f : frame;
  }
  // Global coordinates, so a popup can map the point into its own, even where it lies outside the
  // popup.
  QPoint buttonCentre(int i) const { return bar->Button(i)->mapToGlobal(bar->Button(i)->rect().center()); }
};

// Null when no popup is open, or when the open one is not a menu.
QMenu* openPopup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Runs steps one after another while a popup runs its own loop; each step sees the popup open then.
// Each pending timer holds the tick; the tick names itself only weakly, so the last one frees it.
void whilePopupOpen(std::vector<std::function<void(QMenu*)>> steps) {
  // The steps and index are shared because this function returns before the first timer fires.
  // Whatever the steps capture by reference must live until they have run.
  auto shared = std::make_shared<std::vector<std::function<void(QMenu*)>>>(std::move(steps));
  auto index = std::make_shared<std::size_t>(0);
  auto tick = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> self = tick;
  *tick = [shared, index, self] {
    // No new timer is started here, so the chain ends and the tick is freed.
    if (*index >= shared->size()) return;
    const auto again = self.lock();
    QMenu* m = openPopup();
    // The step is not used up; the same one is tried again 20 ms later.
    if (!m) {
      QTimer::singleShot(20, [again] { (*again)(); });
      return;
    }
    (*shared)[(*index)++](m);
    // Started after the step has returned, so steps do not overlap, and the pause lets the popup
    // react to the keys or mouse first.
    QTimer::singleShot(30, [again] { (*again)(); });
  };
  // Callers set this up before TrackPopup, which does not return until the popup has closed.
  QTimer::singleShot(30, [tick] { (*tick)(); });
}

TEST(MenuBar, AltAloneTogglesTheKeyboardMode) {
  MenuRig r;
  EXPECT_EQ(r.bar->State(), CMenuBar::kNone);
  QTest::keyPress(r.keyTarget(), Qt::Key_Alt);
  QTest::keyRelease(r.keyTarget(), Qt::Key_Alt);
  EXPECT_EQ(r.bar->State(), CMenuBar::kButton);
  EXPECT_EQ(r.bar->HotItem(), 0);
  QTest::keyClick(r.keyTarget(), Qt::Key_Right);
  EXPECT_EQ(r.bar->HotItem(), 1);
  QTest::keyClick(r.keyTarget(), Qt::Key_Left);
  // From button 1 the first Left goes to 0 and the second to 6, the last of seven buttons.
  QTest::keyClick(r.keyTarget(), Qt::Key_Left);
  EXPECT_EQ(r.bar->HotItem(), 6);  // wraps to the last
  QTest::keyPress(r.keyTarget(), Qt::Key_Alt);
  QTest::keyRelease(r.keyTarget(), Qt::Key_Alt);
  EXPECT_EQ(r.bar->State(), CMenuBar::kNone);
  EXPECT_EQ(r.bar->HotItem(), -1);
  // F10 too; a key with no mnemonic beeps and keeps the mode.
  int beeps = 0;
  // Replaces the sound with a counter, so the test can tell one beep from none or several.
  r.bar->beep = [&] { ++beeps; };
  QTest::keyClick(r.keyTarget(), Qt::Key_F10);
  EXPECT_EQ(r.bar->State(), CMenuBar::kButton);
  QTest::keyClick(r.keyTarget(), Qt::Key_Q);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(r.bar->State(), CMenuBar::kButton);
  QTest::keyClick(r.keyTarget(), Qt::Key_Escape);
  EXPECT_EQ(r.bar->State(), CMenuBar::kNone);
}

TEST(MenuBar, RightOnAPlainItemOpensTheNextPopupAndWraps) {
  MenuRig r;
  std::vector<int> tracked;
  whilePopupOpen({
      [&](QMenu* m) {
        tracked.push_back(r.bar->TrackedPopup());
        // Right on an item with a submenu would open that submenu, so a plain item has to be
        // current first.
        QTest::keyClick(m, Qt::Key_Down);   // a plain item
        QTest::keyClick(m, Qt::Key_Right);  // to the first popup
      },
      [&](QMenu* m) {
        tracked.push_back(r.bar->TrackedPopup());
        QTest::keyClick(m, Qt::Key_Escape);
      },
  });
  // Blocks while both steps run. Popup 6 belongs to the last button, so Right wraps round to popup
  // 0 within this one call.
  r.bar->TrackPopup(6);
  EXPECT_EQ(tracked, (std::vector<int>{6, 0}));
  // Escape closed the popup and left the keyboard mode with its button hot.
  EXPECT_EQ(r.bar->State(), CMenuBar::kButton);
  EXPECT_EQ(r.bar->HotItem(), 0);
}

TEST(MenuBar, ClickingTheOpenButtonClosesAndHoveringSwitches) {
  MenuRig r;
  std::vector<int> tracked;
  whilePopupOpen({
      [&](QMenu* m) {
        tracked.push_back(r.bar->TrackedPopup());
        // The event goes to the popup, which has the mouse while it is open; the bar has to notice
        // that the point lies over button 3.
        QTest::mouseMove(m, m->mapFromGlobal(r.buttonCentre(3)));
      },
      [&](QMenu* m) {
        tracked.push_back(r.bar->TrackedPopup());
        // By now popup 3 is the open one, so this press is on its own button and must close it,
        // not open it again.
        QTest::mousePress(m, Qt::LeftButton, {}, m->mapFromGlobal(r.buttonCentre(3)));
      },
  });
  r.bar->TrackPopup(1);
  EXPECT_EQ(tracked, (std::vector<int>{1, 3}));
  EXPECT_EQ(openPopup(), nullptr);
  // Closing by mouse leaves the keyboard mode off, unlike Escape, which keeps the button hot.
  EXPECT_EQ(r.bar->State(), CMenuBar::kNone);
}

TEST(MenuBar, EnharmonicIsPlainWithAMultiChordSelection) {
  MenuRig r;
  // The last round checks that the submenu comes back after a multi-chord selection has gone.
  for (bool multi : {false, true, false}) {
    r.core.chart->multi = multi;
    // A non-null marker that is not a real menu: in the multi round, null can then come only from
    // the step having run.
    QMenu* sub = reinterpret_cast<QMenu*>(1);
    whilePopupOpen({[&](QMenu* m) {
      // Read while the popup is open, when the menu matches the current selection.
      sub = r.frame->FindAction(40010)->menu();
      QTest::keyClick(m, Qt::Key_Escape);
    }});
    r.bar->TrackPopup(2);
    if (multi) {
      EXPECT_EQ(sub, nullptr);
    } else {
      // Stops the test on null, because the next lines use the pointer.
      ASSERT_NE(sub, nullptr);
      ASSERT_EQ(sub->actions().size(), 3);
      EXPECT_EQ(sub->actions()[1]->data().toInt(), 40043);
    }
  }
}

TEST(MenuBar, AChosenItemIsPostedToTheFrame) {
  MenuRig r;
  // Drops what setting up the frame may have recorded, so just the chosen command can appear.
  r.core.chart->commands.clear();
  whilePopupOpen({[&](QMenu* m) {
    // Return triggers the current action, so the wanted one is made current first.
    m->setActiveAction(r.frame->FindAction(57644));
    QTest::keyClick(m, Qt::Key_Return);
  }});
  r.bar->TrackPopup(1);
  EXPECT_TRUE(r.core.chart->commands.empty());  // not yet: it was posted
  // Delivers the posted command; it must arrive exactly once.
  QCoreApplication::processEvents();
  EXPECT_EQ(r.core.chart->commands, (std::vector<int>{57644}));
}

TEST(MenuBar, IdenticalTextsShareOneStringAndPopupsOpenBySide) {
  QMainWindow w;
  auto* bar = new CMenuBar(&w, &w);
  auto* menu = new QMenu;
  for (const char* t : {"&File", "&Edit", "&File"}) menu->addMenu(QString::fromLatin1(t))->addAction("x");
  delete bar->LoadMenu(menu);
  EXPECT_EQ(bar->ButtonStrings(), (QStringList{"&File", "&Edit"}));
  // Three buttons share two strings: the third button points back to string 0.
  EXPECT_EQ(bar->StringIndex(2), 0);
  w.addToolBar(Qt::TopToolBarArea, bar);
  w.resize(400, 300);
  w.show();
  QTest::qWait(20);
  QToolButton* b = bar->Button(1);
  // On top, a popup opens below the button, from its lower left corner.
  EXPECT_EQ(bar->PopupPoint(1), b->mapToGlobal(QPoint(0, b->height())));
  // Adding the same bar again moves it. At the left edge, popups open from the button's upper
  // right corner.
  w.addToolBar(Qt::LeftToolBarArea, bar);
  QTest::qWait(20);
  EXPECT_EQ(bar->PopupPoint(1), b->mapToGlobal(QPoint(b->width(), 0)));
  bool above = false;
  w.addToolBar(Qt::BottomToolBarArea, bar);
  QTest::qWait(20);
  // At the bottom there is no room below, so the point is the button's upper left corner and the
  // flag says the popup goes above it.
  EXPECT_EQ(bar->PopupPoint(1, &above), b->mapToGlobal(QPoint(0, 0)));
  EXPECT_TRUE(above);
}

// A hook that records and optionally eats one event type.
class Recorder final : public CSubclassWnd {
 public:
  Recorder(std::vector<int>& log, int tag, QEvent::Type eat = QEvent::None) : log_(log), tag_(tag), eat_(eat) {}

 protected:
  bool WindowProc(QObject* w, QEvent* e) override {
    // A widget gets many other events of its own; these are passed on unlogged to keep the log
    // exact.
    if (e->type() != QEvent::User) return CSubclassWnd::WindowProc(w, e);
    log_.push_back(tag_);
    // Returning true ends the chain, so older hooks do not see the event. The tag is logged before
    // this, so the eater still shows up in the log.
    if (eat_ == e->type()) return true;
    return CSubclassWnd::WindowProc(w, e);
  }

 private:
  std::vector<int>& log_;
  int tag_;
  QEvent::Type eat_;
};

TEST(SubclassWnd, NewestFirstUnlinkAnywhereAndAllGoWithTheWindow) {
  std::vector<int> log;
  // On the heap, so that the test can delete the window while hooks are still attached.
  auto* w = new QWidget;
  Recorder a(log, 1), b(log, 2), c(log, 3);
  a.HookWindow(w);
  b.HookWindow(w);
  c.HookWindow(w);
  QEvent e(QEvent::User);
  QApplication::sendEvent(w, &e);
  EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
  // Hooking null unhooks. The newer hook c must then lead straight to a.
  b.HookWindow(nullptr);  // from the middle
  log.clear();
  QApplication::sendEvent(w, &e);
  EXPECT_EQ(log, (std::vector<int>{3, 1}));
  EXPECT_EQ(CSubclassWnd::FirstHook(w), &c);
  // Hooked last and so called first: it eats the event, and neither 3 nor 1 is logged.
  Recorder eater(log, 4, QEvent::User);
  eater.HookWindow(w);
  log.clear();
  QApplication::sendEvent(w, &e);
  EXPECT_EQ(log, (std::vector<int>{4}));
  // The hooks outlive the window here, so each one still attached must be told to let go.
  delete w;
  EXPECT_FALSE(a.IsHooked());
  EXPECT_FALSE(c.IsHooked());
  EXPECT_FALSE(eater.IsHooked());
  EXPECT_EQ(CSubclassWnd::FirstHook(w), nullptr);
}

}  // namespace
}  // namespace zk::accomp::ui
