/*
 * Keeps one process-wide, swappable help sink, and a recording sink that stores requests under a
 * mutex.
 */
#include "zk/ui/help.h"

#include <atomic>

namespace zk::ui {

namespace {
std::atomic<HelpSink*> g_help{nullptr};
}

// Returns the sink that was installed before, so the caller can put it back.
HelpSink* setHelpSink(HelpSink* sink) { return g_help.exchange(sink); }
HelpSink* helpSink() { return g_help.load(); }

bool RecordingHelpSink::open(const std::filesystem::path& file, const std::string& anchor) {
  std::lock_guard lock(mutex_);
  requests_.push_back({file, anchor});
  return true;
}

std::vector<RecordingHelpSink::Request> RecordingHelpSink::requests() const {
  std::lock_guard lock(mutex_);
  // The copy is made while the lock is held.
  return requests_;
}

void RecordingHelpSink::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace zk::ui
