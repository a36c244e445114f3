// The host link: position text, the integration switch, the host poll, host commands and the
// song position, against a provider the test program exports as a host does.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "fake_host_provider.h"
#include "test_util.h"
#include "zk/reg/registry.h"
#include "zk/shared/host_integration.h"
#include "zk/shared/host_poll.h"
#include "zk/shared/live_filters.h"
#include "zk/tabrix/ctabrix.h"
#include "zk/tabrix/host_link.h"
#include "zk/tabrix/settings.h"

namespace zk::tabrix {
namespace {

// A host whose fields and tracks the test sets; trackOf takes the host's own lock.
class LinkHost final : public mfx::IHostIntegration {
 public:
  int version() const override { return 2; }
  // Gives a non-null window pointer and nothing more. The object is no QWidget, so it must not be
  // used as one.
  QWidget* mainWindow() override { return reinterpret_cast<QWidget*>(this); }
  void postCommand(std::uint32_t c) override {
    std::lock_guard<std::recursive_mutex> l(hostMutex);
    posted.push_back(c);
  }
  void sendCommand(std::uint32_t c) override { postCommand(c); }
  // A missing field returns false and leaves the text alone, which is how the tests make the
  // reader move on to the transport field.
  bool positionText(std::string& t) override {
    if (!hasPosition) return false;
    t = position;
    return true;
  }
  bool transportText(std::string& t) override {
    if (!hasTransport) return false;
    t = transport;
    return true;
  }
  void setStatusText(const std::string&) override {}
  std::int32_t nowTime() override { return now; }
  bool trackOf(mfx::IMfxEventFilter* f, mfx::HostTrackInfo& info) override {
    std::lock_guard<std::recursive_mutex> l(hostMutex);
    // Uses find, so asking about an unknown filter adds no entry. A filter counts as being in a
    // track as soon as the test creates its entry.
    auto it = tracks.find(f);
    if (it == tracks.end()) return false;
    info = it->second;
    return true;
  }
  bool sendShortMessage(mfx::IMfxEventFilter*, std::uint32_t) override { return true; }
  void locate(std::int32_t) override {}
  void openDocument(const std::string&) override {}

  // Recursive, because a test holds it while it connects a filter, and calls back into the host on
  // that same thread must not block.
  std::recursive_mutex hostMutex;
  std::map<mfx::IMfxEventFilter*, mfx::HostTrackInfo> tracks;
  std::vector<std::uint32_t> posted;
  bool hasPosition = true, hasTransport = true;
  std::string position = "12:3:240", transport = "1:1:0";
  std::int32_t now = 0;
};

// Host integration is process-wide state, so each test gets its own registry file and provider,
// and TearDown takes both away. SetUp does not start the integration: a test calls Start or builds
// a filter, which looks for the provider itself.
class HostLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZENTRIK_REGISTRY", (dir.path() / "registry.reg").c_str(), 1);
    test::makeDataFolder(dir.path() / "data");
    shared::fakehost::g_fakeProvider = &host;
  }
  void TearDown() override {
    shared::fakehost::g_fakeProvider = nullptr;
    // Looking again with no provider drops the pointer to the host member, which is about to be
    // destroyed. The registry variable is still set here, so the switch is read from the test's
    // own file.
    HostIntegration::Start();
    ::unsetenv("ZENTRIK_REGISTRY");
  }
  // Writes the setting only. It takes effect at the next Start, so the tests call both.
  void setSwitch(int value) { settings().profile().writeInt("Undocumented", "CWIntegration", value); }
  // A key the provider knows a filter by.
  mfx::IMfxEventFilter* key(int n) { return reinterpret_cast<mfx::IMfxEventFilter*>(&keys[n]); }
  test::TempDir dir;
  LinkHost host;
  // Only the addresses matter: they are map keys that tell filters apart and are never used as
  // objects.
  int keys[4] = {};
};

TEST(TabrixPositionText, ThreeNumbersAroundTwoColons) {
  // Two colons decide whether a text is accepted. Blanks around a number and anything after the
  // third number are ignored, and a part without digits reads as 0, so "x:y:z" is accepted as
  // 0:0:0.
  struct Case {
    const char* text;
    bool ok;
    std::int32_t m, b, t;
  } cases[] = {
      {"12:3:240", true, 12, 3, 240}, {" 7: 2 :5", true, 7, 2, 5}, {"1:1:0:9", true, 1, 1, 0}, {"x:y:z", true, 0, 0, 0},
      {"-2:+3:4", true, -2, 3, 4},    {"12:3", false, 0, 0, 0},    {"123", false, 0, 0, 0},    {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The start value is not 0, so the zeros expected for "x:y:z" prove that the results were
    // written.
    std::int32_t m = -9, b = -9, t = -9;
    ASSERT_EQ(HostLink::ParsePositionText(c.text, m, b, t), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ((std::vector<int>{m, b, t}), (std::vector<int>{c.m, c.b, c.t})) << c.text; }
  }
}

TEST_F(HostLinkTest, ThePositionFieldBeforeTheTransportField) {
  HostIntegration::Start();
  std::int32_t m = 0, b = 0, t = 0;
  ASSERT_TRUE(HostLink::ReadPositionText(m, b, t));
  EXPECT_EQ((std::vector<int>{m, b, t}), (std::vector<int>{12, 3, 240}));
  // With the position field gone, the transport field answers.
  host.hasPosition = false;
  ASSERT_TRUE(HostLink::ReadPositionText(m, b, t));
  EXPECT_EQ((std::vector<int>{m, b, t}), (std::vector<int>{1, 1, 0}));
  host.transport = std::string(120, '7') + ":1:1";  // only 98 characters are read: no colon left
  EXPECT_FALSE(HostLink::ReadPositionText(m, b, t));
  host.hasTransport = false;
  EXPECT_FALSE(HostLink::ReadPositionText(m, b, t));
  // Clearing the provider is not enough, since the integration holds on to what it found until
  // Start looks again.
  shared::fakehost::g_fakeProvider = nullptr;
  HostIntegration::Start();
  EXPECT_FALSE(HostLink::ReadPositionText(m, b, t));
}

TEST_F(HostLinkTest, TheSwitchKeepsIntegrationOff) {
  setSwitch(0);
  // Start returns -1 when integration stays off, even though a provider is present, and 0 when it
  // is on.
  EXPECT_EQ(HostIntegration::Start(), -1);
  test::TestTabrix f(dir.path() / "data");
  EXPECT_EQ(f.IsHostLinkInactive(), 1);
  EXPECT_FALSE(HostLink::FindTrack(f.HostTrack(), key(0)));
  setSwitch(1);
  EXPECT_EQ(HostIntegration::Start(), 0);
  // The filter was built while integration was off, so the answer comes from the shared state and
  // not from a value stored in the filter.
  EXPECT_EQ(f.IsHostLinkInactive(), 0);
  shared::fakehost::g_fakeProvider = nullptr;
  test::TestTabrix g(dir.path() / "data");  // every filter looks again
  EXPECT_EQ(g.IsHostLinkInactive(), 1);
}

TEST_F(HostLinkTest, RefreshAndRestartFollowTheTracksDocument) {
  test::TestTabrix f(dir.path() / "data");
  test::FakeContext context(480);
  context.AddRef();
  ASSERT_EQ(f.hostConnect(&context), com::S_OK);
  // Under integration, no track known: its document is not the active one.
  f.RefreshHost();
  EXPECT_TRUE(f.commands.empty());
  host.tracks[key(0)].documentActive = true;
  // FindTrack copies the host's answer into the filter's own track record. Changing host.tracks
  // alone has no effect on RefreshHost or RestartHostPlayback.
  ASSERT_TRUE(HostLink::FindTrack(f.HostTrack(), key(0)));
  f.RefreshHost();
  // A refresh posts the command once, a restart posts it twice.
  EXPECT_EQ(f.commands, (std::vector<std::uint32_t>{98333}));

  f.commands.clear();
  // Posts nothing, as the two commands counted below both come from the call after hostBeginPlay.
  f.RestartHostPlayback();  // not playing
  test::FakeQueue q;
  f.hostBeginPlay(0, &q);
  f.RestartHostPlayback();
  EXPECT_EQ(f.commands, (std::vector<std::uint32_t>{98333, 98333}));
  f.commands.clear();
  host.tracks[key(0)].documentActive = false;
  ASSERT_TRUE(HostLink::FindTrack(f.HostTrack(), key(0)));  // as the host poll does
  f.RestartHostPlayback();
  f.RefreshHost();
  EXPECT_TRUE(f.commands.empty());
  host.tracks[key(0)].documentActive = true;
  ASSERT_TRUE(HostLink::FindTrack(f.HostTrack(), key(0)));
  // The instant setting blocks a restart even with an active document during playback.
  f.SetInstant(0);
  f.RestartHostPlayback();
  EXPECT_TRUE(f.commands.empty());

  // Without integration both post whatever the document.
  setSwitch(0);
  HostIntegration::Start();
  host.tracks[key(0)].documentActive = false;
  f.SetInstant(1);
  f.RefreshHost();
  f.RestartHostPlayback();
  // One command from the refresh and two from the restart.
  EXPECT_EQ(f.commands, (std::vector<std::uint32_t>{98333, 98333, 98333}));
  // The context was declared after the filter and is destroyed first, so the filter has to let go
  // of it here.
  f.hostDisconnect();
}

TEST_F(HostLinkTest, TheSongPositionFromTheHostOrItsPositionText) {
  test::TestTabrix f(dir.path() / "data");
  EXPECT_EQ(f.HostPosition(), 0);  // under integration, no track known yet
  // An entry with default values is enough for the track to be found.
  host.tracks[key(1)] = {};
  ASSERT_TRUE(HostLink::FindTrack(f.HostTrack(), key(1)));
  host.now = 5000;
  EXPECT_EQ(f.HostPosition(), 5000);
  host.now = -1;
  // The host's time is passed on as it is, negative values included.
  EXPECT_EQ(f.HostPosition(), -1);

  setSwitch(0);
  HostIntegration::Start();
  EXPECT_EQ(f.HostPosition(), 0);  // not connected
  test::FakeContext context(480);
  context.AddRef();
  ASSERT_EQ(f.hostConnect(&context), com::S_OK);
  host.position = "3:2:10";
  // With integration off the position text is still read and converted by the connected context:
  // 3:2:10 is two measures of 1920, one beat of 480 and 10 ticks, 4330 in all.
  EXPECT_EQ(f.HostPosition(), 2 * 1920 + 480 + 10);
  host.position = "3-2-10";
  // Text without colons cannot be parsed, and the position falls back to 0.
  EXPECT_EQ(f.HostPosition(), 0);
  f.hostDisconnect();
}

// A filter made and connected as the host does; released at the end of the scope.
struct Connected {
  // Created with new and ended by Release, so the reference count governs its life and it must not
  // be deleted directly. The context gets an extra reference because Connect takes one over.
  explicit Connected(const std::filesystem::path& data) : filter(new CTabrix(data)), context(480) {
    context.AddRef();
    filter->Connect(&context);
  }
  // The body runs before the members are destroyed, so the context is still alive while the filter
  // disconnects from it.
  ~Connected() {
    filter->Disconnect();
    filter->Release();
  }
  CTabrix* filter;
  test::FakeContext context;
};

TEST_F(HostLinkTest, TheUpdaterGivesEveryLiveFilterItsTracksChannelAndPort) {
  auto& live = shared::LiveFilterList::instance();
  // The list is shared by the whole process, so this also checks that earlier tests left no filter
  // behind.
  EXPECT_EQ(live.size(), 0u);
  Connected a(dir.path() / "data"), b(dir.path() / "data");
  EXPECT_EQ(live.size(), 2u);
  a.filter->SetOutput(7, 1);
  shared::HostPoll::pollNow();  // in no track yet: its own settings stay
  std::int32_t channel = 0, port = 0;
  a.filter->GetOutput(channel, port);
  EXPECT_EQ(std::make_pair(channel, port), std::make_pair(7, 1));

  // Creating the entry is what puts the filter in a track; from the next poll on, the track's
  // values replace the 7 and 1 set above.
  host.tracks[a.filter].channel = 4;
  host.tracks[a.filter].port = 3;
  host.tracks[b.filter].channel = -1;
  host.tracks[b.filter].port = 2;
  shared::HostPoll::pollNow();
  a.filter->GetOutput(channel, port);
  // A channel of -1 is copied like any other value and does not mean that the filter keeps its
  // own.
  EXPECT_EQ(std::make_pair(channel, port), std::make_pair(4, 3));
  b.filter->GetOutput(channel, port);
  EXPECT_EQ(std::make_pair(channel, port), std::make_pair(-1, 2));
  EXPECT_EQ(a.filter->HostTrack().snapshot().channel, 4);
  EXPECT_EQ(a.filter->HostTrack().snapshot().port, 3);

  setSwitch(0);
  HostIntegration::Start();
  host.tracks[a.filter].channel = 9;
  shared::HostPoll::pollNow();
  a.filter->GetOutput(channel, port);
  EXPECT_EQ(channel, 4);  // integration off: no poll
}

// The host holds its own lock while it connects filters, and answers the poll under that lock: the
// poll must not hold the live-filter lock while it asks.
TEST_F(HostLinkTest, ThePollAndAConnectUnderTheHostLockNeverDeadlock) {
  Connected live(dir.path() / "data");
  // Filled in before the thread starts, because the poll reads this map from then on.
  host.tracks[live.filter].channel = 3;
  std::atomic<bool> stop{false};
  std::thread poll([&] {
    while (!stop) shared::HostPoll::pollNow();
  });
  for (int i = 0; i < 100; ++i) {
    // The connecting thread takes the host lock and then the live-filter lock. A poll taking them
    // in the opposite order could leave both threads waiting for each other, and the test would
    // hang instead of failing.
    std::lock_guard<std::recursive_mutex> lock(host.hostMutex);
    // Destroyed before the lock is released, so disconnecting and leaving the list also happen
    // under the host lock.
    Connected other(dir.path() / "data");
  }
  stop = true;
  poll.join();
  std::int32_t channel = 0, port = 0;
  live.filter->GetOutput(channel, port);
  EXPECT_EQ(channel, 3);
}

}  // namespace
}  // namespace zk::tabrix
