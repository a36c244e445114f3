// Random insert, get, peek, remove, take-note-on and flush operations on a note queue, checked
// against an ordered multimap; a ring against a FIFO; and the host position text parser.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <string_view>

#include "zk/accomp/ports/midi_port.h"
#include "zk/shared/host_integration.h"

namespace {

using namespace zk;

// A fixed meter for the position parser: 1920 ticks to a measure and 480 to a beat, with every
// other lookup answering a constant or a failure.
class Meter final : public mfx::IHostMeterService {
 public:
  com::HRESULT QueryInterface(com::REFIID, void** out) override {
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  // The counts are constants because the object lives on the caller's stack and no release may
  // delete it.
  com::ULONG AddRef() override { return 2; }
  com::ULONG Release() override { return 1; }
  com::HRESULT TicksToMeasure(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*) override {
    return com::E_FAIL;
  }
  std::int32_t MeasureToTicks(std::int32_t m, std::int32_t b, std::int32_t t) override {
    // The sum is made in 64 bits so that large measures cannot overflow, and the mask keeps the
    // result non-negative. Measure 2, beat 1, tick 10 gives 3840 + 480 + 10 = 4330.
    return static_cast<std::int32_t>((std::int64_t(m) * 1920 + std::int64_t(b) * 480 + t) & 0x7FFFFFFF);
  }
  std::int32_t MeterIndexAt(std::int32_t) override { return 0; }
  std::int32_t MeterCount() override { return 1; }
  com::HRESULT GetMeterAt(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*) override { return com::E_FAIL; }
};

void check(bool ok) {
  if (!ok) std::abort();
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size, pos = 0;
  bool more() const { return pos < size; }
  // Past the end this gives 0 without moving, so an operation cut short by the end of input still
  // completes.
  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
  // The range is -20 to 235.
  std::int32_t time() { return std::int32_t(byte()) - 20; }  // a few equal and negative times
};

// The status is in the low byte, the note in the next and the velocity in the third. An entry
// matches if it is a note-on with non-zero velocity on the same channel and note: 0x013C91 is
// taken by 0x003C91. The velocity of the request is ignored.
bool isTakenBy(const accomp::NoteQueueEntry& e, std::uint32_t message) {
  return (e.message & 0xF0) == 0x90 && ((e.message >> 16) & 0xFF) != 0 && (e.message & 0x0F) == (message & 0x0F) &&
         ((e.message >> 8) & 0xFF) == ((message >> 8) & 0xFF);
}

// Applies each operation to the real container and to its model, then compares them. The capacity
// of 1 to 24 is small enough for short inputs to fill it.
void fuzzQueues(Reader& in) {
  const std::int32_t capacity = 1 + in.byte() % 24;
  auto queue = shared::NoteQueueCreate(capacity);
  auto ring = shared::MidiRingCreate(capacity);
  check(queue && ring);
  // A multimap keeps entries of equal time in the order they were put in, which is the order
  // expected of the queue.
  std::multimap<std::int32_t, accomp::NoteQueueEntry> model;
  std::deque<std::uint32_t> fifo;
  bool overflow = false, ringOverflow = false;
  std::uint32_t serial = 0;
  while (in.more()) {
    const std::uint8_t op = in.byte();
    accomp::NoteQueueEntry e;
    switch (op % 8) {
      case 0:
      case 1: {  // insert
        const std::uint8_t status = (in.byte() & 1) ? 0x90 | (in.byte() & 3) : 0x80;
        // Only three notes and two velocities are used, so that later take requests often find a
        // match.
        const std::uint32_t msg = status | std::uint32_t(60 + in.byte() % 3) << 8 | std::uint32_t(in.byte() % 2) << 16;
        // The serial number in partnerTime is a tag: it tells apart entries whose message and time
        // are equal.
        e = {msg, in.time(), std::int32_t(serial++)};
        const bool stored = shared::NoteQueueInsert(*queue, e);
        check(stored == (model.size() < std::size_t(capacity)));
        // The upper_bound hint places the entry after those of equal time. A refused insert leaves
        // the model alone and marks the overflow, which lasts until a flush.
        if (stored) model.emplace_hint(model.upper_bound(e.time), e.time, e);
        else overflow = true;
        break;
      }
      case 2: {  // get
        const bool got = shared::NoteQueueGet(*queue, e);
        check(got == !model.empty());
        if (got) {
          check(e.partnerTime == model.begin()->second.partnerTime && e.time == model.begin()->first);
          model.erase(model.begin());
        }
        break;
      }
      case 3: {  // remove at a position
        // Positions reach capacity + 1, so some lie past the end. The model then stays as it is,
        // and the count check below expects the same of the queue.
        const std::size_t at = in.byte() % (capacity + 2);
        shared::NoteQueueRemoveAt(*queue, at);
        if (at < model.size()) model.erase(std::next(model.begin(), static_cast<std::ptrdiff_t>(at)));
        break;
      }
      case 4: {  // take a note-on
        const std::uint32_t msg = 0x90u | (in.byte() & 3) | std::uint32_t(60 + in.byte() % 3) << 8;
        const bool took = shared::NoteQueueTakeNoteOn(*queue, e, msg);
        // The walk starts at the earliest time, so the first match in queue order is the one that
        // must be taken.
        auto it = model.begin();
        while (it != model.end() && !isTakenBy(it->second, msg)) ++it;
        check(took == (it != model.end()));
        if (took) {
          check(e.partnerTime == it->second.partnerTime);
          model.erase(it);
        }
        break;
      }
      case 5:  // flush
        shared::TimedQueueFlush(*queue);
        model.clear();
        // A flush must clear the overflow mark as well as the entries.
        overflow = false;
        break;
      case 6: {  // ring put
        const std::uint32_t v = serial++;
        const bool put = shared::MidiRingPut(*ring, v);
        check(put == (fifo.size() < std::size_t(capacity)));
        if (put) fifo.push_back(v);
        else ringOverflow = true;
        break;
      }
      case 7: {  // ring get
        std::uint32_t v = 0;
        const bool got = shared::MidiRingGet(*ring, v);
        check(got == !fifo.empty());
        if (got) {
          check(v == fifo.front());
          fifo.pop_front();
        }
        break;
      }
    }
    // Runs after every operation, so a fault shows at the step that caused it. Peeking must not
    // consume anything, and an empty queue reports kNever.
    check(shared::NoteQueuePeekTime(*queue) == (model.empty() ? accomp::kNever : model.begin()->first));
    check(queue->count() == model.size() && queue->overflow() == overflow);
    check(ring->count() == fifo.size() && ring->overflow() == ringOverflow);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The lowest bit of the first byte chooses the test, and the remaining bytes are its input.
  if (data[0] & 1) {
    Reader in{data + 1, size - 1};
    fuzzQueues(in);
  } else {
    Meter meter;
    // The size is at least 1 here, so size - 1 cannot wrap. The view has no terminating zero, and
    // the parser must keep to its length.
    const std::string_view text(reinterpret_cast<const char*>(data + 1), std::min<std::size_t>(size - 1, 255));
    shared::PositionTextToTicks(text, &meter);
  }
  return 0;
}
