/*
 * Holds the connected filters and polls the host for each one's track information. A list mutex
 * guards the entries, and each entry has its own mutex guarding its filter pointer. Polling works
 * on a copy of the list, so filters may come and go meanwhile; a removed one is recognised by its
 * null pointer.
 */
#include "zk/shared/live_filters.h"

#include <algorithm>

#include "zk/shared/host_integration.h"

namespace zk::shared {

LiveFilterList& LiveFilterList::instance() {
  static LiveFilterList list;
  return list;
}

void LiveFilterList::add(LiveFilter* filter, const std::function<void()>& onFirst) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Runs under the list mutex, which is not recursive, so the callback must not call back into
  // this list. The same holds for onLast.
  if (entries_.empty() && onFirst) onFirst();
  auto e = std::make_shared<Entry>();
  e->filter = filter;
  entries_.push_back(std::move(e));
}

void LiveFilterList::remove(LiveFilter* filter, const std::function<void()>& onLast) {
  std::shared_ptr<Entry> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->filter == filter; });
    if (it == entries_.end()) return;
    // Keeps the entry alive after the erase, because its mutex is still needed below.
    gone = *it;
    entries_.erase(it);
    if (entries_.empty() && onLast) onLast();
  }
  // A poll that took the entry before it left the list is done with it once this lock is ours.
  std::lock_guard<std::mutex> lock(gone->mutex);
  gone->filter = nullptr;
}

bool LiveFilterList::withFirst(const std::function<void(LiveFilter&)>& f) {
  std::shared_ptr<Entry> first;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.empty()) return false;
    first = entries_.front();
  }
  std::lock_guard<std::mutex> lock(first->mutex);
  if (!first->filter) return false;
  // The entry stays locked during the call, so a removal on another thread waits until f returns;
  // f itself must not remove this filter.
  f(*first->filter);
  return true;
}

std::size_t LiveFilterList::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

bool LiveFilterList::contains(const LiveFilter* filter) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e->filter == filter; });
}

void LiveFilterList::poll() {
  if (!HostIntegration()) return;
  std::vector<std::shared_ptr<Entry>> entries;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copies shared pointers, so an entry erased during the poll still exists when the loop
    // reaches it.
    entries = entries_;
  }
  for (const auto& e : entries) {
    mfx::IMfxEventFilter* f = nullptr;
    {
      std::lock_guard<std::mutex> lock(e->mutex);
      if (!e->filter) continue;
      f = e->filter->hostFilter();
    }
    // The host may call filters under its own lock while it answers: no lock of ours is held.
    mfx::HostTrackInfo info;
    bool found = CCWTrackInfo::AskHost(f, info);
    std::lock_guard<std::mutex> lock(e->mutex);
    if (!e->filter) continue;  // disconnected meanwhile
    e->filter->trackInfo().StoreLookup(f, found ? &info : nullptr, false);
    e->filter->hostPollStep();
  }
}

}  // namespace zk::shared
