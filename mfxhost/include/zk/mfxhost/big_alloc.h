#pragma once
// An allocator for the host's large event arrays: blocks of 4 MiB and more come straight from the
// system, aligned for huge pages and marked for them, so that a million events do not cost a
// million-event's worth of page faults. Smaller blocks use the ordinary allocator.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace zk::mfxhost {

void* bigAllocate(std::size_t bytes);  // throws std::bad_alloc
void bigFree(void* p, std::size_t bytes);
inline constexpr std::size_t kBigBlock = 4u << 20;

template <class T>
struct BigAllocator {
  using value_type = T;
  BigAllocator() = default;
  template <class U>
  BigAllocator(const BigAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    std::size_t bytes = n * sizeof(T);
    if (bytes < kBigBlock) return std::allocator<T>().allocate(n);
    return static_cast<T*>(bigAllocate(bytes));
  }
  void deallocate(T* p, std::size_t n) {
    std::size_t bytes = n * sizeof(T);
    if (bytes < kBigBlock) std::allocator<T>().deallocate(p, n);
    else bigFree(p, bytes);
  }
  template <class U>
  bool operator==(const BigAllocator<U>&) const {
    return true;
  }
};

}  // namespace zk::mfxhost
