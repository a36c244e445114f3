/*
 * Checks the replaceable clock and the two timers, above all how ThreadTimer behaves when stop and
 * start come from inside its own callback. The callbacks count their calls in atomics, and the
 * tests poll these with eventually instead of relying on exact timing. The real-time cases run in
 * forked children, because they change process-wide limits and a failure would kill the process. A
 * child reports through its exit code, which the parent turns into a pass, a failure or a skip.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "zk/mm/clock.h"
#include "realtime_guard.h"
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
  // A wide bound: it only has to tell the steady clock from the manual one's values.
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
  // Polls up to 2000 times with 1 ms between; the call after the loop decides the result.
  for (int i = 0; i < 2000 && !f(); ++i) std::this_thread::sleep_for(1ms);
  return f();
}

TEST(Timer, ThreadTimerTicksUntilStoppedAndStopWaitsForARunningCall) {
  ThreadTimer timer;
  std::atomic<int> calls{0};
  std::atomic<bool> inCall{false};
  ASSERT_TRUE(timer.start(1, [&] {
    inCall = true;
    // Longer than the 1 ms period, so stop is likely to come in the middle of a call and has to
    // wait for it.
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
  // Ten periods, enough for a timer still running to show itself.
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(calls, after);
}

TEST(Timer, StopFromInsideTheCallbackEndsTheTimerAndItCanStartAgain) {
  ThreadTimer timer;
  std::atomic<int> calls{0};
  ASSERT_TRUE(timer.start(1, [&] {
    ++calls;
    // On the timer's own thread stop only sets the request and returns, since a thread cannot join
    // itself.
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
  // Never deleted, so no destructor gets to join the thread.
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
  // The old thread is still in its 50 ms sleep. start has to join it before making a new one,
  // which is why returned must be true right after.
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
    // Runs while the outer callback is still executing, so the timer keeps the new callback aside
    // and swaps it in once this call returns. The same thread goes on, and first stays at 1.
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
  // Holds whether or not real-time scheduling is granted, so the test needs no privileges.
  EXPECT_TRUE(eventually([&] { return calls >= 2; }));
  timer.stop();
}

// Runs without blocking for ms of the calling thread's processor time.
void spinFor(int ms) {
  // Processor time instead of wall time, because RLIMIT_RTTIME counts what the thread consumes;
  // time spent preempted would not bring the limit closer.
  auto cpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1'000'000;
  };
  const std::int64_t end = cpuMs() + ms;
  while (cpuMs() < end) {}
}

bool isRealtime() {
  const int policy = sched_getscheduler(0);
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

// Kept apart from the step numbers 1 to 4, so a refusal is not taken for a failed step.
constexpr int kNoRealtime = 77;  // the system refused SCHED_FIFO: nothing to show

// A real-time thread that runs 500 ms without blocking, in a child process: under the hard limit
// of 200 ms it would be killed with the process. It goes back to normal scheduling and goes on,
// also the second time. Exit codes: 0 survived, others name the failed step.
TEST(RealtimeLimit, AThreadRunningPastItGoesBackToNormalSchedulingAndTheProcessLivesOn) {
  struct Case {
    const char* name;
    int (*child)();
  } cases[] = {
      {"the system service's bound, set before it is asked",
       [] {
         if (!detail::guardRealtimeRuntime(detail::kServiceRtTimeUs)) return 1;
         rlimit rt{};
         getrlimit(RLIMIT_RTTIME, &rt);
         if (rt.rlim_max != detail::kServiceRtTimeUs || rt.rlim_cur >= rt.rlim_max) return 2;
         // The first round ends in normal scheduling, so the second asks for SCHED_FIFO again and
         // shows that the handler works more than once.
         for (int round = 0; round < 2; ++round) {
           sched_param fifo{};
           fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
           if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) != 0) return kNoRealtime;
           // 500 ms is well past both limits: the hard one is 200 ms and the soft one at most half
           // of that.
           spinFor(500);
           if (isRealtime()) return 3;
         }
         return 0;
       }},
      {"a bound set outside, the timer's thread",
       [] {
         // With soft and hard limit equal there would be no room for SIGXCPU ahead of the kill.
         // The timer's thread has to lower the soft one itself when it becomes real-time.
         const rlimit bound{detail::kServiceRtTimeUs, detail::kServiceRtTimeUs};
         if (setrlimit(RLIMIT_RTTIME, &bound) != 0) return 1;
         ThreadTimer timer;
         timer.setHighPriority(true);
         std::atomic<int> calls{0};
         std::atomic<bool> wasRealtime{false};
         if (!timer.start(1, [&] {
               // Only the first call overruns. The others are short, so reaching 20 calls shows
               // that the timer went on after losing its priority.
               if (calls++ == 0) {
                 wasRealtime = isRealtime();
                 spinFor(500);
               }
             }))
           return 2;
         const bool playedOn = eventually([&] { return calls >= 20; });
         timer.stop();
         if (!wasRealtime) return kNoRealtime;
         if (!playedOn) return 3;
         // The timer must have withdrawn the grant after the overrunning call.
         if (timer.highPriorityGranted()) return 4;
         return 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit ends the child without the exit handlers and test reporting it inherited from the
    // parent.
    if (pid == 0) _exit(c.child());
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A kill at the hard limit would show up here as a signal instead of an exit code.
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    // Leaves the whole test, so the cases after this one do not run either.
    if (WEXITSTATUS(status) == kNoRealtime) GTEST_SKIP() << "real-time scheduling is not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(Timer, ManualTimerFiresOnlyWhileRunning) {
  ManualTimer timer;
  int calls = 0;
  EXPECT_FALSE(timer.fire());
  ASSERT_TRUE(timer.start(4, [&] { ++calls; }));
  // The period is only stored; calls come from fire, with no waiting.
  EXPECT_EQ(timer.period(), 4);
  EXPECT_TRUE(timer.fire());
  timer.stop();
  EXPECT_FALSE(timer.fire());
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zk::mm
