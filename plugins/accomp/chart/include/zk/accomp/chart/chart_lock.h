#pragma once
// The chart's reader-writer lock. One writer at a time, which may re-enter and may read; readers
// share and may re-enter. A thread that holds the reader side and asks for the writer side is
// refused (it would wait for itself). Readers count themselves in an atomic word and take no mutex
// unless a writer holds or waits for the lock; each thread keeps its own read holds. A waiting
// writer goes before new readers, so readers that overlap one another cannot keep it out; a thread
// already reading reads again without waiting.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zk::accomp {

class ReaderWriterLock {
 public:
  ReaderWriterLock() = default;
  ReaderWriterLock(const ReaderWriterLock&) = delete;
  ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

  // False when the calling thread holds the reader side (an assertion in debug builds).
  bool LockWrite();
  void UnlockWrite();
  void LockRead();
  void UnlockRead();

  bool IsWriter() const;

  // Odd while a writer holds the lock; grows by two with every outermost writer hold. A reader
  // that saw the same even value before and after knows nothing was written in between.
  std::uint32_t WriteGeneration() const { return generation_.load(std::memory_order_acquire); }

  // Told how long each outermost writer hold lasted, in wall-clock and in the holding thread's
  // CPU time (benchmarks); null: nothing is measured.
  using WriteHoldObserver = void (*)(std::int64_t wallNs, std::int64_t cpuNs);
  static void SetWriteHoldObserver(WriteHoldObserver observer);

 private:
  static std::atomic<WriteHoldObserver> holdObserver_;
  std::chrono::steady_clock::time_point writeSince_;
  std::int64_t writeCpuSince_ = 0;
  static constexpr std::uint32_t kWriterHolds = 0x80000000u;
  static constexpr std::uint32_t kWriterWaits = 0x40000000u;
  static constexpr std::uint32_t kReaders = kWriterWaits - 1;
  // kWriterHolds while a writer holds the lock, kWriterWaits while one waits for it, plus the
  // number of threads holding the reader side.
  std::atomic<std::uint32_t> state_{0};
  std::atomic<std::uint32_t> waitingWriters_{0};
  std::atomic<std::thread::id> writer_{};
  int depth_ = 0;  // the writer's
  std::atomic<std::uint32_t> generation_{0};
  // Waits: readers for the writer to go, writers for the lock to be free.
  std::mutex mutex_;
  std::condition_variable changed_;
};

class ChartReadLock {
 public:
  explicit ChartReadLock(ReaderWriterLock& l) : lock_(l) { lock_.LockRead(); }
  ~ChartReadLock() { lock_.UnlockRead(); }
  ChartReadLock(const ChartReadLock&) = delete;
  ChartReadLock& operator=(const ChartReadLock&) = delete;

 private:
  ReaderWriterLock& lock_;
};

class ChartWriteLock {
 public:
  explicit ChartWriteLock(ReaderWriterLock& l) : lock_(l), held_(l.LockWrite()) {}
  ~ChartWriteLock() {
    if (held_) lock_.UnlockWrite();
  }
  ChartWriteLock(const ChartWriteLock&) = delete;
  ChartWriteLock& operator=(const ChartWriteLock&) = delete;
  explicit operator bool() const { return held_; }

 private:
  ReaderWriterLock& lock_;
  bool held_;
};

}  // namespace zk::accomp
