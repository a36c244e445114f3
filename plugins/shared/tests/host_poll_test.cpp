// The host poll's timer on the GUI thread: it follows the live list, polls, and keeps the module
// locked only while it exists.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>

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

}  // namespace
