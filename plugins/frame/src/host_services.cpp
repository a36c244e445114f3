#include "zk/frame/host_services.h"

namespace zk::frame {

namespace {
const HostServicesSnapshot& emptySet() {
  static const HostServicesSnapshot empty = std::make_shared<const HostServices>();
  return empty;
}
}  // namespace

HostServices HostServices::query(com::IUnknown* context) {
  HostServices s;
  s.tempo = queryService<mfx::IHostTempoClock>(context, mfx::IID_IHostTempoClock);
  s.meter = queryService<mfx::IHostMeterService>(context, mfx::IID_IHostMeterService);
  s.key = queryService<mfx::IHostKeyService>(context, mfx::IID_IHostKeyService);
  s.offline = queryService<mfx::IHostOfflineMarker>(context, mfx::IID_IHostOfflineMarker).get() != nullptr;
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

}  // namespace zk::frame
