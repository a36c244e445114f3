/*
 * Routes task memory through one swappable, module-wide allocator pointer, falling back to malloc.
 */
#include "zk/com/taskmem.h"

#include <cstdlib>

namespace zk::com {

namespace {
std::atomic<TaskAllocator*> g_allocator{nullptr};
}

TaskAllocator* setTaskAllocator(TaskAllocator* a) { return g_allocator.exchange(a); }

void* CoTaskMemAlloc(std::size_t n) {
  if (TaskAllocator* a = g_allocator.load()) return a->alloc(n);
  // A request for 0 bytes takes 1, so null always means failure.
  return std::malloc(n == 0 ? 1 : n);
}

void CoTaskMemFree(void* p) { std::free(p); }

void* FailingTaskAllocator::alloc(std::size_t n) {
  int left = left_.load();
  // A failed exchange reloads left, so concurrent callers never push the count below zero, where
  // failing would stop.
  while (left != 0) {
    if (left < 0) return std::malloc(n == 0 ? 1 : n);
    if (left_.compare_exchange_weak(left, left - 1)) return std::malloc(n == 0 ? 1 : n);
  }
  failures_.fetch_add(1);
  return nullptr;
}

}  // namespace zk::com
