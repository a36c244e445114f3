#pragma once
// The pattern list's clipboard block ("SVMove Patterns") and its stored column widths
// ("PatListWidths"): both little-endian int32 arrays, read with their counts bounded.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zk::reg {
class Registry;
}

namespace zk::accomp {

inline constexpr const char* kSvMovePatternsMime = "application/x-zentrik-svmove-patterns";
inline constexpr const char* kPatListWidthsValue = "PatListWidths";
inline constexpr std::int32_t kMaxColumnWidth = 4096;

// count, copy flag (1 copy, 0 cut), then the pattern ids in selection order.
struct SvMoveBlock {
  bool copy = true;
  std::vector<std::int32_t> ids;
};

std::vector<std::uint8_t> EncodeSvMove(const std::vector<std::int32_t>& ids, bool copy);
// Refuses a block shorter than its header, a negative count, or a count the block cannot hold
// (bytes past the ids are padding). error names the fault.
bool DecodeSvMove(std::span<const std::uint8_t> data, SvMoveBlock& out, std::string* error = nullptr);

// What a paste into the list of one style does: nothing for style -1; else the factory ids of
// the block copied or moved (other ids dropped); the list is refilled either way.
struct PastePlan {
  bool run = false;  // false: nothing happens, not even a refill
  bool copy = true;
  std::int32_t styleId = -1;
  std::vector<std::int32_t> ids;
};
PastePlan PlanPaste(const SvMoveBlock& block, std::int32_t styleId);
// Copies or moves the plan's patterns (errors reported); true when the list should be refilled.
bool RunPaste(const PastePlan& plan);

// The column-width value: count, then one width per column.
std::vector<std::uint8_t> EncodeColumnWidths(const std::vector<std::int32_t>& widths);
// The stored widths, the count bounded by the value's length and each width held to
// 0..kMaxColumnWidth; nullopt for a value too short for its count field or with a negative count.
std::optional<std::vector<std::int32_t>> DecodeColumnWidths(std::span<const std::uint8_t> data);

// Under HKEY_CURRENT_USER\Software\<profileKeyPath>\Layout. Saving needs at least 2 columns
// (false otherwise, nothing written); loading gives nullopt when there is no usable value.
bool SaveColumnWidths(const std::string& profileKeyPath, const std::vector<std::int32_t>& widths,
                      reg::Registry* registry = nullptr);
std::optional<std::vector<std::int32_t>> LoadColumnWidths(const std::string& profileKeyPath,
                                                          reg::Registry* registry = nullptr);

}  // namespace zk::accomp
