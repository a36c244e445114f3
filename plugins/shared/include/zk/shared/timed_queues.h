#pragma once
// Fixed-capacity buffers that carry MIDI records between threads: a lock-free ring with one
// producer and one consumer, and queues kept in time order under a lock of their own. All memory
// is reserved at creation; a full buffer drops the new record and sets its overflow flag.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zk::shared {

// One writer thread puts, one reader thread gets; nothing else is shared.
template <class T>
class SpscRing {
 public:
  explicit SpscRing(std::size_t capacity) : slots_(capacity) {}
  std::size_t capacity() const { return slots_.size(); }
  // Producer side. False (and the overflow flag set) when the ring is full.
  bool Put(const T& v) {
    const auto w = written_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) >= slots_.size()) {
      overflow_.store(true, std::memory_order_relaxed);
      return false;
    }
    slots_[w % slots_.size()] = v;
    written_.store(w + 1, std::memory_order_release);
    return true;
  }
  // Consumer side. False when the ring is empty.
  bool Get(T& out) {
    const auto r = read_.load(std::memory_order_relaxed);
    if (written_.load(std::memory_order_acquire) == r) return false;
    out = slots_[r % slots_.size()];
    read_.store(r + 1, std::memory_order_release);
    return true;
  }
  // The reader's index first: it never passes the writer's.
  std::size_t count() const {
    const auto r = read_.load(std::memory_order_acquire);
    return written_.load(std::memory_order_acquire) - r;
  }
  // Set when a record was dropped; the ring never clears it.
  bool overflow() const { return overflow_.load(); }

 private:
  std::vector<T> slots_;
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> read_{0};
  std::atomic<bool> overflow_{false};
};

// Any number of writer threads put under a short lock of their own; one reader thread gets
// without a lock.
template <class T>
class MpscRing {
 public:
  explicit MpscRing(std::size_t capacity) : ring_(capacity) {}
  std::size_t capacity() const { return ring_.capacity(); }
  bool Put(const T& v) {
    std::lock_guard lock(putMutex_);
    return ring_.Put(v);
  }
  bool Get(T& out) { return ring_.Get(out); }
  std::size_t count() const { return ring_.count(); }
  bool overflow() const { return ring_.overflow(); }

 private:
  std::mutex putMutex_;
  SpscRing<T> ring_;
};

// Entries ordered by their `time`; equal times stay in arrival order. Every operation takes the
// queue's lock but HeadTime, which reads the head's time as the last write left it.
template <class Entry>
class TimedQueue {
 public:
  explicit TimedQueue(std::size_t capacity) : slots_(capacity) {}
  std::size_t capacity() const { return slots_.size(); }

  // False (overflow set, entry dropped) when full.
  bool Insert(const Entry& e) {
    std::lock_guard lock(mutex_);
    const bool stored = insertLocked(e);
    publishHead();
    return stored;
  }
  // Inserts entries one after the other under one lock; answers how many found room.
  std::size_t InsertMany(const Entry* entries, std::size_t n) {
    std::lock_guard lock(mutex_);
    std::size_t stored = 0;
    for (std::size_t i = 0; i < n; ++i) stored += insertLocked(entries[i]) ? 1 : 0;
    publishHead();
    return stored;
  }
  // The oldest entry, removed. False when empty.
  bool Get(Entry& out) {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return false;
    out = slots_[read_];
    if (++read_ == slots_.size()) read_ = 0;
    --count_;
    publishHead();
    return true;
  }
  // The time of the oldest entry; none when empty.
  std::optional<std::int32_t> HeadTime() const {
    const std::int64_t head = head_.load(std::memory_order_acquire);
    if (head == kEmptyHead) return std::nullopt;
    return static_cast<std::int32_t>(head);
  }
  // Removes the entry at an index counted from the oldest, closing the gap.
  void RemoveAt(std::size_t index) {
    std::lock_guard lock(mutex_);
    removeAt(index);
    publishHead();
  }
  // Copies out and removes the first entry, oldest first, that matches.
  template <class Pred>
  bool TakeFirst(Entry& out, Pred pred) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count_; ++i) {
      if (pred(at(i))) {
        out = at(i);
        removeAt(i);
        publishHead();
        return true;
      }
    }
    return false;
  }
  // Empties the queue and clears the overflow flag.
  void Flush() {
    std::lock_guard lock(mutex_);
    overflow_ = false;
    count_ = 0;
    read_ = 0;
    publishHead();
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  bool overflow() const {
    std::lock_guard lock(mutex_);
    return overflow_;
  }

 private:
  // i < capacity and read_ < capacity, so one subtraction wraps (no division on the hot path).
  Entry& at(std::size_t i) {
    std::size_t k = read_ + i;
    if (k >= slots_.size()) k -= slots_.size();
    return slots_[k];
  }
  bool insertLocked(const Entry& e) {
    if (count_ >= slots_.size()) {
      overflow_ = true;
      return false;
    }
    // Step back from the write end while the entry before has a later time; shift those up.
    std::size_t pos = count_;
    while (pos > 0 && at(pos - 1).time > e.time) {
      at(pos) = at(pos - 1);
      --pos;
    }
    at(pos) = e;
    ++count_;
    return true;
  }
  void removeAt(std::size_t index) {
    if (index >= count_) return;
    for (std::size_t i = index; i + 1 < count_; ++i) at(i) = at(i + 1);
    --count_;
  }

  // Under the lock, after every change of the head.
  void publishHead() { head_.store(count_ == 0 ? kEmptyHead : slots_[read_].time, std::memory_order_release); }

  static constexpr std::int64_t kEmptyHead = INT64_MIN;
  mutable std::mutex mutex_;
  std::vector<Entry> slots_;
  std::size_t read_ = 0;
  std::size_t count_ = 0;
  bool overflow_ = false;
  std::atomic<std::int64_t> head_{kEmptyHead};
};

// Short messages packed in a word: status in the low byte, data 1 in the next, data 2 in the third.
constexpr std::uint32_t PackMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  return static_cast<std::uint32_t>(status) | static_cast<std::uint32_t>(data1) << 8 |
         static_cast<std::uint32_t>(data2) << 16;
}

inline constexpr std::int32_t kNoPartnerTime = 0x7FFFFFFF;

struct NoteQueueEntry {
  std::uint32_t message = 0;
  std::int32_t time = 0;
  std::int32_t partnerTime = kNoPartnerTime;  // the note-off of a note-on and the reverse
};
struct MsgQueueEntry {
  std::uint32_t message = 0;
  std::int32_t time = 0;
};

// Live messages from the host's threads and the user interface to the timer thread.
using MidiRing = MpscRing<std::uint32_t>;
using NoteQueue = TimedQueue<NoteQueueEntry>;
using MsgQueue = TimedQueue<MsgQueueEntry>;

// Null for a capacity below 1 or when the memory cannot be had.
std::unique_ptr<MidiRing> MidiRingCreate(std::int32_t capacity);
std::unique_ptr<NoteQueue> NoteQueueCreate(std::int32_t capacity);
std::unique_ptr<MsgQueue> MsgQueueCreate(std::int32_t capacity);

// Freeing: the buffer goes, the pointer becomes null.
inline void MidiRingFree(std::unique_ptr<MidiRing>& ring) { ring.reset(); }
template <class Entry>
void TimedQueueFree(std::unique_ptr<TimedQueue<Entry>>& q) {
  q.reset();
}

inline bool MidiRingPut(MidiRing& ring, std::uint32_t message) { return ring.Put(message); }
inline bool MidiRingGet(MidiRing& ring, std::uint32_t& out) { return ring.Get(out); }
template <class Entry>
void TimedQueueFlush(TimedQueue<Entry>& q) {
  q.Flush();
}
// The time of the oldest entry, 2^31 - 1 when empty (both queue kinds).
template <class Entry>
std::int32_t NoteQueuePeekTime(const TimedQueue<Entry>& q) {
  return q.HeadTime().value_or(kNoPartnerTime);
}
inline bool NoteQueueGet(NoteQueue& q, NoteQueueEntry& out) { return q.Get(out); }
inline bool NoteQueueInsert(NoteQueue& q, const NoteQueueEntry& e) { return q.Insert(e); }
inline void NoteQueueRemoveAt(NoteQueue& q, std::size_t index) { q.RemoveAt(index); }
// The oldest note-on (velocity above 0) with the channel and key of message.
bool NoteQueueTakeNoteOn(NoteQueue& q, NoteQueueEntry& out, std::uint32_t message);
inline bool MsgQueueGet(MsgQueue& q, MsgQueueEntry& out) { return q.Get(out); }
inline bool MsgQueueInsert(MsgQueue& q, const MsgQueueEntry& e) { return q.Insert(e); }

}  // namespace zk::shared
