#pragma once
// The host's event and data queues, with failure injection for tests.
#include <atomic>
#include <cstdint>
#include <vector>

#include "zk/mfx/mfx.h"
#include "zk/mfxhost/big_alloc.h"

namespace zk::mfxhost {

// Host events in the host's own arrays.
using EventList = std::vector<mfx::MfxEvent, BigAllocator<mfx::MfxEvent>>;

// What a queue is told to get wrong (tests).
struct QueueFaults {
  bool failGetCount = false;
  std::int32_t failAddFrom = -1;        // Add fails once the queue holds this many records (-1: never)
  std::vector<std::int32_t> failGetAt;  // indexes whose GetAt fails
};

// Records in the order added. Lives on the host's stack or in its objects: the host holds the first
// reference and the object is never deleted through Release.
template <class Interface, class Record, class List>
class HostQueue : public Interface {
 public:
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
  com::ULONG AddRef() override { return static_cast<com::ULONG>(++refs_); }
  com::ULONG Release() override { return static_cast<com::ULONG>(--refs_); }
  com::HRESULT Add(const Record* record) override;
  com::HRESULT GetCount(std::int32_t* count) override;
  com::HRESULT GetAt(std::int32_t index, Record* record) override;

  void clear() { items_.clear(); }
  void setFaults(QueueFaults f) {
    faults_ = std::move(f);
    faulty_ = true;
  }
  // References taken by others and not given back.
  std::int32_t outstandingReferences() const { return refs_ - 1; }

 protected:
  List items_;

 private:
  std::atomic<std::int32_t> refs_{1};
  QueueFaults faults_;
  bool faulty_ = false;
};

class EventQueue final : public HostQueue<mfx::IHostEventQueue, mfx::MfxEvent, EventList> {
 public:
  EventQueue() { items_.reserve(256); }
  EventList& events() { return items_; }
  const EventList& events() const { return items_; }
};

class DataQueue final : public HostQueue<mfx::IHostDataQueue, mfx::MfxInputRecord, std::vector<mfx::MfxInputRecord>> {
 public:
  std::vector<mfx::MfxInputRecord>& records() { return items_; }
  const std::vector<mfx::MfxInputRecord>& records() const { return items_; }
};

// Reads a queue the way a filter must: a failing GetCount ends, a failing GetAt skips the record.
std::vector<mfx::MfxEvent> drainQueue(mfx::IHostEventQueue* q);

}  // namespace zk::mfxhost
