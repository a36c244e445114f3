// The pattern bank bar and the drag source window in a connected core's frame: the bar's toggle,
// its saved view option and audition source, "<SongUsed>" following the chart; then end to end a
// new bank "Mine" takes a chart pattern dropped on it (the user file holds both), and the song
// dragged out of the drag source window lands on the stand-in host's tracks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QLineEdit>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <filesystem>

#include "connected_core.h"
#include "host_window.h"
#include "zk/accomp/chart_ui/chart_clipboard.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/library_ui/dnd_source.h"
#include "zk/accomp/plugin/frame_host.h"
#include "zk/accomp/library_ui/library_dialogs.h"
#include "zk/accomp/library_ui/pattern_bank_bar.h"
#include "zk/accomp/ui/child_frame.h"
#include "zk/db/db.h"
#include "zk/files.h"
#include "zk/mfxhost/loader.h"
#include "zk/shared/formats.h"

namespace zk::accomp {
namespace {

namespace fs = std::filesystem;

class BankFrame : public test_support::PluginAppTest {
 protected:
  void SetUp() override {
    PluginAppFixture::SetUp();
    ASSERT_TRUE(core.Connect(nullptr, nullptr));
  }
  void TearDown() override {
    delete frame.data();
    QApplication::processEvents();  // the frame's host goes on the next turn
    core.Close();
    PluginAppFixture::TearDown();
  }
  ui::CChildFrame* makeFrame() {
    frame = qobject_cast<ui::CChildFrame*>(CreateAccompFrame(nullptr, &core, false));
    if (!frame) return nullptr;
    frame->resize(900, 600);
    frame->show();
    QApplication::processEvents();
    return frame;
  }
  PatternBankBar* bankBar() const {
    return frame ? dynamic_cast<PatternBankBar*>(frame->findChild<QDockWidget*>("bar41807")) : nullptr;
  }
  DnDSource* dragSource() const {
    return frame ? dynamic_cast<DnDSource*>(frame->findChild<QWidget*>("233")) : nullptr;
  }
  ChartView* chartView() const {
    return frame && frame->ChartPane() ? dynamic_cast<ChartView*>(frame->ChartPane()->Widget()) : nullptr;
  }
  std::vector<std::uint8_t> renderedSong() {
    std::vector<std::uint8_t> bytes;
    ByteArrayStream s(bytes);
    EXPECT_TRUE(core.RenderSongToSmf(s));
    return bytes;
  }

  CAccompCore core{Options()};
  QPointer<ui::CChildFrame> frame;
};

RhythmPattern loaded(std::int32_t id) {
  RhythmPattern p;
  EXPECT_TRUE(p.LoadById(id)) << id;
  return p;
}

TEST_F(BankFrame, TheToggleShowsTheBarWhoseHidingEndsItsAudition) {
  app->Profile().writeInt("Layout", "PattNameViewOptions", 3);
  RhythmPattern song = loaded(74);
  song.SetPatternId(-7);
  core.SongPatterns().push_back(song);
  ASSERT_NE(makeFrame(), nullptr);
  PatternBankBar* bar = bankBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisible());  // hidden at first, at the right
  EXPECT_EQ(frame->dockWidgetArea(bar), Qt::RightDockWidgetArea);
  EXPECT_EQ(bar->viewOption(), 3);
  frame->OnCommand(41807);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(frame->UpdateCommandState(41807).checked);
  ASSERT_EQ(bar->list()->count(), 1);
  EXPECT_EQ(bar->list()->item(0)->text().toStdString(), song.GetDescription(3));

  // A click shows the bank's pattern in Pattern Properties and auditions it, a double click
  // focuses that window; hiding the bar goes back to the song.
  QWidget* properties = frame->findChild<QWidget*>("CPatternPropertyBar");
  ASSERT_NE(properties, nullptr);
  bar->PickPattern(-7);
  EXPECT_EQ(core.AuditionSource(), 2);
  EXPECT_EQ(core.GetAuditionPattern()->GetPatternId(), -7);
  EXPECT_EQ(properties->windowTitle(), "Pattern Properties (<SongWork>)");
  EXPECT_FALSE(properties->isVisible());
  Q_EMIT bar->list()->itemActivated(bar->list()->item(0));
  EXPECT_TRUE(properties->isVisible());
  frame->OnCommand(41807);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(core.AuditionSource(), 0);
  // Another source stays.
  frame->OnCommand(41807);
  core.SetAuditionSource(1);
  frame->OnCommand(41807);
  EXPECT_EQ(core.AuditionSource(), 1);
}

TEST_F(BankFrame, SongUsedFollowsTheChartAndTheDragSourceGoesWithTheFrame) {
  ASSERT_NE(makeFrame(), nullptr);
  PatternBankBar* bar = bankBar();
  ChartView* view = chartView();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(view, nullptr);
  frame->OnCommand(41807);
  bar->SelectBank(kSongUsedBank);
  const int before = bar->list()->count();
  view->GetChart().SetPatternAt(ChartPos(6, 0), loaded(75));
  frame->HandleMessage(ui::FrameMessageEvent(ui::FrameMessage::ChangePatterns, 0, 0));
  ASSERT_EQ(bar->list()->count(), before + 1);
  EXPECT_EQ(bar->list()->item(before)->data(Qt::UserRole).toInt(), 75);

  QPointer<DnDSource> source = dragSource();
  ASSERT_TRUE(source);
  EXPECT_FALSE(source->isVisible());
  EXPECT_TRUE(source->filePath().empty());
  delete frame.data();
  EXPECT_FALSE(source);
}

// Answers the labels dialog that "Create Bank..." opens with a new label.
void answerLabelsDialog(const QString& label, bool& answered) {
  auto* dlg = dynamic_cast<AttributeListDlg*>(QApplication::activeModalWidget());
  if (!dlg) {
    QTimer::singleShot(20, [label, &answered] { answerLabelsDialog(label, answered); });
    return;
  }
  dlg->edit()->setText(label);
  answered = true;
  dlg->okButton()->click();
}

bool dropOn(QWidget* target, const QMimeData* data) {
  const QPoint at(10, 10);
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

TEST_F(BankFrame, MineTakesAChartPatternAndTheSongDragsOntoTheHostsTracks) {
  ASSERT_NE(makeFrame(), nullptr);
  PatternBankBar* bar = bankBar();
  ChartView* view = chartView();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(view, nullptr);
  // "Waltz" pattern 2 at measure 2.
  view->GetChart().SetPatternAt(ChartPos(1, 0), loaded(74));

  // "Create Bank..." with the labels dialog making "Mine".
  frame->OnCommand(41807);
  bool answered = false;
  QTimer::singleShot(20, [&answered] { answerLabelsDialog("Mine", answered); });
  bar->combo()->setCurrentIndex(bar->combo()->count() - 1);
  Q_EMIT bar->combo()->activated(bar->combo()->currentIndex());
  ASSERT_TRUE(answered);
  ASSERT_EQ(bar->combo()->currentText(), "Mine");
  const std::int32_t mine = bar->bankId();
  ASSERT_GE(mine, 1);

  // The chart's pattern, copied in the rhythm track, dropped on the bar's list.
  view->rhythmMode = true;
  view->selectedParts = {ChartPos(1, 0)};
  view->OnCommand(kCmdCopy);
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(copied && copied->hasFormat(shared::kSvPatternMime));
  ASSERT_TRUE(dropOn(bar->list()->viewport(), copied));
  ASSERT_EQ(bar->list()->count(), 1);
  EXPECT_EQ(bar->list()->item(0)->data(Qt::UserRole).toInt(), 74);
  {
    db::Database user;
    user.open(app->UserBanksDbPath(), db::Database::Kind::UserBanks);
    db::Recordset label(user, "SELECT Label FROM Labels WHERE LabelID=" + std::to_string(mine));
    label.open();
    ASSERT_FALSE(label.isEOF());
    EXPECT_EQ(label.getText("Label"), "Mine");
    db::Recordset member(
        user, "SELECT Count(*) AS N FROM PatternLabel WHERE PatternID=74 AND LabelID=" + std::to_string(mine));
    member.open();
    EXPECT_EQ(member.getText("N"), "1");
  }

  // Drag'n'Drop MIDI: the drag source window offers the rendered song's file alone.
  frame->OnCommand(33007);
  DnDSource* source = dragSource();
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->isVisible());
  // A file of its own in the private temporary folder; a second drag replaces (and removes) it.
  const fs::path first = source->filePath();
  EXPECT_EQ(first.parent_path(), privateTempDir());
  EXPECT_TRUE(fs::is_regular_file(first));
  frame->OnCommand(33007);
  EXPECT_NE(source->filePath(), first);
  EXPECT_FALSE(fs::exists(first));
  std::unique_ptr<QMimeData> offered(source->MakeDragData());
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->formats(), QStringList{"text/uri-list"});

  // The stand-in host takes it on its tracks: the file it lists is the core's rendered song.
  ::setenv("ZENTRIK_REGISTRY", (tmp.path() / "host.reg").c_str(), 1);
  {
    mfxhost::PluginLoader loader;
    mfxhost::Session session(loader);
    mfxhost::HostWindow host(session);
    host.resize(700, 400);
    host.show();
    const std::size_t tracks = session.trackCount();
    EXPECT_TRUE(dropOn(&host, offered.get()));
    ASSERT_EQ(host.droppedFiles().size(), 1);
    const fs::path dropped = host.droppedFiles().front().toStdString();
    EXPECT_EQ(dropped, source->filePath());
    EXPECT_GT(session.trackCount(), tracks);
    EXPECT_EQ(readFile(dropped), renderedSong());
  }
  ::unsetenv("ZENTRIK_REGISTRY");
}

}  // namespace
}  // namespace zk::accomp
