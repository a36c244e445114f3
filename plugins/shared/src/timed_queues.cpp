/*
 * Creates the bounded queues, answering null instead of throwing bad_alloc, and takes matching
 * note-ons out of a note queue.
 */
#include "zk/shared/timed_queues.h"

#include <new>

namespace zk::shared {
namespace {
template <class T>
std::unique_ptr<T> Make(std::int32_t capacity) {
  // Tested before the cast, which would turn -1 into a huge size.
  if (capacity < 1) return nullptr;
  try {
    return std::make_unique<T>(static_cast<std::size_t>(capacity));
  } catch (const std::bad_alloc&) { return nullptr; }
}
}  // namespace

std::unique_ptr<MidiRing> MidiRingCreate(std::int32_t capacity) { return Make<MidiRing>(capacity); }
std::unique_ptr<NoteQueue> NoteQueueCreate(std::int32_t capacity) { return Make<NoteQueue>(capacity); }
std::unique_ptr<MsgQueue> MsgQueueCreate(std::int32_t capacity) { return Make<MsgQueue>(capacity); }

// Message 0x3C81 looks for channel 1, key 0x3C; note-ons with velocity 0 are passed over, since
// MIDI treats them as note-offs.
bool NoteQueueTakeNoteOn(NoteQueue& q, NoteQueueEntry& out, std::uint32_t message) {
  const std::uint32_t channel = message & 0x0F, key = (message >> 8) & 0xFF;
  return q.TakeFirst(out, [&](const NoteQueueEntry& e) {
    return (e.message & 0xF0) == 0x90 && ((e.message >> 16) & 0xFF) != 0 && (e.message & 0x0F) == channel &&
           ((e.message >> 8) & 0xFF) == key;
  });
}

}  // namespace zk::shared
