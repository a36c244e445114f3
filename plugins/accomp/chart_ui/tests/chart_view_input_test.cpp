// The editing handler on a real chart view (offscreen): clicks, keys, chord messages, commands
// through the view, the rename edit and the dialogs' placement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <iterator>

#include "zk/files.h"
#include "zk/shared/formats.h"

#include "chart_test_util.h"
#include "zk/accomp/chart_ui/chart_clipboard.h"
#include "zk/accomp/chart_ui/chart_commands.h"
#include "zk/accomp/chart_ui/chart_dialogs.h"
#include "zk/accomp/chart_ui/chart_view_input.h"
#include "zk/accomp/voicing/chord_types.h"

namespace zk::accomp {
namespace {

// Sets the root alone and leaves the type as a default Chord has it. Letters count from C as 0, so
// 3 is F and 4 is G.
Chord Major(int letter, int accidental = 0) {
  Chord c;
  c.root.Set(letter, accidental);
  return c;
}

// Puts a shown view with its editing handler on a small document: C in measure 0 and F in measure
// 1. Both chords go straight into the chart, so each test starts with an empty undo history.
class ViewInput : public ::testing::Test {
 protected:
  ViewInput() : view(&doc) {
    view.resize(900, 600);
    view.show();
    view.OnInitialUpdate();
    handler = InstallChartEditing(view);
    chart().SetChord(ChartPos(0, 0), Major(0));
    chart().SetChord(ChartPos(1, 0), Major(3));
    paint();
  }
  // DialogRunner is shared by the whole process. A test may have replaced it with a lambda that
  // refers to its own locals, so the normal runner is put back before the next test can open a
  // dialog.
  ~ViewInput() override {
    ChartEditHandler::DialogRunner() = [](ChartDialog& d) { return d.DoModal() == 1; };
  }
  CChordChart& chart() { return doc.GetChart(); }
  // Lays the chart out again and renders it, discarding the result. Tests call it after changing
  // the chart directly and before they rely on slot or pattern positions.
  void paint() {
    view.ResetView();
    (void)view.Render();
  }
  // A point over the slot's chord symbol area, off the staff lines.
  QPoint over(ChartPos p) {
    const ChartPoint s = chart().GetSlotPoint(p);
    // Slot points are in chart coordinates, while mouse events need viewport ones, so the scroll
    // offset is taken off.
    return QPoint(s.x, s.y - 14) - view.ScrollPos();
  }
  // Posted messages wait for the event loop, and handling one may post another, hence several
  // rounds. Call it before checking anything that went through PostToView.
  void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // Declared before view, which is built from its address, so the view is also destroyed first.
  ChordChartDoc doc;
  ChartView view;
  // Set from InstallChartEditing and not deleted here.
  ChartEditHandler* handler = nullptr;
};

TEST_F(ViewInput, ClickKeysAndShiftClickSelection) {
  ASSERT_NE(handler, nullptr);
  // Mouse events go to the viewport and keys to the view itself, as a scroll area receives them.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, over(ChartPos(2, 1)));
  settle();
  EXPECT_EQ(chart().GetCursor(), ChartPos(2, 1));
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(chart().GetCursor(), ChartPos(2, 2));
  chart().SetCursor(ChartPos(1, 0), false);
  // The click lies before the cursor, so this also covers selecting backwards, from measure 1 to
  // measure 0. The two selected entries match the two chords the fixture placed.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, over(ChartPos(0, 0)));
  settle();
  EXPECT_TRUE(view.selectionActive);
  EXPECT_EQ(chart().Selection().size(), 2u);
}

TEST_F(ViewInput, ChordMessagesGoToTheCursorUnlessLocked) {
  chart().SetCursor(ChartPos(3, 0), false);
  // The message is queued, not handled at once, so the chart changes during settle.
  view.PostToView(CoreMessage::MidiChord, 0, 0, Major(4));
  settle();
  EXPECT_TRUE(chart().IsChordStart(ChartPos(3, 0)));
  EXPECT_EQ(chart().GetChordAt(ChartPos(3, 0)).root.letter, 4);
  EXPECT_EQ(view.undo.UndoCount(), 1u);

  // Locking has to be seen in three places: the view's flag, the check mark of its command, and
  // the disabled state of a command that edits.
  view.OnCommand(chart_cmd::kLockChart);
  EXPECT_TRUE(view.locked);
  EXPECT_TRUE(view.UpdateCommand(chart_cmd::kLockChart).checked);
  EXPECT_FALSE(view.UpdateCommand(chart_cmd::kNoChord).enabled);
  // Both kinds of chord message are posted while locked. G staying in place and the undo count
  // staying at 1 show that they were dropped, not applied and recorded.
  view.PostToView(CoreMessage::MidiChord, 0, 0, Major(5));
  view.PostToView(CoreMessage::SetUserChord, 0, 0, ChordNotesBlock{});
  settle();
  EXPECT_EQ(chart().GetChordAt(ChartPos(3, 0)).root.letter, 4);
  EXPECT_EQ(view.undo.UndoCount(), 1u);
}

TEST_F(ViewInput, CommandsRunWithTheirDialogsPlacedAtTheSlot) {
  ChartPos placedAt;
  int dialogs = 0;
  // Replaces the modal loop, which would block the test, and accepts each dialog. The locals it
  // refers to outlive the command below, and the fixture's destructor swaps the runner back.
  ChartEditHandler::DialogRunner() = [&](ChartDialog& d) {
    ++dialogs;
    if (auto* m = dynamic_cast<MeasureCountDlg*>(&d)) {
      // A ChartPos serves here as a plain pair of numbers; it holds screen coordinates, not a
      // place in the chart.
      placedAt = ChartPos(d.x, d.y);
      m->count = 2;
    }
    return true;
  };
  chart().SetCursor(ChartPos(1, 0), false);
  const ChartPoint slot = chart().GetSlotPoint(ChartPos(1, 0));
  // Worked out before the command runs, because inserting measures changes the layout the dialog
  // was placed by.
  const QPoint screen = view.viewport()->mapToGlobal(QPoint(slot.x, slot.y) - view.ScrollPos());
  const int changes = doc.ChangeCount();
  EXPECT_TRUE(view.OnCommand(chart_cmd::kInsertMeasures));
  EXPECT_EQ(dialogs, 1);
  // The chart starts with 40 measures and gains 2. They go in at the cursor's measure, so the F
  // from measure 1 is found at measure 3.
  EXPECT_EQ(chart().GetLength(), 42);
  EXPECT_TRUE(chart().IsChordStart(ChartPos(3, 0)));
  EXPECT_GT(doc.ChangeCount(), changes);
  EXPECT_EQ(placedAt, ChartPos(screen.x(), screen.y()));
  view.OnUndo();
  EXPECT_EQ(chart().GetLength(), 40);
}

TEST_F(ViewInput, RenameEditAppliesTheNameOnEnter) {
  Chord user;
  user.SetUserChord();
  user.SetName("user1");
  user.root.Set(0, 0);
  // The chord carries its own note and a name, and that name is what GetTypeText returns once it
  // has been changed.
  user.notes.Add(60);
  chart().SetChord(ChartPos(2, 0), user);
  chart().SetCursor(ChartPos(2, 0), false);
  paint();
  QTest::keyClick(&view, Qt::Key_F2);
  InPlaceEdit* e = handler->RenameEdit();
  // Fatal because the edit is dereferenced on the next lines.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text(), "user1");
  // The whole name must be selected, or the typed text would be added to it and the chord would
  // not be called just "Riff".
  EXPECT_EQ(e->selectedText(), "user1");
  QTest::keyClicks(e, "Riff");
  QTest::keyClick(e, Qt::Key_Return);
  settle();
  EXPECT_EQ(chart().GetChordAt(ChartPos(2, 0)).GetTypeText(), "Riff");
  // The chord itself was set outside the undo history, so the single record is the rename.
  EXPECT_EQ(view.undo.UndoCount(), 1u);
}

TEST_F(ViewInput, PatternStepsFromOutsideTheView) {
  EXPECT_EQ(ChartEditingOf(view), handler);
  EXPECT_EQ(InstallChartEditing(view), handler);  // one per view
  // The pattern lands at the play position, which is how a caller outside the view decides where
  // SetPatternAtCursor acts.
  view.SetPlayPosition(ChartPos(2, 0));
  const RhythmPattern p = test::notePattern(960);
  handler->Edit([&](ChartEditor& e) { e.SetPatternAtCursor(p); });
  EXPECT_TRUE(chart().IsPatternStart(ChartPos(2, 0)));
  EXPECT_EQ(view.undo.UndoCount(), 1u);
  // Focusing the rhythm track makes the part at that position the current one. The velocity call
  // below works on the current part, so it must come after this.
  handler->Edit([](ChartEditor& e) { e.FocusRhythmTrack(); });
  EXPECT_TRUE(view.rhythmMode);
  EXPECT_EQ(view.currentPart, ChartPos(2, 0));
  handler->Edit([](ChartEditor& e) { e.SetCurrentPartVelocityOffset(-7); });
  EXPECT_EQ(chart().GetPatternAt(ChartPos(2, 0))->velocityOffset, -7);
  handler->Edit([](ChartEditor& e) { e.FocusChart(); });
  EXPECT_FALSE(view.rhythmMode);
  EXPECT_TRUE(view.selectedParts.empty());
}

// A part's velocity offset set from Pattern Properties is one undo step; a run of changes to the
// same part (a slider drag) stays one step, and Undo and Redo bring the values back.
TEST_F(ViewInput, VelocityOffsetChangesAreUndone) {
  view.SetPlayPosition(ChartPos(2, 0));
  handler->Edit([&](ChartEditor& e) { e.SetPatternAtCursor(test::notePattern(960)); });
  handler->Edit([](ChartEditor& e) { e.FocusRhythmTrack(); });
  // Fixes the starting count: one record for the pattern, none for the change of focus.
  ASSERT_EQ(view.undo.UndoCount(), 1u);
  // Looks the pattern up again at each call, as undo and redo may replace the stored object.
  const auto offset = [&] { return chart().GetPatternAt(ChartPos(2, 0))->velocityOffset; };

  // Three changes in a row to one part merge, so the count rises from 1 to 2 and not to 4.
  for (std::int16_t v : {-3, -7, -12}) handler->Edit([v](ChartEditor& e) { e.SetCurrentPartVelocityOffset(v); });
  EXPECT_EQ(offset(), -12);
  EXPECT_EQ(view.undo.UndoCount(), 2u);
  handler->Edit([](ChartEditor& e) { e.SetCurrentPartVelocityOffset(-12); });  // no change, no step
  EXPECT_EQ(view.undo.UndoCount(), 2u);
  view.undo.Undo();
  // One undo goes back to the value before the whole run, 0, and not to the step before, -7.
  EXPECT_EQ(offset(), 0);
  view.undo.Redo();
  EXPECT_EQ(offset(), -12);

  // After another edit a new change is a step of its own.
  view.SetPlayPosition(ChartPos(6, 0));
  handler->Edit([&](ChartEditor& e) { e.SetPatternAtCursor(test::notePattern(960)); });
  // Names the earlier part as current again, so the next offset goes there and not to the pattern
  // just placed in measure 6.
  view.currentPart = ChartPos(2, 0);
  handler->Edit([](ChartEditor& e) { e.SetCurrentPartVelocityOffset(20); });
  // The new pattern is the third record. It stands between the two offset changes, so the second
  // cannot merge with the first and becomes the fourth.
  EXPECT_EQ(view.undo.UndoCount(), 4u);
  view.undo.Undo();
  // Undoing takes back 20 alone; had it merged with the first run, the offset would be 0 here.
  EXPECT_EQ(offset(), -12);
  EXPECT_TRUE(chart().IsPatternStart(ChartPos(6, 0)));
}

TEST_F(ViewInput, RulesReachTheView) {
  chart().SetCursor(ChartPos(0, 0), false);
  EXPECT_FALSE(view.UpdateCommand(chart_cmd::kDeleteMeterChange).enabled);
  EXPECT_TRUE(view.UpdateCommand(chart_cmd::kTranspose).enabled);
  chart().SetCursor(ChartPos(0, 1), false);
  // The C from slot 0 still sounds at slot 1 but does not start there, and Transpose needs a chord
  // that starts at the cursor.
  EXPECT_FALSE(view.UpdateCommand(chart_cmd::kTranspose).enabled);
}

TEST_F(ViewInput, ActionsFollowTheRulesAfterEachChange) {
  auto find = [&](int id) {
    for (QAction* a : handler->Actions())
      if (ChartActionId(a) == id) return a;
    // The cast gives both returns the type QAction*; with a bare nullptr the lambda's return type
    // could not be deduced.
    return static_cast<QAction*>(nullptr);
  };
  ASSERT_NE(find(chart_cmd::kLockChart), nullptr);
  // Home brings the cursor to a slot with a chord, and the key press also makes the handler
  // refresh its actions.
  QTest::keyClick(&view, Qt::Key_Home);
  EXPECT_TRUE(find(chart_cmd::kTranspose)->isEnabled());
  find(chart_cmd::kLockChart)->trigger();
  EXPECT_TRUE(view.locked);
  EXPECT_TRUE(find(chart_cmd::kLockChart)->isChecked());
  // Checked without running the event loop, so the actions must be refreshed as part of the
  // command itself.
  EXPECT_FALSE(find(chart_cmd::kTranspose)->isEnabled());
}

TEST(ViewInputDocument, NothingHappensOnceTheDocumentIsGone) {
  // Held by pointer, not in the fixture, so it can be destroyed while the view is still alive.
  auto doc = std::make_unique<ChordChartDoc>();
  ChartView view(doc.get());
  view.resize(600, 300);
  view.show();
  view.OnInitialUpdate();
  ChartEditHandler* h = InstallChartEditing(view);
  ASSERT_NE(h, nullptr);
  (void)view.Render();
  doc.reset();
  // A click, a key and a queued message each take their own way into the handler, and each must
  // notice that the document is gone.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(60, 40));
  QTest::keyClick(&view, Qt::Key_Right);
  view.PostToView(CoreMessage::MidiChord, 0, 0, Major(2));
  QApplication::processEvents();
  EXPECT_FALSE(view.UpdateCommand(chart_cmd::kNoChord).enabled);
  // Passes when the command is refused or when the view reports no document. What must not happen
  // is a command that succeeds on a document that still seems to be there.
  EXPECT_FALSE(view.OnCommand(chart_cmd::kNoChord) && view.GetDocument());
}

TEST(MenuKeyFilter, HandlesItsKeysOnlyWhileTracking) {
  QWidget menu;
  bool tracking = true;
  std::vector<std::string> log;
  MenuKeyFilter::Actions a;
  // The filter asks this for each key, so changing the local flag later switches the handling off
  // without installing anything again.
  a.tracking = [&] { return tracking; };
  a.auditionPrevious = [&] { log.push_back("previous"); };
  a.auditionMenuChord = [&] { log.push_back("menu chord"); };
  a.auditionAtMenuPos = [&] { log.push_back("at menu"); };
  a.stepCursorToChord = [&](bool left) { log.push_back(left ? "left" : "right"); };
  MenuKeyFilter::Install(&menu, a);
  EXPECT_TRUE(MenuKeyFilter::Installed());
  QTest::keyClick(&menu, Qt::Key_O);
  QTest::keyClick(&menu, Qt::Key_P);
  QTest::keyClick(&menu, Qt::Key_Left);  // without Ctrl the menu gets it
  QTest::keyClick(&menu, Qt::Key_Right, Qt::ControlModifier);
  tracking = false;
  QTest::keyClick(&menu, Qt::Key_P);
  // Three handled clicks leave four entries, because keyClick sends both a press and a release.
  // Plain Left and the P sent after tracking ended add nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"previous", "menu chord", "at menu", "right"}));
  MenuKeyFilter::Remove();
  EXPECT_FALSE(MenuKeyFilter::Installed());
  MenuKeyFilter::Remove();  // nothing installed: nothing happens
}

TEST(SelectionDrag, OffersTheFormTheMidiFileAndTheFile) {
  // The subfolder is not created here; writing the file has to take care of that.
  const auto file = zk::privateTempDir() / "edit39-drag" / "ZKSvlDnD.mid";
  SelectionDragForms forms;
  forms.formMime = "application/x-zentrik-svsong-format";
  // The length is given because the data contains a zero byte, at which a plain C string would
  // end.
  forms.form = QByteArray("\x01\x00", 2);
  forms.smf = QByteArray("MThd", 4);
  std::unique_ptr<QMimeData> data(MakeSelectionDragData(forms, file));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->data("application/x-zentrik-svsong-format"), forms.form);
  EXPECT_EQ(data->data(shared::kStandardMidiFileMime), forms.smf);
  EXPECT_EQ(data->formats().first(), "application/x-zentrik-svsong-format");  // the form leads a drag
  ASSERT_EQ(data->urls().size(), 1);
  EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), file.string());
  std::ifstream in(file, std::ios::binary);
  // The file must hold exactly the MIDI bytes handed in, as a drop target may read it from the
  // disk.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "MThd");
  // Without a MIDI image: the form only.
  forms.smf.clear();
  // The file from the first call still exists at this point, so the empty URL list shows that the
  // choice depends on the forms and not on what is on disk.
  data.reset(MakeSelectionDragData(forms, file));
  EXPECT_TRUE(data->urls().isEmpty());
  forms.form.clear();
  // With neither form there is nothing to drag, which callers see as a null result.
  EXPECT_EQ(MakeSelectionDragData(forms, file), nullptr);
  std::filesystem::remove_all(file.parent_path());
}

// A placed pattern's end dragged with the mouse: the pattern grows by the measures dragged over.
TEST_F(ViewInput, DraggingAPatternsEndSizesIt) {
  // A length of 960 fills one measure, the unit for the sizes checked below.
  chart().SetPatternAt(ChartPos(0, 0), test::notePattern(960));
  paint();
  // The rectangle is filled in by rendering, so the paint before it is required. The test ends at
  // once if it is empty, as there would be nothing to grab.
  const PatternRect handle = chart().FindPatternAt(ChartPos(0, 0))->pattern.rect;
  ASSERT_FALSE(handle.IsEmpty());
  const QPoint grab = QPoint((handle.left + handle.right) / 2, (handle.top + handle.bottom) / 2) - view.ScrollPos();
  const MeterRect third = chart().GetMeasureRect(2);
  // Two pixels inside the right edge of measure 2, at the height of the grab, so the drag covers
  // measures 0 to 2.
  const QPoint drop = QPoint(third.right - 2, grab.y());
  QTest::mouseMove(view.viewport(), grab);
  settle();
  // The resize cursor proves that the point really is on the handle before the drag depends on it.
  EXPECT_EQ(view.viewport()->cursor().shape(), Qt::SizeHorCursor);
  QTest::mousePress(view.viewport(), Qt::LeftButton, {}, grab);
  QTest::mouseMove(view.viewport(), drop);
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, drop);
  settle();
  auto it = chart().FindPatternAt(ChartPos(0, 0));
  ASSERT_NE(it, chart().PatternsEnd());
  EXPECT_EQ(it->pos, ChartPos(0, 0));  // sized, not moved
  // Three measures of 960 make 2880. The whole drag is one undo step, so a single undo returns to
  // 960.
  EXPECT_EQ(it->pattern.length, 3 * 960);
  EXPECT_EQ(view.undo.UndoCount(), 1u);
  view.OnUndo();
  EXPECT_EQ(chart().FindPatternAt(ChartPos(0, 0))->pattern.length, 960);
}

// The chord popup driven as a user does: the keys go to whichever popup has the keyboard, the
// mouse events to the popup that holds the pointer grab.
class ViewMenus : public ViewInput {
 protected:
  // Needs an active window with focus, since these tests open the menus by keys sent to the view.
  ViewMenus() {
    InstallChartClipboard(view, handler);
    view.activateWindow();
    view.setFocus();
  }
  struct Step {
    std::function<void(QWidget* popup)> act;
  };
  // Runs the steps one per poll while a popup is open; whatever is still open afterwards is closed
  // (and counted), so a menu that ignores the steps cannot hang the test.
  int drive(std::vector<Step> steps, const std::function<void()>& open) {
    // The steps and the counter are shared with the timer's lambda, which runs while open is still
    // blocked inside the menu.
    auto left = std::make_shared<std::vector<Step>>(std::move(steps));
    auto leftOpen = std::make_shared<int>(0);
    auto timer = std::make_shared<QTimer>();
    timer->setInterval(25);
    QObject::connect(timer.get(), &QTimer::timeout, [left, leftOpen] {
      QWidget* popup = QApplication::activePopupWidget();
      // Ticks before the menu has appeared do not use up a step.
      if (!popup) return;
      if (!left->empty()) {
        Step s = left->front();
        // Removed before it runs: a step may start an event loop in which the timer fires again,
        // and the same step must not be run twice.
        left->erase(left->begin());
        s.act(popup);
        return;
      }
      // Reached when the steps are used up and a popup is still there. A result of 0 from drive
      // therefore means that the steps themselves closed the menu.
      ++*leftOpen;
      while (QWidget* p = QApplication::activePopupWidget()) p->hide();
    });
    timer->start();
    open();
    settle();
    timer->stop();
    return *leftOpen;
  }
  static Step key(int k) {
    return {[k](QWidget* popup) { QTest::keyClick(popup, Qt::Key(k)); }};
  }
  static Step typed(char c) {
    return {[c](QWidget* popup) {
      // Takes digits and lower-case letters only; 'm' becomes Key_A + 12, which is Key_M.
      const int k = c >= '0' && c <= '9' ? Qt::Key_0 + (c - '0') : Qt::Key_A + (c - 'a');
      QTest::keyClick(popup, Qt::Key(k), Qt::NoModifier);
    }};
  }
  // A mouse event where the window system puts it: the active popup, at a global point.
  static void mouseAt(QEvent::Type type, QPoint global) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return;
    // Qt reports the buttons held after the event, so a press includes the left button and its own
    // release no longer does. A move names no button as its cause.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, popup->mapFromGlobal(global), global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  held, Qt::NoModifier);
    QApplication::sendEvent(popup, &e);
  }
  // The global centre of a row of the chord-type popup.
  static QPoint rowCentre(QWidget* popup, const QString& plainText, int fromLeft = 20) {
    // The popup must be a QMenu, as the cast result is used without a check.
    auto* m = qobject_cast<QMenu*>(popup);
    for (QAction* a : m->actions())
      if (QString(a->text()).remove('&') == plainText) {
        // The point is centred vertically but lies fromLeft pixels from the row's left edge.
        // Action geometry is relative to the menu, so it is mapped to the screen.
        const QRect g = m->actionGeometry(a);
        return m->mapToGlobal(QPoint(g.left() + fromLeft, g.center().y()));
      }
    return {};
  }
};

TEST_F(ViewMenus, RootKeyThenTypeKeyEntersTheChord) {
  struct Case {
    int root;  // Qt key of the root letter
    std::vector<Step> steps;
    int letter;
    std::int16_t type;
  };
  const std::int16_t minor = ChordTypeTable::FindByIds(2, 1, 1), seventh = ChordTypeTable::FindByIds(1, 1, 3);
  // The last two cases use arrows. On A, two Downs and Return choose the minor row; on F, Right
  // goes on from that same row into its side popup, where Return takes the first item.
  const Case cases[] = {
      {Qt::Key_C, {typed('m')}, 0, minor},
      {Qt::Key_G, {typed('7')}, 4, seventh},
      {Qt::Key_E, {typed('j')}, 2, ChordTypeTable::FindByIds(1, 1, 8)},
      {Qt::Key_B, {typed('d')}, 6, ChordTypeTable::FindByIds(4, 1, 1)},
      {Qt::Key_A, {key(Qt::Key_Down), key(Qt::Key_Down), key(Qt::Key_Return)}, 5, minor},
      {Qt::Key_F,
       {key(Qt::Key_Down), key(Qt::Key_Down), key(Qt::Key_Right), key(Qt::Key_Return)},
       3,
       ChordTypeTable::FindByIds(2, 1, 2)},
  };
  int slot = 0;
  for (const Case& c : cases) {
    // Each case has a measure of its own, from 3 to 8, so no case finds the chord of an earlier
    // one at its slot.
    const ChartPos at(3 + slot++, 0);
    chart().SetCursor(at, false);
    const std::size_t before = view.undo.UndoCount();
    EXPECT_EQ(drive(c.steps, [&] { QTest::keyClick(&view, Qt::Key(c.root)); }), 0) << at.measure;
    const Chord chord = chart().GetChordAt(at);
    EXPECT_TRUE(chart().IsChordStart(at)) << at.measure;
    EXPECT_EQ(chord.root.letter, c.letter) << at.measure;
    EXPECT_EQ(chord.type, c.type) << at.measure;
    EXPECT_EQ(view.undo.UndoCount(), before + 1) << at.measure;
  }
}

TEST_F(ViewMenus, TypeRowsCarryTheirMnemonicsAndTheMouseWorks) {
  const ChartPos at(5, 0);
  chart().SetCursor(at, false);
  QStringList mnemonics;
  Chord hovered;
  const std::vector<Step> steps = {
      {[&](QWidget* popup) {
        for (QAction* a : qobject_cast<QMenu*>(popup)->actions()) {
          const QKeySequence k = QKeySequence::mnemonic(a->text());
          // The mnemonic of "&7" reads as "Alt+7"; stripping the modifier leaves the bare key to
          // compare.
          if (!k.isEmpty()) mnemonics << k.toString().toLower().remove("alt+");
        }
        mouseAt(QEvent::MouseMove, rowCentre(popup, "minor"));
      }},
      {[&](QWidget* popup) {
        // Read one poll after the mouse moved, when the row has had time to become active and
        // write its preview into the chart.
        hovered = chart().GetChordAt(at);
        const QPoint p = rowCentre(popup, "maj7");
        // The pointer moves to the row before the press, as a real mouse would, so the row is
        // active when the button goes down.
        mouseAt(QEvent::MouseMove, p);
        mouseAt(QEvent::MouseButtonPress, p);
        mouseAt(QEvent::MouseButtonRelease, p);
      }},
  };
  EXPECT_EQ(drive(steps, [&] { QTest::keyClick(&view, Qt::Key_D); }), 0);
  EXPECT_EQ(mnemonics, QStringList({"m", "7", "j", "b", "s", "a", "d"}));
  EXPECT_EQ(hovered.type, ChordTypeTable::FindByIds(2, 1, 1));  // the hovered row previews
  EXPECT_EQ(chart().GetChordAt(at).root.letter, 1);
  EXPECT_EQ(chart().GetChordAt(at).type, ChordTypeTable::FindByIds(1, 1, 8));
}

TEST_F(ViewMenus, TypeKeysWorkWhileTheDefaultRowsPopupIsOpen) {
  // Enter on C major opens root, row and the row's column-2 popup; "m" still chooses C minor.
  const ChartPos at(0, 0);
  chart().SetCursor(at, false);
  // The innermost popup has the keyboard here, so the key must find its way from there back to the
  // type rows. A result of 0 shows that the whole chain closed.
  EXPECT_EQ(drive({typed('m')}, [&] { QTest::keyClick(&view, Qt::Key_Return); }), 0);
  EXPECT_EQ(chart().GetChordAt(at).root.letter, 0);
  EXPECT_EQ(chart().GetChordAt(at).type, ChordTypeTable::FindByIds(2, 1, 1));
}

TEST_F(ViewMenus, EnterOpensTheMenuBesideTheCursor) {
  const ChartPos at(6, 2);
  chart().SetCursor(at, false);
  paint();
  const ChartPoint slot = chart().GetSlotPoint(at);
  const QPoint expected = view.viewport()->mapToGlobal(QPoint(slot.x, slot.y) - view.ScrollPos()) + QPoint(8, 0);
  QPoint shownAt;
  // The return value is ignored: the single step just notes the position and leaves the menu open,
  // so drive has to close it and does not return 0.
  drive({{[&](QWidget* popup) { shownAt = popup->pos(); }}}, [&] { QTest::keyClick(&view, Qt::Key_Return); });
  // Beside the slot (the chord's symbol may widen it a little), far from the chart's left edge.
  EXPECT_LE(std::abs(shownAt.x() - expected.x()), 12) << shownAt.x() << " for " << expected.x();
  EXPECT_EQ(shownAt.y(), expected.y());
}

}  // namespace
}  // namespace zk::accomp
