#pragma once
// The context a filter receives in Connect, and the services it hands out: a tempo clock over the
// song's tempo map, a meter service over its meter map, a key service, and the off-line marker.
// Each service can be withheld; the off-line marker answers only while rendering off line. The
// context also says that the host calls every slice (always answered).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "zk/mfx/mfx.h"
#include "zk/mfxhost/song_maps.h"

namespace zk::mfxhost {

struct ServiceSet {
  bool tempoClock = true;
  bool meter = true;
  bool key = true;
  bool offline = false;  // the marker answers only when set
};

// Reference-counted context; its services share the song maps through an immutable snapshot that
// can be swapped while filters hold the services.
class HostContext final : public com::IUnknown {
 public:
  // New context with a count of 1.
  static HostContext* create(std::shared_ptr<const SongMaps> maps, ServiceSet services = {});

  com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
  com::ULONG AddRef() override;
  com::ULONG Release() override;

  // Every map handed here is kept as long as the context and its services (they read it without a
  // count); meant for tests, a session makes a context per song.
  void setMaps(std::shared_ptr<const SongMaps> maps);
  std::shared_ptr<const SongMaps> maps() const;
  const ServiceSet& services() const { return services_; }

  // References to the context and its services held outside the host (tests: all given back?).
  static std::int32_t liveObjects();

  struct Shared;

 private:
  HostContext(std::shared_ptr<Shared> shared, ServiceSet services);
  ~HostContext();
  std::atomic<std::int32_t> refs_{1};
  std::shared_ptr<Shared> shared_;
  ServiceSet services_;
};

}  // namespace zk::mfxhost
