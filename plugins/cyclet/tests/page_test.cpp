// The Cyclet page offscreen: channel and port, the integration's hints, copy and paste, drops,
// keys, the logo, and the host's "fetch again" command while playing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "cyclet_fixture.h"
#include "host_window.h"
#include "zk/cyclet/library.h"
#include "zk/cyclet/prop_page.h"
#include "zk/shared/formats.h"
#include "zk/shared/mime_data.h"
#include "zk/shared/transparent_button.h"
#include "zk/com/taskmem.h"
#include "zk/ui/messages.h"
#include "zk/shared/dialog_font.h"

using namespace zk;
using namespace zk::cyclet;
using namespace zk::cyclet::test;

namespace {

// Runs the page against a real filter and checks both sides after each step. Widget signals and
// direct calls change the filter at once, while the filter's own changes reach the widgets through
// the event loop or a timer, so the tests pump events, wait or call updateCommandStates before
// they read the widgets. The clipboard is cleared before each test because the paste button
// depends on it, and messages are recorded instead of shown. Most tests use a bare view from
// viewOf; the last two go through the COM property page, where reference counts and the order of
// Activate, Deactivate and Release matter.
class PageTest : public CycletTest {
 protected:
  void SetUp() override {
    CycletTest::SetUp();
    QApplication::clipboard()->clear();
  }
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
};

// Links both ways: the view fetches the filter through the bound function, and the filter reaches
// the view through its page link. Both hold raw pointers, so callers declare the filter first and
// the view, destroyed in reverse order, goes before it. The refresh comes last because it needs
// the bound source.
std::unique_ptr<CycletPageView> viewOf(CCyclet* f) {
  auto v = std::make_unique<CycletPageView>();
  v->bindSource([f] { return counted(f); });
  f->pageLink()->view = v.get();
  v->refreshFromFilter();
  return v;
}

TEST_F(PageTest, ChannelAndPortBoxesSetTheFilter) {
  auto f = connected(maps(480));
  auto v = viewOf(f.get());
  EXPECT_TRUE(v->channelBox()->isEnabled());
  EXPECT_EQ(v->channelBox()->currentText(), "--");
  // The boxes count from 1 and the filter from 0, so "16" becomes 15, while "--" stands for
  // kKeepChannel. The cases share one filter and run in order: the port cases expect channel 0
  // because the third case left it there.
  struct Case {
    QComboBox* box;
    QString text;
    std::uint16_t channel, port;
  } cases[] = {{v->channelBox(), "16", 15, 0},
               {v->channelBox(), "--", kKeepChannel, 0},
               {v->channelBox(), "1", 0, 0},
               {v->portBox(), "16", 0, 15},
               {v->portBox(), "1", 0, 0}};
  for (const Case& c : cases) {
    const int i = c.box->findText(c.text);
    c.box->setCurrentIndex(i);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends it
    // itself.
    emit c.box->activated(i);
    EXPECT_EQ(f->channel(), c.channel) << c.text.toStdString();
    EXPECT_EQ(f->port(), c.port) << c.text.toStdString();
  }
  // The filter's changes come back to the page through the GUI thread.
  f->SetChannelPort(4, 3);
  QApplication::processEvents();
  EXPECT_EQ(v->channelBox()->currentText(), "5");
  EXPECT_EQ(v->portBox()->currentText(), "4");
  EXPECT_FALSE(v->channelBox()->toolTip().endsWith(". Use track properties to set this value."));
}

TEST_F(PageTest, CopyThreeRepetitionsAndPasteThemBack) {
  auto f = connected(maps(480));
  auto v = viewOf(f.get());
  v->updateCommandStates();
  EXPECT_FALSE(v->copyButton()->isEnabled());
  EXPECT_FALSE(v->pasteButton()->isEnabled());

  f->setPattern(makePattern(960, {patternNote(0, 36, 100), patternNote(480, 38, 100)}));
  v->updateCommandStates();
  ASSERT_TRUE(v->copyButton()->isEnabled());
  v->repetitionsEdit()->setText("3");
  v->CopyPattern();
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(shared::kStandardMidiFileMime));
  f->setPattern(nullptr);
  v->updateCommandStates();
  EXPECT_FALSE(v->copyButton()->isEnabled());
  EXPECT_TRUE(v->pasteButton()->isEnabled());
  const std::uint64_t before = f->generation();
  v->PastePattern();
  // Two notes copied with three repetitions come back as 2 * 3 = 6 events.
  EXPECT_EQ(f->pattern()->events.size(), 6u);
  EXPECT_GT(f->generation(), before);  // processing starts at the new pattern's first event
  // Within the 500 ms of the command timer, "C" follows.
  QTest::qWait(600);
  EXPECT_TRUE(v->copyButton()->isEnabled());

  // Damaged data leaves the pattern as it was.
  QMimeData bad;
  // The length is given because the literal holds zero bytes; without it QByteArray would stop
  // after "MThd". The header announces 6 bytes and none follow, so loading must fail.
  bad.setData(shared::kStandardMidiFileMime, QByteArray("MThd\0\0\0\6", 8));
  EXPECT_FALSE(v->LoadFromMimeData(&bad));
  EXPECT_EQ(f->pattern()->events.size(), 6u);

  // The repetitions edit takes whole numbers in the 16-bit range only.
  for (const char* text : {"x", "40000"}) {
    v->repetitionsEdit()->setText(text);
    // Input that is refused shows a message and leaves the last good value, 3, in force.
    EXPECT_EQ(v->readRepetitions(), 3);
  }
  ASSERT_EQ(messages.texts().size(), 2u);
  EXPECT_EQ(messages.texts()[0], "Enter a whole number.");
  EXPECT_EQ(messages.texts()[1], "Enter a whole number from -32768 to 32767.");
}

TEST_F(PageTest, DropsCopyWithCtrlElseMoveAndAlwaysReportCopy) {
  auto f = connected(maps(480));
  auto v = viewOf(f.get());
  v->show();
  f->setPattern(makePattern(960, {patternNote(0, 36, 100)}));
  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(f->PatternImage(2, image, error));
  f->setPattern(nullptr);
  // The drag and drop events below only borrow this data, so it has to outlive them all.
  std::unique_ptr<QMimeData> mime(shared::MakeMimeData(shared::kStandardMidiFileMime, image));
  const QPointF at = v->eventView()->geometry().center();
  // The source offers both actions each time, so the modifier alone decides the answer.
  for (auto [mods, action] : {std::pair{Qt::KeyboardModifiers(Qt::ControlModifier), Qt::CopyAction},
                              std::pair{Qt::KeyboardModifiers(Qt::NoModifier), Qt::MoveAction}}) {
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, mods);
    // QWidget makes event() protected; the call through QObject is allowed and still reaches the
    // view's override.
    static_cast<QObject&>(*v).event(&move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), action);
  }
  int added = 0;
  v->addPattern = [&] { ++added; };
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  static_cast<QObject&>(*v).event(&drop);
  // The same keys gave Move during the drag, but the finished drop reports Copy: a source told
  // Move may delete its original.
  EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
  // The image was made with 2 repetitions of a single note, hence 2 events.
  EXPECT_EQ(f->pattern()->events.size(), 2u);
  EXPECT_EQ(added, 0);  // not on the list
  QDropEvent onList(v->list()->geometry().center(), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  static_cast<QObject&>(*v).event(&onList);
  EXPECT_EQ(added, 1);
  QMimeData text;
  text.setText("no pattern");
  QDragMoveEvent refused(at.toPoint(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  // Cleared first, so that an accepted event could only be the view's doing.
  refused.setAccepted(false);
  static_cast<QObject&>(*v).event(&refused);
  EXPECT_FALSE(refused.isAccepted());
}

TEST_F(PageTest, KeysLogoAndDragFile) {
  auto f = connected(maps(480));
  auto v = viewOf(f.get());
  v->show();
  // Both keys commonly end a dialog; the page has to stay up.
  for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
    QTest::keyClick(v.get(), Qt::Key(key));
    EXPECT_TRUE(v->isVisible());
  }
  int about = 0, credits = 0;
  v->runAbout = [&](QWidget*) { ++about; };
  v->runCredits = [&] { ++credits; };
  const QPoint logo = v->logo()->geometry().center();
  // A plain click on the logo opens the about box, one with Ctrl, Shift and Alt the credits, and
  // one in the corner neither, so each counter ends at 1.
  QTest::mouseClick(v.get(), Qt::LeftButton, Qt::NoModifier, logo);
  QTest::mouseClick(v.get(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, logo);
  QTest::mouseClick(v.get(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
  EXPECT_EQ(about, 1);
  EXPECT_EQ(credits, 1);

  f->setPattern(makePattern(960, {patternNote(0, 36, 100)}));
  // Each drag offers a private file of its own, gone once the drop is done.
  std::vector<std::string> offered;
  // The replacement takes over the data and must delete it. It reads the file here because the
  // file no longer exists once StartPatternDrag returns.
  v->startFileDrag = [&](QMimeData* d) {
    ASSERT_EQ(d->urls().size(), 1);
    offered.push_back(d->urls()[0].toLocalFile().toStdString());
    EXPECT_TRUE(loadPatternImage(readFile(offered.back())) != nullptr);
    delete d;
  };
  ASSERT_TRUE(v->StartPatternDrag());
  ASSERT_TRUE(v->StartPatternDrag());
  // A failed ASSERT in the hook leaves only the hook, so the count is checked before offered[1] is
  // used.
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_NE(offered[0], offered[1]);
  for (const std::string& path : offered) {
    EXPECT_EQ(std::filesystem::path(path).parent_path(), privateTempDir());
    EXPECT_EQ(std::filesystem::path(path).extension(), ".mid");
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(PageTest, WithTheHostItsTrackDecidesAndAChangeWhilePlayingAsksTwice) {
  mfxhost::PluginLoader loader;
  mfxhost::Session session(loader);
  mfxhost::HostWindow w(session);
  auto f = connected(maps(480));
  ASSERT_TRUE(shared::HostIntegrationActive());
  auto v = viewOf(f.get());
  EXPECT_FALSE(v->channelBox()->isEnabled());
  EXPECT_FALSE(v->portBox()->isEnabled());
  EXPECT_TRUE(v->channelBox()->toolTip().endsWith(". Use track properties to set this value."));
  EXPECT_TRUE(v->portBox()->toolTip().endsWith(". Use track properties to set this value."));

  v->RefreshPattern();  // not playing: nothing asked
  QApplication::processEvents();
  EXPECT_EQ(w.commandCount(mfx::kHostCommandRefresh), 0);
  mfxhost::EventQueue out;
  f->BeginPlay(0, &out);
  v->bypassButton()->click();
  QApplication::processEvents();
  EXPECT_TRUE(f->bypass());
  // The one click on bypass accounts for both commands, as the count was still 0 before play
  // began.
  EXPECT_EQ(w.commandCount(mfx::kHostCommandRefresh), 2);
  // The queue is declared after the filter and so destroyed before it; the filter is disconnected
  // while the queue it was given still exists.
  f->Disconnect();
  QApplication::processEvents();
}

TEST_F(PageTest, ThePageObjectMeasuresAndBinds) {
  auto f = connected(maps(480));
  // A COM object ends with its last reference, so the page is let go with Release and not deleted.
  auto* page = new CCycletPropPage;
  com::IUnknown* objects[] = {f->unknown()};
  ASSERT_EQ(page->SetObjects(1, objects), com::S_OK);
  com::PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), com::S_OK);
  const QSize t = CycletPageView::templateSize(shared::TahomaFont(8));
  EXPECT_EQ(info.size.cx, t.width());
  EXPECT_EQ(info.size.cy, t.height() + 4);
  // The title was allocated for the caller, who has to free it with the COM allocator.
  com::CoTaskMemFree(info.pszTitle);
  QWidget parent;
  com::RECT r{0, 0, 600, 300};
  ASSERT_EQ(page->Activate(&parent, &r, 0), com::S_OK);
  ASSERT_NE(page->view(), nullptr);
  EXPECT_EQ(page->view()->findChild<QWidget*>("eventView1002")->geometry().width() > 0, true);
  page->Deactivate();
  page->Release();
}

// The host lets go of the filter while a click on the page is at work (here: while the click's
// message is up): the click finishes on a live filter, which goes when the click ends; the page's
// next timer ticks and clicks find no filter.
TEST_F(PageTest, AFilterTheHostReleasesMidClickLivesUntilTheClickEnds) {
  auto f = connected(maps(480));
  f->setPattern(makePattern(960, {patternNote(0, 36, 100)}));
  auto* page = new CCycletPropPage;
  com::IUnknown* objects[] = {f->unknown()};
  ASSERT_EQ(page->SetObjects(1, objects), com::S_OK);
  QWidget parent;
  com::RECT r{0, 0, 600, 300};
  ASSERT_EQ(page->Activate(&parent, &r, 0), com::S_OK);
  parent.show();
  CycletPageView* v = page->view();
  ASSERT_NE(v, nullptr);

  // Plays the host from inside the click: show() runs while the click's handler waits for an
  // answer, drops the test's own reference, then notes whether the page still reaches the filter.
  // The default answer lets the handler run on to its end.
  struct ReleasingSink : ui::MessageSink {
    com::ComPtr<CCyclet>* host = nullptr;
    CCycletPropPage* page = nullptr;
    bool boundAfterRelease = false;
    ui::Answer show(const ui::Message& m) override {
      host->reset();
      boundAfterRelease = bool(page->cyclet());
      return ui::defaultAnswer(m.buttons);
    }
  } sink;
  sink.host = &f;
  sink.page = page;
  {
    // Replaces the fixture's sink for this block only; later messages go to the fixture's recorder
    // again.
    ui::ScopedMessageSink scopedRelease(sink);
    v->repetitionsEdit()->setText("x");  // the click shows a message
    v->bypassButton()->click();
  }
  // An empty pointer proves that the message came up and the sink let go of the filter.
  EXPECT_FALSE(f);
  EXPECT_TRUE(sink.boundAfterRelease);
  EXPECT_FALSE(page->cyclet());  // gone with the click's count

  v->eventView()->moveMarker();
  v->updateCommandStates();
  EXPECT_FALSE(v->copyButton()->isEnabled());
  v->bypassButton()->click();
  v->CopyPattern();
  QTest::qWait(100);  // marker and command timers
  // The edit still holds "x", so a click that got as far as reading it would have left a message
  // here.
  EXPECT_TRUE(messages.texts().empty());
  // The page is deactivated before its last reference goes, and while the parent widget still
  // exists.
  page->Deactivate();
  page->Release();
}

}  // namespace

namespace {}  // namespace
