#include "zk/mm/timer.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>

namespace zk::mm {

int timerMinPeriod() { return 1; }

bool requestTimerResolution(int periodMs) { return periodMs >= timerMinPeriod(); }

void releaseTimerResolution(int) {}

ThreadTimer::~ThreadTimer() { stop(); }

bool ThreadTimer::start(int periodMs, Callback cb) {
  std::unique_lock lock(mutex_);
  if (periodMs < 1 || !cb) return false;
  if (running_ && !stopRequested_) return false;
  if (running_ && threadId_ == std::this_thread::get_id()) {
    // Inside the callback after a stop: the loop goes on with the new callback after this call.
    if (joining_) return false;  // another thread is waiting for this one to end
    restart_ = std::move(cb);
    periodMs_ = periodMs;
    stopRequested_ = false;
    return true;
  }
  // A thread asked to stop may still be returning from its last call: it ends first.
  joinLocked(lock);
  if (running_) return false;  // another thread started the timer meanwhile
  callback_ = std::move(cb);
  periodMs_ = periodMs;
  stopRequested_ = false;
  running_ = true;
  thread_ = std::thread([this] { run(); });
  threadId_ = thread_.get_id();
  return true;
}

void ThreadTimer::joinLocked(std::unique_lock<std::mutex>& lock) {
  if (thread_.joinable()) {
    std::thread t = std::move(thread_);
    joining_ = true;
    lock.unlock();
    t.join();
    lock.lock();
    joining_ = false;
    ended_.notify_all();
  } else {
    // Another thread is joining it.
    ended_.wait(lock, [this] { return !running_ && !joining_; });
  }
}

void ThreadTimer::setHighPriority(bool on) {
  std::lock_guard lock(mutex_);
  highPriority_ = on;
}

bool ThreadTimer::highPriorityGranted() const {
  std::lock_guard lock(mutex_);
  return highPriorityGranted_;
}

void ThreadTimer::run() {
  using clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  auto period = std::chrono::milliseconds(periodMs_);
  highPriorityGranted_ = false;
  if (highPriority_) {
    sched_param param{};
    param.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO));
    highPriorityGranted_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  }
  auto next = clock::now() + period;
  while (!stopRequested_) {
    if (wake_.wait_until(lock, next, [this] { return stopRequested_; })) break;
    lock.unlock();
    callback_();
    lock.lock();
    if (restart_) {
      // Stopped and started again from inside the call.
      callback_ = std::move(restart_);
      restart_ = nullptr;
      period = std::chrono::milliseconds(periodMs_);
      next = clock::now() + period;
      continue;
    }
    next += period;
    const auto now = clock::now();
    if (next < now) next = now + period;
  }
  running_ = false;
  ended_.notify_all();
}

void ThreadTimer::stop() {
  std::unique_lock lock(mutex_);
  stopRequested_ = true;
  restart_ = nullptr;
  wake_.notify_all();
  if (running_ && threadId_ == std::this_thread::get_id()) return;  // inside the callback
  joinLocked(lock);
}

bool ThreadTimer::running() const {
  std::lock_guard lock(mutex_);
  return running_ && !stopRequested_;
}

bool ManualTimer::start(int periodMs, Callback cb) {
  if (running_ || periodMs < 1 || !cb) return false;
  callback_ = std::move(cb);
  period_ = periodMs;
  running_ = true;
  ++starts_;
  return true;
}

void ManualTimer::stop() { running_ = false; }

bool ManualTimer::fire() {
  if (!running_) return false;
  callback_();
  return true;
}

}  // namespace zk::mm
