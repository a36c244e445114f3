#pragma once
// The filter's processing: one slice of track events through the note-length setting.
#include "zk/evenor/params.h"
#include "zk/mfx/host_services.h"
#include "zk/mfx/mfx.h"

namespace zk::evenor {

// Reads the host's tempo clock of a set of host services as what a length needs; the set stays
// alive with the adapter. The set must have a clock.
class HostTempoClock final : public TempoClock {
 public:
  explicit HostTempoClock(mfx::HostServicesSnapshot services) : services_(std::move(services)) {}

  std::int32_t ticksToMs(std::int32_t ticks) const override { return services_->tempo->TicksToMs(ticks); }
  std::int32_t msToTicks(std::int32_t ms) const override { return services_->tempo->MsToTicks(ms); }
  std::int32_t ticksPerQuarter() const override { return services_->tempo->TicksPerQuarter(); }

 private:
  mfx::HostServicesSnapshot services_;
};

// Every readable input event goes to out in input order; notes get the setting's duration.
void processEvents(const EvenorParams& params, mfx::IHostEventQueue* in, mfx::IHostEventQueue* out);

}  // namespace zk::evenor
