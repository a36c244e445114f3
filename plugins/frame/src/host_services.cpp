/*
 * Gathers the services a host context offers into a read-only set and lets threads exchange whole
 * sets through a holder. A reader takes a shared snapshot under the lock and can go on using it
 * after a later publish or clear. The holder's set is never null: an empty set stands for no
 * services.
 */
#include "zk/mfx/host_services.h"

namespace zk::mfx {

namespace {
const HostServicesSnapshot& emptySet() {
  static const HostServicesSnapshot empty = std::make_shared<const HostServices>();
  return empty;
}
}  // namespace

HostServices HostServices::query(com::IUnknown* context) {
  HostServices s;
  s.tempo = queryService<IHostTempoClock>(context, IID_IHostTempoClock);
  s.meter = queryService<IHostMeterService>(context, IID_IHostMeterService);
  s.key = queryService<IHostKeyService>(context, IID_IHostKeyService);
  // Only whether the context answers matters, so the pointer is tested and not kept.
  s.offline = queryService<IHostOfflineMarker>(context, IID_IHostOfflineMarker).get() != nullptr;
  s.callsEverySlice = queryService<IHostCallsEverySlice>(context, IID_IHostCallsEverySlice).get() != nullptr;
  return s;
}

std::shared_ptr<const HostServices> HostServices::share(com::IUnknown* context) {
  return std::make_shared<const HostServices>(query(context));
}

HostServicesHolder::HostServicesHolder() : current_(emptySet()) {}

HostServicesSnapshot HostServicesHolder::snapshot() const {
  std::lock_guard hold(lock_);
  return current_;
}

void HostServicesHolder::swapIn(HostServicesSnapshot services) {
  {
    std::lock_guard hold(lock_);
    current_.swap(services);
  }
  // The set replaced is released here, outside the lock: its services may go with it.
}

HostServicesSnapshot HostServicesHolder::publish(com::IUnknown* context) {
  HostServicesSnapshot s = HostServices::share(context);
  swapIn(s);
  // Returns the set made here, not current_, which another thread may already have replaced.
  return s;
}

void HostServicesHolder::publish(HostServicesSnapshot services) { swapIn(services ? std::move(services) : emptySet()); }

void HostServicesHolder::clear() { swapIn(emptySet()); }

}  // namespace zk::mfx
