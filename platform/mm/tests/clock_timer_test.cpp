#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "zk/mm/clock.h"
#include "zk/mm/timer.h"

namespace zk::mm {
namespace {

using namespace std::chrono_literals;

TEST(Clock, InjectedClockReplacesTheSteadyOneAndIsRestored) {
  const std::int64_t before = timeMs();
  {
    ManualClock manual(1'000'000);
    ScopedClock scoped(manual);
    EXPECT_EQ(timeMs(), 1'000'000);
    manual.advance(250);
    EXPECT_EQ(timeMs(), 1'000'250);
  }
  const std::int64_t after = timeMs();
  EXPECT_GE(after, before);
  EXPECT_LT(after - before, 10'000);
}

TEST(Timer, ResolutionRequestsAreAcceptedDownToTheMinimum) {
  EXPECT_EQ(timerMinPeriod(), 1);
  EXPECT_TRUE(requestTimerResolution(1));
  EXPECT_FALSE(requestTimerResolution(0));
  releaseTimerResolution(1);
}

// Waits up to two seconds for a condition; the timers themselves run at 1 ms.
template <class F>
bool eventually(F f) {
  for (int i = 0; i < 2000 && !f(); ++i) std::this_thread::sleep_for(1ms);
  return f();
}

TEST(Timer, ThreadTimerTicksUntilStoppedAndStopWaitsForARunningCall) {
  ThreadTimer timer;
  std::atomic<int> calls{0};
  std::atomic<bool> inCall{false};
  ASSERT_TRUE(timer.start(1, [&] {
    inCall = true;
    std::this_thread::sleep_for(2ms);
    ++calls;
    inCall = false;
  }));
  EXPECT_FALSE(timer.start(1, [] {}));  // already running
  ASSERT_TRUE(eventually([&] { return calls >= 3; }));
  timer.stop();
  EXPECT_FALSE(inCall);
  EXPECT_FALSE(timer.running());
  const int after = calls;
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(calls, after);
}

TEST(Timer, StopFromInsideTheCallbackEndsTheTimerAndItCanStartAgain) {
  ThreadTimer timer;
  std::atomic<int> calls{0};
  ASSERT_TRUE(timer.start(1, [&] {
    ++calls;
    timer.stop();
  }));
  ASSERT_TRUE(eventually([&] { return !timer.running() && calls == 1; }));
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(calls, 1);
  std::atomic<int> second{0};
  ASSERT_TRUE(timer.start(1, [&] { ++second; }));
  EXPECT_TRUE(eventually([&] { return second >= 2; }));
  timer.stop();
}

// A timer that stops itself and is never touched again (one that lives as long as the process)
// leaves no thread behind for anyone to join: under ThreadSanitizer an unjoined ended thread is
// reported when the process exits.
TEST(Timer, AStopFromInsideTheCallbackLeavesNoThreadToJoin) {
  static ThreadTimer* forever = new ThreadTimer;
  std::atomic<int> calls{0};
  ASSERT_TRUE(forever->start(1, [&] {
    if (++calls == 3) forever->stop();
  }));
  ASSERT_TRUE(eventually([&] { return !forever->running() && calls == 3; }));
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(calls, 3);
}

TEST(Timer, AStartAfterAStopFromInsideTheCallbackWaitsForTheCallToReturn) {
  ThreadTimer timer;
  std::atomic<bool> stopped{false};
  std::atomic<bool> returned{false};
  ASSERT_TRUE(timer.start(1, [&] {
    timer.stop();
    stopped = true;
    std::this_thread::sleep_for(50ms);  // still returning when the test starts the timer again
    returned = true;
  }));
  ASSERT_TRUE(eventually([&] { return stopped.load(); }));
  EXPECT_FALSE(timer.running());
  std::atomic<int> second{0};
  ASSERT_TRUE(timer.start(1, [&] { ++second; }));
  EXPECT_TRUE(returned);
  EXPECT_TRUE(timer.running());
  EXPECT_TRUE(eventually([&] { return second >= 2; }));
  timer.stop();
}

TEST(Timer, AStartFromInsideTheCallbackAfterAStopGoesOnWithTheNewCallback) {
  ThreadTimer timer;
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  std::atomic<bool> restarted{false};
  ASSERT_TRUE(timer.start(1, [&] {
    ++first;
    timer.stop();
    restarted = timer.start(1, [&] { ++second; });
  }));
  ASSERT_TRUE(eventually([&] { return second >= 2; }));
  EXPECT_TRUE(restarted);
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(timer.running());
  timer.stop();
  EXPECT_FALSE(timer.running());
}

TEST(Timer, AHighPriorityRequestNeverKeepsTheTimerFromRunning) {
  ThreadTimer timer;
  timer.setHighPriority(true);
  std::atomic<int> calls{0};
  ASSERT_TRUE(timer.start(1, [&] { ++calls; }));
  EXPECT_TRUE(eventually([&] { return calls >= 2; }));
  timer.stop();
}

TEST(Timer, ManualTimerFiresOnlyWhileRunning) {
  ManualTimer timer;
  int calls = 0;
  EXPECT_FALSE(timer.fire());
  ASSERT_TRUE(timer.start(4, [&] { ++calls; }));
  EXPECT_EQ(timer.period(), 4);
  EXPECT_TRUE(timer.fire());
  timer.stop();
  EXPECT_FALSE(timer.fire());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zk::mm
