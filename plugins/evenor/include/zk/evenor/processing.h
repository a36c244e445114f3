#pragma once
// The filter's processing: one slice of track events through the note-length setting.
#include "zk/evenor/params.h"
#include "zk/mfx/mfx.h"

namespace zk::evenor {

// Adapts the host's tempo clock to what a length needs. Holds one reference to the clock.
class HostTempoClock final : public TempoClock {
 public:
  explicit HostTempoClock(mfx::IHostTempoClock* clock);  // adds a reference
  ~HostTempoClock() override;
  HostTempoClock(const HostTempoClock&) = delete;
  HostTempoClock& operator=(const HostTempoClock&) = delete;

  std::int32_t ticksToMs(std::int32_t ticks) const override { return clock_->TicksToMs(ticks); }
  std::int32_t msToTicks(std::int32_t ms) const override { return clock_->MsToTicks(ms); }
  std::int32_t ticksPerQuarter() const override { return clock_->TicksPerQuarter(); }

 private:
  mfx::IHostTempoClock* clock_;
};

// Every readable input event goes to out in input order; notes get the setting's duration.
void processEvents(const EvenorParams& params, mfx::IHostEventQueue* in, mfx::IHostEventQueue* out);

}  // namespace zk::evenor
