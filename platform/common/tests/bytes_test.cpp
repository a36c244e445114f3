/*
 * Checks the byte buffer helpers: writers in both byte orders, a reader that refuses to run past
 * the end, and MIDI-style variable-length numbers written and read back.
 */
#include <gtest/gtest.h>

#include "zk/bytes.h"

using namespace zk;

TEST(Bytes, WritersProduceBothByteOrders) {
  Bytes b;
  put_u16le(b, 0x1234);
  put_u16be(b, 0x1234);
  put_u32le(b, 0xA1B2C3D4);
  put_u32be(b, 0xA1B2C3D4);
  EXPECT_EQ(b, (Bytes{0x34, 0x12, 0x12, 0x34, 0xD4, 0xC3, 0xB2, 0xA1, 0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST(Bytes, ReaderStopsAtEndAndReportsShortRead) {
  Bytes b{0x01, 0x02, 0x03};
  ByteReader r(b);
  std::uint16_t v = 0;
  ASSERT_TRUE(r.u16be(v));
  EXPECT_EQ(v, 0x0102);
  // 77 is a marker: it must survive, as a failed read leaves its output alone.
  std::uint32_t w = 77;
  EXPECT_FALSE(r.u32le(w));
  EXPECT_EQ(w, 77u);
  EXPECT_TRUE(r.shortRead());
  EXPECT_EQ(r.position(), 2u);  // a failed read consumes nothing
  std::uint8_t last = 0;
  // The failed four-byte read doesn't block a smaller one that still fits.
  EXPECT_TRUE(r.u8(last));
  EXPECT_EQ(last, 3);
  EXPECT_FALSE(r.skip(1));
}

TEST(Bytes, VariableLengthQuantities) {
  struct Case {
    std::uint32_t value;
    Bytes bytes;
  };
  // Seven bits go in each byte, high bits first: 200 = 1 * 128 + 72 gives 0x81, 0x48.
  const Case cases[] = {{0, {0x00}},         {127, {0x7F}},          {128, {0x81, 0x00}},
                        {200, {0x81, 0x48}}, {0x3FFF, {0xFF, 0x7F}}, {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}}};
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(put_varlen(out, c.value), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(out, c.bytes) << c.value;
    EXPECT_EQ(varlen_size(c.value), static_cast<int>(c.bytes.size()));
    ByteReader r(out);
    std::uint32_t back = 0;
    ASSERT_TRUE(r.varLen(back));
    EXPECT_EQ(back, c.value);
  }
  // A fifth byte is too many, even though the number does end there.
  Bytes tooLong{0x81, 0x81, 0x81, 0x81, 0x01};
  ByteReader r(tooLong);
  std::uint32_t v;
  EXPECT_FALSE(r.varLen(v));
  // The high bit promises another byte that never comes.
  Bytes cut{0x81};
  ByteReader r2(cut);
  EXPECT_FALSE(r2.varLen(v));
}
