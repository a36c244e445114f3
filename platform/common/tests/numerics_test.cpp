/*
 * Pins down the exact results of the scaling, rounding and random number helpers, mostly at the
 * edges of their integer types. The random generator is compared with its formula, recomputed
 * beside it step by step.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "zk/numerics.h"

using namespace zk;

TEST(Numerics, MulDivRoundsAndFailsLikeTheWindowsOne) {
  struct Case {
    std::int32_t a, b, c, expected;
  };
  const Case cases[] = {
      {10, 3, 4, 8},           // 7.5 rounds away from zero
      {-10, 3, 4, -8},         // -7.5 too
      {10, 1, 3, 3},           // 3.33
      {5, 1, 0, -1},           // zero divisor
      {0x7FFFFFFF, 2, 1, -1},  // overflow
      {0x40000000, 4, 2, -1},  // 2^31 does not fit
      {0x40000000, 4, 4, 0x40000000},
      {480, 500, 1000, 240},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Numerics, MulDiv64TruncatesWithAWideProduct) {
  EXPECT_EQ(MulDiv64(7, 3, 2), 10);
  // -21 / 2 is -10.5, which truncates towards zero; rounding down would give -11.
  EXPECT_EQ(MulDiv64(-7, 3, 2), -10);
  EXPECT_EQ(MulDiv64(INT64_C(4000000000000), 1000000, 1000000), INT64_C(4000000000000));
  EXPECT_EQ(MulDiv64(1, 1, 0), 0);
  // Products at the edge of 64 bits, and results that do not fit, clamp.
  EXPECT_EQ(MulDiv64(INT64_MAX, 1, 1), INT64_MAX);
  EXPECT_EQ(MulDiv64(INT64_MAX, 2, 2), INT64_MAX);
  // The exact quotient is 2^63, one above the maximum, so it clamps.
  EXPECT_EQ(MulDiv64(INT64_MIN, 3, -3), INT64_MAX);
  // Here the product fits in 64 bits but the quotient doesn't, so testing the product alone would
  // not be enough.
  EXPECT_EQ(MulDiv64(INT64_MIN, 1, -1), INT64_MAX);
  EXPECT_EQ(MulDiv64(INT64_MIN, 1, 1), INT64_MIN);
  EXPECT_EQ(MulDiv64(INT64_MAX, INT64_MAX, INT64_MAX), INT64_MAX);
  // This product needs the 128-bit path and the next one the 64-bit path; both must truncate
  // alike.
  EXPECT_EQ(MulDiv64(-INT64_C(3037000500), 3037000500, -7), INT64_C(1317624576714321428));  // over 2^63
  EXPECT_EQ(MulDiv64(-INT64_C(3037000499), 3037000499, -7), INT64_C(1317624575846607000));  // just under
}

TEST(Numerics, RoundHalfEven) {
  // Halves go to the even neighbour: 0.5 to 0, but 1.5 to 2.
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.5), 2);
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  EXPECT_EQ(RoundHalfEven(2.6), 3);
  EXPECT_EQ(RoundHalfEven(-0.4), 0);
}

TEST(Numerics, TonalithRandomFollowsItsFormula) {
  TonalithRandom r;
  r.seed(42);
  std::uint64_t state = 42;
  for (std::uint32_t n : {10u, 100u, 1u, 0u, 0xFFFFFFFFu, 7u, 65536u}) {
    state = (state * 134775813ull + 1ull) & 0xFFFFFFFFull;
    // The high half of the product scales the state to 0..n-1. From seed 42 the first state is
    // 1365616851, and times 10 that gives 3.
    std::uint32_t expected = static_cast<std::uint32_t>((state * n) >> 32);
    EXPECT_EQ(r.next(n), expected);
    EXPECT_LT(r.next(0), 1u);
    // next(0) returns 0 yet still advances the generator, so the expected state must step too.
    state = (state * 134775813ull + 1ull) & 0xFFFFFFFFull;
  }
  r.seed(-1);
  // The seed is kept as 32 unsigned bits, so -1 becomes the largest state.
  EXPECT_EQ(r.state(), 0xFFFFFFFFu);
}

TEST(Numerics, CRandStaysInRange) {
  CRand r;
  EXPECT_EQ(r.rand(), 41);  // the C runtime's first value for the default seed
  for (int i = 0; i < 1000; ++i) {
    int v = r.rand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, CRand::kRandMax);
  }
}
