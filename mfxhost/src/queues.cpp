#include "zk/mfxhost/queues.h"

#include <algorithm>

namespace zk::mfxhost {

namespace {
template <class Q, class I>
com::HRESULT queryQueue(Q* self, com::REFIID iid, const com::IID& own, void** out) {
  if (!out) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == own) {
    *out = static_cast<I*>(self);
    self->AddRef();
    return com::S_OK;
  }
  *out = nullptr;
  return com::E_NOINTERFACE;
}

bool listed(const std::vector<std::int32_t>& v, std::int32_t i) { return std::find(v.begin(), v.end(), i) != v.end(); }
}  // namespace

com::HRESULT EventQueue::QueryInterface(com::REFIID iid, void** out) {
  return queryQueue<EventQueue, mfx::IHostEventQueue>(this, iid, mfx::IID_IHostEventQueue, out);
}

com::HRESULT EventQueue::Add(const mfx::MfxEvent* event) {
  if (!event) return com::E_POINTER;
  if (faulty_ && faults_.failAddFrom >= 0 && std::int32_t(events_.size()) >= faults_.failAddFrom)
    return com::E_OUTOFMEMORY;
  events_.push_back(*event);
  return com::S_OK;
}

com::HRESULT EventQueue::GetCount(std::int32_t* count) {
  if (!count) return com::E_POINTER;
  if (faulty_ && faults_.failGetCount) return com::E_FAIL;
  *count = static_cast<std::int32_t>(events_.size());
  return com::S_OK;
}

com::HRESULT EventQueue::GetAt(std::int32_t index, mfx::MfxEvent* event) {
  if (!event) return com::E_POINTER;
  if (index < 0 || std::size_t(index) >= events_.size()) return com::E_INVALIDARG;
  if (faulty_ && listed(faults_.failGetAt, index)) return com::E_FAIL;
  *event = events_[std::size_t(index)];
  return com::S_OK;
}

com::HRESULT DataQueue::QueryInterface(com::REFIID iid, void** out) {
  return queryQueue<DataQueue, mfx::IHostDataQueue>(this, iid, mfx::IID_IHostDataQueue, out);
}

com::HRESULT DataQueue::Add(const mfx::MfxInputRecord* record) {
  if (!record) return com::E_POINTER;
  if (faulty_ && faults_.failAddFrom >= 0 && std::int32_t(records_.size()) >= faults_.failAddFrom)
    return com::E_OUTOFMEMORY;
  records_.push_back(*record);
  return com::S_OK;
}

com::HRESULT DataQueue::GetCount(std::int32_t* count) {
  if (!count) return com::E_POINTER;
  if (faulty_ && faults_.failGetCount) return com::E_FAIL;
  *count = static_cast<std::int32_t>(records_.size());
  return com::S_OK;
}

com::HRESULT DataQueue::GetAt(std::int32_t index, mfx::MfxInputRecord* record) {
  if (!record) return com::E_POINTER;
  if (index < 0 || std::size_t(index) >= records_.size()) return com::E_INVALIDARG;
  if (faulty_ && listed(faults_.failGetAt, index)) return com::E_FAIL;
  *record = records_[std::size_t(index)];
  return com::S_OK;
}

std::vector<mfx::MfxEvent> drainQueue(mfx::IHostEventQueue* q) {
  std::vector<mfx::MfxEvent> out;
  std::int32_t n = 0;
  if (!q || com::FAILED(q->GetCount(&n))) return out;
  out.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (std::int32_t i = 0; i < n; ++i) {
    mfx::MfxEvent e;
    if (com::SUCCEEDED(q->GetAt(i, &e))) out.push_back(e);
  }
  return out;
}

}  // namespace zk::mfxhost
