/*
 * Clamps a length setting, packs its two halves into one atomic word so that readers never see a
 * mixed pair, and converts it to and from eight little-endian bytes.
 */
#include "zk/evenor/setting.h"

#include <algorithm>

namespace zk::evenor {

Setting normalized(Setting s) {
  s.value = std::max<std::int32_t>(s.value, 0);
  if (s.units == kNotes) s.value = std::min(s.value, kLastNoteIndex);
  return s;
}

std::uint64_t SettingWord::pack(Setting s) {
  // Units go in the high half: value 480 with units 1 packs to 0x00000001000001E0. Going through
  // uint32 first stops a negative value from sign-extending over the units.
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.units)) << 32) | static_cast<std::uint32_t>(s.value);
}

Setting SettingWord::unpack(std::uint64_t w) {
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(w)),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(w >> 32))};
}

Setting SettingWord::load() const { return unpack(word_.load(std::memory_order_acquire)); }

void SettingWord::store(Setting s) { word_.store(pack(normalized(s)), std::memory_order_release); }

Bytes encodeSetting(Setting s) {
  Bytes out;
  put_u32le(out, static_cast<std::uint32_t>(s.value));
  put_u32le(out, static_cast<std::uint32_t>(s.units));
  return out;
}

std::optional<Setting> decodeSetting(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kStreamSize) return std::nullopt;
  Setting s{static_cast<std::int32_t>(load_u32le(bytes.data())),
            static_cast<std::int32_t>(load_u32le(bytes.data() + 4))};
  // Unknown units are refused, but a value out of range passes here and is clamped by
  // SettingWord::store.
  if (s.units < 0 || s.units >= kUnitsCount) return std::nullopt;
  return s;
}

}  // namespace zk::evenor
