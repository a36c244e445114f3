#pragma once
// The 128 key names a performer builds for the host's piano roll: a typed record with, per table
// index 0 or 1, an entry array and its count. Entries own their texts.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zk::accomp {

struct KeyNameEntry {
  std::int32_t key = 0;
  std::optional<std::string> name;  // none until built
};

struct KeyNameTable {
  static constexpr int kSlots = 2;
  std::array<KeyNameEntry*, kSlots> entries{};  // by table index
  std::array<std::int32_t, kSlots> counts{};    // by table index
};

// Names of the rhythm codes 0..22.
extern const char* const kRhythmCodeNames[23];

}  // namespace zk::accomp
