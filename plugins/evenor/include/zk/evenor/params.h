#pragma once
// What the filter and its page share: the setting word and the host's tempo clock, with the
// length operations over the current setting. The page writes on the user-interface thread
// while the host processes on its own thread; the setting is published as one word.
#include <atomic>
#include <cstdint>

#include "zk/evenor/note_length.h"
#include "zk/evenor/setting.h"

namespace zk::evenor {

class EvenorParams {
 public:
  Setting setting() const { return word_.load(); }
  void setSetting(Setting s) { word_.store(s); }

  // The clock is owned by the filter; nullptr while not connected.
  const TempoClock* clock() const { return clock_.load(std::memory_order_acquire); }
  void setClock(const TempoClock* c) { clock_.store(c, std::memory_order_release); }

  std::int32_t lengthInTicks() const { return LengthInTicks(setting(), clock()); }
  std::int32_t lengthInMs() const { return LengthInMs(setting(), clock()); }
  std::int32_t lengthAsNoteIndex() const { return LengthAsNoteIndex(setting(), clock()); }
  std::int32_t rangeMax(std::int32_t units) const { return RangeMax(units, clock()); }

 private:
  SettingWord word_;
  std::atomic<const TempoClock*> clock_{nullptr};
};

}  // namespace zk::evenor
