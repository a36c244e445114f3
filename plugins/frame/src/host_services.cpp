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
  s.offline = queryService<IHostOfflineMarker>(context, IID_IHostOfflineMarker).get() != nullptr;
  return s;
}

HostServicesHolder::HostServicesHolder() : current_(emptySet()) {}

HostServicesSnapshot HostServicesHolder::publish(com::IUnknown* context) {
  auto s = std::make_shared<const HostServices>(HostServices::query(context));
  current_.store(s);
  return s;
}

void HostServicesHolder::publish(HostServicesSnapshot services) {
  current_.store(services ? std::move(services) : emptySet());
}

void HostServicesHolder::clear() { current_.store(emptySet()); }

}  // namespace zk::mfx
