#include "zk/accomp/chart/chart_lock.h"

#include <algorithm>
#include <cassert>
#include <ctime>

namespace zk::accomp {

std::atomic<ReaderWriterLock::WriteHoldObserver> ReaderWriterLock::holdObserver_{nullptr};

namespace {
std::int64_t threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}
}  // namespace

void ReaderWriterLock::SetWriteHoldObserver(WriteHoldObserver observer) { holdObserver_.store(observer); }

bool ReaderWriterLock::LockWrite() {
  const auto me = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  if (writer_ == me) {
    ++depth_;
    return true;
  }
  if (std::find(readers_.begin(), readers_.end(), me) != readers_.end()) {
    assert(!"a reader of the chart asked for the writer side");
    return false;
  }
  changed_.wait(lock, [&] { return writer_ == std::thread::id() && readers_.empty(); });
  writer_ = me;
  depth_ = 1;
  generation_.fetch_add(1, std::memory_order_acq_rel);
  if (holdObserver_.load(std::memory_order_relaxed)) {
    writeSince_ = std::chrono::steady_clock::now();
    writeCpuSince_ = threadCpuNs();
  }
  return true;
}

void ReaderWriterLock::UnlockWrite() {
  std::lock_guard lock(mutex_);
  if (writer_ != std::this_thread::get_id() || depth_ <= 0) return;
  if (--depth_ == 0) {
    writer_ = std::thread::id();
    generation_.fetch_add(1, std::memory_order_release);
    changed_.notify_all();
    if (WriteHoldObserver observe = holdObserver_.load(std::memory_order_relaxed))
      observe(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - writeSince_).count(),
          threadCpuNs() - writeCpuSince_);
  }
}

void ReaderWriterLock::LockRead() {
  const auto me = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return writer_ == std::thread::id() || writer_ == me; });
  readers_.push_back(me);
}

void ReaderWriterLock::UnlockRead() {
  const auto me = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  auto it = std::find(readers_.begin(), readers_.end(), me);
  if (it == readers_.end()) return;
  readers_.erase(it);
  if (readers_.empty()) changed_.notify_all();
}

bool ReaderWriterLock::IsWriter() const {
  std::lock_guard lock(mutex_);
  return writer_ == std::this_thread::get_id();
}

}  // namespace zk::accomp
