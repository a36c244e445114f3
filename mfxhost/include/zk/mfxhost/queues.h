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
class EventQueue final : public mfx::IHostEventQueue {
 public:
  EventQueue() { events_.reserve(256); }
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
  com::ULONG AddRef() override { return static_cast<com::ULONG>(++refs_); }
  com::ULONG Release() override { return static_cast<com::ULONG>(--refs_); }
  com::HRESULT Add(const mfx::MfxEvent* event) override;
  com::HRESULT GetCount(std::int32_t* count) override;
  com::HRESULT GetAt(std::int32_t index, mfx::MfxEvent* event) override;

  EventList& events() { return events_; }
  const EventList& events() const { return events_; }
  void clear() { events_.clear(); }
  void setFaults(QueueFaults f) { faults_ = std::move(f); faulty_ = true; }
  // References taken by others and not given back.
  std::int32_t outstandingReferences() const { return refs_ - 1; }

 private:
  std::atomic<std::int32_t> refs_{1};
  EventList events_;
  QueueFaults faults_;
  bool faulty_ = false;
};

class DataQueue final : public mfx::IHostDataQueue {
 public:
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
  com::ULONG AddRef() override { return static_cast<com::ULONG>(++refs_); }
  com::ULONG Release() override { return static_cast<com::ULONG>(--refs_); }
  com::HRESULT Add(const mfx::MfxInputRecord* record) override;
  com::HRESULT GetCount(std::int32_t* count) override;
  com::HRESULT GetAt(std::int32_t index, mfx::MfxInputRecord* record) override;

  std::vector<mfx::MfxInputRecord>& records() { return records_; }
  const std::vector<mfx::MfxInputRecord>& records() const { return records_; }
  void clear() { records_.clear(); }
  void setFaults(QueueFaults f) { faults_ = std::move(f); faulty_ = true; }
  std::int32_t outstandingReferences() const { return refs_ - 1; }

 private:
  std::atomic<std::int32_t> refs_{1};
  std::vector<mfx::MfxInputRecord> records_;
  QueueFaults faults_;
  bool faulty_ = false;
};

// Reads a queue the way a filter must: a failing GetCount ends, a failing GetAt skips the record.
std::vector<mfx::MfxEvent> drainQueue(mfx::IHostEventQueue* q);

}  // namespace zk::mfxhost
