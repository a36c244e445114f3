// The frame window on a fake core: menus, commands and keys, the audition switch, the bars menu,
// the page host, files, bar state and layout, the about box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <thread>

#include "frame_fixture.h"
#include "zk/accomp/ui/about_box.h"
#include "zk/accomp/ui/frame_art.h"
#include "zk/accomp/ui/menu_bar.h"
#include "zk/accomp/ui/mini_kbd_bar.h"
#include "zk/accomp/ui/office_toolbar.h"
#include "zk/accomp/ui/parameters_dlg.h"
#include "zk/files.h"
#include "zk/mm/wave.h"
#include "zk/ui/messages.h"

namespace zk::accomp::ui {
namespace {

using test::FakeFrameCore;

// Holds one fake core and at most one live frame. make and destroy may be repeated on the same
// core, which is how tests check what a frame stores for its successor. Call destroy before a
// second make, because make replaces the host widget and the old frame is its child.
struct Rig {
  FakeFrameCore core;
  std::unique_ptr<QWidget> host;
  CChildFrame* frame = nullptr;
  ::zk::ui::RecordingMessageSink messages;
  std::unique_ptr<::zk::ui::ScopedMessageSink> scoped;

  explicit Rig(bool /*offline*/ = false, int pages = 5) {
    scoped = std::make_unique<::zk::ui::ScopedMessageSink>(messages);
    // Adds pages after the core's own five: with pages = 9 the loop runs for i = 5 to 8 and
    // appends "Extra 6" to "Extra 9" with ids 505 to 508. A value of 5 or less adds nothing.
    for (int i = static_cast<int>(core.pageNames.size()); i < pages; ++i) {
      core.pageNames.push_back(QStringLiteral("Extra %1").arg(i + 1));
      core.pageIds.push_back(500 + i);
    }
  }
  void make(bool offline = false) {
    host = std::make_unique<QWidget>();
    host->resize(700, 460);
    frame = new CChildFrame(&core, offline, host.get());
    // Menus and dialogs would block in their own event loops, so both are replaced by recorders. A
    // null action tells the frame that the menu closed without a choice.
    frame->runPopup = [this](QMenu* m, const QPoint& p) {
      popups.push_back({m->title(), p});
      return static_cast<QAction*>(nullptr);
    };
    frame->runDialog = [this](QDialog* d) { dialogs.push_back(d->objectName()); };
    // A failed ASSERT leaves this function only, and the calling test carries on.
    ASSERT_TRUE(frame->Create());
    frame->setGeometry(host->rect());
    host->show();
    QApplication::setActiveWindow(host.get());
    // Runs the event loop for a moment so that showing, layout and focus can settle before keys
    // are sent or sizes are read.
    QTest::qWait(20);
  }
  void destroy() {
    delete frame;
    frame = nullptr;
  }
  // The frame must go before the members do, because its destructor still calls the core, for
  // instance to save the session files.
  ~Rig() { destroy(); }
  std::vector<std::pair<QString, QPoint>> popups;
  std::vector<QString> dialogs;
  // Keys go where a user's would, to the focused widget if it lies inside the frame. Without such
  // a focus, as when the window never became active, the frame itself gets them.
  QWidget* keyTarget() const {
    QWidget* f = QApplication::focusWidget();
    return f && frame->isAncestorOf(f) ? f : frame;
  }
};

TEST(Frame, WindowMenuNumbersFivePagesAndCtrlSixToEightChangeNothing) {
  Rig r;
  r.make();
  QMenu* window = r.frame->Popup(5);
  ASSERT_NE(window, nullptr);
  QStringList texts;
  // Page items use command 33100 plus the page index, so the filter leaves out the other entries
  // of this menu.
  for (QAction* a : window->actions())
    if (a->data().toInt() >= 33100) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"&1 Main\tCtrl+1", "&2 Rhythm Library\tCtrl+2", "&3 Arpeggiation/Voices\tCtrl+3",
                                "&4 Velocity\tCtrl+4", "&5 Chart settings\tCtrl+5"}));
  // The stored id 224 belongs to no page, so the first page was chosen.
  EXPECT_EQ(r.core.pageId, 171);
  const int created = r.core.pagesCreated;
  // There are five pages here, so these keys have no page to show. The creation count also proves
  // that the current page was not rebuilt.
  for (Qt::Key k : {Qt::Key_6, Qt::Key_7, Qt::Key_8}) QTest::keyClick(r.keyTarget(), k, Qt::ControlModifier);
  EXPECT_EQ(r.core.pageId, 171);
  EXPECT_EQ(r.core.pagesCreated, created);
  QTest::keyClick(r.keyTarget(), Qt::Key_4, Qt::ControlModifier);
  EXPECT_EQ(r.core.pageId, 180);
}

TEST(Frame, TheNinthPageHasABareName) {
  // Index 7 is the last page with a digit and a shortcut; index 8 gets its name alone.
  Rig r(false, 9);
  r.make();
  EXPECT_EQ(r.frame->FindAction(33107)->text(), "&8 Extra 8\tCtrl+8");
  EXPECT_EQ(r.frame->FindAction(33108)->text(), "Extra 9");
}

TEST(Frame, SaveAsFactoryDefaultOnlyWithTheUndocumentedSwitch) {
  {
    Rig r;
    r.make();
    EXPECT_EQ(r.frame->FindAction(33010), nullptr);
    EXPECT_NE(r.frame->FindAction(33009), nullptr);
  }
  Rig r;
  // Has to be in the profile before make, so that the menu is built with the extra item.
  r.core.profile.writeInt("Undocumented", "ShowSaveDefaults", 1);
  r.make();
  ASSERT_NE(r.frame->FindAction(33010), nullptr);
  // The answer is queued first, because the question is asked and answered inside OnCommand.
  r.messages.queueAnswer(::zk::ui::Answer::Yes);
  r.frame->OnCommand(33010);
  EXPECT_TRUE(r.core.called("save factory"));
  EXPECT_EQ(r.messages.texts().back(), "Are you sure you want to save your current parameters as factory defaults?");
}

TEST(Frame, OffLineWarnsAtEveryCreationAndSavesNoLayout) {
  Rig r;
  for (int i = 0; i < 2; ++i) {
    r.make(true);
    r.destroy();
  }
  ASSERT_EQ(r.messages.texts().size(), 2u);
  EXPECT_NE(r.messages.texts()[0].find("(\"off-line\") mode"), std::string::npos);
  // Without a connection the rows and the bar state are left as they were, but the session files
  // are still saved.
  EXPECT_FALSE(r.core.called("rows"));
  EXPECT_FALSE(r.core.profile.getBinary("ToolBars", "State").has_value());
  EXPECT_TRUE(r.core.called("session"));
  EXPECT_EQ(r.core.attached, nullptr);

  // The same steps in online mode, as the counterpart: no warning, and both parts of the layout
  // are stored.
  Rig online;
  online.make();
  online.destroy();
  EXPECT_TRUE(online.messages.texts().empty());
  EXPECT_TRUE(online.core.called("rows"));
  EXPECT_TRUE(online.core.profile.getBinary("ToolBars", "State").has_value());
}

TEST(Frame, UndoKeysAndChartCommandsReachTheChart) {
  Rig r;
  r.make();
  // Drops whatever creating the frame sent, so the comparison below sees the test's own input
  // alone.
  r.core.chart->commands.clear();
  QTest::keyClick(r.keyTarget(), Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(r.keyTarget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(r.keyTarget(), Qt::Key_Backspace, Qt::AltModifier);
  QTest::keyClick(r.keyTarget(), Qt::Key_0, Qt::ControlModifier);
  // A menu choice arrives as a posted command.
  r.frame->PostMessage(FrameMessage::Command, 40009, 0);
  QCoreApplication::processEvents();
  // Ctrl+Z, Ctrl+Shift+Z and Alt+Backspace all arrive as undo, 57643. Ctrl+0 moves the focus to
  // the chart, which the fake records as -1.
  EXPECT_EQ(r.core.chart->commands, (std::vector<int>{57643, 57643, 57643, -1, 40009}));
  r.frame->OnCommand(33001);
  // Clearing reaches two places: the chart records the step, noted as -3, and the core clears the
  // document.
  EXPECT_EQ(r.core.chart->commands.back(), -3);
  EXPECT_TRUE(r.core.called("clear"));
}

TEST(Frame, PrintAndPreviewAreFileCommandsOfTheChartWithCtrlP) {
  Rig r;
  r.make();
  QMenu* file = r.frame->Popup(0);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(r.frame->FindAction(57607), nullptr);
  EXPECT_EQ(r.frame->FindAction(57607)->text(), "&Print...\tCtrl+P");
  EXPECT_TRUE(file->actions().contains(r.frame->FindAction(57609)));
  // The part before the line break is the status bar prompt.
  EXPECT_FALSE(FrameCommandString(57607).section('\n', 0, 0).isEmpty());
  r.core.chart->commands.clear();
  QTest::keyClick(r.keyTarget(), Qt::Key_P, Qt::ControlModifier);
  r.frame->PostMessage(FrameMessage::Command, 57609, 0);
  // The posted preview command is delivered here; the key press was already handled at once.
  QCoreApplication::processEvents();
  EXPECT_EQ(r.core.chart->commands, (std::vector<int>{57607, 57609}));
}

TEST(Frame, ChartAuditionSwitchAndItsOptions) {
  Rig r;
  r.make();
  auto& set = r.core.page.set;
  // Reads the audition switch, parameter 79, followed by its four options, 80 to 83.
  auto params = [&] {
    std::vector<int> v;
    for (int p = 79; p <= 83; ++p) v.push_back(set.GetValue(p));
    return v;
  };
  // The vector must hold five values, since index p - 79 runs from 0 to 4.
  auto setAll = [&](std::vector<int> v) {
    for (int p = 79; p <= 83; ++p) set.SetValue(p, v[std::size_t(p - 79)], true);
  };
  struct Case {
    std::vector<int> before;
    int command;
    std::vector<int> after;
  };
  // The columns are parameters 79 to 83. Command 40024 flips the switch, 40161 flips option 81 and
  // 40163 flips option 83. In the fourth row 40161 clears 81, no option is left, and the switch
  // goes from 1 to 0. In the last row 83 joins 80, so the switch stays at 1.
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, 40024, {1, 1, 1, 1, 1}},  // on with no option: all four on
      {{0, 0, 1, 0, 0}, 40024, {1, 0, 1, 0, 0}},  // on with some: they stay
      {{1, 1, 1, 0, 0}, 40024, {0, 1, 1, 0, 0}},  // off
      {{1, 0, 1, 0, 0}, 40161, {0, 0, 0, 0, 0}},  // the last option off toggles the switch
      {{0, 0, 1, 0, 0}, 40161, {1, 0, 0, 0, 0}},  // ... whichever way it stood
      {{1, 1, 0, 0, 0}, 40163, {1, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    setAll(c.before);
    r.frame->OnCommand(c.command);
    EXPECT_EQ(params(), c.after) << c.command;
  }
  setAll({1, 0, 0, 0, 0});
  // The parameters were changed directly in the set, so the button has to be refreshed before its
  // state is read.
  r.frame->UpdateCommandUI();
  EXPECT_TRUE(r.frame->ToolBar()->ButtonForCommand(40024)->isChecked());
}

TEST(Frame, ShiftClickOpensTheAuditionMenuAtTheButtonCorner) {
  Rig r;
  r.make();
  QToolButton* b = r.frame->ToolBar()->ButtonForCommand(40024);
  const int before = r.core.page.set.GetValue(kParamAudition);
  QTest::mouseClick(b, Qt::LeftButton, Qt::ShiftModifier);
  ASSERT_EQ(r.popups.size(), 1u);
  EXPECT_EQ(r.popups[0].first, "Audition");
  // On a horizontal bar the menu opens at the button's lower left corner.
  EXPECT_EQ(r.popups[0].second, b->mapToGlobal(QPoint(0, b->height())));
  EXPECT_EQ(r.core.page.set.GetValue(kParamAudition), before);  // no toggle

  r.frame->addToolBar(Qt::LeftToolBarArea, r.frame->ToolBar());
  // Gives the layout time to turn the bar upright; the check after it makes sure that this
  // happened.
  QTest::qWait(20);
  ASSERT_GT(r.frame->ToolBar()->height(), r.frame->ToolBar()->width());
  QTest::mouseClick(b, Qt::LeftButton, Qt::ShiftModifier);
  ASSERT_EQ(r.popups.size(), 2u);
  // On a vertical bar the menu opens at the upper right corner, beside the bar instead of over its
  // other buttons.
  EXPECT_EQ(r.popups[1].second, b->mapToGlobal(QPoint(b->width(), 0)));
}

TEST(Frame, RightClickOpensTheBarsMenuOnToolbarAndMenuBarOnly) {
  Rig r;
  r.make();
  QTest::mousePress(r.frame->ToolBar(), Qt::RightButton, {}, QPoint(3, 3));
  QTest::mousePress(r.frame->MenuBar(), Qt::RightButton, {}, QPoint(3, 3));
  ASSERT_EQ(r.popups.size(), 2u);
  EXPECT_EQ(r.popups[0].first, "ToolBars");
  // The keyboard bar handles its own mouse input, so the count of menus must stay at two.
  QTest::mousePress(r.frame->KeyboardBar()->widget(), Qt::RightButton, {}, QPoint(20, 10));
  EXPECT_EQ(r.popups.size(), 2u);
  // The layout is saved when the menu closes.
  EXPECT_TRUE(r.core.profile.getBinary("ToolBars", "State").has_value());
}

TEST(Frame, BarTogglesFollowTheBars) {
  Rig r;
  r.make();
  EXPECT_TRUE(r.frame->UpdateCommandState(41803).checked);
  // Checks the bar, its menu state and the copy the core was told about together, as one command
  // has to change all three.
  r.frame->OnCommand(41803);
  EXPECT_FALSE(r.frame->KeyboardBar()->isVisible());
  EXPECT_FALSE(r.frame->UpdateCommandState(41803).checked);
  EXPECT_FALSE(r.core.mirroredVisible);
  EXPECT_FALSE(r.frame->UpdateCommandState(41804).enabled);  // no chord bank bar here
}

TEST(Frame, ToolbarPromptsGoToTheHostStatusBar) {
  Rig r;
  r.make();
  QToolButton* b = r.frame->ToolBar()->ButtonForCommand(41803);
  QEvent enter(QEvent::Enter);
  // The event is sent directly, so the test does not depend on where the real pointer is.
  QApplication::sendEvent(b, &enter);
  ASSERT_FALSE(r.core.prompts.empty());
  EXPECT_EQ(r.core.prompts.back(), (std::pair<QString, bool>{"Keyboard view on/off", true}));
  QEvent leave(QEvent::Leave);
  // Leaving is signalled on the bar, not on the button, and brings back the idle text. The flag is
  // true for a button's prompt and false for the idle one.
  QApplication::sendEvent(r.frame->ToolBar(), &leave);
  EXPECT_EQ(r.core.prompts.back(), (std::pair<QString, bool>{"For Help, press F1", false}));
}

TEST(Frame, PageHostShowsMainForAStoredIdNoPageHasAndFitsItsRow) {
  Rig r;
  r.make();
  CParametersDlg* pane = r.frame->ParamsPane();
  EXPECT_EQ(pane->Tabs()->currentIndex(), 0);
  EXPECT_EQ(pane->CurrentPageId(), 171);
  const int created = r.core.pagesCreated;
  QTest::mouseClick(pane->Tabs(), Qt::LeftButton, {}, pane->Tabs()->tabRect(0).center());
  EXPECT_EQ(r.core.pagesCreated, created);  // the shown tab: nothing
  QTest::keyClick(r.keyTarget(), Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(r.core.pagesCreated, created + 1);  // the Window menu's way rebuilds

  // A dragged splitter is fitted again at the next switch.
  r.frame->Splitter()->setSizes({40, 300});
  r.frame->OnCommand(33102);
  ASSERT_NE(pane->CurrentPage(), nullptr);
  auto* view = qobject_cast<QScrollArea*>(pane->CurrentPage());
  ASSERT_NE(view, nullptr);
  // The row must hold the tab strip above the page plus the full height of the scrolled content,
  // so that the page needs no vertical scrolling.
  EXPECT_EQ(r.frame->Splitter()->sizes()[0], pane->CurrentPage()->geometry().top() + view->widget()->height());
  // A tab click shows its page.
  QTest::mouseClick(pane->Tabs(), Qt::LeftButton, {}, pane->Tabs()->tabRect(3).center());
  EXPECT_EQ(r.core.pageId, 180);
  r.frame->ShowRhythmLibraryPage();
  EXPECT_EQ(pane->Tabs()->currentIndex(), 1);
  EXPECT_EQ(r.core.pageId, 407);
}

TEST(Frame, StoredHeightsAreClampedToTheFrame) {
  Rig r;
  // One height is far too large and the other negative. They are set before make, because the
  // frame takes its rows from the core when it is created.
  r.core.paramsHeight = 30000;
  r.core.chartHeight = -5;
  r.make();
  for (int s : r.frame->Splitter()->sizes()) {
    EXPECT_GE(s, 0);
    EXPECT_LE(s, r.frame->height());
  }
}

TEST(Frame, DamagedOrOversizedBarStateIsIgnored) {
  // Too short to be a real state, far too long, and empty.
  const std::vector<std::vector<std::uint8_t>> states = {{1, 2, 3, 4, 5}, std::vector<std::uint8_t>(70000, 0xFF), {}};
  for (const auto& bytes : states) {
    Rig r;
    r.core.profile.writeBinary("ToolBars", "State", bytes);
    r.make();
    // A rejected state must leave the default arrangement, with the keyboard bar visible at the
    // bottom.
    EXPECT_FALSE(r.frame->LoadBarState());
    EXPECT_EQ(r.frame->dockWidgetArea(r.frame->KeyboardBar()), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(r.frame->KeyboardBar()->isVisible());
  }
  // A state saved by a frame is taken back.
  Rig r;
  r.make();
  // The hidden bar is saved when the frame is destroyed and read by the next frame, as both use
  // the same profile.
  r.frame->KeyboardBar()->hide();
  r.destroy();
  r.make();
  EXPECT_FALSE(r.frame->KeyboardBar()->isVisible());
}

TEST(Frame, SavingAsksBeforeReplacingAndWritesWholeFiles) {
  Rig r;
  r.make();
  const std::filesystem::path dir = r.core.dir.path().toStdString();
  const std::filesystem::path out = dir / "song.mid";
  writeFileAtomic(out, std::string_view("old"));
  QString chosen = QString::fromStdString(out.string());
  std::vector<std::pair<bool, QString>> asked;
  // Captures chosen by reference, so later assignments change what the next dialog returns. The
  // first argument tells saving from opening.
  r.frame->fileDialog = [&](bool save, const QString&, const QString& suffix) {
    asked.push_back({save, suffix});
    return chosen;
  };
  // After No the old text must still be there; after Yes the file holds exactly the rendered
  // bytes.
  r.messages.queueAnswer(::zk::ui::Answer::No);
  r.frame->OnCommand(33006);
  EXPECT_EQ(readTextFile(out), "old");
  r.messages.queueAnswer(::zk::ui::Answer::Yes);
  r.frame->OnCommand(33006);
  EXPECT_EQ(readFile(out), r.core.song);

  // A folder that is not there: reported, nothing claimed.
  r.messages.clear();
  chosen = QString::fromStdString((dir / "missing" / "x.mid").string());
  r.frame->OnCommand(33006);
  // The target does not exist, so there is no question about replacing it, and the one message is
  // the failure report.
  ASSERT_EQ(r.messages.texts().size(), 1u);
  EXPECT_NE(r.messages.texts()[0].find("could not be written"), std::string::npos);

  // Save Song and Export Chart ask too; a cancelled dialog does nothing.
  chosen = QString::fromStdString(out.string());
  r.messages.queueAnswer(::zk::ui::Answer::No);
  r.frame->OnCommand(33005);
  EXPECT_FALSE(r.core.called("save " + out.string()));
  r.messages.queueAnswer(::zk::ui::Answer::Yes);
  r.frame->OnCommand(33003);
  EXPECT_TRUE(r.core.called("export " + out.string()));
  // An empty path means that the dialog was cancelled. It was still shown, as the last entry in
  // asked proves, but no load followed.
  chosen.clear();
  r.frame->OnCommand(33004);
  EXPECT_EQ(asked.back(), (std::pair<bool, QString>{false, "svl"}));
  EXPECT_EQ(asked.front(), (std::pair<bool, QString>{true, "mid"}));
  EXPECT_EQ(std::count_if(r.core.calls.begin(), r.core.calls.end(),
                          [](const std::string& c) { return c.starts_with("load"); }),
            0);
}

TEST(Frame, DragOutWritesTheFileAndReportsFailures) {
  Rig r;
  r.make();
  r.core.dragFile = std::filesystem::path(r.core.dir.path().toStdString()) / "ZKSvlDnD.mid";
  r.frame->OnCommand(33007);
  EXPECT_EQ(readFile(r.core.dragFile), r.core.song);
  EXPECT_TRUE(r.core.called("drag " + r.core.dragFile.string()));
  r.core.renderFails = true;
  r.frame->OnCommand(33007);
  // Switched back so that the second failure comes from the empty path alone. Together with the
  // failed rendering that makes two messages, and the successful first drag adds none.
  r.core.renderFails = false;
  r.core.dragFile.clear();
  r.frame->OnCommand(33007);
  EXPECT_EQ(r.messages.texts().size(), 2u);
}

TEST(Frame, LinksAreDisabledWithoutAnAddressAndHelpGoesToItsContext) {
  Rig r;
  // Links are looked up by command id: 33024 gets an address here, 33025 has none.
  r.core.profile.writeString("Links", "33024", "https://example.org/main");
  r.make();
  std::vector<QUrl> opened;
  r.frame->openUrl = [&](const QUrl& u) {
    opened.push_back(u);
    return true;
  };
  EXPECT_TRUE(r.frame->UpdateCommandState(33024).enabled);
  EXPECT_FALSE(r.frame->UpdateCommandState(33025).enabled);
  EXPECT_FALSE(r.frame->UpdateCommandState(33014).enabled);
  r.frame->OnCommand(33024);
  r.frame->OnCommand(33025);
  r.frame->OnCommand(33021);
  // Three commands but two openings: 33025 has no address and opens nothing, while 33021 opens a
  // local folder.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl("https://example.org/main"));
  EXPECT_TRUE(opened[1].toLocalFile().endsWith("/Demo songs"));
  r.frame->OnCommand(33030);
  r.frame->OnCommand(33018);
  EXPECT_TRUE(r.core.called("help 65552 1"));  // 0x10010
  EXPECT_TRUE(r.core.called("help 65548 1"));  // 0x1000C
}

TEST(Frame, ChordBlocksArriveAsCopiesFromAnyThread) {
  Rig r;
  r.make();
  ChordBlock b;
  b.count = 3;
  b.notes = {60, 64, 67, 0, 0, 0};
  b.top.SetMidiNote(67);
  b.bass.SetMidiNote(48);
  std::thread t([&] { r.frame->ShowChordNotes(b, false); });
  // The sender is finished before events are processed, so the block can reach the bar only
  // through the posted message.
  t.join();
  b.count = 0;  // the sender's block changes before the frame reads it
  QCoreApplication::processEvents();
  // A count of 3 limits the highlights to the first three of the six note slots.
  EXPECT_EQ(r.frame->KeyboardBar()->Highlights(), (std::vector<int>{60, 64, 67}));
  EXPECT_EQ(r.frame->KeyboardBar()->TopMark(), 67);
  EXPECT_EQ(r.frame->KeyboardBar()->BassMark(), 48);
  // Hidden bar, no force: nothing is posted.
  r.frame->KeyboardBar()->hide();
  // Packed from the low byte up: status 0x90, note 0x3C (60), velocity 0x7F (127). The bar is
  // hidden and force is false, so this note-on must not show as playing.
  r.frame->ShowKbdNote(0x7F3C90, false);
  QCoreApplication::processEvents();
  EXPECT_TRUE(r.frame->KeyboardBar()->Playing().empty());
}

TEST(Frame, AuditionEventsTakeTheOutputChannelAndVelocity) {
  Rig r;
  r.make();
  r.core.page.set.SetValue(kParamAuditionVelocity, 99, true);
  const std::uint8_t m[3] = {0x93, 64, 1};
  r.frame->PlayAuditionEvent(m);
  ASSERT_EQ(r.core.output.size(), 1u);
  // Status 0x93 keeps its kind but takes output channel 5, giving 0x95; note 64 passes through,
  // and velocity 1 gives way to the parameter. With 99 stored the word is 0x634095. The value is
  // read back from the set in case the set adjusts it.
  EXPECT_EQ(r.core.output[0], 0x95u | 64u << 8 | std::uint32_t(r.core.page.set.GetValue(kParamAuditionVelocity)) << 16);
  // Kinds just outside the range must answer false and not index past the options.
  for (int kind : {-1, 5}) EXPECT_FALSE(r.frame->IsAuditionEnabled(kind));
}

TEST(About, PlacementStaysInsideTheAvailableArea) {
  const QRect area(0, 0, 1280, 800);
  const QSize size(kAboutPictureWidth, kAboutPictureHeight);
  struct Case {
    QRect owner;
    QPoint expected;
  };
  // The picture is centred on its owner and then pushed into the area. The fifth owner has its
  // middle at (600, 350), and half of 459 by 345 less gives (370, 177). On the right and at the
  // bottom the limits are 1280 - 459 = 821 and 800 - 345 = 455. An empty owner centres the picture
  // in the area itself.
  const Case cases[] = {
      {QRect(0, 0, 300, 200), QPoint(0, 0)},         {QRect(1100, 0, 180, 200), QPoint(821, 0)},
      {QRect(0, 700, 180, 100), QPoint(0, 455)},     {QRect(1100, 700, 180, 100), QPoint(821, 455)},
      {QRect(400, 200, 400, 300), QPoint(370, 177)}, {QRect(), QPoint(410, 227)},
  };
  for (const Case& c : cases) {
    const QPoint p = AboutPlacement(c.owner, size, area);
    EXPECT_EQ(p, c.expected) << c.owner.x() << "," << c.owner.y();
    EXPECT_TRUE(area.contains(QRect(p, size))) << c.owner.x() << "," << c.owner.y();
  }
  // A screen whose area starts away from the origin.
  EXPECT_EQ(AboutPlacement(QRect(-50, -50, 100, 100), size, QRect(100, 40, 1000, 700)), QPoint(100, 40));
}

TEST(About, AKeyOrAClickClosesThePicture) {
  // Each pass uses a new dialog, closed by a key in the first and by a click in the second.
  for (int how = 0; how < 2; ++how) {
    BitmapAboutDlg dlg(AboutPicture(), nullptr);
    dlg.show();
    EXPECT_EQ(dlg.size(), QSize(459, 345));
    if (how == 0) QTest::keyClick(&dlg, Qt::Key_A);
    else QTest::mouseClick(&dlg, Qt::LeftButton, {}, QPoint(200, 100));
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 0);
  }
}

TEST(About, TheCommandPlaysTheSoundOnceAndCtrlShiftAltShowsTheCredits) {
  Rig r;
  r.make();
  const auto w = IntroWave();
  r.core.intro.assign(w.begin(), w.end());
  // Must exist before the command runs, as it collects the sounds played while it lives.
  mm::WaveCapture capture;
  r.frame->OnCommand(33000);
  ASSERT_EQ(capture.played().size(), 1u);
  EXPECT_EQ(capture.played()[0].sampleRate, 22050u);
  EXPECT_EQ(r.dialogs, (std::vector<QString>{"aboutDlg"}));
  r.frame->OnCommand(33000, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(r.dialogs.back(), "creditsDlg131");
  // The credits play the sound as well, once more and not twice.
  EXPECT_EQ(capture.played().size(), 2u);
  // Without a sound the box still comes.
  r.core.intro.clear();
  r.frame->OnCommand(33000);
  EXPECT_EQ(capture.played().size(), 2u);
  EXPECT_EQ(r.dialogs.size(), 3u);
}

}  // namespace
}  // namespace zk::accomp::ui
