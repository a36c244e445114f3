#pragma once
// Windows numerics whose exact results the stored formats and compositions depend on.
#include <cstdint>

namespace zk {

// (a * b) / c with a 64-bit product, rounded half away from zero; -1 on a zero divisor or when the
// result does not fit in 32 bits.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// (a * b) / c with a 128-bit product, truncated toward zero; 0 on a zero divisor.
std::int64_t MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c);

// Rounds to the nearest integer, halves to the even neighbour (the Pascal Round of the programs).
std::int64_t RoundHalfEven(double x);

// Tonalith's random generator: a 32-bit linear congruential generator.
class TonalithRandom {
 public:
  explicit TonalithRandom(std::uint32_t seed = 0) : state_(seed) {}
  void seed(std::int32_t s) { state_ = static_cast<std::uint32_t>(s); }
  std::uint32_t state() const { return state_; }
  // 0 <= result < n (0 when n is 0).
  std::uint32_t next(std::uint32_t n) {
    state_ = state_ * 134775813u + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_) * n) >> 32);
  }
  // A double in [0, 1), drawn like the integer form with 2^32.
  double nextDouble() {
    state_ = state_ * 134775813u + 1u;
    return static_cast<double>(state_) / 4294967296.0;
  }

 private:
  std::uint32_t state_;
};

// The C runtime's rand(): range 0..32767, seeded by srand (default seed 1).
class CRand {
 public:
  explicit CRand(std::uint32_t seed = 1) : state_(seed) {}
  void srand(std::uint32_t s) { state_ = s; }
  int rand() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }
  static constexpr int kRandMax = 32767;

 private:
  std::uint32_t state_;
};

}  // namespace zk
