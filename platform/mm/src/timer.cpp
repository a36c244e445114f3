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
  if (running_ || periodMs < 1 || !cb) return false;
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) return false;
    lock.unlock();
    thread_.join();
    lock.lock();
    if (running_) return false;
  }
  callback_ = std::move(cb);
  stopRequested_ = false;
  running_ = true;
  thread_ = std::thread([this, periodMs] { run(periodMs); });
  return true;
}

void ThreadTimer::setHighPriority(bool on) {
  std::lock_guard lock(mutex_);
  highPriority_ = on;
}

bool ThreadTimer::highPriorityGranted() const {
  std::lock_guard lock(mutex_);
  return highPriorityGranted_;
}

void ThreadTimer::run(int periodMs) {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::milliseconds(periodMs);
  std::unique_lock lock(mutex_);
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
    next += period;
    const auto now = clock::now();
    if (next < now) next = now + period;
  }
  running_ = false;
}

void ThreadTimer::stop() {
  std::unique_lock lock(mutex_);
  stopRequested_ = true;
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    std::thread t = std::move(thread_);
    lock.unlock();
    t.join();
  }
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
