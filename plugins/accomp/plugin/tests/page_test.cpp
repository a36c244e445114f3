// The property page: its answers, the frame inside the host window, the saved frame size and the
// UI events that reach the frame.
#include <QApplication>
#include <QDialog>
#include <QTest>

#include "core_fixture.h"
#include "zk/accomp/plugin/accomp_filter.h"
#include "zk/accomp/plugin/filter_page.h"
#include "zk/accomp/plugin/frame_host.h"
#include "zk/accomp/plugin/chart_pane.h"
#include "zk/accomp/chart_ui/chord_bank_bar.h"
#include "zk/accomp/ui/child_frame.h"
#include "zk/accomp/plugin/ui_events.h"
#include "zk/com/taskmem.h"
#include "zk/mfx/page_commands.h"
#include "zk/mfxhost/services.h"
#include <thread>

using namespace zk;
using namespace zk::accomp;
using namespace zk::accomp::test;

namespace {

class PageTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    filter = com::ComPtr<CAccompFilter>::attach(new CAccompFilter(Options()));
    ASSERT_EQ(filter->Connect(mfxhost::HostContext::create(std::make_shared<mfxhost::SongMaps>(480))), com::S_OK);
    page = new CFilterPropertyPage;
  }
  void TearDown() override {
    page->Deactivate();
    page->Release();
    // The frame's host goes on the next turn of the event loop after the frame; run that turn
    // while its core is still connected.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    if (filter) filter->Disconnect();
    filter = {};
    AppFixture::TearDown();
  }
  // Shows a host window of the size and activates the page in a child of it.
  com::HRESULT activateIn(QWidget& host, int width, int height) {
    host.resize(width, height);
    auto* pageParent = new QWidget(&host);
    host.show();
    com::RECT r{0, 0, 300, 200};
    return page->Activate(pageParent, &r, 0);
  }
  void bind() {
    com::IUnknown* objects[] = {filter->unknown()};
    ASSERT_EQ(page->SetObjects(1, objects), com::S_OK);
  }
  QSize info() {
    com::PROPPAGEINFO i;
    EXPECT_EQ(page->GetPageInfo(&i), com::S_OK);
    com::CoTaskMemFree(i.pszTitle);
    return QSize(i.size.cx, i.size.cy);
  }
  QWidget* frame() const { return FrameRecords().empty() ? nullptr : FrameRecords().back().frame.data(); }

  com::ComPtr<CAccompFilter> filter;
  CFilterPropertyPage* page = nullptr;
};

TEST_F(PageTest, AnswersOfThePage) {
  com::IUnknown* none[] = {nullptr};
  EXPECT_EQ(page->SetObjects(1, none), com::E_POINTER);
  EXPECT_EQ(page->SetObjects(1, nullptr), com::E_POINTER);
  EXPECT_EQ(page->SetObjects(0, nullptr), com::E_FAIL);
  com::IUnknown* two[] = {filter->unknown(), filter->unknown()};
  EXPECT_EQ(page->SetObjects(2, two), com::E_UNEXPECTED);
  EXPECT_EQ(page->TranslateAccelerator(nullptr), com::S_FALSE);
  EXPECT_EQ(page->IsPageDirty(), com::S_FALSE);
  EXPECT_EQ(page->Move(nullptr), com::E_POINTER);
  com::PROPPAGEINFO i;
  ASSERT_EQ(page->GetPageInfo(&i), com::S_OK);
  EXPECT_EQ(QString::fromStdU16String(std::u16string(i.pszTitle)), "Preset");
  com::CoTaskMemFree(i.pszTitle);
}

TEST_F(PageTest, PageSizeFollowsTheSavedFrameWithinLimits) {
  EXPECT_EQ(info(), QSize(682, 400));  // nothing bound, nothing saved
  bind();
  EXPECT_EQ(info(), QSize(682, 400));
  filter->Core().SetFrameSize(900, 600);
  EXPECT_EQ(info(), QSize(760, 520));
  filter->Core().SetFrameSize(20, 30);
  EXPECT_EQ(info(), QSize(100, 100));
}

TEST_F(PageTest, TheFrameFillsTheHostWindowAndItsSizeIsSavedOnClose) {
  bind();
  QWidget host;
  ASSERT_EQ(activateIn(host, 900, 700), com::S_OK);
  QWidget* f = frame();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->objectName(), "SVFrame");
  EXPECT_EQ(f->parentWidget(), &host);
  EXPECT_EQ(f->geometry(), QRect(0, 0, 900, 700));
  EXPECT_EQ(filter->frameInDialog.load(), 0);
  host.resize(800, 500);
  QCoreApplication::processEvents();
  EXPECT_EQ(f->geometry(), QRect(0, 0, 800, 500));
  host.showMinimized();
  QCoreApplication::processEvents();
  EXPECT_EQ(f->size(), QSize(800, 500));
  host.showNormal();
  host.resize(900, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(page->IsPageDirty(), com::S_FALSE);
  ASSERT_EQ(page->Deactivate(), com::S_OK);
  EXPECT_TRUE(FrameRecords().empty());
  EXPECT_EQ(filter->Core().FrameX(), 886);
  EXPECT_EQ(filter->Core().FrameY(), 666);
  EXPECT_EQ(app->GetProfileInt("Layout", "FrameX", 0), 886);
  EXPECT_EQ(app->GetProfileInt("Layout", "FrameY", 0), 666);
}

// The host's float and dock commands: the frame's placement is saved and the frame goes before
// the host's action runs; afterwards a new frame fills the host window as it is then.
TEST_F(PageTest, FloatAndDockCommandsMakeTheFrameAgainAroundTheHostsAction) {
  bind();
  QWidget host;
  ASSERT_EQ(activateIn(host, 900, 700), com::S_OK);
  struct Step {
    std::uint32_t command;
    QSize before, after;
  } steps[] = {{mfx::kPageCommandFloat, {900, 700}, {640, 480}}, {mfx::kPageCommandDock, {640, 480}, {800, 600}}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    QPointer<QWidget> old = frame();
    ASSERT_TRUE(old);
    bool frameGone = false;
    mfx::sendPageSystemCommand(&host, step.command, [&] {
      frameGone = !old && FrameRecords().empty();
      EXPECT_EQ(app->GetProfileInt("Layout", "FrameX", 0), step.before.width() - 14);
      EXPECT_EQ(app->GetProfileInt("Layout", "FrameY", 0), step.before.height() - 34);
      host.resize(step.after);
    });
    EXPECT_TRUE(frameGone);
    ASSERT_EQ(FrameRecords().size(), 1u);
    QWidget* made = frame();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parentWidget(), &host);
    EXPECT_EQ(made->geometry(), QRect(QPoint(0, 0), step.after));
    host.resize(step.after + QSize(10, 10));  // the new frame follows the host window
    QCoreApplication::processEvents();
    EXPECT_EQ(made->size(), step.after + QSize(10, 10));
    host.resize(step.after);
    QCoreApplication::processEvents();
  }
  // Other system commands are the host's alone.
  QPointer<QWidget> kept = frame();
  bool ran = false;
  mfx::sendPageSystemCommand(&host, 0xF020, [&] { ran = kept && !FrameRecords().empty(); });
  EXPECT_TRUE(ran);
  EXPECT_EQ(frame(), kept.data());
  ASSERT_EQ(page->Deactivate(), com::S_OK);
  EXPECT_TRUE(FrameRecords().empty());
}

TEST_F(PageTest, APageReleasedWithItsWindowSavesThePlacementAndLeavesNoRecord) {
  bind();
  const std::size_t before = FrameRecords().size();
  QWidget host;
  ASSERT_EQ(activateIn(host, 500, 400), com::S_OK);
  ASSERT_EQ(FrameRecords().size(), before + 1);
  page->Release();
  page = new CFilterPropertyPage;
  EXPECT_EQ(FrameRecords().size(), before);
  EXPECT_EQ(app->GetProfileInt("Layout", "FrameX", 0), 486);
  bool ran = false;
  mfx::sendPageSystemCommand(&host, mfx::kPageCommandFloat, [&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(PageTest, InADialogTheFrameSitsBelowTheTabsAndLeavesTheButtons) {
  bind();
  QDialog dialog;
  dialog.resize(600, 400);
  dialog.show();
  com::RECT r{0, 0, 300, 200};
  ASSERT_EQ(page->Activate(&dialog, &r, 0), com::S_OK);
  QWidget* f = frame();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->geometry(), QRect(0, 35, 515, 365));
  EXPECT_EQ(filter->frameInDialog.load(), 1);
  EXPECT_TRUE(FrameRecords().back().inDialog);
  // The dialog's windows are not watched: a float command leaves the frame alone.
  QPointer<QWidget> kept = f;
  mfx::sendPageSystemCommand(&dialog, mfx::kPageCommandFloat, [] {});
  EXPECT_EQ(frame(), kept.data());
}

TEST_F(PageTest, UiEventsReachTheFrameOnTheGuiThread) {
  bind();
  QWidget host;
  ASSERT_EQ(activateIn(host, 500, 400), com::S_OK);
  struct Sink : QObject, KbdNoteSink {
    void ShowKbdNote(std::int32_t m, bool) override { notes.push_back(m); }
    std::vector<std::int32_t> notes;
  } sink;
  UiTargetsOf(&filter->Core())->SetFrame(&sink);
  std::thread([&] { filter->Core().PostUiEvent(0x00406403u); }).join();  // kind 3, key 100, velocity 64
  EXPECT_TRUE(sink.notes.empty());                                       // posted, not called on the host's thread
  QCoreApplication::processEvents();
  ASSERT_EQ(sink.notes.size(), 1u);
  EXPECT_EQ(sink.notes[0], 0x90 + 100 * 256 + 64 * 65536);
}

// The host application lets go of the filter while the frame still shows: the frame keeps it
// alive through its idle updates and its close, and lets go of it once it is gone.
TEST_F(PageTest, AFilterTheHostReleasesLivesUntilTheFrameIsGone) {
  bind();
  const std::size_t before = FrameRecords().size();
  QWidget host;
  ASSERT_EQ(activateIn(host, 500, 400), com::S_OK);
  ASSERT_NE(frame(), nullptr);
  filter = {};
  EXPECT_TRUE(page->accompFilter());
  EXPECT_TRUE(frame()->isVisible());
  QTest::qWait(250);  // idle updates
  ASSERT_EQ(page->Deactivate(), com::S_OK);
  EXPECT_EQ(FrameRecords().size(), before);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(page->accompFilter());
}

// A chart-cursor event still queued when the filter disconnects and goes must not reach its core.
class UiEventsTest : public AppFixture {};

TEST_F(UiEventsTest, EventsQueuedBeforeDisconnectAreDroppedWithTheCore) {
  auto f = com::ComPtr<CAccompFilter>::attach(new CAccompFilter(Options()));
  ASSERT_EQ(f->Connect(mfxhost::HostContext::create(std::make_shared<mfxhost::SongMaps>(480))), com::S_OK);
  QPointer<UiTargets> targets = UiTargetsOf(&f->Core());
  std::thread([&] { f->Core().PostUiEvent(0x01000005u); }).join();  // kind 5: move the chart cursor
  f->Disconnect();
  EXPECT_EQ(targets->core(), nullptr);
  f = {};
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(targets.isNull());
}

// The frame's calls into the core's guitar performers and the pages' curves.
class RecordingCore final : public CAccompCore {
 public:
  explicit RecordingCore(CoreOptions options) : CAccompCore(std::move(options)) {}
  void PutImmediateInput(MidiShortMsg m) override { put.push_back(m); }
  void ShowChordNotes(ChordNotesRecord n) override {
    ++shows;
    CAccompCore::ShowChordNotes(n);
  }
  std::vector<MidiShortMsg> put;
  int shows = 0;
};

class FrameHostTest : public AppFixture {
 protected:
  // The core is made without the fixture's stand-ins: it gets the guitar performers.
  void SetUp() override {
    AppFixture::SetUp();
    owned = std::make_unique<RecordingCore>(PluginAppFixture::Options());
  }
  void TearDown() override {
    owned->Close();
    owned.reset();
    AppFixture::TearDown();
  }
  RecordingCore& core() { return *owned; }
  std::unique_ptr<RecordingCore> owned;
};

TEST_F(FrameHostTest, CallsReachTheGuitarPerformers) {
  FrameHost host(core(), nullptr);
  EXPECT_EQ(host.Guitar(), nullptr);  // no parameters before the core connects
  ASSERT_TRUE(core().Connect(nullptr, nullptr));
  ASSERT_FALSE(core().GetPerformerPair().HasStandIns());

  host.SendAuditionCommand(2, -1);
  host.SendAuditionCommand(-1, 0);
  host.SendAuditionCommand(6, -1);  // no such string: nothing
  ASSERT_EQ(core().put.size(), 2u);
  EXPECT_EQ(core().put[0].status, 0x10);
  EXPECT_EQ(core().put[0].data1, 144);
  EXPECT_EQ(core().put[1].status, 0x00);
  EXPECT_EQ(core().put[1].data1, 152);

  host.SetMidiChordInput(true);
  EXPECT_EQ(core().GetParam(kParamChordMidiInput), 1);
  host.SetMidiChordInput(false);
  EXPECT_EQ(core().GetParam(kParamChordMidiInput), 0);

  host.ShowCurrentVoicing();
  EXPECT_EQ(core().shows, 1);
}

TEST_F(FrameHostTest, CurvesAreTheCoreGuitarParameters) {
  FrameHost host(core(), nullptr);
  ASSERT_TRUE(core().Connect(nullptr, nullptr));
  const accomp::ui::IGuitarCurves* g = host.Guitar();
  ASSERT_NE(g, nullptr);
  const GuitarParameters& p = *core().GetParamSet();
  // Counting from the top is the parameters' "not from the low octave".
  EXPECT_EQ(g->ZoneValueToKey(0, false), p.ZoneValueToKey(0, true));
  EXPECT_EQ(g->ZoneValueToKey(0, true), p.ZoneValueToKey(0, false));
  EXPECT_NE(g->ZoneValueToKey(0, true), g->ZoneValueToKey(0, false));
  EXPECT_EQ(g->StringZoneHighKey(), p.StringZoneHighKey());
  EXPECT_EQ(g->RightHandFirstKey(), p.RightHandFirstKey());
  // Top and muted scale the normal strum by their own percentages.
  GuitarParameters& set = *core().GetParamSet();
  for (auto [id, v] : {std::pair{24, 1}, {25, 100}, {26, 1}, {27, 50}, {30, 1}, {31, 80}}) set.SetValue(id, v, false);
  const int normal = g->StrumTime(64, 6, accomp::ui::IGuitarCurves::kNormal);
  const int top = g->StrumTime(64, 6, accomp::ui::IGuitarCurves::kTop);
  const int muted = g->StrumTime(64, 6, accomp::ui::IGuitarCurves::kMuted);
  EXPECT_EQ(normal, p.StrumTime(64, 6, 0, false, false, false, false));
  EXPECT_EQ(top, p.StrumTime(64, 6, 0, false, false, true, false));
  EXPECT_EQ(muted, p.StrumTime(64, 6, 0, false, true, false, false));
  EXPECT_GT(normal, 0);
  EXPECT_NE(top, muted);
  EXPECT_EQ(g->VoiceVelocity(0, 6, 100, true, 0), p.VoiceVelocity(0, 6, 100, true, 0, nullptr));
}

TEST_F(FrameHostTest, ChordBankChordBecomesBothPerformersChord) {
  ASSERT_TRUE(core().Connect(nullptr, nullptr));
  accomp::ui::IFrameBar* wrapper = CreateChordBankBar(core(), nullptr);
  std::unique_ptr<QDockWidget> dock(wrapper->Dock());
  auto* bar = dynamic_cast<ChordBankBar*>(dock.get());
  ASSERT_NE(bar, nullptr);
  for (const QString& entry : bar->BankEntries()) {
    if (!bar->Chords().empty()) break;
    bar->ChooseEntry(entry);
  }
  ASSERT_FALSE(bar->Chords().empty()) << "no starter bank with chords";
  bar->SelectRow(0);
  PerformerPair& pair = core().GetPerformerPair().Guitar();
  const int first = pair.First().pendingChordChanges, second = pair.Second().pendingChordChanges;
  bar->ShowSelectedChord();
  EXPECT_EQ(pair.First().pendingChordChanges, first + 1);
  EXPECT_EQ(pair.Second().pendingChordChanges, second + 1);
}

}  // namespace
