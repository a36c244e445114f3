#pragma once
// The host's services as a filter's Connect found them in its context: one immutable set, counted,
// that a connection publishes and any thread takes without waiting for more than a pointer copy.
// A reader keeps the set it took (and so every service in it) alive for as long as it holds it,
// even when the filter reconnects or disconnects meanwhile.
#include <memory>
#include <mutex>

#include "zk/com/unknown.h"
#include "zk/mfx/mfx.h"

namespace zk::mfx {

// One interface of the host's context, counted; empty when the context is null or refuses it.
template <class T>
com::ComPtr<T> queryService(com::IUnknown* context, const com::IID& iid) {
  com::ComPtr<T> p;
  if (context && com::FAILED(context->QueryInterface(iid, p.putVoid()))) p.reset();
  return p;
}

struct HostServices {
  com::ComPtr<IHostTempoClock> tempo;
  com::ComPtr<IHostMeterService> meter;
  com::ComPtr<IHostKeyService> key;
  bool offline = false;  // the context answered the off-line marker
  // The host calls every slice even when a filter gave it nothing (no keep-alive events needed).
  bool callsEverySlice = false;

  // Every service the context answers; an empty set for a null context.
  static HostServices query(com::IUnknown* context);
  // The same as a counted set.
  static std::shared_ptr<const HostServices> share(com::IUnknown* context);
};

using HostServicesSnapshot = std::shared_ptr<const HostServices>;

class HostServicesHolder {
 public:
  HostServicesHolder();

  // The current set; never null (an empty set when not connected).
  HostServicesSnapshot snapshot() const;
  // Queries the context and publishes what it answers; answers the new set.
  HostServicesSnapshot publish(com::IUnknown* context);
  void publish(HostServicesSnapshot services);
  // Publishes the empty set; the services go once no reader holds the set that had them.
  void clear();

  com::ComPtr<IHostTempoClock> tempo() const { return snapshot()->tempo; }
  com::ComPtr<IHostMeterService> meter() const { return snapshot()->meter; }
  com::ComPtr<IHostKeyService> key() const { return snapshot()->key; }

 private:
  void swapIn(HostServicesSnapshot services);

  // Held only to copy or swap the pointer (a count increment), never while calling out, so a
  // reader never waits for more than that.
  mutable std::mutex lock_;
  HostServicesSnapshot current_;
};

}  // namespace zk::mfx
