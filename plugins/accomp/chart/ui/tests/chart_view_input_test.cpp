// The editing handler on a real chart view (offscreen): clicks, keys, chord messages, commands
// through the view, the rename edit and the dialogs' placement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <iterator>

#include "zk/files.h"
#include "zk/shared/formats.h"

#include "chart_test_util.h"
#include "zk/accomp/chart_commands.h"
#include "zk/accomp/chart_dialogs.h"
#include "zk/accomp/chart_view_input.h"
#include "zk/accomp/chord_types.h"

namespace zk::accomp {
namespace {

// Sends a shown ChartView the input a user or the core would give it, then reads the results from
// the chart, the view's state and its undo history. Keys and commands take effect at once, while
// posted chord messages and the rename result wait in the event queue until settle() runs it.
// Chart changes made directly on the chart are setup and leave no undo step, so the undo counts
// below cover only what went through the view or its handler.
Chord Major(int letter, int accidental = 0) {
  Chord c;
  c.root.Set(letter, accidental);
  return c;
}

// Each test starts with chords at the start of measures 0 and 1. The document is declared before
// the view, so it is destroyed after it.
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
  // The runner is shared by all handlers, so a test that replaced it must not leave its lambda,
  // with references to dead locals, to the next test. This one runs the dialog modally and takes a
  // result of 1 as OK.
  ~ViewInput() override { ChartEditHandler::DialogRunner() = [](ChartDialog& d) { return d.DoModal() == 1; }; }
  CChordChart& chart() { return doc.GetChart(); }
  void paint() {
    view.ResetView();
    (void)view.Render();
  }
  // A point over the slot's chord symbol area, off the staff lines.
  QPoint over(ChartPos p) {
    // Slot points are in chart coordinates and clicks in viewport ones. A slot at (100, 80) with
    // the view scrolled by (0, 30) gives (100, 36).
    const ChartPoint s = chart().GetSlotPoint(p);
    return QPoint(s.x, s.y - 14) - view.ScrollPos();
  }
  // Several rounds, because handling one event may post another.
  void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  ChordChartDoc doc;
  ChartView view;
  ChartEditHandler* handler = nullptr;
};

TEST_F(ViewInput, ClickKeysAndShiftClickSelection) {
  ASSERT_NE(handler, nullptr);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, over(ChartPos(2, 1)));
  settle();
  EXPECT_EQ(chart().GetCursor(), ChartPos(2, 1));
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(chart().GetCursor(), ChartPos(2, 2));
  chart().SetCursor(ChartPos(1, 0), false);
  // The click lies before the cursor, so the selection has to run backwards from measure 1 to
  // measure 0; it takes in both chords.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, over(ChartPos(0, 0)));
  settle();
  EXPECT_TRUE(view.selectionActive);
  EXPECT_EQ(chart().Selection().size(), 2u);
}

TEST_F(ViewInput, ChordMessagesGoToTheCursorUnlessLocked) {
  chart().SetCursor(ChartPos(3, 0), false);
  view.PostToView(CoreMessage::MidiChord, 0, 0, Major(4));
  settle();
  EXPECT_TRUE(chart().IsChordStart(ChartPos(3, 0)));
  EXPECT_EQ(chart().GetChordAt(ChartPos(3, 0)).root.letter, 4);
  EXPECT_EQ(view.undo.UndoCount(), 1u);

  view.OnCommand(chart_cmd::kLockChart);
  EXPECT_TRUE(view.locked);
  EXPECT_TRUE(view.UpdateCommand(chart_cmd::kLockChart).checked);
  EXPECT_FALSE(view.UpdateCommand(chart_cmd::kNoChord).enabled);
  // Both messages are dropped while the chart is locked: the root letter stays 4, not 5, and no
  // second undo step appears.
  view.PostToView(CoreMessage::MidiChord, 0, 0, Major(5));
  view.PostToView(CoreMessage::SetUserChord, 0, 0, ChordNotesBlock{});
  settle();
  EXPECT_EQ(chart().GetChordAt(ChartPos(3, 0)).root.letter, 4);
  EXPECT_EQ(view.undo.UndoCount(), 1u);
}

TEST_F(ViewInput, CommandsRunWithTheirDialogsPlacedAtTheSlot) {
  ChartPos placedAt;
  int dialogs = 0;
  // Stands in for the user: it enters 2 measures and returns true, as OK would. Reading x and y
  // here shows that the dialog was given its place before it was run.
  ChartEditHandler::DialogRunner() = [&](ChartDialog& d) {
    ++dialogs;
    if (auto* m = dynamic_cast<MeasureCountDlg*>(&d)) {
      placedAt = ChartPos(d.x, d.y);
      m->count = 2;
    }
    return true;
  };
  chart().SetCursor(ChartPos(1, 0), false);
  const ChartPoint slot = chart().GetSlotPoint(ChartPos(1, 0));
  const QPoint screen = view.viewport()->mapToGlobal(QPoint(slot.x, slot.y) - view.ScrollPos());
  const int changes = doc.ChangeCount();
  EXPECT_TRUE(view.OnCommand(chart_cmd::kInsertMeasures));
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(chart().GetLength(), 42);
  // The new measures go in before the cursor's measure, so the chord from measure 1 now starts at
  // 1 + 2 = 3.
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
  user.notes.Add(60);
  chart().SetChord(ChartPos(2, 0), user);
  chart().SetCursor(ChartPos(2, 0), false);
  paint();
  QTest::keyClick(&view, Qt::Key_F2);
  // The edit deletes itself once closed, so this pointer must not be used after Return is handled.
  InPlaceEdit* e = handler->RenameEdit();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text(), "user1");
  // The whole name is selected, so typing replaces it; otherwise the result would be "user1Riff".
  EXPECT_EQ(e->selectedText(), "user1");
  QTest::keyClicks(e, "Riff");
  QTest::keyClick(e, Qt::Key_Return);
  settle();
  EXPECT_EQ(chart().GetChordAt(ChartPos(2, 0)).GetTypeText(), "Riff");
  EXPECT_EQ(view.undo.UndoCount(), 1u);
}

TEST_F(ViewInput, PatternStepsFromOutsideTheView) {
  EXPECT_EQ(ChartEditingOf(view), handler);
  EXPECT_EQ(InstallChartEditing(view), handler);  // one per view
  // The pattern set below starts at this play position; the test itself never places the cursor.
  view.SetPlayPosition(ChartPos(2, 0));
  const RhythmPattern p = test::notePattern(960);
  handler->Edit([&](ChartEditor& e) { e.SetPatternAtCursor(p); });
  EXPECT_TRUE(chart().IsPatternStart(ChartPos(2, 0)));
  EXPECT_EQ(view.undo.UndoCount(), 1u);
  handler->Edit([](ChartEditor& e) { e.FocusRhythmTrack(); });
  EXPECT_TRUE(view.rhythmMode);
  EXPECT_EQ(view.currentPart, ChartPos(2, 0));
  // Works on the current part, so it has to follow FocusRhythmTrack, which picked the part at
  // measure 2.
  handler->Edit([](ChartEditor& e) { e.SetCurrentPartVelocityOffset(-7); });
  EXPECT_EQ(chart().GetPatternAt(ChartPos(2, 0))->velocityOffset, -7);
  handler->Edit([](ChartEditor& e) { e.FocusChart(); });
  EXPECT_FALSE(view.rhythmMode);
  EXPECT_TRUE(view.selectedParts.empty());
}

TEST_F(ViewInput, RulesReachTheView) {
  chart().SetCursor(ChartPos(0, 0), false);
  EXPECT_FALSE(view.UpdateCommand(chart_cmd::kDeleteMeterChange).enabled);
  EXPECT_TRUE(view.UpdateCommand(chart_cmd::kTranspose).enabled);
  // The chord starts at slot 0 of the measure, not here, and Transpose is off.
  chart().SetCursor(ChartPos(0, 1), false);
  EXPECT_FALSE(view.UpdateCommand(chart_cmd::kTranspose).enabled);
}

TEST_F(ViewInput, ActionsFollowTheRulesAfterEachChange) {
  auto find = [&](int id) {
    for (QAction* a : handler->Actions())
      if (ChartActionId(a) == id) return a;
    // The cast gives both returns the same type, which the lambda's deduced return type needs.
    return static_cast<QAction*>(nullptr);
  };
  ASSERT_NE(find(chart_cmd::kLockChart), nullptr);
  QTest::keyClick(&view, Qt::Key_Home);
  EXPECT_TRUE(find(chart_cmd::kTranspose)->isEnabled());
  // Nothing here asks for a refresh: triggering the action must by itself bring the check mark and
  // the other actions up to date.
  find(chart_cmd::kLockChart)->trigger();
  EXPECT_TRUE(view.locked);
  EXPECT_TRUE(find(chart_cmd::kLockChart)->isChecked());
  EXPECT_FALSE(find(chart_cmd::kTranspose)->isEnabled());
}

TEST(ViewInputDocument, NothingHappensOnceTheDocumentIsGone) {
  auto doc = std::make_unique<ChordChartDoc>();
  ChartView view(doc.get());
  view.resize(600, 300);
  view.show();
  view.OnInitialUpdate();
  ChartEditHandler* h = InstallChartEditing(view);
  ASSERT_NE(h, nullptr);
  (void)view.Render();
  // The view and its installed handler outlive the document from here on, so each input below
  // meets a view with nothing to edit.
  doc.reset();
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(60, 40));
  QTest::keyClick(&view, Qt::Key_Right);
  view.PostToView(CoreMessage::MidiChord, 0, 0, Major(2));
  QApplication::processEvents();
  EXPECT_FALSE(view.UpdateCommand(chart_cmd::kNoChord).enabled);
  // A true return is accepted as long as the view no longer reports a document.
  EXPECT_FALSE(view.OnCommand(chart_cmd::kNoChord) && view.GetDocument());
}

TEST(MenuKeyFilter, HandlesItsKeysOnlyWhileTracking) {
  QWidget menu;
  bool tracking = true;
  std::vector<std::string> log;
  MenuKeyFilter::Actions a;
  // Captured by reference, so clearing the flag later switches off the filter that is already
  // installed.
  a.tracking = [&] { return tracking; };
  a.auditionPrevious = [&] { log.push_back("previous"); };
  a.auditionMenuChord = [&] { log.push_back("menu chord"); };
  a.auditionAtMenuPos = [&] { log.push_back("at menu"); };
  a.stepCursorToChord = [&](bool left) { log.push_back(left ? "left" : "right"); };
  MenuKeyFilter::Install(&menu, a);
  EXPECT_TRUE(MenuKeyFilter::Installed());
  // A key click is a press and a release, and each can run an action: O and P together log three
  // entries. Plain Left and the last P, sent when tracking is off, log none.
  QTest::keyClick(&menu, Qt::Key_O);
  QTest::keyClick(&menu, Qt::Key_P);
  QTest::keyClick(&menu, Qt::Key_Left);  // without Ctrl the menu gets it
  QTest::keyClick(&menu, Qt::Key_Right, Qt::ControlModifier);
  tracking = false;
  QTest::keyClick(&menu, Qt::Key_P);
  EXPECT_EQ(log, (std::vector<std::string>{"previous", "menu chord", "at menu", "right"}));
  MenuKeyFilter::Remove();
  EXPECT_FALSE(MenuKeyFilter::Installed());
  MenuKeyFilter::Remove();  // nothing installed: nothing happens
}

TEST(SelectionDrag, OffersTheFormTheMidiFileAndTheFile) {
  // The test does not create this folder; building the drag data has to leave the file there, as
  // the read below shows.
  const auto file = zk::privateTempDir() / "edit39-drag" / "ZKSvlDnD.mid";
  SelectionDragForms forms;
  forms.formMime = "application/x-zentrik-svsong-format";
  // The length is given because the second byte is zero and would otherwise end the data.
  forms.form = QByteArray("\x01\x00", 2);
  forms.smf = QByteArray("MThd", 4);
  std::unique_ptr<QMimeData> data(MakeSelectionDragData(forms, file));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->data("application/x-zentrik-svsong-format"), forms.form);
  EXPECT_EQ(data->data(shared::kStandardMidiFileMime), forms.smf);
  ASSERT_EQ(data->urls().size(), 1);
  EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), file.string());
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "MThd");
  // Without a MIDI image: the form only.
  forms.smf.clear();
  // The file from the first call is still on disk, so the empty URL list shows that the offer
  // depends on the MIDI bytes and not on the file being there.
  data.reset(MakeSelectionDragData(forms, file));
  EXPECT_TRUE(data->urls().isEmpty());
  forms.form.clear();
  // With neither form there is nothing to offer, and the caller gets null instead of an empty
  // object.
  EXPECT_EQ(MakeSelectionDragData(forms, file), nullptr);
  std::filesystem::remove_all(file.parent_path());
}

}  // namespace
}  // namespace zk::accomp
