/*
 * Keeps records in a list behind COM-style queue interfaces, once for events and once for input
 * records, and copies an event queue back out into a vector. Add appends, while GetCount and GetAt
 * read by index and remove nothing. A queue marked faulty makes chosen calls fail according to its
 * fault settings.
 */
#include "zk/mfxhost/queues.h"

#include <algorithm>

namespace zk::mfxhost {

namespace {
template <class I>
constexpr const com::IID& ownIid();
template <>
constexpr const com::IID& ownIid<mfx::IHostEventQueue>() {
  return mfx::IID_IHostEventQueue;
}
template <>
constexpr const com::IID& ownIid<mfx::IHostDataQueue>() {
  return mfx::IID_IHostDataQueue;
}
}  // namespace

template <class I, class R, class L>
com::HRESULT HostQueue<I, R, L>::QueryInterface(com::REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == ownIid<I>()) {
    *out = static_cast<I*>(this);
    AddRef();
    return com::S_OK;
  }
  *out = nullptr;
  return com::E_NOINTERFACE;
}

template <class I, class R, class L>
com::HRESULT HostQueue<I, R, L>::Add(const R* record) {
  if (!record) return com::E_POINTER;
  // The size is compared before the record is stored: with failAddFrom = 2 two records go in and
  // the third Add fails. A negative value turns this fault off.
  if (faulty_ && faults_.failAddFrom >= 0 && std::int32_t(items_.size()) >= faults_.failAddFrom)
    return com::E_OUTOFMEMORY;
  items_.push_back(*record);
  return com::S_OK;
}

template <class I, class R, class L>
com::HRESULT HostQueue<I, R, L>::GetCount(std::int32_t* count) {
  if (!count) return com::E_POINTER;
  if (faulty_ && faults_.failGetCount) return com::E_FAIL;
  *count = static_cast<std::int32_t>(items_.size());
  return com::S_OK;
}

template <class I, class R, class L>
com::HRESULT HostQueue<I, R, L>::GetAt(std::int32_t index, R* record) {
  if (!record) return com::E_POINTER;
  if (index < 0 || std::size_t(index) >= items_.size()) return com::E_INVALIDARG;
  if (faulty_ && std::find(faults_.failGetAt.begin(), faults_.failGetAt.end(), index) != faults_.failGetAt.end())
    return com::E_FAIL;
  *record = items_[std::size_t(index)];
  return com::S_OK;
}

// The member templates are defined in this source file, so the queue types used elsewhere have to
// be instantiated here or they would not link.
template class HostQueue<mfx::IHostEventQueue, mfx::MfxEvent, EventList>;
template class HostQueue<mfx::IHostDataQueue, mfx::MfxInputRecord, std::vector<mfx::MfxInputRecord>>;

std::vector<mfx::MfxEvent> drainQueue(mfx::IHostEventQueue* q) {
  std::vector<mfx::MfxEvent> out;
  std::int32_t n = 0;
  if (!q || com::FAILED(q->GetCount(&n))) return out;
  out.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (std::int32_t i = 0; i < n; ++i) {
    mfx::MfxEvent e;
    // A record that cannot be read is skipped, so the result may be shorter than the count.
    if (com::SUCCEEDED(q->GetAt(i, &e))) out.push_back(e);
  }
  return out;
}

}  // namespace zk::mfxhost
