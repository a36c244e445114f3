#include "zk/accomp/chart/chart_lock.h"

#include <algorithm>
#include <cassert>
#include <ctime>
#include <vector>

namespace zk::accomp {

std::atomic<ReaderWriterLock::WriteHoldObserver> ReaderWriterLock::holdObserver_{nullptr};

namespace {
std::int64_t threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The locks this thread holds the reader side of, with their depths. A thread holds few at once:
// the first ones live in place, more (rare) in a list that allocates.
struct ReadHold {
  const ReaderWriterLock* lock;
  int depth;
};
struct ReadHolds {
  static constexpr int kInPlace = 16;
  ReadHold holds[kInPlace];
  int count = 0;
  std::vector<ReadHold> more;

  ReadHold* find(const ReaderWriterLock* lock) {
    for (int i = 0; i < count; ++i)
      if (holds[i].lock == lock) return &holds[i];
    for (ReadHold& h : more)
      if (h.lock == lock) return &h;
    return nullptr;
  }
  void add(const ReaderWriterLock* lock) {
    if (count < kInPlace) holds[count++] = {lock, 1};
    else more.push_back({lock, 1});
  }
  void drop(ReadHold* h) {
    if (h >= holds && h < holds + count) {
      *h = holds[--count];
      if (!more.empty()) {
        holds[count++] = more.back();
        more.pop_back();
      }
    } else {
      *h = more.back();
      more.pop_back();
    }
  }
};
thread_local ReadHolds t_reads;

// Whether this thread is the writer; the thread's id is asked only when there is one.
bool isMe(const std::atomic<std::thread::id>& writer) {
  const std::thread::id w = writer.load(std::memory_order_relaxed);
  return w != std::thread::id() && w == std::this_thread::get_id();
}
}  // namespace

void ReaderWriterLock::SetWriteHoldObserver(WriteHoldObserver observer) { holdObserver_.store(observer); }

bool ReaderWriterLock::LockWrite() {
  const auto me = std::this_thread::get_id();
  if (writer_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return true;
  }
  if (t_reads.find(this)) {
    assert(!"a reader of the chart asked for the writer side");
    return false;
  }
  {
    std::unique_lock lock(mutex_);
    // From here on new readers wait: the readers already in only have to leave.
    waitingWriters_.fetch_add(1);
    state_.fetch_or(kWriterWaits);
    changed_.wait(lock, [&] {
      std::uint32_t s = state_.load();
      if ((s & ~kWriterWaits) != 0) return false;
      const std::uint32_t taken = kWriterHolds | (waitingWriters_.load() > 1 ? kWriterWaits : 0);
      return state_.compare_exchange_strong(s, taken);
    });
    waitingWriters_.fetch_sub(1);
    writer_.store(me, std::memory_order_relaxed);
  }
  depth_ = 1;
  generation_.fetch_add(1, std::memory_order_acq_rel);
  if (holdObserver_.load(std::memory_order_relaxed)) {
    writeSince_ = std::chrono::steady_clock::now();
    writeCpuSince_ = threadCpuNs();
  }
  return true;
}

void ReaderWriterLock::UnlockWrite() {
  if (writer_.load(std::memory_order_relaxed) != std::this_thread::get_id() || depth_ <= 0) return;
  if (--depth_ != 0) return;
  const WriteHoldObserver observe = holdObserver_.load(std::memory_order_relaxed);
  const auto since = writeSince_;
  const std::int64_t cpuSince = writeCpuSince_;
  {
    std::lock_guard lock(mutex_);
    writer_.store(std::thread::id(), std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    state_.fetch_and(~kWriterHolds);
    changed_.notify_all();
  }
  if (observe)
    observe(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since).count(),
            threadCpuNs() - cpuSince);
}

void ReaderWriterLock::LockRead() {
  ReadHolds& reads = t_reads;
  if (ReadHold* h = reads.find(this)) {
    ++h->depth;
    return;
  }
  // The writer reads under its own hold.
  if (isMe(writer_)) {
    state_.fetch_add(1);
    reads.add(this);
    return;
  }
  // A new reader lets a waiting writer go first (a thread already reading re-entered above).
  constexpr std::uint32_t kWriter = kWriterHolds | kWriterWaits;
  std::uint32_t s = state_.load(std::memory_order_relaxed);
  for (;;) {
    if (s & kWriter) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return (state_.load() & kWriter) == 0; });
      s = state_.load(std::memory_order_relaxed);
      continue;
    }
    if (state_.compare_exchange_weak(s, s + 1)) break;
  }
  reads.add(this);
}

void ReaderWriterLock::UnlockRead() {
  ReadHolds& reads = t_reads;
  ReadHold* h = reads.find(this);
  if (!h) return;
  if (--h->depth > 0) return;
  reads.drop(h);
  // The last reader out wakes a writer waiting for the lock.
  const std::uint32_t before = state_.fetch_sub(1);
  if ((before & kReaders) == 1 && waitingWriters_.load() > 0) {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
}

bool ReaderWriterLock::IsWriter() const {
  return writer_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

}  // namespace zk::accomp
