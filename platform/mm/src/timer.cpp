#include "zk/mm/timer.h"

#include "realtime_guard.h"

#include <dbus/dbus.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>

namespace zk::mm {
namespace {

// Set once the system bus or its real-time service did not answer: no further attempts.
std::atomic<bool> rtkitUnreachable{false};

// Asks the real-time service on the system bus to move thread `tid` to SCHED_FIFO at the priority.
// The service only grants threads of a process whose RLIMIT_RTTIME is bounded.
bool rtkitMakeThreadRealtime(pid_t tid, int priority) {
  if (rtkitUnreachable.load()) return false;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
  if (!bus) {
    dbus_error_free(&error);
    rtkitUnreachable.store(true);
    return false;
  }
  // Bounded, never raised; a thread that runs past the soft limit goes back to normal scheduling.
  detail::guardRealtimeRuntime(detail::kServiceRtTimeUs);
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  bool granted = false;
  if (DBusMessage* call = dbus_message_new_method_call("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                                       "org.freedesktop.RealtimeKit1", "MakeThreadRealtime")) {
    dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
    dbus_uint32_t prio = static_cast<dbus_uint32_t>(priority);
    if (dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32, &prio, DBUS_TYPE_INVALID)) {
      DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 1000, &error);
      if (reply) {
        granted = !dbus_set_error_from_message(&error, reply);
        dbus_message_unref(reply);
      } else if (dbus_error_has_name(&error, DBUS_ERROR_SERVICE_UNKNOWN) ||
                 dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY) || dbus_error_has_name(&error, DBUS_ERROR_TIMEOUT)) {
        rtkitUnreachable.store(true);
      }
    }
    dbus_message_unref(call);
  }
  dbus_error_free(&error);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return granted;
}

int fifoPriority() { return std::max(1, sched_get_priority_min(SCHED_FIFO)); }

}  // namespace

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
  return highPriorityGranted_->load();
}

void ThreadTimer::run() {
  using clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  auto period = std::chrono::milliseconds(periodMs_);
  // A fresh flag per run: an answer for an earlier run's thread never marks this one.
  highPriorityGranted_ = std::make_shared<std::atomic<bool>>(false);
  const pid_t tid = gettid();
  const bool realtime = highPriority_;
  unsigned demotions = detail::realtimeDemotions();
  if (realtime) {
    detail::addRealtimeThread(tid);
    sched_param param{};
    param.sched_priority = fifoPriority();
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
      // A bound set outside (none by default) gets its soft limit and handler too.
      detail::guardRealtimeRuntime(0);
      highPriorityGranted_->store(true);
    } else if (!rtkitUnreachable.load()) {
      // The system's real-time service, asked from another thread: the timer runs from the start,
      // and a bus that is slow to answer never holds it up.
      try {
        std::thread([granted = highPriorityGranted_, tid, prio = param.sched_priority] {
          if (rtkitMakeThreadRealtime(tid, prio)) granted->store(true);
        }).detach();
      } catch (const std::system_error&) {
        // No thread to ask with: the timer plays at normal priority.
      }
    }
  }
  auto next = clock::now() + period;
  while (!stopRequested_) {
    if (wake_.wait_until(lock, next, [this] { return stopRequested_; })) break;
    lock.unlock();
    callback_();
    if (realtime && detail::realtimeDemotions() != demotions) {
      // Ran past the real-time limit: the handler moved it back to normal scheduling.
      demotions = detail::realtimeDemotions();
      const int policy = sched_getscheduler(0);
      if (policy != SCHED_FIFO && policy != SCHED_RR) highPriorityGranted_->store(false);
    }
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
  if (realtime) detail::removeRealtimeThread(tid);
  running_ = false;
  // Stopped from inside its callback: nobody waits to join this thread (a later start or stop
  // waits for running_ instead), so it goes on its own rather than end unjoined.
  if (!joining_ && thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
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
