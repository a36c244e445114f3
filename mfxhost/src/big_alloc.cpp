#include "zk/mfxhost/big_alloc.h"

#include <sys/mman.h>

#include <cstdint>

namespace zk::mfxhost {

namespace {
constexpr std::size_t kHuge = 2u << 20;
std::size_t mapped(std::size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }
}  // namespace

void* bigAllocate(std::size_t bytes) {
  // Rounding up and the extra huge page must not wrap round to a small mapping.
  if (bytes > SIZE_MAX - 2 * kHuge) throw std::bad_alloc();
  std::size_t size = mapped(bytes);
  // Map one huge page more than needed and cut the ends so that the block starts on a huge page.
  void* raw = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = (start + kHuge - 1) / kHuge * kHuge;
  if (aligned > start) munmap(raw, aligned - start);
  std::size_t tail = (start + size + kHuge) - (aligned + size);
  if (tail) munmap(reinterpret_cast<void*>(aligned + size), tail);
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void bigFree(void* p, std::size_t bytes) {
  if (p) munmap(p, mapped(bytes));
}

}  // namespace zk::mfxhost
