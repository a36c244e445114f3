/*
 * Checks the time-ordered queues and the ring, both through their class methods and through the
 * free functions around them. The single-threaded tests use tiny capacities and move the read
 * position first, so that the stored entries cross the end of the block and the full drain order
 * can be compared. The threaded tests let producers retry each refused insert while the test
 * thread drains, so the totals and the order of arrival show whether an entry was lost or
 * overtaken.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "zk/shared/timed_queues.h"

using namespace zk::shared;

namespace {
// The tag holds the arrival index, which tells entries with equal times apart after draining.
struct Tagged {
  std::int32_t time;
  int tag;
};

std::vector<std::pair<int, int>> Drain(TimedQueue<Tagged>& q) {
  std::vector<std::pair<int, int>> out;
  Tagged t{};
  while (q.Get(t)) out.emplace_back(t.time, t.tag);
  return out;
}
}  // namespace

TEST(TimedQueue, EqualTimesKeepArrivalOrderAlsoAcrossTheBlockEnd) {
  struct Case {
    std::size_t capacity, shift;
    std::vector<int> times;
    std::vector<std::pair<int, int>> order;
  };
  // In the first case the tags 0 to 3 carry the times 10, 5, 10, 7. Sorted by time that gives tags
  // 1, 3, 0, 2, with tag 0 before tag 2 because it arrived first.
  const Case cases[] = {
      {4, 0, {10, 5, 10, 7}, {{5, 1}, {7, 3}, {10, 0}, {10, 2}}},
      {4, 0, {10, 30, 20, 20}, {{10, 0}, {20, 2}, {20, 3}, {30, 1}}},
      // The read position starts near the end of the block, so the entries wrap.
      {5, 3, {10, 30, 20, 20}, {{10, 0}, {20, 2}, {20, 3}, {30, 1}}},
      {5, 4, {40, 30, 20, 10, 20}, {{10, 3}, {20, 2}, {20, 4}, {30, 1}, {40, 0}}},
  };
  for (const auto& c : cases) {
    TimedQueue<Tagged> q(c.capacity);
    Tagged t{};
    // Each insert and get leaves the queue empty but moves the read position on by one slot. With
    // capacity 5 and shift 3, the four entries then occupy slots 3, 4, 0 and 1.
    for (std::size_t i = 0; i < c.shift; ++i) {
      ASSERT_TRUE(q.Insert({0, -1}));
      ASSERT_TRUE(q.Get(t));
    }
    for (std::size_t i = 0; i < c.times.size(); ++i) ASSERT_TRUE(q.Insert({c.times[i], static_cast<int>(i)}));
    EXPECT_EQ(Drain(q), c.order) << "shift " << c.shift;
  }
}

TEST(TimedQueue, FullQueueRefusesUntilFlushed) {
  auto q = MsgQueueCreate(3);
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(MsgQueueInsert(*q, {0, i}));
  // The refused insert sets the overflow flag, which stays set until the flush.
  EXPECT_FALSE(MsgQueueInsert(*q, {0, 9}));
  EXPECT_TRUE(q->overflow());
  TimedQueueFlush(*q);
  EXPECT_FALSE(q->overflow());
  EXPECT_EQ(NoteQueuePeekTime(*q), kNoPartnerTime);
  EXPECT_EQ(q->HeadTime(), std::nullopt);
  // The times go in as 5, 4, 3, so the head must be the entry inserted last.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(MsgQueueInsert(*q, {0, 5 - i}));
  EXPECT_EQ(NoteQueuePeekTime(*q), 3);
  EXPECT_EQ(MsgQueueCreate(0), nullptr);
}

TEST(TimedQueue, RemovalAndTakeNoteOnAcrossTheBlockEnd) {
  auto q = NoteQueueCreate(4);
  NoteQueueEntry e;
  for (int i = 0; i < 3; ++i) NoteQueueInsert(*q, {0, 0});
  for (int i = 0; i < 3; ++i) NoteQueueGet(*q, e);
  // Held entries now wrap: slots 3, 0, 1, 2.
  NoteQueueInsert(*q, {PackMessage(0x93, 60, 100), 10});  // channel 3
  NoteQueueInsert(*q, {PackMessage(0x92, 60, 0), 11});    // velocity 0
  NoteQueueInsert(*q, {PackMessage(0x92, 60, 90), 12});
  NoteQueueInsert(*q, {PackMessage(0x92, 61, 90), 13});
  // The search compares channel and note but not the velocity asked for, and passes over stored
  // entries with velocity 0. Time 10 is on another channel and time 11 has velocity 0, so time 12
  // is taken.
  ASSERT_TRUE(NoteQueueTakeNoteOn(*q, e, PackMessage(0x92, 60, 0)));
  EXPECT_EQ(e.time, 12);
  EXPECT_FALSE(NoteQueueTakeNoteOn(*q, e, PackMessage(0x92, 60, 0)));
  // Index 0 counts from the read position, not from the start of the block, so time 10 goes.
  NoteQueueRemoveAt(*q, 0);
  std::vector<int> times;
  while (NoteQueueGet(*q, e)) times.push_back(e.time);
  EXPECT_EQ(times, (std::vector<int>{11, 13}));
}

TEST(SpscRing, KeepsWhatFitsAndFlagsOverflow) {
  auto ring = MidiRingCreate(2);
  ASSERT_NE(ring, nullptr);
  EXPECT_TRUE(MidiRingPut(*ring, 1));
  EXPECT_TRUE(MidiRingPut(*ring, 2));
  EXPECT_FALSE(ring->overflow());
  EXPECT_FALSE(MidiRingPut(*ring, 3));
  EXPECT_TRUE(ring->overflow());
  std::uint32_t v = 0;
  std::vector<std::uint32_t> got;
  while (MidiRingGet(*ring, v)) got.push_back(v);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(ring->overflow());  // the ring never clears it
}

TEST(SpscRing, OneProducerOneConsumerKeepOrder) {
  SpscRing<std::uint32_t> ring(16);
  constexpr std::uint32_t kN = 50000;
  std::thread producer([&] {
    // The counter moves only after a successful put, so a full ring delays a value and never skips
    // it.
    for (std::uint32_t i = 0; i < kN;)
      if (ring.Put(i)) ++i;
  });
  std::uint32_t expected = 0, v = 0;
  while (expected < kN) {
    if (ring.Get(v)) {
      ASSERT_EQ(v, expected);
      ++expected;
    }
  }
  producer.join();
}

TEST(TimedQueue, ConcurrentInsertAndDrainLoseNothing) {
  TimedQueue<MsgQueueEntry> q(64);
  constexpr int kN = 5000;
  std::thread producer([&] {
    for (int i = 0; i < kN;)
      if (q.Insert({0, i})) ++i;
  });
  int got = 0, last = -1;
  MsgQueueEntry e;
  while (got < kN) {
    if (q.HeadTime() && q.Get(e)) {
      ASSERT_GT(e.time, last);
      last = e.time;
      ++got;
    }
  }
  producer.join();
}

// Two producers (a timer-thread performer and the core on the host thread) feed one queue set
// and the ring while the timer thread drains them: nothing is lost, nothing goes past capacity.
TEST(TimedQueue, TwoProducersOneConsumerStayWithinCapacity) {
  auto notes = NoteQueueCreate(32);
  auto ring = MidiRingCreate(8);
  ASSERT_TRUE(notes && ring);
  constexpr int kPerProducer = 4000;
  auto produce = [&](int base) {
    for (int i = 0; i < kPerProducer;) {
      if (NoteQueueInsert(*notes, {PackMessage(0x90, 60, 1), base + i})) ++i;
    }
    for (int i = 0; i < kPerProducer;) {
      if (MidiRingPut(*ring, static_cast<std::uint32_t>(base + i))) ++i;
    }
  };
  // The bases keep the value ranges apart, so a received value tells which thread sent it.
  std::thread a(produce, 0), b(produce, 100000);
  int gotNotes = 0, gotRing = 0;
  std::vector<int> lastRing = {-1, -1};
  NoteQueueEntry e;
  std::uint32_t v = 0;
  // Both containers are drained in one loop because a producer reaches the ring only after all its
  // notes are accepted.
  while (gotNotes < 2 * kPerProducer || gotRing < 2 * kPerProducer) {
    EXPECT_LE(notes->count(), notes->capacity());
    EXPECT_LE(ring->count(), ring->capacity());
    if (NoteQueuePeekTime(*notes) != kNoPartnerTime && NoteQueueGet(*notes, e)) ++gotNotes;
    if (MidiRingGet(*ring, v)) {
      // Each producer's messages keep their order.
      const int who = v >= 100000 ? 1 : 0;
      EXPECT_GT(static_cast<int>(v), lastRing[who]);
      lastRing[who] = static_cast<int>(v);
      ++gotRing;
    }
  }
  a.join();
  b.join();
  EXPECT_FALSE(NoteQueueGet(*notes, e));
  EXPECT_FALSE(MidiRingGet(*ring, v));
  EXPECT_EQ(notes->count(), 0u);
}
