#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "port_fakes.h"
#include "zk/accomp/ports/rt_port.h"
#include "zk/mm/clock.h"

namespace zk::accomp {
namespace {

using namespace test;

// Real-time ports on a hand-driven timer and clock.
class RtPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRtMidiContext::UseTimer(&timer);
    link.integration = true;
    link.clock = &clock;
    owner.playing = true;
  }
  void TearDown() override { CRtMidiContext::UseTimer(nullptr); }

  std::unique_ptr<CRtPort> MakePort(RecordingClient& c, bool multimedia = true) {
    auto p = std::make_unique<CRtPort>(true, true, &link);
    p->Init(&owner, &c, multimedia);
    p->Start();
    return p;
  }
  // One timer tick at a time in ms with the host at a tick.
  void TickAt(std::int64_t ms, std::int32_t hostTick) {
    time.set(ms);
    link.now = hostTick;
    ASSERT_TRUE(timer.fire());
  }

  mm::ManualClock time{0};
  mm::ScopedClock scoped{time};
  mm::ManualTimer timer;
  FakeLink link;
  LinearClock clock{480, 12000};
  RecordingOwner owner;
  RecordingClient client;
};

TEST_F(RtPortTest, ClockExtrapolatesBetweenReadingsWithinTheLimit) {
  auto port = MakePort(client);
  EXPECT_EQ(timer.period(), CRtMidiContext::kMultimediaPeriodMs);
  TickAt(0, 480);
  EXPECT_EQ(port->CurrentTick(), 480);
  TickAt(500, 960);
  EXPECT_EQ(port->CurrentTick(), 960);
  TickAt(520, 960);
  EXPECT_EQ(port->CurrentTick(), 979);  // 960 + 480 * 20 / 500
  TickAt(620, 960);
  EXPECT_EQ(port->CurrentTick(), 979);  // 1075 is beyond 960 + 40: the clock holds
  TickAt(600, 960);
  EXPECT_EQ(port->CurrentTick(), 979);  // milliseconds that fall never move the clock back
  EXPECT_EQ(port->LastTickSeen(), 979);
}

TEST_F(RtPortTest, NewReadingBelowTheClockWaitsUnlessTheHostJumpedBack) {
  auto port = MakePort(client);
  TickAt(0, 960);
  TickAt(100, 1000);
  TickAt(200, 1000);
  EXPECT_EQ(port->CurrentTick(), 1040);
  TickAt(210, 1020);
  EXPECT_EQ(port->CurrentTick(), 1040);
  TickAt(220, 900);
  EXPECT_EQ(port->CurrentTick(), 900);
}

TEST_F(RtPortTest, ExtrapolationLimitFollowsTicksPerQuarter) {
  clock.tpq = 0;  // answers nothing sensible: 240 per quarter, a limit of 20 ticks
  auto port = MakePort(client);
  TickAt(0, 0);
  TickAt(100, 100);
  TickAt(120, 100);
  EXPECT_EQ(port->CurrentTick(), 120);
  TickAt(121, 100);
  EXPECT_EQ(port->CurrentTick(), 120);
  EXPECT_EQ(port->GetTicksPerQuarter(), 240);
}

TEST_F(RtPortTest, NotPlayingForgetsTheExtrapolation) {
  auto port = MakePort(client);
  TickAt(0, 960);
  TickAt(100, 1000);
  owner.playing = false;
  TickAt(150, 1000);
  owner.playing = true;
  TickAt(200, 1000);
  EXPECT_EQ(port->CurrentTick(), 1000);
}

TEST_F(RtPortTest, DueEntriesRingAndOwnerMessages) {
  auto port = MakePort(client);
  TickAt(0, 0);
  client.log.clear();
  port->PutRealTimeMessage(Msg(0x90, 40, 1));
  port->QueueNote(Note(0x91, 60, 90, 100, 200));
  port->QueueMessageAt(Msg(0xB1, 7, 3), 150);
  port->QueueTimedMessage(0xCAFE, 120);
  port->PassToOwner(0xBEEF);  // the real-time port hands it over at once
  EXPECT_EQ(owner.immediate, (std::vector<std::uint32_t>{0xBEEF}));
  EXPECT_TRUE(owner.timed.empty());

  link.muted = true;
  TickAt(10, 150);
  // The ring first, then one slice before the due entries (muted flag 1).
  EXPECT_EQ(client.log, (std::vector<std::string>{"in", "slice", "in", "in"}));
  ASSERT_EQ(client.inputs.size(), 3u);
  EXPECT_EQ(client.inputs[0], std::make_pair(Msg(0x90, 40, 1), 0));
  EXPECT_EQ(client.inputs[1], std::make_pair(Msg(0x91, 60, 90), 1));
  EXPECT_EQ(client.inputs[2], std::make_pair(Msg(0xB1, 7, 3), 1));
  EXPECT_EQ(owner.immediate, (std::vector<std::uint32_t>{0xBEEF, 0xCAFE}));
  client.log.clear();
  TickAt(20, 160);
  EXPECT_EQ(client.log, (std::vector<std::string>{"slice"}));
  TickAt(30, 210);
  EXPECT_EQ(client.inputs.back(), std::make_pair(Msg(0x81, 60, 90), 1));
}

TEST_F(RtPortTest, AfterALoopSoundingNotesEndAndUnstartedOnesAreDropped) {
  auto port = MakePort(client);
  TickAt(0, 0);
  port->QueueNote(Note(0x90, 60, 100, 100, 300));
  port->QueueNote(Note(0x90, 62, 100, 500, 700));
  TickAt(10, 200);
  ASSERT_EQ(client.inputs.size(), 1u);
  port->TransportLoop(0);
  EXPECT_EQ(port->WriteSet(), 1);
  EXPECT_EQ(port->PlaySet(), 0);
  port->QueueNote(Note(0x90, 64, 100, 0, 50));
  client.log.clear();
  TickAt(20, 0);
  EXPECT_EQ(port->PlaySet(), 1);
  EXPECT_EQ(port->CurrentTick(), 0);
  // The sounding note's note-off, then the relocation, one slice and the new set's first note.
  EXPECT_EQ(client.log, (std::vector<std::string>{"in", "loop", "slice", "in"}));
  ASSERT_EQ(client.inputs.size(), 3u);
  EXPECT_EQ(client.inputs[1], std::make_pair(Msg(0x80, 60, 100), 0));
  EXPECT_EQ(client.inputs[2].first, Msg(0x90, 64, 100));
  EXPECT_EQ(port->NotesOf(0)->count(), 0u);

  // Transport stop plays set 0, flushed, and writes there again.
  port->TransportStop();
  EXPECT_EQ(port->PlaySet(), 0);
  EXPECT_EQ(port->WriteSet(), 0);
  EXPECT_EQ(client.inputs.back(), std::make_pair(Msg(0x80, 64, 100), 0));  // set 1's sounding note ended
}

TEST_F(RtPortTest, TwoContextsShareOneTimer) {
  RecordingClient other;
  auto a = MakePort(client);
  auto b = MakePort(other);
  EXPECT_EQ(timer.starts(), 1);
  EXPECT_EQ(CRtMidiContext::RunningContexts(), 2);
  EXPECT_EQ(CRtMidiContext::InitializedContexts(), 2);
  a->Stop();
  EXPECT_EQ(a->RunningState(), 0);
  EXPECT_TRUE(timer.running());
  const int before = client.slices;
  TickAt(0, 0);
  EXPECT_EQ(client.slices, before);
  EXPECT_EQ(other.slices, 1);
  b->Stop();
  EXPECT_EQ(CRtMidiContext::RunningContexts(), 0);
  // The timer runs on after the last context left: one joining soon finds it running.
  EXPECT_TRUE(timer.running());
  TickAt(50, 0);
  a->Start();
  EXPECT_EQ(timer.starts(), 1);
  TickAt(100, 0);
  EXPECT_GT(client.slices, before);
  a.reset();  // closes, leaving the timer running on
  EXPECT_TRUE(timer.running());
  // ... until it has been idle for the linger time, when it stops itself.
  const int linger = CRtMidiContext::LingerTicks(CRtMidiContext::kMultimediaPeriodMs);
  for (int i = 1; i < linger; ++i) TickAt(100 + i, 0);
  EXPECT_TRUE(timer.running());
  TickAt(100 + linger, 0);
  EXPECT_FALSE(timer.running());
  b.reset();
  EXPECT_EQ(CRtMidiContext::InitializedContexts(), 0);
  // A context that wants another period than the one running on starts the timer again.
  auto window = MakePort(client, false);
  EXPECT_EQ(timer.starts(), 2);
  window->Stop();
  auto multimedia = MakePort(other);
  EXPECT_EQ(timer.starts(), 3);
  EXPECT_EQ(timer.period(), CRtMidiContext::kMultimediaPeriodMs);
}

TEST_F(RtPortTest, WindowTimerPeriodWithoutIntegration) {
  auto port = MakePort(client, false);
  EXPECT_EQ(timer.period(), CRtMidiContext::kWindowPeriodMs);
}

TEST_F(RtPortTest, TransportStartAndResyncLineTheClockUp) {
  auto port = MakePort(client);
  TickAt(12345, 0);
  port->TransportStart(960);  // 1000 ms into the song at 480 per quarter and 120
  EXPECT_EQ(port->TicksToMs(960), 12345);
  EXPECT_EQ(port->MsToTicks(12345), 960);
  port->TransportStart(960);
  EXPECT_EQ(port->TicksToMs(960), 12345);  // again: the same offset
  TickAt(20000, 480);
  port->Resync();
  EXPECT_EQ(port->TicksToMs(480), 20000);
}

TEST_F(RtPortTest, HostAnswers) {
  CRtPort port(true, true, &link);
  EXPECT_TRUE(port.IsRealTime());
  EXPECT_TRUE(port.SendsChannelSetup());
  link.keyOffset = -3;
  link.velocityOffset = 7;
  link.timeOffset = 11;
  link.portHandle = 5;
  EXPECT_EQ(port.GetKeyOffset(), -3);
  EXPECT_EQ(port.GetVelocityOffset(), 7);
  EXPECT_EQ(port.GetTimeOffset(), 11);
  EXPECT_EQ(port.GetOutputPort(), 5);
  EXPECT_TRUE(port.OutputMessage(Msg(0x93, 60, 100), 5));
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(link.sent[0], std::make_pair(std::uint32_t(0x643C93), 5));
  link.document = false;
  EXPECT_FALSE(port.HasHostDocument());

  link.integration = false;
  link.clock = nullptr;
  EXPECT_EQ(port.GetKeyOffset(), 0);
  EXPECT_EQ(port.GetVelocityOffset(), 0);
  EXPECT_EQ(port.GetTimeOffset(), 0);
  EXPECT_EQ(port.GetOutputPort(), 0);
  EXPECT_TRUE(port.HasHostDocument());
  EXPECT_FALSE(port.OutputMessage(Msg(0x93, 60, 100), 5));
  EXPECT_EQ(link.sent.size(), 1u);
  std::int32_t tick = -1, tempo = 0;
  port.GetTempoAt(0, tick, tempo);
  EXPECT_EQ(tick, 0);
  EXPECT_EQ(tempo, 10000);
  EXPECT_EQ(port.GetTempoBpm(), 100);
  EXPECT_EQ(port.MsToTicks(1000), 400);  // 240 per quarter at 100
  EXPECT_EQ(port.TicksToMs(400), 1000);

  // Nothing made yet: every operation does nothing.
  port.PutRealTimeMessage(Msg(0x90, 1, 1));
  port.QueueNote(Note(0x90, 1, 1, 0, 1));
  port.QueueTimedMessage(1, 1);
  port.ProcessTick();
  port.TransportLoop(0);
  port.TransportStop();
  EXPECT_TRUE(client.inputs.empty());
}

TEST_F(RtPortTest, PositionTextGivesTheTick) {
  shared::test::FakeMeter meter(480);  // 4/4
  link.integration = false;
  link.meter = &meter;
  CRtPort port(true, true, &link);
  struct Case {
    const char* text;
    std::int32_t tick;
  };
  const Case cases[] = {
      {"3:2:120", 2 * 1920 + 480 + 120},
      {"1:1:0", 0},
      {"", 0},
      {"3:2", 0},
      {"3", 0},
      {"a:1:0", 0},
      {"1:x:0", 0},
      {"1:1:-5", 0},
      {"1:1:99999999999", 0},
      {"99999999999:1:0", 0},
      {"1:1:0:5", 0},
  };
  for (const Case& c : cases) {
    link.position = c.text;
    EXPECT_EQ(port.GetCurrentTick(), c.tick) << c.text;
  }
  link.position = std::string(400, '1');
  EXPECT_EQ(port.GetCurrentTick(), 0);
  link.position = "3:2:120";
  link.meter = nullptr;
  EXPECT_EQ(port.GetCurrentTick(), 0);
  link.integration = true;
  link.now = 777;
  EXPECT_EQ(port.GetCurrentTick(), 777);
}

TEST_F(RtPortTest, OpenFileCallbackGoesToTheHost) {
  CRtPort port(true, true, &link);
  OpenFileCallback open = GetOpenFileCallback();
  ASSERT_NE(open, nullptr);
  open("/songs/a.svl");
  link.integration = false;
  open("/songs/b.svl");
  EXPECT_EQ(link.opened, (std::vector<std::string>{"/songs/a.svl"}));
  // With two ports, closing the newer one leaves the older one's host to open files.
  FakeLink newer;
  newer.integration = true;
  link.integration = true;
  {
    CRtPort second(true, true, &newer);
    open("/songs/c.svl");
  }
  open("/songs/d.svl");
  EXPECT_EQ(newer.opened, (std::vector<std::string>{"/songs/c.svl"}));
  EXPECT_EQ(link.opened, (std::vector<std::string>{"/songs/a.svl", "/songs/d.svl"}));
}

TEST_F(RtPortTest, UndocumentedBufferSettings) {
  FakeSettings settings;
  settings.set("MMEBufSizeRt", 0);
  settings.set("MMEBufSizeIn", 2000000000);
  settings.set("MMEBufSizeIIIn", 77);
  settings.set("MMETimerApproxLimit", -4);
  CRtPort port(true, true, &link);
  port.Init(&owner, &client, true);
  EXPECT_TRUE(port.Ready());
  EXPECT_EQ(port.NotesOf(2)->capacity(), 1000000u);
  EXPECT_EQ(port.MessagesOf(0)->capacity(), 77u);
  EXPECT_EQ(CRtMidiContext::ApproxLimit(), 0);
  for (int i = 0; i < 20; ++i) port.PutRealTimeMessage(Msg(0x90, i, 1));
  port.Close();
  EXPECT_FALSE(port.Ready());
  EXPECT_EQ(port.NotesOf(0), nullptr);
  settings.set("MMETimerApproxLimit", 500);
  CRtPort again(true, true, &link);
  again.Init(&owner, &client, true);
  EXPECT_EQ(CRtMidiContext::ApproxLimit(), 96);
}

// The process's own thread timer: ticks arrive and Stop returns while one may be running.
TEST(RtPortThreadTimer, StopWaitsForTheTickWithoutDeadlock) {
  CRtMidiContext::UseTimer(nullptr);
  FakeLink link;
  RecordingOwner owner;
  std::atomic<int> slices{0};
  struct Counting : RecordingClient {
    std::atomic<int>* n;
    void ProcessSlice() override {
      n->fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  } client;
  client.n = &slices;
  CRtPort port(true, true, &link);
  port.Init(&owner, &client, true);
  port.Start();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (slices.load() < 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(slices.load(), 3);
  port.Stop();
  const int after = slices.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(slices.load(), after);
  port.Close();
  // The timer runs on for the linger time, then stops itself (its thread ends on its own).
  const auto stopBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(CRtMidiContext::kLingerMs * 3);
  while (CRtMidiContext::TimerRunning() && std::chrono::steady_clock::now() < stopBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(CRtMidiContext::TimerRunning());
}

}  // namespace
}  // namespace zk::accomp

namespace zk::accomp {
namespace {

// Contexts joining and leaving from several threads while the process's thread timer stops itself
// after a short linger: every start meets a running timer (its ticks reach the context), and the
// timer ends once the last context has gone.
TEST(RtPortThreadTimer, ContextsComingAndGoingMeetTheTimerStoppingItself) {
  CRtMidiContext::UseTimer(nullptr);
  CRtMidiContext::SetLingerMs(4);  // two ticks
  struct Ticked : RecordingClient {
    std::atomic<int> n{0};
    void ProcessSlice() override { n.fetch_add(1); }
  };
  constexpr int kThreads = 4, kRounds = 40;
  std::atomic<int> missed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &missed] {
      FakeLink link;
      RecordingOwner owner;
      Ticked client;
      CRtPort port(true, true, &link);
      port.Init(&owner, &client, true);
      for (int r = 0; r < kRounds; ++r) {
        port.Start();
        const int before = client.n.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (client.n.load() == before && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (client.n.load() == before) missed.fetch_add(1);
        port.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds((r + t) % 7));  // around the linger
      }
      port.Close();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(missed.load(), 0);
  const auto stopBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (CRtMidiContext::TimerRunning() && std::chrono::steady_clock::now() < stopBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(CRtMidiContext::TimerRunning());
  CRtMidiContext::SetLingerMs(0);
}

// The core schedules on the host's thread while the timer thread plays: the queues, the ring and
// the set switches meet only under their locks.
TEST(RtPortThreadTimer, HostThreadSchedulesWhileTheTimerPlays) {
  CRtMidiContext::UseTimer(nullptr);
  test::FakeLink link;
  link.integration = true;
  link.now = 1 << 20;  // every entry is due at once
  test::RecordingOwner owner;
  owner.playing = true;
  test::RecordingClient client;
  CRtPort port(true, true, &link);
  port.Init(&owner, &client, true);
  port.Start();
  for (int i = 0; i < 3000; ++i) {
    port.QueueNote(test::Note(0x90, 60 + i % 12, 100, i, i + 50));
    port.QueueMessageAt(test::Msg(0xB0, 7, i % 128), i);
    port.QueueTimedMessage(std::uint32_t(i), i);
    port.PutRealTimeMessage(test::Msg(0x90, 30, 1));
    if (i % 500 == 0) port.TransportLoop(0);
    if (i % 700 == 0) port.TransportStop();
    if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  port.Stop();
  port.Close();
  EXPECT_FALSE(client.inputs.empty());
  EXPECT_FALSE(owner.immediate.empty());
}

}  // namespace
}  // namespace zk::accomp
