#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "performer_fakes.h"
#include "performer_play_rig.h"

namespace zk::accomp::test {
namespace {

using namespace std::chrono_literals;

TEST(PerformerHold, NestedHoldOnTheSameThreadIsFreeAndOtherThreadsWait) {
  PerformerRig rig;
  CRhythmPerformer& p = rig.performer;
  std::atomic<bool> entered{false};
  std::future<void> other;
  {
    CRhythmPerformer::Hold outer(p);
    CRhythmPerformer::Hold inner(p);  // must not deadlock
    EXPECT_TRUE(inner.Held());
    p.Reset();  // an entry point inside a hold: nested
    other = std::async(std::launch::async, [&] {
      p.OnStart();
      entered = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered.load());  // blocked by the hold
    CRhythmPerformer::Hold tried(p, std::try_to_lock);
    EXPECT_TRUE(tried.Held());  // nested
  }
  other.get();
  EXPECT_TRUE(entered.load());
  EXPECT_TRUE(p.playing);
  EXPECT_FALSE(p.HeldByThisThread());
}

// Each performer's thread holds its own performer and changes a parameter; the notification
// reaches both performers. Waiting for the other would deadlock: the reaction is deferred.
TEST(PerformerHold, ParameterChangesFromBothThreadsDoNotDeadlock) {
  RecordingCore core;
  CapturePort rt(true, true), hq(false, true);
  PerformerPair pair;
  pair.Attach(&rt, &hq, &core);
  rt.Open(&core, &pair.First());
  hq.Open(&core, &pair.Second());

  std::atomic<int> ready{0};
  auto run = [&](CRhythmPerformer& own, CRhythmPerformer& other, std::int32_t value) {
    CRhythmPerformer::Hold hold(own);
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    // What the core does on a change: both performers hear of it.
    own.OnParamChanged(kParamVolume);
    other.OnParamChanged(kParamVolume);
    (void)value;
  };
  rt.sent.clear();
  hq.sent.clear();
  core.params.SetValue(kParamVolume, 90, false);
  auto a = std::async(std::launch::async, run, std::ref(pair.First()), std::ref(pair.Second()), 1);
  auto b = std::async(std::launch::async, run, std::ref(pair.Second()), std::ref(pair.First()), 2);
  ASSERT_EQ(a.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(b.wait_for(5s), std::future_status::ready);
  // A deferred volume goes out with the next slice.
  pair.First().ProcessSlice();
  pair.Second().ProcessSlice();
  auto volumes = [](const CapturePort& port) {
    int n = 0;
    for (const auto& s : port.sent)
      if ((s.msg.status & 0xF0) == 0xB0 && s.msg.data1 == 7 && s.msg.data2 == 90) ++n;
    return n;
  };
  EXPECT_GE(volumes(rt), 2);
  EXPECT_GE(volumes(hq), 2);
}

// The user interface moves the chart position, makes chords current, changes parameters, sends
// audition commands and edits the chart while a timer thread feeds input and runs slices.
TEST(PerformerStress, UiCallsWhileTheTimerPlays) {
  PlayRig rig(8);
  rig.Start();
  std::atomic<bool> stop{false};
  std::atomic<std::int32_t> end{0};
  std::thread timer([&] {
    std::int32_t ms = 0;
    int n = 0;
    while (!stop.load()) {
      ms += 2;
      if (ms % 62 == 0) {
        const std::int16_t key = kStrokes[std::size_t(n++ % 16)];
        PlayRig::Key(rig.pair.First(), key, true);
        PlayRig::Key(rig.pair.Second(), key, true);
        rig.pair.First().OnMidiInput(MidiShortMsg{0x90, std::uint8_t(60 + n % 12), 90}, 0);
      }
      if (ms % 62 == 30 && n > 0) {  // the release of the last press
        const std::int16_t key = kStrokes[std::size_t((n - 1) % 16)];
        PlayRig::Key(rig.pair.First(), key, false);
        PlayRig::Key(rig.pair.Second(), key, false);
        rig.pair.First().OnMidiInput(MidiShortMsg{0x80, std::uint8_t(60 + (n - 1) % 12), 0}, 0);
      }
      rig.Step(ms);
      if (ms % 4000 == 0) rig.pair.First().OnLoop(), rig.pair.Second().OnLoop();
    }
    end = ms;
  });
  const Chord chord = VoicedChord(5, {67, 62, 59, 55, 50, 43});
  for (int i = 0; i < 400; ++i) {
    rig.pair.SetCurrentChord(chord);
    rig.pair.LocateChartPos(ChartPos(std::int16_t(i % 8), 0));
    rig.Set(kParamVolume, 60 + i % 40);  // reaches both performers through the core
    rig.Set(kParamPushChordTime, i % 50);
    rig.pair.SendAuditionCommand(-1, -1);
    rig.chart.SetChord(ChartPos(std::int16_t(i % 8), 4), i % 2 ? chord : VoicedChord(1, {64, 60, 55, 52, 48, 40}));
    if (i % 50 == 0) rig.pair.ShowCurrentVoicing();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  stop = true;
  timer.join();
  EXPECT_GT(rig.rt.messages.load(), 100);  // it played
  EXPECT_GT(rig.hq.messages.load(), 100);
  rig.core.playing = false;
  rig.pair.OnStop();
  rig.pair.ResetBoth();
  // Scheduled notes still due play out, and end.
  for (std::int32_t ms = end + 2; ms < end + 4000; ms += 2) rig.Step(ms);
  EXPECT_EQ(rig.rt.Hanging(), 0);
  EXPECT_EQ(rig.hq.Hanging(), 0);
}

}  // namespace
}  // namespace zk::accomp::test
