/*
 * Carries live MIDI bytes from a device callback through a track's filters to an output. The
 * feeding thread parses bytes into packed messages and puts them in a ring without taking a lock;
 * a worker thread takes them out in batches and runs them through the session under its mutex. The
 * counters received_, dropped_ and processed_ let waitIdle tell when everything fed so far has
 * been dealt with.
 */
#include "zk/mfxhost/live_input.h"

#include <chrono>

#include "zk/mfxhost/session.h"

namespace zk::mfxhost {

// Returns 0 until a message is complete, then packs it with the status in the low byte: 90 3C 64
// (hex) gives 0x643C90. A following 3E 64 gives 0x643E90 by running status.
std::uint32_t MidiInputParser::take(unsigned char byte) {
  if (byte >= 0xF8) return 0;  // real time: no effect on what surrounds it
  if (byte >= 0xF0) {          // system-exclusive and system common end running status
    status_ = have_ = 0;
    return 0;
  }
  if (byte & 0x80) {
    status_ = byte;
    have_ = 0;
    return 0;
  }
  if (status_ == 0) return 0;  // data of a dropped message
  const std::uint8_t kind = status_ & 0xF0;
  const bool oneByte = kind == 0xC0 || kind == 0xD0;
  if (oneByte) return std::uint32_t(status_) | (std::uint32_t(byte) << 8);
  if (have_ == 0) {
    data1_ = byte;
    have_ = 1;
    return 0;
  }
  have_ = 0;  // the status stays for running status
  return std::uint32_t(status_) | (std::uint32_t(data1_) << 8) | (std::uint32_t(byte) << 16);
}

// One slot more than the capacity stays free, to tell a full ring from an empty one.
ShortMessageRing::ShortMessageRing(std::size_t capacity) : slots_((capacity < 1 ? 1 : capacity) + 1) {}

// For one pushing and one popping thread: each side stores only its own index. With capacity 3
// there are 4 slots, and after three pushes from empty next wraps to head, so the fourth is
// refused.
bool ShortMessageRing::push(std::uint32_t message) {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t next = (tail + 1) % slots_.size();
  if (next == head_.load(std::memory_order_acquire)) return false;
  slots_[tail] = message;
  // The release store publishes the slot written just before it to the acquire load in pop.
  tail_.store(next, std::memory_order_release);
  return true;
}

bool ShortMessageRing::pop(std::uint32_t& message) {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return false;
  message = slots_[head];
  head_.store((head + 1) % slots_.size(), std::memory_order_release);
  return true;
}

LiveInput::LiveInput(Session& session, Output output, std::size_t capacity)
    : session_(session), output_(std::move(output)), ring_(capacity) {
  in_.records().reserve(kBatch);
  out_.records().reserve(kBatch * 4);
  // Started last, when all that run uses is ready.
  worker_ = std::thread([this] { run(); });
}

LiveInput::~LiveInput() {
  stop_.store(true);
  // Changing wake_ is what ends the worker's wait; setting stop_ alone would leave it asleep and
  // join would hang.
  wake_.fetch_add(1);
  wake_.notify_one();
  worker_.join();
}

void LiveInput::push(std::uint32_t message) {
  received_.fetch_add(1, std::memory_order_relaxed);
  if (!ring_.push(message)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_one();
}

// The parser keeps its state between calls, so a message may be split over two buffers.
void LiveInput::feed(const unsigned char* bytes, std::size_t size) {
  parser_.feed(bytes, size, [this](std::uint32_t m) { push(m); });
}

void LiveInput::deviceCallback(const unsigned char* bytes, std::size_t size, void* user) {
  static_cast<LiveInput*>(user)->feed(bytes, size);
}

void LiveInput::run() {
  std::uint32_t seen = wake_.load(std::memory_order_acquire);
  while (!stop_.load()) {
    if (ring_.empty()) {
      { std::lock_guard lock(idleMutex_); }
      // Locking idleMutex_ just before makes sure that a waiter which found its condition false is
      // already asleep, so it cannot miss this call.
      idle_.notify_all();
      // seen was read before the ring was checked, so a push in between has changed wake_ and the
      // wait returns at once.
      wake_.wait(seen, std::memory_order_acquire);
      seen = wake_.load(std::memory_order_acquire);
      continue;
    }
    in_.clear();
    std::uint32_t m;
    while (in_.records().size() < kBatch && ring_.pop(m)) {
      mfx::MfxInputRecord r;
      r.setStatus(std::uint8_t(m));
      r.setData1(std::uint8_t(m >> 8));
      r.setData2(std::uint8_t(m >> 16));
      in_.records().push_back(r);
    }
    // Read once, so a whole batch goes to one track; with no valid track the batch is discarded
    // but still counted.
    const int track = track_.load();
    {
      std::lock_guard<std::recursive_mutex> lock(session_.mutex());
      if (track >= 0 && std::size_t(track) < session_.trackCount()) {
        // Input plays on the track's channel, as the track's own events do.
        if (const int channel = session_.track(std::size_t(track)).channel; channel >= 0 && channel <= 15)
          for (auto& r : in_.records())
            if (r.status() >= 0x80 && r.status() < 0xF0) r.setStatus(std::uint8_t((r.status() & 0xF0) | channel));
        out_.clear();
        session_.processMidiInput(std::size_t(track), in_, out_);
        for (const auto& r : out_.records())
          if (r.status() >= 0x80 && r.status() < 0xF0 && output_)
            output_(std::size_t(track),
                    std::uint32_t(r.status()) | (std::uint32_t(r.data1()) << 8) | (std::uint32_t(r.data2()) << 16));
      }
    }
    processed_.fetch_add(in_.records().size(), std::memory_order_release);
  }
}

// Waits at most ms milliseconds; false means the time ran out first. Dropped messages count as
// done, since the worker never sees them.
bool LiveInput::waitIdle(int ms) {
  const std::uint64_t target = received_.load();
  std::unique_lock lock(idleMutex_);
  return idle_.wait_for(lock, std::chrono::milliseconds(ms),
                        [&] { return processed_.load() + dropped_.load() >= target && ring_.empty(); });
}

}  // namespace zk::mfxhost
