// Live input without a device: the byte parser, the bounded queue, and the worker that plays the
// selected track's chain and sends its answer on.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "test_filter.h"
#include "zk/mfxhost/live_input.h"
#include "zk/mfxhost/session.h"
#include "zk/mm/midi_out.h"

namespace zk::mfxhost {
namespace {

using mm::shortMessage;
using testing::RecordingFilter;

// Feeds the bytes to one parser, either as a single block or in calls of one byte, so both ways
// can be held against the same expected messages.
std::vector<std::uint32_t> parse(const std::vector<unsigned char>& bytes, bool oneAtATime) {
  MidiInputParser p;
  std::vector<std::uint32_t> out;
  auto collect = [&](std::uint32_t m) { out.push_back(m); };
  if (oneAtATime)
    for (unsigned char b : bytes) p.feed(&b, 1, collect);
  else p.feed(bytes.data(), bytes.size(), collect);
  return out;
}

TEST(MidiInputParser, KeepsChannelMessagesAndDropsTheRest) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::vector<std::uint32_t> want;
  };
  // Running status lets data bytes reuse the last channel status: after 0x91 60 100, the pair 62
  // 90 is a second 0x91 message. Real-time bytes leave that status and a half-read message intact,
  // while sysex and system common clear it, so data that follows them is dropped until a new
  // status comes.
  const Case cases[] = {
      {"note on and off", {0x90, 60, 100, 0x80, 60, 0}, {shortMessage(0x90, 60, 100), shortMessage(0x80, 60, 0)}},
      {"running status",
       {0x91, 60, 100, 62, 90, 60, 0},
       {shortMessage(0x91, 60, 100), shortMessage(0x91, 62, 90), shortMessage(0x91, 60, 0)}},
      {"one data byte, running",
       {0xC3, 5, 6, 0xD0, 7},
       {shortMessage(0xC3, 5), shortMessage(0xC3, 6), shortMessage(0xD0, 7)}},
      {"clock and active sensing inside a message",
       {0x90, 0xF8, 60, 0xFE, 100, 0xF8, 61, 0xFF, 101},
       {shortMessage(0x90, 60, 100), shortMessage(0x90, 61, 101)}},
      {"sysex ends running status",
       {0x90, 60, 100, 0xF0, 0x7E, 0x01, 0x02, 0xF7, 62, 90, 0xB0, 7, 99},
       {shortMessage(0x90, 60, 100), shortMessage(0xB0, 7, 99)}},
      {"sysex cut off by a status", {0xF0, 0x01, 0x02, 0x90, 60, 100}, {shortMessage(0x90, 60, 100)}},
      {"system common and its data", {0xB0, 1, 2, 0xF2, 0x10, 0x20, 3, 4, 0xF6, 5, 6}, {shortMessage(0xB0, 1, 2)}},
      {"data without a status", {60, 100, 0x90, 60, 100}, {shortMessage(0x90, 60, 100)}},
      {"a status cuts a message short", {0x90, 60, 0xE0, 0, 64}, {shortMessage(0xE0, 0, 64)}},
      {"real time alone", {0xF8, 0xFA, 0xFC, 0xFE}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.bytes, false), c.want) << c.what;
    // Passes only if the status, a pending data byte and being inside a sysex are kept from one
    // feed call to the next.
    EXPECT_EQ(parse(c.bytes, true), c.want) << c.what << ", byte by byte";
  }
}

TEST(ShortMessageRing, HoldsItsCapacityInOrderAndRefusesMore) {
  ShortMessageRing ring(5);
  EXPECT_EQ(ring.capacity(), 5u);
  std::uint32_t next = 0, expect = 0, m = 0;
  // The first round pushes 5 and pops 3; each later one finds 2 left and has room for 3, so 23
  // values pass through in all. A refused push leaves next as it is, and that value goes in first
  // once there is room.
  for (int round = 0; round < 7; ++round) {  // wraps around the slots several times
    while (ring.push(next)) ++next;
    EXPECT_EQ(next - expect, 5u);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(ring.pop(m));
      EXPECT_EQ(m, expect++);
    }
  }
  while (ring.pop(m)) EXPECT_EQ(m, expect++);
  EXPECT_EQ(expect, next);
  EXPECT_TRUE(ring.empty());
}

// The output callback runs on the worker's thread while the test reads on its own, so sent is
// touched only under sentMutex. The callback holds this, so each test's LiveInput is a local that
// ends before the fixture does.
class LiveInputTest : public ::testing::Test {
 protected:
  PluginLoader loader;
  Session session{loader};
  std::mutex sentMutex;
  std::vector<std::pair<std::size_t, std::uint32_t>> sent;

  LiveInput::Output output() {
    return [this](std::size_t track, std::uint32_t m) {
      std::lock_guard lock(sentMutex);
      sent.emplace_back(track, m);
    };
  }
  // The chain takes over the reference from create(); the returned pointer is borrowed and good
  // only while the chain keeps the filter.
  RecordingFilter* addFilter(std::size_t track, int transpose) {
    RecordingFilter* f = RecordingFilter::create();
    f->transpose = transpose;
    session.track(track).chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(f), com::GUID_NULL, "rec"});
    return f;
  }
  std::vector<std::pair<std::size_t, std::uint32_t>> taken() {
    std::lock_guard lock(sentMutex);
    return sent;
  }
};

TEST_F(LiveInputTest, TheSelectedTracksChainAnswersInOrderAndNothingElseReachesIt) {
  session.addTrack();
  addFilter(0, 1);
  addFilter(1, 5);
  addFilter(1, 7);  // in chain order: +5 then +7
  LiveInput live(session, output());
  live.setTrack(1);
  // Seventeen bytes but four messages, which is what received() counts. Keys come out 12 higher,
  // 60 as 72; track 0's filter would show as one more. The program change moves too, 9 to 21.
  const unsigned char bytes[] = {0x90, 60, 100, 0xF8, 62, 90, 0xF0, 1, 2, 3, 0xF7, 0xFE, 0x80, 60, 0, 0xC1, 9};
  live.feed(bytes, sizeof bytes);
  ASSERT_TRUE(live.waitIdle(5000));
  using P = std::pair<std::size_t, std::uint32_t>;
  EXPECT_EQ(taken(), (std::vector<P>{{1, shortMessage(0x90, 72, 100)},
                                     {1, shortMessage(0x90, 74, 90)},
                                     {1, shortMessage(0x80, 72, 0)},
                                     {1, shortMessage(0xC1, 21)}}));
  EXPECT_EQ(live.received(), 4u);
  EXPECT_EQ(live.dropped(), 0u);
}

TEST_F(LiveInputTest, WithoutAFilterTheMessagePassesAndWithoutATrackNothingDoes) {
  LiveInput live(session, output());
  live.push(shortMessage(0x95, 40, 1));
  // Lets the first message finish on track 0, the selection at the start, before the track changes
  // under it.
  ASSERT_TRUE(live.waitIdle(5000));
  live.setTrack(3);  // no such track
  live.push(shortMessage(0x95, 41, 1));
  live.setTrack(-1);
  live.push(shortMessage(0x95, 42, 1));
  // Messages that have no track to play on must still count as done, or this wait would time out.
  ASSERT_TRUE(live.waitIdle(5000));
  EXPECT_EQ(taken(), (std::vector<std::pair<std::size_t, std::uint32_t>>{{0, shortMessage(0x95, 40, 1)}}));
}

TEST_F(LiveInputTest, InputPlaysOnTheTracksChannel) {
  session.addTrack();
  session.addTrack();
  addFilter(1, 2);
  session.track(0).channel = -1;  // none: the input's own channel
  session.track(1).channel = 4;
  session.track(2).channel = 15;
  LiveInput live(session, output());
  using P = std::pair<std::size_t, std::uint32_t>;
  for (std::size_t t : {0, 1, 2}) {
    live.setTrack(static_cast<int>(t));
    live.push(shortMessage(0x90, 60, 100));
    live.push(shortMessage(0xE3, 0, 64));
    // Waiting inside the loop keeps both messages on track t before the next one is selected.
    ASSERT_TRUE(live.waitIdle(5000));
  }
  // Channels count from 0 and replace the status byte's low four bits: 0x90 on channel 4 becomes
  // 0x94, on 15 it becomes 0x9F.
  EXPECT_EQ(taken(), (std::vector<P>{{0, shortMessage(0x90, 60, 100)},
                                     {0, shortMessage(0xE3, 0, 64)},
                                     {1, shortMessage(0x94, 62, 100)},
                                     {1, shortMessage(0xE4, 2, 64)},  // the filter moves data 1 of every message
                                     {2, shortMessage(0x9F, 60, 100)},
                                     {2, shortMessage(0xEF, 0, 64)}}));
}

// Ten seconds of 10,000 messages a second arrive while the chain is busy (the session locked): the
// device's thread is never held up, the queue stays at its size, and what did not fit is counted.
TEST_F(LiveInputTest, AFloodIsDroppedPastTheQueueAndCounted) {
  addFilter(0, 0);
  LiveInput live(session, output(), 256);
  constexpr std::uint64_t kFlood = 100000;
  {
    // Holding the session's lock stalls the worker at the chain. The wait for idle has to come
    // after this block, since the worker can't finish while the lock is held.
    std::lock_guard<std::recursive_mutex> busy(session.mutex());
    for (std::uint64_t i = 0; i < kFlood; ++i) live.push(shortMessage(0x90, std::uint8_t(i % 128), 64));
    EXPECT_EQ(live.received(), kFlood);
    // The queue plus the batch the worker took before it waited for the chain.
    EXPECT_GE(live.dropped(), kFlood - live.capacity() - LiveInput::kBatch);
  }
  ASSERT_TRUE(live.waitIdle(5000));
  EXPECT_EQ(live.capacity(), 256u);
  // The filter answers one message with one, so the number sent equals the number accepted.
  EXPECT_EQ(taken().size(), kFlood - live.dropped());
  EXPECT_EQ(live.processed(), kFlood - live.dropped());
  // Once the chain is free again, input flows as before.
  live.push(shortMessage(0x80, 1, 0));
  ASSERT_TRUE(live.waitIdle(5000));
  EXPECT_EQ(taken().back().second, shortMessage(0x80, 1, 0));
}

}  // namespace
}  // namespace zk::mfxhost
