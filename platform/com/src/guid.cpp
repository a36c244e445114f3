#include "zk/com/guid.h"

#include <cstdio>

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
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(data1),
                unsigned(data2), unsigned(data3), data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
                data4[6], data4[7]);
  return buf;
}

std::optional<Guid> Guid::parse(std::string_view t) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (t.size() != 38 || t.front() != '{' || t.back() != '}') return std::nullopt;
  std::uint8_t b[16];
  std::size_t i = 1;
  for (int n = 0; n < 16; ++n) {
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
  g.data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  g.data2 = std::uint16_t((b[4] << 8) | b[5]);
  g.data3 = std::uint16_t((b[6] << 8) | b[7]);
  for (int k = 0; k < 8; ++k) g.data4[k] = b[8 + k];
  return g;
}

std::array<std::uint8_t, 16> Guid::toBytes() const {
  std::array<std::uint8_t, 16> b{};
  for (int i = 0; i < 4; ++i) b[i] = std::uint8_t(data1 >> (8 * i));
  b[4] = std::uint8_t(data2);
  b[5] = std::uint8_t(data2 >> 8);
  b[6] = std::uint8_t(data3);
  b[7] = std::uint8_t(data3 >> 8);
  for (int i = 0; i < 8; ++i) b[8 + i] = data4[i];
  return b;
}

Guid Guid::fromBytes(const std::uint8_t* p) {
  Guid g;
  g.data1 = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
  g.data2 = std::uint16_t(p[4] | (p[5] << 8));
  g.data3 = std::uint16_t(p[6] | (p[7] << 8));
  for (int i = 0; i < 8; ++i) g.data4[i] = p[8 + i];
  return g;
}

}  // namespace zk::com
