#pragma once
// Periodic timers for the MIDI player: a thread on the steady clock, and a hand-driven one for tests.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zk::mm {

// Finest period the timers offer, in milliseconds.
int timerMinPeriod();
// A request for a finer system timer resolution: accepted (true for periods >= timerMinPeriod()),
// without effect; the steady-clock thread is as fine as the system allows anyway.
bool requestTimerResolution(int periodMs);
void releaseTimerResolution(int periodMs);

class PeriodicTimer {
 public:
  using Callback = std::function<void()>;
  virtual ~PeriodicTimer() = default;
  // Starts calling cb every periodMs. False when already running or the period is below 1. A timer
  // that was stopped starts again even while its last call is still returning.
  virtual bool start(int periodMs, Callback cb) = 0;
  // Stops the timer. Called from another thread it waits until a running call has returned;
  // called from inside the callback it only marks the timer stopped (the thread ends after the
  // call, by itself).
  virtual void stop() = 0;
  virtual bool running() const = 0;
  // Asks for real-time scheduling of the timer's thread from the next start (ignored when the
  // system refuses it).
  virtual void setHighPriority(bool) {}
};

// One thread per running timer, sleeping until each next period on the steady clock. A call that
// comes late is not repeated: the next one is due one period after it. start() from another thread
// first waits for a thread that was asked to stop; start() from inside the callback after a stop
// goes on on the same thread with the new callback once the call returns.
class ThreadTimer : public PeriodicTimer {
 public:
  ThreadTimer() = default;
  ~ThreadTimer() override;
  bool start(int periodMs, Callback cb) override;
  void stop() override;
  bool running() const override;
  void setHighPriority(bool on) override;
  // Whether the running thread got real-time scheduling (through the system's real-time service
  // this may become true a moment after the start).
  bool highPriorityGranted() const;

 private:
  void run();
  // Takes the thread (lock held on entry and on return) and waits for it to end.
  void joinLocked(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::thread thread_;
  std::thread::id threadId_;  // the thread running the loop (set while running_)
  Callback callback_;         // replaced only while no thread runs
  Callback restart_;          // a start from inside the callback, taken after the call
  int periodMs_ = 1;
  bool stopRequested_ = false;
  bool running_ = false;  // the thread is in its loop
  bool joining_ = false;  // another thread waits for the thread to end
  bool highPriority_ = false;
  // Set for the current run; shared with a request to the system's real-time service, which may
  // answer after the run ended.
  std::shared_ptr<std::atomic<bool>> highPriorityGranted_ = std::make_shared<std::atomic<bool>>(false);
};

// Fires only when the test says so, on the test's thread.
class ManualTimer : public PeriodicTimer {
 public:
  bool start(int periodMs, Callback cb) override;
  void stop() override;
  bool running() const override { return running_; }
  int period() const { return period_; }
  // Calls the callback once when running; returns whether it did.
  bool fire();
  int starts() const { return starts_; }

 private:
  Callback callback_;
  bool running_ = false;
  int period_ = 0;
  int starts_ = 0;
};

}  // namespace zk::mm
