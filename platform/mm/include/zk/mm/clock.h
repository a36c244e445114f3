#pragma once
// The millisecond clock of the MIDI layer: monotonic, process-wide, replaceable in tests.
#include <atomic>
#include <cstdint>

namespace zk::mm {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t nowMs() const = 0;
};

// Milliseconds on the steady clock since the first call in the process.
class SteadyClock : public Clock {
 public:
  std::int64_t nowMs() const override;
};

// A clock that only moves when told to; safe to read from other threads.
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::int64_t startMs = 0) : now_(startMs) {}
  std::int64_t nowMs() const override { return now_.load(std::memory_order_acquire); }
  void advance(std::int64_t ms) { now_.fetch_add(ms, std::memory_order_acq_rel); }
  void set(std::int64_t ms) { now_.store(ms, std::memory_order_release); }

 private:
  std::atomic<std::int64_t> now_;
};

// The time in milliseconds through the installed clock (the steady clock unless replaced).
std::int64_t timeMs();
// Installs a clock (nullptr: the steady clock); returns the previous one. The clock must outlive its use.
Clock* setClock(Clock* clock);

class ScopedClock {
 public:
  explicit ScopedClock(Clock& c) : previous_(setClock(&c)) {}
  ~ScopedClock() { setClock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace zk::mm
