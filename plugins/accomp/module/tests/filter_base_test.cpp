// The filter base against a provider of the test program: the shared set-up of the first filter
// and the tear-down of the last, the integration switch, the poll, the slice window, the core
// calls, the key filter, status prompts, and filters connecting on two threads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <map>
#include <thread>

#include "test_util.h"
#include "zk/accomp/app/app.h"
#include "zk/accomp/module/filter_base.h"
#include "zk/accomp/app/host_link.h"
#include "zk/mfx/host_integration.h"
#include "zk/shared/host_integration.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::accomp;

namespace {

// The host as the filters see it: tracks are answered from a map, commands and status texts are
// recorded. The mutex is needed because filters connect, poll and disconnect on other threads in
// the last test.
class Provider final : public mfx::IHostIntegration {
 public:
  std::mutex mutex;
  std::map<mfx::IMfxEventFilter*, mfx::HostTrackInfo> tracks;
  std::vector<std::uint32_t> posted;
  std::vector<std::string> status;
  int trackQueries = 0;

  int version() const override { return 2; }
  QWidget* mainWindow() override { return reinterpret_cast<QWidget*>(this); }  // compared only
  void postCommand(std::uint32_t c) override {
    std::lock_guard l(mutex);
    posted.push_back(c);
  }
  // Sent and posted commands land in the same list, so the tests do not tell them apart.
  void sendCommand(std::uint32_t c) override { postCommand(c); }
  bool positionText(std::string&) override { return false; }
  bool transportText(std::string&) override { return false; }
  void setStatusText(const std::string& t) override {
    std::lock_guard l(mutex);
    status.push_back(t);
  }
  std::int32_t nowTime() override { return 0; }
  bool trackOf(mfx::IMfxEventFilter* f, mfx::HostTrackInfo& info) override {
    std::lock_guard l(mutex);
    // Counted before the search, so a question about an unknown filter counts as well.
    ++trackQueries;
    auto it = tracks.find(f);
    if (it == tracks.end()) return false;
    info = it->second;
    return true;
  }
  bool sendShortMessage(mfx::IMfxEventFilter*, std::uint32_t) override { return true; }
  void locate(std::int32_t) override {}
  void openDocument(const std::string&) override {}
};

Provider* g_provider = nullptr;
std::atomic<int> g_entryCalls{0};

}  // namespace

// C linkage and default visibility keep the plain name exported from the test program, where a
// lookup by name at run time can find it. Calls are counted even while the provider is null.
extern "C" __attribute__((visibility("default"))) zk::mfx::IHostIntegration* ZkMfxHostIntegration() {
  ++g_entryCalls;
  return g_provider;
}

namespace {

// Writes each call down as text, so that one comparison checks order, arguments and the absence of
// further calls.
class Core final : public IFilterCore {
 public:
  std::vector<std::string> calls;
  void OnStart(std::int32_t t) override { calls.push_back("start " + std::to_string(t)); }
  void OnLoop(std::int32_t t) override { calls.push_back("loop " + std::to_string(t)); }
  void OnStop() override { calls.push_back("stop"); }
  void PutRealTimeMessage(std::uint32_t m) override { calls.push_back("rt " + std::to_string(m)); }
};

class Filter final : public CMfxFilterBase {
 public:
  explicit Filter(IFilterCore* core = nullptr) : CMfxFilterBase(com::CLSID{}, com::CLSID{}, core) {}
  com::HRESULT ProcessEvents(std::int32_t, std::int32_t, mfx::IHostEventQueue*, mfx::IHostEventQueue*) override {
    return com::S_OK;
  }
  com::HRESULT Load(com::IStream*) override { return com::S_OK; }
  com::HRESULT Save(com::IStream*, com::BOOL) override { return com::S_OK; }
  com::HRESULT GetSizeMax(std::uint64_t*) override { return com::E_NOTIMPL; }
  void SyncTrackParams() override {
    ++syncs;
    channel = trackInfo().snapshot().channel;
  }
  // Atomic, since a poll may synchronise the filter on another thread than the one that reads the
  // result.
  std::atomic<int> syncs{0};
  std::atomic<int> channel{-2};
};

// Holds the first reference of a filter and gives it back at the end of the scope, also when an
// assertion leaves the test early.
struct FilterRef {
  Filter* f = new Filter;
  ~FilterRef() { f->Release(); }
  Filter* operator->() { return f; }
};

// A connection context: the off-line marker on request, nothing else.
class Context final : public mfx::IHostOfflineMarker {
 public:
  explicit Context(bool offline) : offline_(offline) {}
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override {
    // A granted interface carries a reference for the receiver; a refused one leaves null behind,
    // as COM requires.
    if (offline_ && iid == mfx::IID_IHostOfflineMarker) {
      *out = this;
      AddRef();
      return com::S_OK;
    }
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  com::ULONG AddRef() override { return ++refs; }
  // Nothing is deleted at zero, because these contexts live on the stack.
  com::ULONG Release() override { return --refs; }
  // Starts with the reference that Connect takes over. After Connect the count must be 0, and a
  // marker handed out meanwhile must have been released too.
  std::atomic<int> refs{1};

 private:
  bool offline_;
};

class FilterBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry = std::make_unique<reg::Registry>(tmp.path() / "registry.reg");
    AppPaths p;
    p.libraryDir = tmp.path();
    p.dataHome = tmp.path() / "data";
    p.registry = registry.get();
    app = std::make_unique<PluginApp>(p);
    g_provider = &provider;
    g_entryCalls = 0;
  }
  void TearDown() override {
    // Work queued for this thread has to run first, or the checks below could see a set-up that is
    // still waiting to be taken down.
    QApplication::processEvents();
    EXPECT_EQ(CMfxFilterBase::ConnectedCount(), 0u);
    EXPECT_FALSE(HostPollRunning());
    // The provider is a member of the fixture and dies with it; the global pointer must not
    // outlast it.
    g_provider = nullptr;
  }
  bool sharedSetUp() { return HostKeyFilterInstalled() && HostPollRunning(); }
  void connect(Filter* f, bool offline = false) {
    Context c(offline);
    ASSERT_EQ(f->Connect(&c), com::S_OK);
    EXPECT_EQ(c.refs.load(), 0) << "the context is released once";
  }

  test::TempDir tmp;
  std::unique_ptr<reg::Registry> registry;
  std::unique_ptr<PluginApp> app;
  Provider provider;
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
};

}  // namespace

TEST_F(FilterBaseTest, SharedSetUpStaysUntilTheLastFilterDisconnects) {
  FilterRef a, b;
  EXPECT_FALSE(sharedSetUp());
  connect(a.f);
  EXPECT_TRUE(sharedSetUp());
  EXPECT_TRUE(IsHostIntegrationActive());
  connect(b.f);
  a->Disconnect();
  EXPECT_TRUE(sharedSetUp());
  EXPECT_TRUE(IsHostIntegrationActive());
  // A second disconnect, or one without a connect, leaves the others' set-up alone.
  a->Disconnect();
  FilterRef never;
  never->Disconnect();
  EXPECT_TRUE(sharedSetUp());
  // Two connects and one real disconnect leave 1. If the repeated call or the one without a
  // connect were counted, the set-up would be taken from under the filter that is still connected.
  EXPECT_EQ(CMfxFilterBase::ConnectedCount(), 1u);
  b->Disconnect();
  EXPECT_FALSE(sharedSetUp());
  EXPECT_FALSE(IsHostIntegrationActive());
}

TEST_F(FilterBaseTest, IntegrationSwitchOffLooksNothingUpAndShowsNothing) {
  struct Case {
    int value;
    bool active;
  } cases[] = {{0, false}, {1, true}, {-1, true}, {2, true}};
  // Only 0 switches the integration off; -1 and 2 count as on.
  for (const Case& c : cases) {
    app->WriteProfileInt("Undocumented", "CWIntegration", c.value);
    g_entryCalls = 0;
    provider.trackQueries = 0;
    FilterRef f;
    // The track is known in every case, so when nothing is synchronised the switch is the only
    // possible reason.
    provider.tracks[f.f] = mfx::HostTrackInfo{};
    const int entriesBefore = g_entryCalls;
    connect(f.f);
    EXPECT_EQ(IsHostIntegrationActive(), c.active) << c.value;
    if (!c.active) EXPECT_EQ(g_entryCalls, entriesBefore) << "no provider looked up";
    HostPollNow();
    f->BeginPlay(0, nullptr);
    std::int32_t thru = 100;
    f->CheckWindow(0, thru, 100);
    // Poll, start of play and window check have all run by now, so with the switch off none of
    // them may have asked for the track.
    EXPECT_EQ(provider.trackQueries > 0, c.active) << c.value;
    EXPECT_EQ(f->syncs > 0, c.active) << c.value;
    f->Disconnect();
    provider.tracks.clear();
  }
  EXPECT_TRUE(messages.messages().empty());
}

TEST_F(FilterBaseTest, PollFollowsEachFiltersTrack) {
  FilterRef a, b;
  mfx::HostTrackInfo ta;
  ta.number = 1;
  ta.channel = 2;
  mfx::HostTrackInfo tb = ta;
  tb.number = 2;
  tb.channel = 9;
  provider.tracks[a.f] = ta;
  provider.tracks[b.f] = tb;
  connect(a.f);
  connect(b.f);
  // Polls at once, so the test need not wait for the timer.
  HostPollNow();
  EXPECT_EQ(a->channel, 2);
  EXPECT_EQ(b->channel, 9);
  // One filter's track changes its channel, the other's its number, and a single poll must bring
  // each change to the right filter.
  provider.tracks[a.f].channel = 5;
  provider.tracks[b.f].number = 3;
  HostPollNow();
  EXPECT_EQ(a->channel, 5);
  EXPECT_EQ(b->trackInfo().snapshot().trackNumber, 3);
  a->Disconnect();
  b->Disconnect();
}

TEST_F(FilterBaseTest, CheckWindowStretchesRefusesAndTellsOfflineProcessing) {
  // An empty window is first stretched to the song's end, 100..100 becoming 100..5000, and only
  // then checked. With the song ending at 50 it becomes 100..50, which is refused with -1 and
  // keeps the new end. Otherwise 0 means live and 1 off-line; without the integration the answer
  // is 1 too.
  struct Case {
    bool integration, offline;
    std::int32_t from, thru, songEnd;
    std::int32_t result, newThru;
  } cases[] = {
      {true, false, 100, 100, 5000, 0, 5000}, {true, false, 200, 100, 5000, -1, 100},
      {true, false, 0, 480, 5000, 0, 480},    {true, true, 0, 480, 5000, 1, 480},
      {false, false, 0, 480, 5000, 1, 480},   {false, false, 100, 100, 50, -1, 50},
  };
  for (const Case& c : cases) {
    app->WriteProfileInt("Undocumented", "CWIntegration", c.integration ? 1 : 0);
    FilterRef f;
    provider.tracks[f.f] = mfx::HostTrackInfo{};
    connect(f.f, c.offline);
    // CheckWindow changes its argument, so it works on a copy and the table keeps the value for
    // the failure text.
    std::int32_t thru = c.thru;
    EXPECT_EQ(f->CheckWindow(c.from, thru, c.songEnd), c.result) << c.from << ".." << c.thru;
    EXPECT_EQ(thru, c.newThru);
    if (c.integration && c.result != -1) EXPECT_TRUE(f->trackInfo().Found());
    f->Disconnect();
    provider.tracks.clear();
  }
}

TEST_F(FilterBaseTest, TransportAndLiveInputReachTheCore) {
  Core core;
  // Made by hand because FilterRef creates filters without a core. The core is declared first and
  // so outlives the filter.
  Filter* f = new Filter(&core);
  connect(f);
  f->BeginPlay(480, nullptr);
  f->LoopPlay(960, 1920, nullptr);
  f->EndPlay(2000, nullptr);
  class Input final : public mfx::IHostDataQueue {
   public:
    std::vector<mfx::MfxInputRecord> records;
    bool failCount = false;
    com::HRESULT QueryInterface(com::REFIID, void** out) override {
      *out = nullptr;
      return com::E_NOINTERFACE;
    }
    // Fixed counts are enough for an object on the stack that no Release may delete.
    com::ULONG AddRef() override { return 2; }
    com::ULONG Release() override { return 1; }
    com::HRESULT GetCount(std::int32_t* n) override {
      if (failCount) return com::E_FAIL;
      *n = static_cast<std::int32_t>(records.size());
      return com::S_OK;
    }
    com::HRESULT GetAt(std::int32_t i, mfx::MfxInputRecord* r) override {
      *r = records[static_cast<std::size_t>(i)];
      return com::S_OK;
    }
    com::HRESULT Add(const mfx::MfxInputRecord*) override { return com::S_OK; }
  } in;
  mfx::MfxInputRecord r;
  r.setStatus(0x91);
  r.setData1(60);
  r.setData2(100);
  in.records.push_back(r);
  f->ProcessMidiInput(&in, nullptr);
  // When the count cannot be read, the input is dropped: the list below holds one "rt" entry
  // although input arrived twice.
  in.failCount = true;
  f->ProcessMidiInput(&in, nullptr);
  // The message is packed with the status lowest: 145 + 60 * 256 + 100 * 65536 = 6569105. Of the
  // loop's two times only the first reaches the core, and the stop carries none.
  EXPECT_EQ(core.calls, (std::vector<std::string>{"start 480", "loop 960", "stop",
                                                  "rt " + std::to_string(0x91 | 60 << 8 | 100 << 16)}));
  f->Disconnect();
  f->Release();
}

namespace {
// A plug-in window; wants: its answer to the key question.
class PluginWindow : public QWidget {
 public:
  explicit PluginWindow(int wants, QWidget* parent = nullptr) : QWidget(parent), wants_(wants) {
    setFocusPolicy(Qt::StrongFocus);
  }
  int presses = 0, releases = 0, asked = 0;

 protected:
  // Answers the key question with the value given at construction. Returning true marks the event
  // as handled; everything else takes the usual way.
  bool event(QEvent* e) override {
    if (e->type() == WantBlankEvent::eventType()) {
      ++asked;
      static_cast<WantBlankEvent*>(e)->setAnswer(wants_);
      return true;
    }
    return QWidget::event(e);
  }
  void keyPressEvent(QKeyEvent*) override { ++presses; }
  void keyReleaseEvent(QKeyEvent*) override { ++releases; }

 private:
  int wants_;
};
}  // namespace

TEST_F(FilterBaseTest, SpaceAndWInPluginWindowsBecomeHostCommands) {
  FilterRef f;
  connect(f.f);
  QWidget top;
  // Only the top window is marked; the two children count as plug-in windows through it.
  MarkPluginWindow(&top);
  auto* declines = new PluginWindow(0, &top);
  auto* wants = new PluginWindow(1, &top);
  PluginWindow host(0);  // not marked: a host window
  // Space and W become commands unless the window wants the key, while A passes through. In the
  // unmarked window all keys stay where they are.
  struct Case {
    PluginWindow* w;
    Qt::Key key;
    std::vector<std::uint32_t> posted;
    int presses;
  } cases[] = {{declines, Qt::Key_Space, {98333}, 0}, {declines, Qt::Key_W, {98334}, 0}, {declines, Qt::Key_A, {}, 1},
               {wants, Qt::Key_Space, {}, 1},         {&host, Qt::Key_Space, {}, 1},     {&host, Qt::Key_W, {}, 1}};
  for (const Case& c : cases) {
    provider.posted.clear();
    c.w->presses = c.w->releases = 0;
    QTest::keyClick(c.w, c.key);
    EXPECT_EQ(provider.posted, c.posted) << c.key;
    EXPECT_EQ(c.w->presses, c.presses) << c.key;
    // A release follows its press: both reach the window or neither does, so no window sees a
    // release without a press.
    EXPECT_EQ(c.w->releases, c.presses) << c.key;
  }
  // Windows of the host are not even asked whether they want the key.
  EXPECT_EQ(host.asked, 0);
  f->Disconnect();
  // Without a connected filter no key is looked at.
  provider.posted.clear();
  declines->presses = 0;
  QTest::keyClick(declines, Qt::Key_Space);
  EXPECT_TRUE(provider.posted.empty());
  EXPECT_EQ(declines->presses, 1);
}

TEST_F(FilterBaseTest, StatusPromptsGoToTheHostWhenFocusedOrForced) {
  QWidget window;
  window.show();
  // Without force, a text is shown only for a focused window: neither a null window nor one that
  // is visible but unfocused is enough. No filter is connected here, so prompts do not depend on
  // one.
  struct Case {
    QWidget* window;
    std::string text;
    bool force;
    std::vector<std::string> shown;
  } cases[] = {{nullptr, "", true, {"For Help, press F1"}},
               {nullptr, "Drag a pattern", true, {"Drag a pattern"}},
               {nullptr, "x", false, {}},
               {&window, "not focused", false, {}}};
  for (const Case& c : cases) {
    provider.status.clear();
    CMfxFilterBase::ShowStatusPrompt(c.window, c.text, c.force);
    EXPECT_EQ(provider.status, c.shown) << c.text;
  }
}

TEST_F(FilterBaseTest, FiltersConnectOnTwoThreads) {
  std::atomic<bool> done{false};
  // Each round may be the first connect or the last disconnect, so the shared set-up is built and
  // taken down over and over while the other thread does the same.
  auto work = [&] {
    for (int i = 0; i < 200; ++i) {
      Filter* f = new Filter;
      // A new context for each round, because Connect uses up its only reference.
      Context c(false);
      f->Connect(&c);
      HostPollNow();
      f->Disconnect();
      f->Release();
    }
  };
  std::thread t1(work), t2(work);
  // The joining is left to a third thread so that this one can keep running events. If it blocked
  // in a join, work that the filters hand to it would wait for ever.
  std::thread waiter([&] {
    t1.join();
    t2.join();
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 5);
  waiter.join();
  // Runs what the last disconnect may have queued after the loop ended, before the final state is
  // checked.
  QApplication::processEvents();
  EXPECT_EQ(CMfxFilterBase::ConnectedCount(), 0u);
  EXPECT_FALSE(sharedSetUp());
}
