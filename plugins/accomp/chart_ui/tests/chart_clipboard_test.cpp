// The chart view's clipboard and drop target on real views (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "zk/accomp/chart_ui/chart_clipboard.h"
#include "zk/accomp/chart/chart_transfer.h"
#include "zk/accomp/chart_ui/chart_view_input.h"
#include "zk/shared/formats.h"
#include "zk/shared/mime_data.h"
#include "zk/shared/streams.h"
#include "zk/files.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

// Drives copy, cut, paste, delete, move, drop and menu edits on real chart views and checks the
// chart, the undo count and the clipboard formats. Each Pane holds one document and view with the
// editing and clipboard handlers installed, so two panes act as separate charts that meet in the
// application clipboard. That clipboard is shared by the whole process, so a test that pastes from
// it fills it first. Where nothing may have changed, charts are compared as saved byte streams.
Chord major(int letter) {
  Chord c;
  c.root.Set(letter, 0);
  c.root.octave = 4;
  c.position.Set(letter, 0);
  c.position.octave = 5;
  return c;
}

std::vector<std::uint8_t> bytesOf(const QByteArray& b) { return {b.begin(), b.end()}; }

// Chords and patterns go into one buffer, so equal vectors mean that both saved parts match.
std::vector<std::uint8_t> streamOf(CChordChart& chart) {
  std::vector<std::uint8_t> b;
  ByteArrayStream s(b);
  chart.Save(s);
  chart.SavePatterns(s);
  return b;
}

struct Pane {
  // The clipboard takes the edit handler, so editing is installed first. The meter is then set
  // over the whole chart, and the view is reset and rendered after that change, before a test uses
  // it.
  Pane() : view(&doc) {
    view.resize(900, 600);
    view.show();
    view.OnInitialUpdate();
    edit = InstallChartEditing(view);
    clip = InstallChartClipboard(view, edit);
    chart().ChangeMeter(0, Meter(4, 4, 4), chart().GetLength());
    view.ResetView();
    (void)view.Render();
  }
  CChordChart& chart() { return doc.GetChart(); }
  // doc stands before view because members are built in declaration order and view takes its
  // address; for the same reason doc is destroyed after view.
  ChordChartDoc doc;
  ChartView view;
  ChartEditHandler* edit = nullptr;
  ChartClipboard* clip = nullptr;
};

const QString kSong = QString::fromLatin1(shared::kSvSongMime);
const QString kPatterns = QString::fromLatin1(shared::kSvPatternMime);
const QString kSmf = QString::fromLatin1(shared::kStandardMidiFileMime);

TEST(ChartClipboardView, CopyWithoutSelectionIsTheCursorChordOnly) {
  Pane a;
  a.chart().SetChord(ChartPos(2, 0), major(4));
  a.chart().SetCursor(ChartPos(2, 0), false);
  a.view.OnCommand(kCmdCopy);
  const QMimeData* d = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(d->hasFormat(kSong));
  ASSERT_TRUE(d->hasFormat(kSmf));
  const auto song = bytesOf(d->data(kSong));
  // One chord makes 44 bytes: two leading ones reading 1 and 0, 38 more, and four zeros that close
  // the form.
  ASSERT_EQ(song.size(), 2u + 38u + 4u);
  EXPECT_EQ(song[0], 1);
  EXPECT_EQ(song[1], 0);
  EXPECT_EQ(std::vector<std::uint8_t>(song.end() - 4, song.end()), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  TickChordList read;
  ASSERT_TRUE(ReadSongForm(song, read));
  EXPECT_EQ(read[0].chord.root.letter, 4);
  // Copying must not turn the cursor chord into a selection.
  EXPECT_TRUE(a.chart().Selection().empty());
  EXPECT_FALSE(a.view.selectionActive);
}

TEST(ChartClipboardView, RhythmModeOffersOnlyThePatternForm) {
  Pane a;
  RhythmPattern p;
  p.length = 960;
  a.chart().SetPatternAt(ChartPos(1, 0), p);
  a.view.SelectPart(ChartPos(1, 0));
  // Selecting a part where a pattern sits switches the view to rhythm mode; outside that mode the
  // format checks below would test a chord copy.
  ASSERT_TRUE(a.view.rhythmMode);
  a.view.OnCommand(kCmdCopy);
  const QMimeData* d = QApplication::clipboard()->mimeData();
  EXPECT_TRUE(d->hasFormat(kPatterns));
  EXPECT_FALSE(d->hasFormat(kSong));
  EXPECT_FALSE(d->hasFormat(kSmf));
}

TEST(ChartClipboardView, FourChordsCopiedInOneChartPasteIntoAnother) {
  Pane a, b;
  for (int m = 0; m < 4; ++m) a.chart().SetChord(ChartPos(m, 0), major(m + 1));
  a.view.OnCommand(kCmdSelectAll);
  ASSERT_TRUE(a.view.selectionActive);
  a.view.OnCommand(kCmdCopy);
  // Positions count from zero, so four chords pasted at 8 land on measures 8 to 11 and the length
  // has to grow from 10 to 12.
  b.chart().SetLength(10);
  b.chart().SetCursor(ChartPos(8, 0), false);
  b.view.OnCommand(kCmdPaste);
  // Past the end: lengthened to the last pasted measure + 1; two or more stay selected.
  EXPECT_EQ(b.chart().GetLength(), 12);
  EXPECT_TRUE(b.view.selectionActive);
  EXPECT_EQ(b.chart().GetChordAt(ChartPos(8, 0)).root.letter, 1);
  EXPECT_EQ(b.chart().GetChordAt(ChartPos(11, 0)).root.letter, 4);
  EXPECT_EQ(b.view.undo.UndoCount(), 1u);
  // One record covers all four chords, so a single undo has to take away the one at measure 9 as
  // well.
  b.view.OnUndo();
  EXPECT_FALSE(b.chart().IsChordStart(ChartPos(9, 0)));
}

TEST(ChartClipboardView, OneChordPastedIsNotSelected) {
  Pane a;
  a.chart().SetCursor(ChartPos(3, 0), false);
  EXPECT_TRUE(a.clip->PasteChords(WriteSingleChordSongForm(major(5)), ChartPos(3, 0), false));
  EXPECT_FALSE(a.view.selectionActive);
  EXPECT_TRUE(a.chart().Selection().empty());
  EXPECT_EQ(a.chart().GetChordAt(ChartPos(3, 0)).root.letter, 5);
  // A damaged form changes nothing.
  const auto before = streamOf(a.chart());
  std::vector<std::uint8_t> bad = WriteSingleChordSongForm(major(6));
  bad[0] = 5;
  EXPECT_FALSE(a.clip->PasteChords(bad, ChartPos(4, 0), false));
  EXPECT_EQ(streamOf(a.chart()), before);
  EXPECT_EQ(a.view.undo.UndoCount(), 1u);
}

// A receiver that takes the first format it knows gets the MIDI file from a copy.
TEST(ChartClipboardView, CopyOffersTheMidiFileBeforeTheChartForm) {
  Pane a;
  a.chart().SetChord(ChartPos(2, 0), major(4));
  a.chart().SetCursor(ChartPos(2, 0), false);
  // The caller owns the object that SelectionData returns.
  std::unique_ptr<QMimeData> d(a.clip->SelectionData());
  EXPECT_EQ(d->formats(), (QStringList{kSmf, kSong}));
}

TEST(ChartClipboardView, MoveIsOneRecordAndCopyKeepsTheSource) {
  Pane a;
  a.chart().SetChord(ChartPos(1, 0), major(2));
  a.chart().SetChord(ChartPos(1, 2), major(3));
  a.chart().Selection() = {ChordEvent{major(2), ChartPos(1, 0)}, ChordEvent{major(3), ChartPos(1, 2)}};
  a.view.selectionActive = true;
  QMimeData* data = a.clip->SelectionData();
  // bytesOf copies the data, so song stays valid after the delete and serves the later paste too.
  const auto song = bytesOf(data->data(kSong));
  delete data;
  // The first chord goes to the drop position and the second keeps its distance from it: (1, 0)
  // moves to (5, 0) and (1, 2) to (5, 2).
  ASSERT_TRUE(a.clip->MoveChords(song, ChartPos(5, 0)));
  EXPECT_EQ(a.view.undo.UndoCount(), 1u);
  // Fails just when the moved chord itself still starts here; a different chord at this place is
  // accepted.
  EXPECT_FALSE(a.chart().IsChordStart(ChartPos(1, 0)) && a.chart().GetChordAt(ChartPos(1, 0)).root.letter == 2);
  EXPECT_EQ(a.chart().GetChordAt(ChartPos(5, 0)).root.letter, 2);
  EXPECT_EQ(a.chart().GetChordAt(ChartPos(5, 2)).root.letter, 3);
  // One undo has to restore the source and clear the target, which it could not do if delete and
  // paste were separate records.
  a.view.OnUndo();
  EXPECT_EQ(a.chart().GetChordAt(ChartPos(1, 2)).root.letter, 3);
  EXPECT_FALSE(a.chart().IsChordStart(ChartPos(5, 2)));
  // The same drop as a copy leaves the source.
  ASSERT_TRUE(a.clip->PasteChords(song, ChartPos(7, 0), false));
  EXPECT_EQ(a.chart().GetChordAt(ChartPos(1, 2)).root.letter, 3);
  EXPECT_EQ(a.chart().GetChordAt(ChartPos(7, 2)).root.letter, 3);
}

// A MIDI file of one user chord C E G, in a private temporary folder.
struct MidiFile {
  // Uses EXPECT because gtest's ASSERT macros return from the function and cannot stand in a
  // constructor. The chord is written to memory first and then to disk, and the destructor removes
  // the file.
  MidiFile() {
    Chord user;
    user.SetUserChord();
    user.SetName("x");
    for (std::int16_t k : {60, 64, 67}) user.notes.Add(k);
    user.root.SetMidiNote(60);
    shared::MemoryFile smf;
    EXPECT_TRUE(user.WriteSmf(smf));
    path = zk::makePrivateTempFile("drop", ".mid");
    zk::writeFileAtomic(path, smf.data());
  }
  ~MidiFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
};

// Sends an enter event and then the drop, both to the viewport. The enter offers copy and move,
// and the view must pick copy. Both events point at files, so it has to outlive them.
void dropFiles(ChartView& view, const QList<QUrl>& urls, QPoint at) {
  QMimeData files;
  files.setUrls(urls);
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_FALSE(view.fileDragOver);
}

TEST(ChartClipboardView, ADroppedMidiFileGivesItsChordsAsUserChordsInOneStep) {
  Pane a;
  zk::ui::RecordingMessageSink sink;
  zk::ui::MessageSink* previous = zk::ui::setMessageSink(&sink);
  MidiFile file;
  const auto before = streamOf(a.chart());
  // The slot point minus the scroll position gives a point in the viewport. HitTest then names the
  // slot the view itself finds there, and the checks use that target instead of assuming measure
  // 5.
  const QPoint at = a.view.GetSlotPoint(ChartPos(5, 0)) - a.view.ScrollPos() + QPoint(0, -12);
  const ChartPos target = a.view.HitTest(at, true);
  ASSERT_TRUE(target.IsValid());
  // The .txt path comes first and must be passed over without a message while the .mid after it is
  // imported.
  dropFiles(a.view,
            {QUrl::fromLocalFile("/no/such/folder/other.txt"),
             QUrl::fromLocalFile(QString::fromStdString(file.path.string()))},
            at);
  ASSERT_TRUE(a.chart().IsChordStart(target));
  EXPECT_TRUE(a.chart().GetChordAt(target).IsUserChord());
  EXPECT_EQ(a.view.undo.UndoCount(), 1u);
  EXPECT_TRUE(sink.texts().empty());
  // This undo also brings the count to 0, which the failed drops below must leave unchanged.
  a.view.OnUndo();
  EXPECT_EQ(streamOf(a.chart()), before);

  // A file that is not there, or not a MIDI file, is reported and changes nothing.
  dropFiles(a.view, {QUrl::fromLocalFile("/no/such/folder/x.mid")}, at);
  // Ten bytes cut the file inside its header chunk, which takes 14 in a Standard MIDI File.
  std::filesystem::resize_file(file.path, 10);
  dropFiles(a.view, {QUrl::fromLocalFile(QString::fromStdString(file.path.string()))}, at);
  EXPECT_EQ(streamOf(a.chart()), before);
  EXPECT_EQ(a.view.undo.UndoCount(), 0u);
  ASSERT_EQ(sink.texts().size(), 2u);
  EXPECT_NE(sink.texts()[0].find("x.mid could not be imported"), std::string::npos);
  // sink is local, so the message target is switched back before it goes out of scope.
  zk::ui::setMessageSink(previous);
}

TEST(ChartClipboardView, FileDragsAndMidiOnlyDrags) {
  Pane a;
  // A name ending in "MID" is not one.
  QMimeData upper;
  upper.setUrls({QUrl::fromLocalFile("/tmp/x.MID")});
  QDragEnterEvent enter2(QPoint(100, 60), Qt::CopyAction, &upper, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(a.view.viewport(), &enter2);
  EXPECT_FALSE(enter2.isAccepted());

  // Only a Standard MIDI File: no effect over the chart.
  QMimeData smf;
  smf.setData(kSmf, QByteArray("MThd"));
  QDragEnterEvent enter3(QPoint(100, 60), Qt::CopyAction, &smf, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(a.view.viewport(), &enter3);
  // A move follows the enter, as in a real drag, and it is the move whose acceptance is checked.
  QDragMoveEvent move(QPoint(100, 60), Qt::CopyAction, &smf, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(a.view.viewport(), &move);
  EXPECT_FALSE(move.isAccepted());
}

TEST(ChartClipboardView, MidiFilePasteGivesUserChordsAtTheCursor) {
  Pane a;
  Chord user;
  user.SetUserChord();
  user.SetName("x");
  for (std::int16_t k : {60, 64, 67}) user.notes.Add(k);
  user.root.SetMidiNote(60);
  shared::MemoryFile smf;
  ASSERT_TRUE(user.WriteSmf(smf));
  // The clipboard takes ownership of the data. This is the format that a drag over the chart is
  // refused for, but a paste accepts it.
  QApplication::clipboard()->setMimeData(shared::MakeMimeData(kSmf, smf.data()));
  a.chart().SetCursor(ChartPos(6, 0), false);
  EXPECT_TRUE(a.view.UpdateCommand(kCmdPaste).enabled);
  a.view.OnCommand(kCmdPaste);
  ASSERT_TRUE(a.chart().IsChordStart(ChartPos(6, 0)));
  EXPECT_TRUE(a.chart().GetChordAt(ChartPos(6, 0)).IsUserChord());
}

TEST(ChartClipboardView, LockedChartTakesOnlyDelete) {
  Pane a;
  a.chart().SetChord(ChartPos(2, 0), major(4));
  a.chart().SetCursor(ChartPos(2, 0), false);
  // An empty object replaces earlier clipboard data, so finding no song format after the copy
  // shows that the locked view wrote none.
  QApplication::clipboard()->setMimeData(new QMimeData);
  a.view.locked = true;
  a.view.OnCommand(kCmdCopy);
  EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasFormat(kSong));
  a.view.OnCommand(kCmdCut);
  EXPECT_TRUE(a.chart().IsChordStart(ChartPos(2, 0)));
  a.view.OnCommand(kCmdSelectAll);
  EXPECT_FALSE(a.view.selectionActive);
  // The offered chord has letter 1, so the 4 found after the paste shows that it was refused.
  QApplication::clipboard()->setMimeData(shared::MakeMimeData(kSong, WriteSingleChordSongForm(major(1))));
  EXPECT_FALSE(a.view.UpdateCommand(kCmdPaste).enabled);
  a.view.OnCommand(kCmdPaste);
  EXPECT_EQ(a.chart().GetChordAt(ChartPos(2, 0)).root.letter, 4);
  // Of the commands tried here, this is the one that still changes a locked chart.
  a.view.OnCommand(kCmdDelete);
  EXPECT_FALSE(a.chart().IsChordStart(ChartPos(2, 0)));
}

TEST(ChartClipboardView, EditorClicksOpenTheMenusAndTheirChoicesAreRecorded) {
  Pane a;
  a.chart().SetChord(ChartPos(1, 0), major(2));
  (void)a.view.Render();
  auto kind = [](QMenu* m) { return static_cast<ChordMenuKind>(m->property("zkKind").toInt()); };
  // Enter on an empty slot opens the chord popup: "G", then 'm' for G minor.
  std::vector<QMenu*> seen;
  // The hook gets each menu as it is shown and makes the choice a user would. Highlighting action
  // 7 in the Roots menu leads on to ChordTypes, where the key picks the type. seen is used for its
  // count alone; none of the stored pointers is followed later.
  a.clip->Menus().onMenuShown = [&](QMenu* m) {
    seen.push_back(m);
    if (kind(m) == ChordMenuKind::Roots) {
      m->setActiveAction(m->actions()[7]);
    } else if (kind(m) == ChordMenuKind::ChordTypes) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, "m");
      QApplication::sendEvent(m, &key);
    }
  };
  a.chart().SetCursor(ChartPos(3, 0), false);
  a.view.setFocus();
  QTest::keyClick(&a.view, Qt::Key_Return);
  // Several rounds, since handling one queued event can post another that the choice still needs.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  ASSERT_GE(seen.size(), 2u);
  ASSERT_TRUE(a.chart().IsChordStart(ChartPos(3, 0)));
  EXPECT_EQ(a.chart().GetChordAt(ChartPos(3, 0)).root.letter, 4);
  EXPECT_EQ(a.view.undo.UndoCount(), 1u);
  // Once the choice is made, the view must have left menu tracking and reset its menu position.
  EXPECT_FALSE(a.view.menuTracking);
  EXPECT_EQ(a.view.menuPos, ChartPos(-1, -1));

  // The menu key opens the slot menu; its Delete goes through the clipboard's delete.
  a.clip->Menus().onMenuShown = [&](QMenu* m) {
    // Finds the entry by its command number, so its place in the menu does not matter; Return then
    // triggers the highlighted action.
    for (QAction* act : m->actions())
      if (act->data().toInt() == kCmdDeleteItem) m->setActiveAction(act);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(m, &enter);
  };
  QTest::keyClick(&a.view, Qt::Key_Menu);
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_FALSE(a.chart().IsChordStart(ChartPos(3, 0)));
  // The delete adds a second record to the one left by the chord popup.
  EXPECT_EQ(a.view.undo.UndoCount(), 2u);
}

}  // namespace
}  // namespace zk::accomp
