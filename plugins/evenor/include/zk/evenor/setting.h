#pragma once
// The filter's one parameter pair (value and units), published as a single 64-bit word so the
// processing thread never sees the value of one units choice with the other choice, and its
// 8-byte stream form.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include "zk/bytes.h"

namespace zk::evenor {

enum Units : std::int32_t { kNotes = 0, kTicks = 1, kMilliseconds = 2 };
inline constexpr std::int32_t kUnitsCount = 3;
inline constexpr std::int32_t kLastNoteIndex = 10;

struct Setting {
  std::int32_t value = 0;  // note index, tick count or milliseconds
  std::int32_t units = kNotes;
  friend bool operator==(const Setting&, const Setting&) = default;
};

// A setting as the filter keeps it: value never negative, a note index within 0..10.
Setting normalized(Setting s);

class SettingWord {
 public:
  Setting load() const;
  void store(Setting s);  // stores normalized(s)

 private:
  static std::uint64_t pack(Setting s);
  static Setting unpack(std::uint64_t w);
  std::atomic<std::uint64_t> word_{0};
};

inline constexpr std::size_t kStreamSize = 8;

// value, then units, each a little-endian int32.
Bytes encodeSetting(Setting s);
// The setting of an 8-byte stream; nothing when bytes are missing or the units are unknown.
std::optional<Setting> decodeSetting(std::span<const std::uint8_t> bytes);

}  // namespace zk::evenor
