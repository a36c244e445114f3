// Host integration on the plug-in side against a fake provider: the switch, the position parser,
// the track info cache, the short-message routine and the live-filter poll (also under contention
// with a host lock, which must never deadlock).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "fake_host_provider.h"
#include "zk/files.h"
#include "zk/reg/registry.h"
#include "zk/shared/host_integration.h"
#include "zk/shared/live_filters.h"
#include "zk/shared/track_info.h"

using namespace zk;
using namespace zk::shared;
using zk::shared::fakehost::FakeHostProvider;
using zk::shared::fakehost::g_fakeProvider;

namespace {

// 4/4 throughout at 480 per quarter.
class Meter final : public mfx::IHostMeterService {
 public:
  com::HRESULT QueryInterface(const com::IID&, void**) override { return com::E_NOINTERFACE; }
  com::ULONG AddRef() override { return 1; }
  com::ULONG Release() override { return 1; }
  com::HRESULT TicksToMeasure(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*) override {
    return com::E_NOTIMPL;
  }
  std::int32_t MeasureToTicks(std::int32_t m, std::int32_t b, std::int32_t t) override {
    return (m - 1) * 1920 + (b - 1) * 480 + t;
  }
  std::int32_t MeterIndexAt(std::int32_t) override { return 0; }
  std::int32_t MeterCount() override { return 1; }
  com::HRESULT GetMeterAt(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*) override { return com::E_NOTIMPL; }
};

// Only its address matters to the provider.
mfx::IMfxEventFilter* fakeFilter(int n) { return reinterpret_cast<mfx::IMfxEventFilter*>(std::uintptr_t(0x1000 * n)); }

class Integration : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = privateTempDir() / ("shared-integration-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    registry_ = std::make_unique<reg::Registry>(dir_ / "registry.reg");
    profile_ = std::make_unique<reg::Profile>("Zentrik\\Test", "1", registry_.get());
    g_fakeProvider = &host_;
    ASSERT_EQ(InitHostIntegration(*profile_), 0);
  }
  void TearDown() override {
    g_fakeProvider = nullptr;
    ResetHostIntegration();
    SetShortMessageRoutine(nullptr);
    profile_.reset();
    registry_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
  std::unique_ptr<reg::Registry> registry_;
  std::unique_ptr<reg::Profile> profile_;
  FakeHostProvider host_;
};

TEST_F(Integration, SwitchAndProviderDecideActivityWhileTheWindowPartFollowsTheProvider) {
  struct Case {
    bool provider;
    int setting;  // -1: not stored
    int result;
  };
  for (Case c : {Case{true, -1, 0}, Case{true, 1, 0}, Case{true, 2, 0}, Case{true, 0, -1}, Case{false, -1, -1},
                 Case{false, 1, -1}}) {
    SCOPED_TRACE(::testing::Message() << c.provider << " " << c.setting);
    std::filesystem::remove(dir_ / "registry.reg");
    registry_ = std::make_unique<reg::Registry>(dir_ / "registry.reg");
    profile_ = std::make_unique<reg::Profile>("Zentrik\\Test", "1", registry_.get());
    if (c.setting >= 0) ASSERT_TRUE(profile_->writeInt("Undocumented", "CWIntegration", c.setting));
    g_fakeProvider = c.provider ? &host_ : nullptr;
    EXPECT_EQ(InitHostIntegration(*profile_), c.result);
    EXPECT_EQ(HostIntegrationActive(), c.result == 0);
    // Switched off, nothing of the host's tracks is read.
    CCWTrackInfo info;
    host_.tracks[fakeFilter(1)].number = 3;
    int asked = host_.trackQueries;
    EXPECT_EQ(info.FindTrack(fakeFilter(1), true), c.result == 0);
    EXPECT_EQ(host_.trackQueries, asked + (c.result == 0 ? 1 : 0));
    // The window part serves whenever a provider answers.
    EXPECT_EQ(FindHostWindows() != nullptr, c.provider);
    host_.posted.clear();
    EXPECT_EQ(PostHostCommand(mfx::kHostCommandRefresh), c.provider);
    EXPECT_EQ(host_.posted.size(), c.provider ? 1u : 0u);
  }
}

TEST_F(Integration, PositionTextsBecomeTicksOrNoPosition) {
  Meter meter;
  struct Case {
    const char* text;
    std::optional<std::int32_t> ticks;
  } cases[] = {
      {"3:2:7", 1920 * 2 + 480 + 7},
      {" 1:1:0 ", 0},
      {"10:4:479", 9 * 1920 + 3 * 480 + 479},
      {"3:2", std::nullopt},
      {"327", std::nullopt},
      {"", std::nullopt},
      {"1:1:x", std::nullopt},
      {"1:-1:0", std::nullopt},
      {"1::0", std::nullopt},
      {"99999999999:1:0", std::nullopt},
      {"1:1:2147483648", std::nullopt},
      {"1:1:0:0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PositionTextToTicks(c.text, &meter), c.ticks) << c.text;
  EXPECT_EQ(PositionTextToTicks("1:1:0", nullptr), std::nullopt);
  FindHostWindows();
  host_.position = "2:1:5";
  EXPECT_EQ(HostPositionTicks(&meter), 1925);
  EXPECT_EQ(HostTransportTicks(&meter), 1925);
}

TEST_F(Integration, TrackInfoCachesClampedValuesAndKeepsThemWhenTheTrackIsGone) {
  CCWTrackInfo info;
  TrackValues v = info.snapshot();  // the defaults of a new info
  EXPECT_EQ(v.channel, 0);
  EXPECT_EQ(v.port, 0);
  EXPECT_EQ(v.bank, -1);
  EXPECT_EQ(v.patch, -1);
  EXPECT_EQ(v.volume, -1);
  EXPECT_EQ(v.pan, -1);
  EXPECT_EQ(v.trackNumber, -1);
  EXPECT_EQ(info.GetPortHandle(), 0);
  EXPECT_FALSE(info.IsTrackMuted());

  mfx::HostTrackInfo t;
  t.number = 4;
  t.port = 300;
  t.channel = 20;
  t.patch = 5;
  t.bank = 2;
  t.bankSelectMethod = 1;
  t.volume = 100;
  t.pan = 30;
  t.documentPath = "/songs/a.mid";
  t.filterIndex = 2;
  t.documentActive = false;
  host_.tracks[fakeFilter(1)] = t;
  ASSERT_TRUE(info.FindTrack(fakeFilter(1), true));
  v = info.snapshot();
  EXPECT_EQ(v.port, 255);
  EXPECT_EQ(v.channel, 15);
  EXPECT_EQ(info.GetPortHandle(), 256);
  EXPECT_EQ(v.patch, 5);
  EXPECT_EQ(v.bankSelectMethod, 1);
  EXPECT_EQ(v.documentPath, "/songs/a.mid");
  EXPECT_EQ(v.filterIndex, 2);
  EXPECT_FALSE(info.IsDocumentActive());

  // A copy is a copy of its own.
  CCWTrackInfo copy;
  copy = info;
  EXPECT_EQ(copy.snapshot().patch, 5);

  // The track left the host: the look-up fails, the values stay; clearing sets them to "none".
  host_.tracks.clear();
  EXPECT_FALSE(info.FindTrack(fakeFilter(1), true));
  v = info.snapshot();
  EXPECT_FALSE(v.hasTrack);
  EXPECT_TRUE(v.found);
  EXPECT_EQ(v.patch, 5);
  info.ReadTrackValues(nullptr, false);
  EXPECT_EQ(info.snapshot().patch, 5);
  info.ReadTrackValues(nullptr, true);
  v = info.snapshot();
  EXPECT_EQ(v.patch, -1);
  EXPECT_EQ(v.channel, 0);
  EXPECT_EQ(v.trackNumber, -1);
  EXPECT_EQ(info.GetPortHandle(), 0);
  EXPECT_EQ(copy.snapshot().patch, 5);
}

// The found flag and the time offset are read without the lock while a poll stores new values:
// a reader sees the offset of one stored look-up or another, and the flag once found stays.
TEST_F(Integration, FoundAndTimeOffsetReadWhileAPollStores) {
  CCWTrackInfo info;
  EXPECT_FALSE(info.Found());
  EXPECT_EQ(info.TimeOffset(), 0);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      bool seenFound = false;
      while (!done.load()) {
        const bool found = info.Found();
        const std::int32_t offset = info.TimeOffset();
        if ((seenFound && !found) || offset < 0 || offset > 1000 || offset % 10 != 0) bad.fetch_add(1);
        seenFound = seenFound || found;
      }
    });
  mfx::HostTrackInfo t;
  for (int i = 0; i <= 2000; ++i) {
    t.timeOffset = (i % 101) * 10;
    info.StoreLookup(fakeFilter(1), &t, false);
    if (i % 7 == 0) info.StoreLookup(fakeFilter(1), nullptr, false);  // a failed look-up keeps them
  }
  done = true;
  for (auto& th : readers) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_TRUE(info.Found());
  EXPECT_EQ(info.TimeOffset(), (2000 % 101) * 10);
  CCWTrackInfo copy(info);
  EXPECT_TRUE(copy.Found());
  EXPECT_EQ(copy.TimeOffset(), info.TimeOffset());
}

TEST_F(Integration, MuteFollowsTheSoloRule) {
  struct Case {
    bool found, songHasSolo, soloed, muted, result;
  } cases[] = {
      {false, false, false, true, false}, {true, false, false, false, false}, {true, false, false, true, true},
      {true, true, true, true, false},    {true, true, false, false, true},
  };
  for (const Case& c : cases) {
    CCWTrackInfo info;
    mfx::HostTrackInfo t;
    t.songHasSolo = c.songHasSolo;
    t.soloed = c.soloed;
    t.muted = c.muted;
    host_.tracks.clear();
    if (c.found) host_.tracks[fakeFilter(1)] = t;
    info.FindTrack(fakeFilter(1), true);
    EXPECT_EQ(info.IsTrackMuted(), c.result) << c.found << c.songHasSolo << c.soloed << c.muted;
  }
}

std::vector<std::tuple<mfx::IMfxEventFilter*, std::int32_t, std::uint32_t>> g_routed;
void recordRoutine(mfx::IMfxEventFilter* f, std::int32_t handle, std::uint32_t m) {
  g_routed.emplace_back(f, handle, m);
}

TEST_F(Integration, ShortMessagesGoThroughTheRegisteredRoutine) {
  CCWTrackInfo info;
  mfx::HostTrackInfo t;
  t.port = 2;
  host_.tracks[fakeFilter(1)] = t;
  ASSERT_TRUE(info.FindTrack(fakeFilter(1), true));
  // The default plays it on the track's output through the host.
  info.SendShortMsg(0x4090);
  ASSERT_EQ(host_.sent.size(), 1u);
  EXPECT_EQ(host_.sent[0], std::make_pair(fakeFilter(1), 0x4090u));
  // A version 1 host has no such call: nothing is sent.
  host_.versionNumber = 1;
  info.SendShortMsg(0x4090);
  EXPECT_EQ(host_.sent.size(), 1u);
  // A plug-in's own routine gets the filter, the port handle and the message.
  g_routed.clear();
  SetShortMessageRoutine(&recordRoutine);
  info.SendShortMsg(0x7B0);
  ASSERT_EQ(g_routed.size(), 1u);
  EXPECT_EQ(g_routed[0], std::make_tuple(fakeFilter(1), 3, 0x7B0u));
}

class PolledFilter : public LiveFilter {
 public:
  explicit PolledFilter(int n) : id_(fakeFilter(n)) {}
  mfx::IMfxEventFilter* hostFilter() override { return id_; }
  CCWTrackInfo& trackInfo() override { return info_; }
  void hostPollStep() override {
    TrackValues v = info_.snapshot();
    channel_.store(v.channel);
    steps_.fetch_add(1);
  }
  mfx::IMfxEventFilter* id_;
  CCWTrackInfo info_;
  std::atomic<int> channel_{-2};
  std::atomic<int> steps_{0};
};

TEST_F(Integration, PollRefreshesEveryLiveFilterAndRunsItsStep) {
  LiveFilterList list;
  PolledFilter a(1), b(2);
  int firsts = 0, lasts = 0;
  list.add(&a, [&] { ++firsts; });
  list.add(&b, [&] { ++firsts; });
  EXPECT_EQ(firsts, 1);
  host_.tracks[fakeFilter(1)].channel = 3;
  list.poll();
  EXPECT_EQ(a.channel_, 3);
  EXPECT_EQ(b.channel_, 0);  // not in a track: the cached value
  EXPECT_EQ(b.steps_, 1);
  list.remove(&a, [&] { ++lasts; });
  EXPECT_FALSE(list.contains(&a));
  list.remove(&a, [&] { ++lasts; });  // twice: nothing
  host_.tracks[fakeFilter(1)].channel = 9;
  list.poll();
  EXPECT_EQ(a.channel_, 3);
  EXPECT_EQ(b.steps_, 2);
  list.remove(&b, [&] { ++lasts; });
  EXPECT_EQ(lasts, 1);
  // Switched off: a poll reads nothing.
  list.add(&b);
  ResetHostIntegration();
  list.poll();
  EXPECT_EQ(b.steps_, 2);
  list.remove(&b);
}

// A host calls its filters while it holds its own lock, and its provider takes that lock too. The
// poll, the processing threads' look-ups and connects and disconnects under the host lock run
// together; none may wait for another for good.
TEST_F(Integration, PollNeverDeadlocksWithAHostLockHeldByProcessing) {
  LiveFilterList list;
  PolledFilter a(1), b(2);
  host_.tracks[fakeFilter(1)].channel = 1;
  host_.tracks[fakeFilter(2)].channel = 2;
  list.add(&a);
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) {
      std::fprintf(stderr, "deadlock\n");
      std::abort();
    }
  });
  std::thread processing([&] {
    while (!stop) {
      std::lock_guard<std::recursive_mutex> l(host_.hostMutex);
      a.info_.FindTrack(a.id_, true);
      (void)a.info_.snapshot();
      (void)a.info_.IsTrackMuted();
    }
  });
  std::thread connecting([&] {
    while (!stop) {
      std::lock_guard<std::recursive_mutex> l(host_.hostMutex);
      if (list.contains(&b)) list.remove(&b);
      else list.add(&b);
    }
  });
  std::thread polling([&] {
    while (!stop) list.poll();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  processing.join();
  connecting.join();
  polling.join();
  done = true;
  watchdog.join();
  list.remove(&b);
  list.remove(&a);
  EXPECT_GT(a.steps_.load(), 0);
  EXPECT_EQ(a.channel_, 1);
}

}  // namespace
