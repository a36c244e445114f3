// The host poll's timer on the GUI thread: it follows the live list, polls, and keeps the module
// locked only while it exists.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_host_provider.h"
#include "zk/frame/server.h"
#include "zk/reg/registry.h"
#include "zk/shared/host_integration.h"
#include "zk/shared/host_poll.h"

using namespace zk;
using namespace zk::shared;

namespace {

class Filter : public LiveFilter {
 public:
  mfx::IMfxEventFilter* hostFilter() override { return reinterpret_cast<mfx::IMfxEventFilter*>(this); }
  CCWTrackInfo& trackInfo() override { return info; }
  void hostPollStep() override { ++steps; }
  CCWTrackInfo info;
  int steps = 0;
};

TEST(HostPoll, RunsWhileAFilterIsConnectedAndPolls) {
  fakehost::FakeHostProvider host;
  fakehost::g_fakeProvider = &host;
  reg::Registry registry(std::filesystem::path(ZK_BINARY_DIR) / "host_poll_test.reg");
  reg::Profile profile("Zentrik\\Test", "1", &registry);
  ASSERT_EQ(InitHostIntegration(profile), 0);
  EXPECT_EQ(frame::module::locks(), 0);

  Filter a, b;
  host.tracks[a.hostFilter()].channel = 6;
  // Connecting from another thread (as a host may) starts the timer on the GUI thread.
  std::thread([&] { HostPoll::connect(&a); }).join();
  HostPoll::connect(&b);
  EXPECT_FALSE(HostPoll::running());
  QCoreApplication::processEvents();
  EXPECT_TRUE(HostPoll::running());
  EXPECT_EQ(frame::module::locks(), 1);

  HostPoll::pollNow();
  EXPECT_EQ(a.info.snapshot().channel, 6);
  EXPECT_EQ(a.steps, 1);
  EXPECT_EQ(b.steps, 1);

  HostPoll::disconnect(&a);
  QCoreApplication::processEvents();
  EXPECT_TRUE(HostPoll::running());
  HostPoll::disconnect(&b);
  QCoreApplication::processEvents();
  EXPECT_FALSE(HostPoll::running());
  EXPECT_EQ(frame::module::locks(), 0);
  HostPoll::pollNow();
  EXPECT_EQ(a.steps, 1);

  fakehost::g_fakeProvider = nullptr;
  ResetHostIntegration();
  std::filesystem::remove(std::filesystem::path(ZK_BINARY_DIR) / "host_poll_test.reg");
}

// A plug-in's hooks: its shared set-up comes before the first filter joins and goes after the last
// one left, and its companion lives on the GUI thread exactly as long as the timer.
std::vector<std::string> g_events;
int g_companions = 0;
class Companion : public QObject {
 public:
  Companion() {
    ++g_companions;
    g_events.push_back(QThread::currentThread() == qApp->thread() ? "companion on GUI" : "companion elsewhere");
  }
  ~Companion() override { --g_companions; }
};
const HostPoll::Hooks kHooks{[] { g_events.push_back("first joins"); }, [] { g_events.push_back("last left"); },
                             [] { return std::unique_ptr<QObject>(std::make_unique<Companion>()); }};

TEST(HostPoll, JoiningAndLeavingRunThePluginsHooks) {
  g_events.clear();
  Filter a, b;
  EXPECT_EQ(frame::module::locks(), 0);
  // On the GUI thread the poll follows at once.
  HostPoll::connect(&a, &kHooks);
  EXPECT_TRUE(HostPoll::running());
  EXPECT_EQ(g_companions, 1);
  HostPoll::connect(&b, &kHooks);
  HostPoll::disconnect(&a, &kHooks);
  HostPoll::disconnect(&a, &kHooks);  // not in the list: nothing
  EXPECT_TRUE(HostPoll::running());
  EXPECT_EQ(LiveFilterList::instance().size(), 1u);
  HostPoll::disconnect(&b, &kHooks);
  EXPECT_FALSE(HostPoll::running());
  EXPECT_EQ(g_companions, 0);
  EXPECT_EQ(frame::module::locks(), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"first joins", "companion on GUI", "last left"}));

  // From another thread the timer and companion follow on the GUI thread; joining and leaving
  // before it ran makes nothing.
  g_events.clear();
  std::thread([&] {
    HostPoll::connect(&a, &kHooks);
    HostPoll::disconnect(&a, &kHooks);
    HostPoll::connect(&b, &kHooks);
  }).join();
  EXPECT_FALSE(HostPoll::running());
  QCoreApplication::processEvents();
  EXPECT_TRUE(HostPoll::running());
  EXPECT_EQ(g_companions, 1);
  std::thread([&] { HostPoll::disconnect(&b, &kHooks); }).join();
  QCoreApplication::processEvents();
  EXPECT_FALSE(HostPoll::running());
  EXPECT_EQ(g_companions, 0);
  EXPECT_EQ(frame::module::locks(), 0);
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"first joins", "last left", "first joins", "companion on GUI", "last left"}));
}

// A companion may use the live list: it is made and destroyed with no lock of the list held.
std::vector<std::size_t> g_sizesSeen;
class ListReader : public QObject {
 public:
  ListReader() { g_sizesSeen.push_back(LiveFilterList::instance().size()); }
  ~ListReader() override { g_sizesSeen.push_back(LiveFilterList::instance().size()); }
};
const HostPoll::Hooks kListHooks{nullptr, nullptr,
                                 [] { return std::unique_ptr<QObject>(std::make_unique<ListReader>()); }};

TEST(HostPoll, ACompanionMayReadTheList) {
  g_sizesSeen.clear();
  Filter a;
  HostPoll::connect(&a, &kListHooks);
  EXPECT_TRUE(HostPoll::running());
  HostPoll::disconnect(&a, &kListHooks);
  EXPECT_FALSE(HostPoll::running());
  EXPECT_EQ(g_sizesSeen, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(frame::module::locks(), 0);
}

}  // namespace
