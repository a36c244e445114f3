#pragma once
// Whether a compact rhythm library page exists in the process: while one does, the frame leaves
// the keyboard focus where that page put it instead of giving it to the chart.
#include <atomic>

namespace zk::accomp::ui {

// Pages alive now (a count, so that one page closing does not clear the mark of another).
inline std::atomic<int>& LibraryFormCount() {
  static std::atomic<int> count{0};
  return count;
}
inline bool LibraryFormExists() { return LibraryFormCount().load() > 0; }

}  // namespace zk::accomp::ui
