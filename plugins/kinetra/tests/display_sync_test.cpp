/*
 * Drives the display side, a timer context with its statistics, by hand against a fake host and a
 * settable clock. Notes enter through slices or as live input, and ticks release them into the
 * histograms. Tests call ProcessTick with a position of their own, or Tick and TickAll where the
 * position is to come from the host. They then read the histograms and the page notifications that
 * the fake host recorded.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "zk/kinetra/display_sync.h"
#include "zk/mm/clock.h"

using namespace zk::kinetra;

namespace {

// A plain member of the fake host, so the reference counts are constants and Release must not
// delete it.
struct FakeMeter : zk::mfx::IHostMeterService {
  std::vector<std::tuple<int, int, int>> converted;
  zk::com::HRESULT QueryInterface(zk::com::REFIID, void**) override { return zk::com::E_NOINTERFACE; }
  zk::com::ULONG AddRef() override { return 1; }
  zk::com::ULONG Release() override { return 1; }
  zk::com::HRESULT TicksToMeasure(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*) override {
    return zk::com::E_NOTIMPL;
  }
  std::int32_t MeasureToTicks(std::int32_t m, std::int32_t b, std::int32_t t) override {
    converted.emplace_back(m, b, t);
    // The weights keep the three parts readable in the result: 5:2:120 gives 5320.
    return m * 1000 + b * 100 + t;
  }
  std::int32_t MeterIndexAt(std::int32_t) override { return 0; }
  std::int32_t MeterCount() override { return 1; }
  zk::com::HRESULT GetMeterAt(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*) override {
    return zk::com::E_NOTIMPL;
  }
};

struct FakeHost : DisplayHost {
  FakeMeter meter;
  bool isPlaying = true;
  bool integration = false;
  std::int32_t now = -1;
  std::string text;
  bool hasText = true;
  std::int32_t ppq = 960;
  std::vector<std::pair<int, int>> posted;
  // An identity map: entry v - 1 holds v, so a note's output column equals its input column.
  std::shared_ptr<VelocityMap> map = [] {
    auto m = std::make_shared<VelocityMap>();
    for (int v = 1; v <= 127; ++v) m->table[static_cast<std::size_t>(v - 1)] = v;
    return m;
  }();

  bool playing() const override { return isPlaying; }
  bool integrationActive() const override { return integration; }
  std::int32_t hostNowTime() override { return now; }
  bool hostDocumentOpen() override { return now >= 0; }
  bool transportText(std::string& t) override {
    t = text;
    return hasText;
  }
  zk::com::ComPtr<zk::mfx::IHostMeterService> meterService() override {
    // attach adopts a reference without adding one, so it is added here to balance the later
    // Release.
    meter.AddRef();
    return zk::com::ComPtr<zk::mfx::IHostMeterService>::attach(&meter);
  }
  std::int32_t ticksPerQuarter() override { return ppq; }
  std::shared_ptr<const VelocityMap> currentMap() override { return map; }
  void notifyPage(std::int32_t w, std::int32_t l) override { posted.emplace_back(w, l); }
};

// The order of the members matters: the scoped clock refers to the clock, the statistics to the
// host, and the context to both host and statistics.
struct DisplaySync : ::testing::Test {
  zk::mm::ManualClock clock{1000};
  zk::mm::ScopedClock scoped{clock};
  FakeHost host;
  VelocityStatistics stats{host};
  MsTimerContext ctx{host, stats};

  void SetUp() override {
    ctx.Init({});
    ctx.Start(1);
  }
  void TearDown() override {
    ctx.Stop(0);
    ctx.Term();
  }
  // The note's time need not lie within the slice. The bounds are given where a second slice has
  // to follow the first without going back, as that would change the writer set.
  void Play(std::int32_t time, std::uint16_t out, std::uint16_t in, std::int32_t from = 0, std::int32_t thru = 479) {
    auto* q = ctx.BeginSlice(from, thru, true);
    ASSERT_NE(q, nullptr);
    q->Insert({0x90, 60, out, in, time, 0});
  }
  std::uint32_t inputs() const {
    std::uint32_t n = 0;
    for (auto c : stats.Snapshot().input) n += c;
    return n;
  }
};

}  // namespace

TEST_F(DisplaySync, PlayedNoteCountsWhenThePositionReachesIt) {
  Play(960, 80, 70);
  ctx.ProcessTick(480);
  EXPECT_EQ(inputs(), 0u);
  // One tick short is still too early; the note is released when the position equals its time.
  ctx.ProcessTick(959);
  EXPECT_EQ(inputs(), 0u);
  ctx.ProcessTick(960);
  EXPECT_EQ(stats.Snapshot().input[70], 1u);
  EXPECT_EQ(stats.Snapshot().output[70], 1u);  // through the current map (identity)
  EXPECT_EQ(stats.Snapshot().position, 960);
  // The page is told the output velocity first, then the input velocity.
  EXPECT_EQ(host.posted, (std::vector<std::pair<int, int>>{{80, 70}}));
}

TEST_F(DisplaySync, LiveInputShowsAtTheNextTickEvenWhenStopped) {
  host.isPlaying = false;
  // The third field, 90, is the output velocity and the fourth, 100, the input; the count below is
  // found under 100.
  ctx.PushLive({0x91, 60, 90, 100, 0, 0});
  ctx.PushLive({0x91, 61, 0, 0, 0, 0});  // output velocity 0: ignored
  EXPECT_EQ(inputs(), 0u);
  ctx.ProcessTick(123456);
  EXPECT_EQ(stats.Snapshot().input[100], 1u);
  EXPECT_EQ(inputs(), 1u);
  EXPECT_EQ(host.posted.size(), 1u);
}

TEST_F(DisplaySync, JumpBackClearsStatisticsAndDropsTheOldPass) {
  Play(100, 50, 50);
  Play(2000, 60, 60, 480, 959);
  ctx.ProcessTick(1000);
  EXPECT_EQ(inputs(), 1u);
  // A position below the previous 1000 is a jump back: the counts are cleared and the reader moves
  // on to set 1, leaving the note at 2000 behind in set 0.
  ctx.ProcessTick(500);
  EXPECT_EQ(inputs(), 0u);
  EXPECT_EQ(ctx.readerSet(), 1);
  ctx.ProcessTick(3000);
  EXPECT_EQ(inputs(), 0u);  // the note at 2000 belonged to the pass that was left
}

TEST_F(DisplaySync, SlicesGoingBackRotateTheWriterSet) {
  ASSERT_NE(ctx.BeginSlice(0, 479, true), nullptr);
  EXPECT_EQ(ctx.writerSet(), 0);
  ctx.BeginSlice(480, 959, true);
  EXPECT_EQ(ctx.writerSet(), 0);
  ctx.BeginSlice(0, 479, true);  // the host looped
  EXPECT_EQ(ctx.writerSet(), 1);
  // The end of playback brings writer and reader back to set 0.
  ctx.EndPlay();
  EXPECT_EQ(ctx.writerSet(), 0);
  EXPECT_EQ(ctx.readerSet(), 0);
}

TEST_F(DisplaySync, NothingReleasedWhileStopped) {
  Play(10, 50, 50);
  host.isPlaying = false;
  ctx.ProcessTick(5000);
  EXPECT_EQ(inputs(), 0u);
  host.isPlaying = true;
  // The same position now releases the note: while stopped it was kept waiting, not dropped.
  ctx.ProcessTick(5000);
  EXPECT_EQ(inputs(), 1u);
}

TEST_F(DisplaySync, TransportText) {
  struct Case {
    const char* text;
    bool has;
    std::int32_t position;
  };
  const Case cases[] = {
      {"5:2:120", true, 5320}, {"12:03:000", true, 12300}, {"5:2", true, 0}, {"", true, 0}, {"1:1:0", false, 0}};
  for (const auto& c : cases) {
    host.text = c.text;
    host.hasText = c.has;
    EXPECT_EQ(ctx.PositionFromTransportText(), c.position) << c.text;
  }
  EXPECT_EQ(host.meter.converted.front(), std::make_tuple(5, 2, 120));
  // Of the five texts, two reach the meter service; the short, the empty and the absent one give 0
  // without it.
  EXPECT_EQ(host.meter.converted.size(), 2u);
}

TEST_F(DisplaySync, ExtrapolationIsBoundedAndNeverGoesBack) {
  host.integration = true;
  host.ppq = 960;  // at most 40 ticks ahead
  struct Step {
    std::int64_t ms;
    std::int32_t host, expected;
  };
  // Traced from the host's last move, at 100 ms to position 100: 20 ms later gives 120, 30 ms
  // later 130. After 100 ms it would be 200, more than 40 ahead, and is refused. From 300 on the
  // host's own position is shown again.
  const Step steps[] = {
      {0, 0, 0},       {100, 100, 100},   // 1 tick per ms
      {120, 100, 120},                    // standing still: extrapolated
      {130, 100, 130}, {200, 100, 130},   // 100 ahead is beyond the limit: the last value stays
      {210, 110, 130},                    // the host moves on but has not caught up
      {300, 300, 300}, {100000, 20, 20},  // the host itself went back
  };
  for (const auto& s : steps) {
    // The offset is the fixture clock's starting value, so step times count from zero.
    clock.set(1000 + s.ms);
    host.now = s.host;
    ctx.Tick();
    EXPECT_EQ(stats.Snapshot().position, s.expected) << "at " << s.ms;
  }
  host.ppq = 0;  // without the time converter: no extrapolation
  clock.advance(50);
  ctx.Tick();
  clock.advance(50);
  ctx.Tick();
  EXPECT_EQ(stats.Snapshot().position, 20);
}

TEST_F(DisplaySync, StatisticsCountingAndRecompute) {
  // The second argument packs the output velocity into the low 16 bits and the input into the high
  // ones: 100 | (200u << 16) is output 100, input 200.
  stats.OnNotePlayed(0x90, 0 | (50u << 16));     // output 0: ignored
  stats.OnNotePlayed(0x80, 60 | (50u << 16));    // not a note-on
  stats.OnNotePlayed(0x90, 100 | (200u << 16));  // input beyond 127 counts as 127
  auto s = stats.Snapshot();
  EXPECT_EQ(s.input[127], 1u);
  EXPECT_EQ(s.maxInput, 1u);
  // The one counted note has input 127. Through the flat map it moves to output 64 and leaves
  // column 127 empty, without being played again.
  VelocityMap flat;
  for (auto& t : flat.table) t = 64;
  stats.RecomputeOutput(flat);
  EXPECT_EQ(stats.Snapshot().output[64], 1u);
  EXPECT_EQ(stats.Snapshot().output[127], 0u);
  stats.Reset();
  EXPECT_EQ(stats.Snapshot().maxInput, 0u);
  EXPECT_EQ(host.posted.back(), std::make_pair(-2, -2));
}

TEST(DisplayTick, RunsExactlyWhileAContextRuns) {
  // Counts the handles in existence, so live shows when a tick is created and when it ends.
  struct Handle : MsTimerContext::TickHandle {
    int* live;
    explicit Handle(int* l) : live(l) { ++*live; }
    ~Handle() override { --*live; }
  };
  int live = 0;
  // The callback is dropped, so no tick ever arrives; the test is about the handle's lifetime.
  MsTimerContext::SetTickMaker([&](std::function<void()>) { return std::make_unique<Handle>(&live); });
  FakeHost h1, h2;
  VelocityStatistics s1{h1}, s2{h2};
  {
    MsTimerContext a{h1, s1}, b{h2, s2};
    a.Init({});
    b.Init({});
    EXPECT_FALSE(MsTimerContext::TickRunning());
    a.Start(1);
    EXPECT_EQ(live, 1);
    b.Start(1);
    // The second context shares the running tick instead of getting one of its own.
    EXPECT_EQ(live, 1);
    a.Stop(0);
    EXPECT_TRUE(MsTimerContext::TickRunning());
    b.Stop(0);
    EXPECT_EQ(live, 0);
    EXPECT_FALSE(MsTimerContext::TickRunning());
    b.Start(1);  // destroyed while running: the tick ends with it
    EXPECT_EQ(live, 1);
  }
  EXPECT_EQ(live, 0);
  // The maker refers to the local variable live, so it must be gone before the test returns.
  MsTimerContext::SetTickMaker(nullptr);
}

// The host is called with neither the context's lock nor the process-wide tick lock held: another
// thread can take both while the host answers. Many notes are reported in more than one batch.
TEST_F(DisplaySync, TheHostIsCalledWithNoLockHeld) {
  struct ProbingHost : FakeHost {
    MsTimerContext* ctx = nullptr;
    int calls = 0, blocked = 0;
    void probe() {
      ++calls;
      // Shared and captured by value, because a detached thread can outlive this call and its
      // locals.
      auto done = std::make_shared<std::atomic<bool>>(false);
      MsTimerContext* c = ctx;
      std::thread t([c, done] {
        (void)c->running();
        (void)MsTimerContext::RunningContexts();
        done->store(true);
      });
      // If the caller held either lock, the thread could not finish while this call runs. After
      // 200 short sleeps it counts as blocked and is detached, since joining it here would wait
      // forever.
      for (int i = 0; i < 200 && !done->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (done->load()) {
        t.join();
      } else {
        ++blocked;
        t.detach();
      }
    }
    bool transportText(std::string& t) override {
      probe();
      return FakeHost::transportText(t);
    }
    void notifyPage(std::int32_t w, std::int32_t l) override {
      probe();
      FakeHost::notifyPage(w, l);
    }
  } probing;
  // The fake meter turns this into 1 * 1000 + 1 * 100 + 0 = 1100, past the notes at time 0, so a
  // single tick releases all of them.
  probing.text = "1:01:000";
  VelocityStatistics s{probing};
  MsTimerContext c{probing, s};
  probing.ctx = &c;
  c.Init({});
  c.Start(1);
  auto* q = c.BeginSlice(0, 479, true);
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 100; ++i) q->Insert({0x90, 60, 80, 70, 0, 0});
  MsTimerContext::TickAll();
  c.Stop(0);
  c.Term();
  EXPECT_EQ(s.Snapshot().input[70], 100u);
  // One notification for each of the 100 notes and at least one request for the transport text.
  EXPECT_GE(probing.calls, 101);
  EXPECT_EQ(probing.blocked, 0);
}

TEST(BufferSizes, ClampedToSaneBounds) {
  // Zero and negative sizes end at the lower bound, oversized ones at the upper, and 3000 passes
  // unchanged.
  EXPECT_EQ(ClampBufferSize(0), 16);
  EXPECT_EQ(ClampBufferSize(-5), 16);
  EXPECT_EQ(ClampBufferSize(3000), 3000);
  EXPECT_EQ(ClampBufferSize(2000000000), 100000);
}
