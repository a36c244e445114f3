#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "performer_fakes.h"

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
    own.OnParamChanged(20);
    other.OnParamChanged(20);
    (void)value;
  };
  rt.sent.clear();
  hq.sent.clear();
  core.params.SetValue(20, 90, false);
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

}  // namespace
}  // namespace zk::accomp::test
