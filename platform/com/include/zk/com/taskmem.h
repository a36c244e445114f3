#pragma once
// Task memory: blocks handed across an interface and freed by the receiver. Memory always comes
// from malloc so that any module can free it; the allocator is replaceable so tests can make
// allocation fail.
#include <atomic>
#include <cstddef>

namespace zk::com {

class TaskAllocator {
 public:
  virtual ~TaskAllocator() = default;
  // Must return malloc memory or nullptr.
  virtual void* alloc(std::size_t n) = 0;
};

// Installs the allocator of this module (nullptr: plain malloc). Returns the previous one.
TaskAllocator* setTaskAllocator(TaskAllocator* a);

void* CoTaskMemAlloc(std::size_t n);
void CoTaskMemFree(void* p);

// Fails every allocation after the first `succeed` ones (negative: never fails).
class FailingTaskAllocator : public TaskAllocator {
 public:
  explicit FailingTaskAllocator(int succeed = 0) : left_(succeed) {}
  void* alloc(std::size_t n) override;
  int failures() const { return failures_; }

 private:
  std::atomic<int> left_;
  std::atomic<int> failures_{0};
};

// Installs an allocator for the lifetime of the object.
class ScopedTaskAllocator {
 public:
  explicit ScopedTaskAllocator(TaskAllocator& a) : previous_(setTaskAllocator(&a)) {}
  ~ScopedTaskAllocator() { setTaskAllocator(previous_); }
  ScopedTaskAllocator(const ScopedTaskAllocator&) = delete;
  ScopedTaskAllocator& operator=(const ScopedTaskAllocator&) = delete;

 private:
  TaskAllocator* previous_;
};

}  // namespace zk::com
