#pragma once
// The module's list of connected filters, polled for their host tracks. A poll takes a counted
// snapshot of the list, asks the host for each filter with no lock of ours held, and stores the
// answer under the filter's own entry lock, so a filter removed meanwhile is never touched.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "zk/mfx/mfx.h"
#include "zk/shared/track_info.h"

namespace zk::shared {

class LiveFilter {
 public:
  virtual mfx::IMfxEventFilter* hostFilter() = 0;
  virtual CCWTrackInfo& trackInfo() = 0;
  // The plug-in's part of a poll, after its track info was refreshed (Cyclet sets its channel and
  // port). Runs on the polling thread under the entry lock; it must not call the host.
  virtual void hostPollStep() {}

 protected:
  ~LiveFilter() = default;
};

class LiveFilterList {
 public:
  // The module's one list.
  static LiveFilterList& instance();

  // Appends a filter; when the list was empty, onFirst runs under the list lock first.
  void add(LiveFilter* filter, const std::function<void()>& onFirst = {});
  // Removes a filter (nothing when absent); when the list is then empty, onLast runs under the list
  // lock. After return no poll touches the filter.
  void remove(LiveFilter* filter, const std::function<void()>& onLast = {});
  // Runs f on the first filter of the list, if any, with the list lock released and the filter's
  // entry lock held (a removal waits for f). Answers whether f ran.
  bool withFirst(const std::function<void(LiveFilter&)>& f);
  std::size_t size() const;
  bool contains(const LiveFilter* filter) const;

  // Refreshes every live filter's track info and runs its poll step; nothing without an active
  // host integration.
  void poll();

 private:
  struct Entry {
    std::mutex mutex;
    LiveFilter* filter;
  };
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace zk::shared
