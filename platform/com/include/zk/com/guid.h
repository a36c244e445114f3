#pragma once
// 128-bit class and interface ids with their registry text form "{8-4-4-4-12}", upper case.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zk::com {

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  friend bool operator==(const Guid&, const Guid&) = default;

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, upper-case hex.
  std::string toString() const;
  // Accepts the braced form only; hex digits of either case. nullopt on anything else.
  static std::optional<Guid> parse(std::string_view text);
  // The 16 bytes in the usual mixed-endian order (first three fields little-endian).
  std::array<std::uint8_t, 16> toBytes() const;
  static Guid fromBytes(const std::uint8_t* p16);
};

using IID = Guid;
using CLSID = Guid;
using REFIID = const Guid&;
using REFCLSID = const Guid&;

inline constexpr Guid GUID_NULL{};

// Builds a Guid in source: makeGuid(0x8D7FDE01, 0x1B1B, 0x11D2, {0xA8, 0xE0, ...}).
constexpr Guid makeGuid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3, std::array<std::uint8_t, 8> d4) {
  Guid g;
  g.data1 = d1;
  g.data2 = d2;
  g.data3 = d3;
  g.data4 = d4;
  return g;
}

}  // namespace zk::com
