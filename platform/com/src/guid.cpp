/*
 * Converts a Guid to and from its braced text form and its 16-byte form. The two forms order the
 * first three fields differently: text has the most significant digit first, the byte form is
 * little-endian, and the last eight bytes keep their order in both.
 */
#include "zk/com/guid.h"

#include <cstdio>

#include "zk/bytes.h"

namespace zk::com {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string Guid::toString() const {
  // 38 characters of text plus the terminating zero.
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(data1), unsigned(data2),
                unsigned(data3), data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return buf;
}

std::optional<Guid> Guid::parse(std::string_view t) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (t.size() != 38 || t.front() != '{' || t.back() != '}') return std::nullopt;
  std::uint8_t b[16];
  std::size_t i = 1;
  for (int n = 0; n < 16; ++n) {
    // Dashes are expected only at these offsets; one anywhere else reaches hexValue, which returns
    // -1 and so rejects the text.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (t[i] != '-') return std::nullopt;
      ++i;
    }
    int hi = hexValue(t[i]), lo = hexValue(t[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    b[n] = std::uint8_t(hi * 16 + lo);
    i += 2;
  }
  if (i != 37) return std::nullopt;
  Guid g;
  // b holds the digits in reading order, hence big-endian loads, unlike fromBytes.
  g.data1 = load_u32be(b);
  g.data2 = load_u16be(b + 4);
  g.data3 = load_u16be(b + 6);
  for (int k = 0; k < 8; ++k) g.data4[k] = b[8 + k];
  return g;
}

std::array<std::uint8_t, 16> Guid::toBytes() const {
  std::array<std::uint8_t, 16> b{};
  store_u32le(b.data(), data1);
  store_u16le(b.data() + 4, data2);
  store_u16le(b.data() + 6, data3);
  for (int i = 0; i < 8; ++i) b[8 + i] = data4[i];
  return b;
}

Guid Guid::fromBytes(const std::uint8_t* p) {
  Guid g;
  g.data1 = load_u32le(p);
  g.data2 = load_u16le(p + 4);
  g.data3 = load_u16le(p + 6);
  for (int i = 0; i < 8; ++i) g.data4[i] = p[8 + i];
  return g;
}

}  // namespace zk::com
