#pragma once
// What the filter and its page share: the setting word and the host's tempo clock, with the
// length operations over the current setting. The page writes on the user-interface thread
// while the host processes on its own thread; the setting is published as one word.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "zk/evenor/note_length.h"
#include "zk/evenor/setting.h"

namespace zk::evenor {

class EvenorParams {
 public:
  Setting setting() const { return word_.load(); }
  void setSetting(Setting s) { word_.store(s); }

  // The connection's clock, counted: a reader keeps the one it took; nullptr while not connected.
  std::shared_ptr<const TempoClock> clock() const {
    std::lock_guard hold(clockLock_);
    return clock_;
  }
  void setClock(std::shared_ptr<const TempoClock> c) {
    {
      std::lock_guard hold(clockLock_);
      clock_.swap(c);
    }
    // The clock replaced goes here, outside the lock, with the host services it holds.
  }
  // A clock the caller keeps alive for as long as it is set.
  void setClock(const TempoClock* c) { setClock(std::shared_ptr<const TempoClock>(std::shared_ptr<void>(), c)); }
  void setClock(std::nullptr_t) { setClock(std::shared_ptr<const TempoClock>()); }

  std::int32_t lengthInTicks() const { return LengthInTicks(setting(), clock().get()); }
  std::int32_t lengthInMs() const { return LengthInMs(setting(), clock().get()); }
  std::int32_t lengthAsNoteIndex() const { return LengthAsNoteIndex(setting(), clock().get()); }
  std::int32_t rangeMax(std::int32_t units) const { return RangeMax(units, clock().get()); }

 private:
  SettingWord word_;
  // Held only to copy or swap the pointer, so the processing thread never waits for more.
  mutable std::mutex clockLock_;
  std::shared_ptr<const TempoClock> clock_;
};

}  // namespace zk::evenor
