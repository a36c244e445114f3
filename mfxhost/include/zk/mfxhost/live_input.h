#pragma once
// Live MIDI input: the bytes an input device delivers become short messages, wait in a bounded
// queue, and a worker thread hands them to the selected track's chain (ProcessMidiInput) on the
// track's channel (when it has one), sending what the chain returns to the output at once (MIDI
// thru). The worker calls the filters under the
// session's lock, as playback does for its slices.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zk/mfxhost/queues.h"

namespace zk::mfxhost {

class Session;

// Channel messages from a byte stream: running status, real-time bytes (F8..FF) anywhere, even
// inside a message (dropped, the message goes on), system-exclusive and system common (dropped,
// running status ends). Messages come out as status | data1 << 8 | data2 << 16.
class MidiInputParser {
 public:
  template <class Out>
  void feed(const unsigned char* bytes, std::size_t size, Out&& out) {
    for (std::size_t i = 0; i < size; ++i)
      if (std::uint32_t m = take(bytes[i])) out(m);
  }
  void reset() { status_ = have_ = 0; }

 private:
  // The message a byte completes, 0 for none.
  std::uint32_t take(unsigned char byte);

  std::uint8_t status_ = 0;  // 0: no running status (after sysex or system common)
  std::uint8_t data1_ = 0;
  std::uint8_t have_ = 0;
};

// A bounded queue of short messages for one producer thread and one consumer thread, without
// locks or allocation after construction; a push into a full queue fails (the caller counts it).
class ShortMessageRing {
 public:
  explicit ShortMessageRing(std::size_t capacity);
  std::size_t capacity() const { return slots_.size() - 1; }
  bool push(std::uint32_t message);
  bool pop(std::uint32_t& message);
  bool empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }

 private:
  std::vector<std::uint32_t> slots_;
  std::atomic<std::size_t> head_{0};  // next to read
  std::atomic<std::size_t> tail_{0};  // next to write
};

class LiveInput {
 public:
  static constexpr std::size_t kDefaultCapacity = 1024;
  static constexpr std::size_t kBatch = 64;
  // Where a message the chain returns goes; called on the worker thread under the session's lock.
  using Output = std::function<void(std::size_t track, std::uint32_t message)>;

  LiveInput(Session& session, Output output, std::size_t capacity = kDefaultCapacity);
  ~LiveInput();  // the worker stops; messages still queued are dropped
  LiveInput(const LiveInput&) = delete;
  LiveInput& operator=(const LiveInput&) = delete;

  // The track (from 0) that receives the input; -1 for none (messages are then dropped).
  void setTrack(int track) { track_.store(track); }
  int track() const { return track_.load(); }

  // Producer side, from one thread at a time (the device's): never blocks, never allocates.
  void feed(const unsigned char* bytes, std::size_t size);
  void push(std::uint32_t message);
  // For an input device's callback (user: the LiveInput).
  static void deviceCallback(const unsigned char* bytes, std::size_t size, void* user);
  // A new device starts without the last one's running status. Call while no producer runs.
  void resetParser() { parser_.reset(); }

  // Counts since construction: messages taken from the device, dropped because the queue was full,
  // and handed to the chain.
  std::uint64_t received() const { return received_.load(); }
  std::uint64_t dropped() const { return dropped_.load(); }
  std::uint64_t processed() const { return processed_.load(); }
  std::size_t capacity() const { return ring_.capacity(); }
  // Waits (at most `ms`) until every message queued so far has gone through the chain.
  bool waitIdle(int ms);

 private:
  void run();

  Session& session_;
  Output output_;
  MidiInputParser parser_;
  ShortMessageRing ring_;
  std::atomic<int> track_{0};
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> processed_{0};
  std::atomic<std::uint32_t> wake_{0};
  std::atomic<bool> stop_{false};
  DataQueue in_;
  DataQueue out_;
  std::mutex idleMutex_;
  std::condition_variable idle_;
  std::thread worker_;
};

}  // namespace zk::mfxhost
