#pragma once
// The song document of a core: its chart and its change count.
#include <atomic>
#include <cstdint>

#include "zk/accomp/engine/song_chart.h"

namespace zk::accomp {

// The song document behind the ChartDoc factory seam.
class ChartDoc {
 public:
  virtual ~ChartDoc() = default;
  virtual SongChart& Chart() = 0;
  virtual bool OnNewDocument() = 0;
  virtual void DeleteContents() = 0;
  virtual void OnCloseDocument() {}
  // Takes the other chart's contents as one edit the user can undo, where the document keeps
  // an undo history.
  virtual void ReplaceChart(SongChart& other) { Chart().TakeContents(other, false); }
  std::int32_t ChangeCount() const { return changes_.load(); }
  void Touch() { ++changes_; }
  // Counts one edit; the new count.
  std::int32_t IncrementChangeCount() { return ++changes_; }

 private:
  std::atomic<std::int32_t> changes_{0};
};

}  // namespace zk::accomp
