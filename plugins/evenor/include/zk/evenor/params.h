#pragma once
// What the filter and its page share: the setting word and the host's tempo clock, with the
// length operations over the current setting. The page writes on the user-interface thread
// while the host processes on its own thread; the setting is published as one word.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "zk/evenor/note_length.h"
#include "zk/evenor/setting.h"

namespace zk::evenor {

class EvenorParams {
 public:
  Setting setting() const { return word_.load(); }
  void setSetting(Setting s) { word_.store(s); }

  // The connection's clock, counted: a reader keeps the one it took; nullptr while not connected.
  std::shared_ptr<const TempoClock> clock() const { return clock_.load(); }
  void setClock(std::shared_ptr<const TempoClock> c) { clock_.store(std::move(c)); }
  // A clock the caller keeps alive for as long as it is set.
  void setClock(const TempoClock* c) { setClock(std::shared_ptr<const TempoClock>(std::shared_ptr<void>(), c)); }
  void setClock(std::nullptr_t) { setClock(std::shared_ptr<const TempoClock>()); }

  std::int32_t lengthInTicks() const { return LengthInTicks(setting(), clock().get()); }
  std::int32_t lengthInMs() const { return LengthInMs(setting(), clock().get()); }
  std::int32_t lengthAsNoteIndex() const { return LengthAsNoteIndex(setting(), clock().get()); }
  std::int32_t rangeMax(std::int32_t units) const { return RangeMax(units, clock().get()); }

 private:
  SettingWord word_;
  std::atomic<std::shared_ptr<const TempoClock>> clock_;
};

}  // namespace zk::evenor
