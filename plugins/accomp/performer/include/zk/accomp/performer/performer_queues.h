#pragma once
// The performer's two time-ordered tables: one key slot per key code and one note record per
// voice, each linked into a queue by the millisecond at which it is due.
#include <array>
#include <cstdint>

namespace zk::accomp {

inline constexpr int kKeySlotCount = 159;    // key codes 0..158
inline constexpr int kStringNoteCount = 27;  // six strings, the bass voice, 20 trigger voices
inline constexpr int kBassVoice = 6;
inline constexpr int kFirstTriggerVoice = 7;

// A note a key sounds.
struct KeyNote {
  std::int16_t note = -1;
  std::int16_t soundedNote = -1;
  std::int32_t outputPort = 0;
  std::int16_t channel = 0;
  std::int16_t velocity = 0;
  std::int16_t voice = -1;
  std::int16_t unused = -1;
};

struct KeySlot {
  std::array<KeyNote, kStringNoteCount> notes{};
  std::int16_t noteCount = 0;
  std::int16_t layerCount = 0;
  std::int16_t state = 0;  // 0 released, 1 pressed
  std::int16_t velocity = 0;
  std::int16_t melodyKey = 0;
  std::int16_t harmonyKey = 0;
  std::int16_t obDoubled = 0;
  std::int16_t osDoubled = 0;
  std::int16_t topStrum = 0;
  std::int16_t repress = 0;
  std::int16_t pressCount = 0;
  std::int16_t heldBySustain = 0;
  std::int32_t next = -1;
  std::int32_t prev = -1;
  std::int32_t due = 0;
  std::int16_t shiftDirection = 0;
  std::int16_t shiftVelocity = 0;
  std::int16_t shiftPass = 0;
  std::int16_t noteShift = 0;
  std::int16_t fretShift = 0;
};

// A cut note of a voice whose note-off waits for the new note's note-on.
struct PrevNoteInfo {
  std::array<std::int16_t, 5> values{};
};

struct StringNote {
  std::int16_t note = -1;  // -1: free
  std::int16_t channel = 0;
  std::int32_t outputPort = 0;
  std::int16_t velocity = 0;
  std::int16_t soundedNote = -1;
  std::int16_t string = -1;
  std::int16_t obRole = 0;
  std::int16_t osFlag = 0;
  std::int32_t next = -1;
  std::int32_t prev = -1;
  std::int32_t due = 0;
  std::int32_t duration = -1;  // -1: no automatic note-off
  std::int32_t action = 0;     // 0 idle, 1 note-on due, 2 note-off due
  std::int16_t displayIndex = -1;
  std::int16_t keySlot = -1;
  std::int16_t keyVelocity = 0;
  std::int16_t pedalHeld = 0;
  std::int16_t extraMark = 0;
  std::int16_t singleVoice = 0;
  std::int16_t prevNote = -1;
  std::int16_t prevChannel = 0;
  std::int32_t prevOutputPort = 0;
  PrevNoteInfo prevInfo{};
};

// A queue over N records with next/prev/due members, ordered by due time; among equal times a
// record appended at the end goes after the others, one put in the middle before them.
template <typename Record, int N>
class TimedQueue {
 public:
  static constexpr int kSize = N;

  std::int32_t first = -1;
  std::int32_t last = -1;
  std::array<Record, N> records{};

  static bool InRange(std::int32_t i) { return i >= 0 && i < N; }
  Record& operator[](std::int32_t i) { return records[static_cast<std::size_t>(i)]; }
  const Record& operator[](std::int32_t i) const { return records[static_cast<std::size_t>(i)]; }

  bool IsEmpty() const { return first == -1; }
  bool IsQueued(std::int32_t i) const {
    if (!InRange(i)) return false;
    const Record& r = (*this)[i];
    return r.next != -1 || r.prev != -1 || first == i;
  }
  // 1 when already queued (or out of range), else 0.
  int Insert(std::int32_t i, std::int32_t due) {
    if (!InRange(i) || IsQueued(i)) return 1;
    Record& r = (*this)[i];
    r.due = due;
    if (last != -1 && (*this)[last].due <= due) {
      r.prev = last;
      r.next = -1;
      (*this)[last].next = i;
      last = i;
      return 0;
    }
    std::int32_t at = first;
    while (at != -1 && (*this)[at].due < due) at = (*this)[at].next;
    if (at == -1) {  // empty queue
      r.prev = r.next = -1;
      first = last = i;
      return 0;
    }
    r.next = at;
    r.prev = (*this)[at].prev;
    if (r.prev != -1) (*this)[r.prev].next = i;
    else first = i;
    (*this)[at].prev = i;
    return 0;
  }
  // 2 when not queued, else 0.
  int Unlink(std::int32_t i) {
    if (!IsQueued(i)) return 2;
    Record& r = (*this)[i];
    if (r.prev != -1) (*this)[r.prev].next = r.next;
    else first = r.next;
    if (r.next != -1) (*this)[r.next].prev = r.prev;
    else last = r.prev;
    r.next = r.prev = -1;
    return 0;
  }
  std::int32_t Next(std::int32_t i) const { return InRange(i) ? (*this)[i].next : -1; }
};

class KeyQueue : public TimedQueue<KeySlot, kKeySlotCount> {};

class NoteSchedule : public TimedQueue<StringNote, kStringNoteCount> {
 public:
  void ScheduleNote(std::int32_t i, std::int32_t due, std::int32_t duration) {
    if (!InRange(i)) return;
    (*this)[i].action = 1;
    (*this)[i].duration = duration;
    Insert(i, due);
  }
  // After a note-on: the note-off is queued from the note-on's own due time when it has one.
  void Advance(std::int32_t i) {
    if (!InRange(i)) return;
    StringNote& r = (*this)[i];
    Unlink(i);
    if (r.action == 1 && r.duration != -1) {
      r.action = 2;
      Insert(i, r.due + r.duration);
    } else {
      r.action = 0;
    }
  }
  bool IsIdleOrOffDue(std::int32_t i) const { return !IsQueued(i) || (*this)[i].action != 1; }
};

}  // namespace zk::accomp
