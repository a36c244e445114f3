#pragma once
// The event store of a composition: events kept in time order, with the song's meter, key and tempo.
#include <array>
#include <cstdint>
#include <list>
#include <memory>

#include "zk/midi/events.h"

namespace zk::midi {

class TMIDI_Container {
 public:
  TMIDI_Container();
  ~TMIDI_Container();
  TMIDI_Container(const TMIDI_Container&) = delete;
  TMIDI_Container& operator=(const TMIDI_Container&) = delete;

  int GetCount() const { return static_cast<int>(events_.size()); }

  void SetTimeSignature(std::uint8_t numerator, std::uint8_t denominatorPower);
  void GetTimeSignature(std::uint8_t& numerator, std::uint8_t& denominatorPower) const;
  // sharpsOrFlats: 0..6 sharps, flats as the two's complement of -1..-4; minor: 1 = minor.
  void SetKeySignature(std::uint8_t sharpsOrFlats, std::uint8_t minor);
  void GetKeySignature(std::uint8_t& sharpsOrFlats, std::uint8_t& minor) const;
  void SetTempo(std::int16_t bpm) { tempo_ = bpm; }
  std::int16_t GetTempo() const { return tempo_; }

  int UsedChannelCount() const;
  // False for channel 0 and channels above 16.
  bool IsChannelUsed(int channel) const;

  // Both take ownership and keep the list ordered by time. AddEvent places the event after the
  // events of the same time, AddEventBefore before them; the search starts at the last insertion.
  void AddEvent(std::unique_ptr<TMIDI_Event> event);
  void AddEventBefore(std::unique_ptr<TMIDI_Event> event);

  // The event at index, or nullptr outside 0..count-1. Walking the indices in order is cheap.
  const TMIDI_Event* GetEvent(int index) const;

  // All events in order, for walks that visit every event once.
  const std::list<std::unique_ptr<TMIDI_Event>>& Events() const { return events_; }

  void ResetInsertPoint();
  // Frees every event, resets the insertion point and the channel-used table.
  void Clear();

 private:
  using List = std::list<std::unique_ptr<TMIDI_Event>>;
  void insert(std::unique_ptr<TMIDI_Event> event, bool before);
  void markChannel(const TMIDI_Event& e);
  void inserted(List::iterator it, std::int32_t index);

  std::uint8_t numerator_ = 0;
  std::uint8_t denominatorPower_ = 0;
  std::uint8_t key_ = 0;
  std::uint8_t minor_ = 0;
  std::int16_t tempo_ = 0;
  std::int32_t lastTime_ = 0;
  std::int32_t lastIndex_ = 0;
  std::array<std::uint8_t, 16> channelUsed_{};
  // A linked list: inserting in the middle (a later track's events) costs only the walk.
  List events_;
  List::iterator lastIt_;
  // Read cursor of GetEvent, so that walking the list by index stays linear.
  mutable List::const_iterator cursorIt_;
  mutable std::int32_t cursorIndex_ = -1;
};

}  // namespace zk::midi
