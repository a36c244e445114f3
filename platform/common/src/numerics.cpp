/*
 * Scales integers through a wider product and turns doubles into integers without overflow. A
 * result that doesn't fit gives -1 in the 32-bit scaling, as a zero divisor does, while the 64-bit
 * scaling and the rounding clamp to the nearest limit.
 */
#include "zk/numerics.h"

#include <cmath>
#include <limits>

namespace zk {

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  std::int64_t p = static_cast<std::int64_t>(a) * b;
  bool neg = (p < 0) != (c < 0);
  std::uint64_t up = p < 0 ? static_cast<std::uint64_t>(-(p + 1)) + 1 : static_cast<std::uint64_t>(p);
  std::uint64_t uc = c < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(c)) : static_cast<std::uint64_t>(c);
  // Adding half the divisor to the magnitude rounds halves away from zero: 10 * 3 / 4 becomes (30
  // + 2) / 4 = 8.
  std::uint64_t q = (up + uc / 2) / uc;
  if (neg) {
    if (q > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return -1;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(q));
  }
  if (q > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return -1;
  return static_cast<std::int32_t>(q);
}

std::int64_t MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c == 0) return 0;
  // A product that fits in 64 bits divides there (the same truncation, far cheaper).
  std::int64_t small = 0;
  // A divisor of -1 takes the wide path because INT64_MIN / -1 overflows 64 bits; there the
  // quotient 2^63 clamps to the maximum.
  if (!__builtin_mul_overflow(a, b, &small) && c != -1) return small / c;
  __int128 p = static_cast<__int128>(a) * b;
  __int128 q = p / c;
  if (q > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (q < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(q);
}

std::int64_t RoundHalfEven(double x) {
  if (!std::isfinite(x)) return 0;
  double r = std::nearbyint(x);  // default rounding mode: to nearest, ties to even
  // 2^63 is about 9.22e18, so stopping at 9.2e18 keeps the cast below in range.
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace zk
