/*
 * Lets filters ask the host for tempo, meter and key data, and for markers that tell how they are
 * being called. Filters query a context, which creates a new counted service object for a
 * supported interface. The services and the context share a holder of map snapshots, so new maps
 * reach services already handed out, and a service can outlive the context it came from.
 */
#include "zk/mfxhost/services.h"

#include <vector>

namespace zk::mfxhost {

namespace {
// Contexts and services count themselves in and out here, so a number that stays above zero after
// a song is closed points to a reference still held.
std::atomic<std::int32_t> gLiveObjects{0};
}

// The services read the current snapshot through a plain pointer, without a lock or a count:
// every snapshot published stays alive as long as the shared part, so a reader that loaded the
// pointer before a swap still reads a whole, unchanged map.
struct HostContext::Shared {
  std::atomic<const SongMaps*> current{nullptr};
  mutable std::mutex mutex;  // over published: publish and latest
  std::vector<std::shared_ptr<const SongMaps>> published;

  // Pairs with the release store in publish: a thread that sees the new pointer also sees the
  // finished map behind it.
  const SongMaps& get() const { return *current.load(std::memory_order_acquire); }
  void publish(std::shared_ptr<const SongMaps> maps) {
    std::lock_guard<std::mutex> lock(mutex);
    // Publishing the latest map again adds no entry, which keeps the list from growing since its
    // entries are not removed while the holder lives.
    if (!published.empty() && published.back() == maps) return;
    // The plain pointer has to be taken before the shared pointer is moved into the list; after
    // the move it would be null.
    current.store(maps.get(), std::memory_order_release);
    published.push_back(std::move(maps));
  }
  std::shared_ptr<const SongMaps> latest() const {
    std::lock_guard<std::mutex> lock(mutex);
    // Needs at least one published map. HostContext::create publishes one before the context
    // exists.
    return published.back();
  }
};

namespace {

// Common counting for the service objects; each keeps the shared maps alive.
template <class I>
class Service : public I {
 public:
  using Interface = I;
  Service(std::shared_ptr<HostContext::Shared> s, const com::IID& iid) : shared_(std::move(s)), iid_(iid) {
    ++gLiveObjects;
  }
  // Virtual because Release deletes through this base class while the object is one of the derived
  // services.
  virtual ~Service() { --gLiveObjects; }
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override {
    if (!out) return com::E_POINTER;
    // A service answers for IUnknown and its own interface alone; other services must be asked of
    // the context.
    if (iid == com::IID_IUnknown || iid == iid_) {
      *out = static_cast<I*>(this);
      AddRef();
      return com::S_OK;
    }
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  com::ULONG AddRef() override { return static_cast<com::ULONG>(++refs_); }
  com::ULONG Release() override {
    // The new count is kept in a local variable, because the member is gone once the object has
    // deleted itself.
    std::int32_t n = --refs_;
    if (n == 0) delete this;
    return static_cast<com::ULONG>(n);
  }

 protected:
  // Reads the current snapshot anew on each call. A method that needs two values calls this once
  // and keeps the reference, so that a swap in between cannot mix two maps.
  const SongMaps& maps() const { return shared_->get(); }

 private:
  std::atomic<std::int32_t> refs_{1};
  std::shared_ptr<HostContext::Shared> shared_;
  com::IID iid_;
};

class TempoClock final : public Service<mfx::IHostTempoClock> {
 public:
  explicit TempoClock(std::shared_ptr<HostContext::Shared> s) : Service(std::move(s), mfx::IID_IHostTempoClock) {}
  std::int32_t TicksToMs(std::int32_t ticks) override { return maps().tempo.ticksToMs(ticks); }
  std::int32_t MsToTicks(std::int32_t ms) override { return maps().tempo.msToTicks(ms); }
  std::int32_t TicksPerQuarter() override { return maps().tempo.ticksPerQuarter(); }
  std::int32_t TempoIndexAt(std::int32_t ticks) override { return maps().tempo.indexAt(ticks); }
  std::int32_t TempoCount() override { return maps().tempo.count(); }
  com::HRESULT GetTempoAt(std::int32_t index, std::int32_t* startTick, std::int32_t* tempo) override {
    const SongMaps& m = maps();
    if (index < 0 || index >= m.tempo.count()) return com::E_INVALIDARG;
    const TempoEntry& e = m.tempo.at(index);
    if (startTick) *startTick = e.tick;
    // Converts microseconds per quarter note to hundredths of a beat per minute: 500,000 becomes
    // 12000, that is 120.00.
    if (tempo) *tempo = TempoMap::hundredthsBpm(e.usPerQuarter);
    return com::S_OK;
  }
};

class MeterService final : public Service<mfx::IHostMeterService> {
 public:
  explicit MeterService(std::shared_ptr<HostContext::Shared> s) : Service(std::move(s), mfx::IID_IHostMeterService) {}
  com::HRESULT TicksToMeasure(std::int32_t ticks, std::int32_t* measure, std::int32_t* beat,
                              std::int32_t* tick) override {
    // The map fills local variables first, so a caller may pass null for the parts it does not
    // want.
    int m, b, t;
    maps().meter.ticksToMeasure(ticks, m, b, t);
    if (measure) *measure = m;
    if (beat) *beat = b;
    if (tick) *tick = t;
    return com::S_OK;
  }
  std::int32_t MeasureToTicks(std::int32_t measure, std::int32_t beat, std::int32_t tick) override {
    return maps().meter.measureToTicks(measure, beat, tick);
  }
  std::int32_t MeterIndexAt(std::int32_t ticks) override { return maps().meter.indexAt(ticks); }
  std::int32_t MeterCount() override { return maps().meter.count(); }
  com::HRESULT GetMeterAt(std::int32_t position, std::int32_t* firstMeasure, std::int32_t* numerator,
                          std::int32_t* denominatorPower) override {
    const SongMaps& m = maps();
    if (position < 0 || position >= m.meter.count()) return com::E_INVALIDARG;
    const MeterEntry& e = m.meter.at(position);
    // The map counts measures from 0 and the interface from 1, so an entry at measure 0 is
    // reported as 1.
    if (firstMeasure) *firstMeasure = e.measure + 1;
    if (numerator) *numerator = e.numerator;
    if (denominatorPower) *denominatorPower = e.denominatorPower;
    return com::S_OK;
  }
};

class KeyService final : public Service<mfx::IHostKeyService> {
 public:
  explicit KeyService(std::shared_ptr<HostContext::Shared> s) : Service(std::move(s), mfx::IID_IHostKeyService) {}
  std::int32_t KeySigIndexAt(std::int32_t ticks) override { return maps().key.indexAt(ticks); }
  std::int32_t KeySigCount() override { return maps().key.count(); }
  // Looked up by tick, not by index as the tempo and meter entries are. The start tick of the
  // entry found goes through the meter map of the same snapshot to get its measure.
  com::HRESULT GetKeySigAt(std::int32_t ticks, std::int32_t* firstMeasure, std::int32_t* key) override {
    const SongMaps& m = maps();
    const KeyEntry& e = m.key.at(m.key.indexAt(ticks));
    int meas, beat, tick;
    m.meter.ticksToMeasure(e.tick, meas, beat, tick);
    if (firstMeasure) *firstMeasure = meas;
    if (key) *key = e.sharps;
    return com::S_OK;
  }
};

// Has no methods of its own: that the query for it succeeds is the whole message to the filter.
class OfflineMarker final : public Service<mfx::IHostOfflineMarker> {
 public:
  explicit OfflineMarker(std::shared_ptr<HostContext::Shared> s) : Service(std::move(s), mfx::IID_IHostOfflineMarker) {}
};

class EverySliceMarker final : public Service<mfx::IHostCallsEverySlice> {
 public:
  explicit EverySliceMarker(std::shared_ptr<HostContext::Shared> s)
      : Service(std::move(s), mfx::IID_IHostCallsEverySlice) {}
};

// A new object already has a count of 1, which becomes the caller's reference, so there is no
// AddRef here. The nothrow form turns a lack of memory into an error code instead of an exception
// crossing the COM interface.
template <class T>
com::HRESULT hand(std::shared_ptr<HostContext::Shared> s, void** out) {
  T* obj = new (std::nothrow) T(std::move(s));
  if (!obj) {
    *out = nullptr;
    return com::E_OUTOFMEMORY;
  }
  *out = static_cast<typename T::Interface*>(obj);
  return com::S_OK;
}

}  // namespace

// Null maps are replaced by default ones, so the services always have a snapshot to read.
HostContext* HostContext::create(std::shared_ptr<const SongMaps> maps, ServiceSet services) {
  auto shared = std::make_shared<Shared>();
  shared->publish(maps ? std::move(maps) : std::make_shared<const SongMaps>());
  return new HostContext(std::move(shared), services);
}

HostContext::HostContext(std::shared_ptr<Shared> shared, ServiceSet services)
    : shared_(std::move(shared)), services_(services) {
  ++gLiveObjects;
}

HostContext::~HostContext() { --gLiveObjects; }

std::int32_t HostContext::liveObjects() { return gLiveObjects.load(); }

com::ULONG HostContext::AddRef() { return static_cast<com::ULONG>(++refs_); }

com::ULONG HostContext::Release() {
  std::int32_t n = --refs_;
  if (n == 0) delete this;
  return static_cast<com::ULONG>(n);
}

com::HRESULT HostContext::QueryInterface(com::REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (iid == com::IID_IUnknown) {
    *out = static_cast<com::IUnknown*>(this);
    AddRef();
    return com::S_OK;
  }
  // A service switched off in the set falls through to E_NOINTERFACE, just like an unknown
  // interface. Two queries for one interface give two separate objects.
  if (iid == mfx::IID_IHostTempoClock && services_.tempoClock) return hand<TempoClock>(shared_, out);
  if (iid == mfx::IID_IHostMeterService && services_.meter) return hand<MeterService>(shared_, out);
  if (iid == mfx::IID_IHostKeyService && services_.key) return hand<KeyService>(shared_, out);
  if (iid == mfx::IID_IHostOfflineMarker && services_.offline) return hand<OfflineMarker>(shared_, out);
  // Playback and render call every slice of every track.
  if (iid == mfx::IID_IHostCallsEverySlice) return hand<EverySliceMarker>(shared_, out);
  return com::E_NOINTERFACE;
}

// Services handed out before see the new maps at their next call. The old snapshot is kept,
// because a call in progress may still be reading it.
void HostContext::setMaps(std::shared_ptr<const SongMaps> maps) {
  shared_->publish(maps ? std::move(maps) : std::make_shared<const SongMaps>());
}

std::shared_ptr<const SongMaps> HostContext::maps() const { return shared_->latest(); }

}  // namespace zk::mfxhost
