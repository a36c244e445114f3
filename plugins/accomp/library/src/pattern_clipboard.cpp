/*
 * Turns pattern drags and list column widths into byte blocks and back, and carries out a paste. A
 * paste runs in three steps: the block is decoded and checked, PlanPaste reduces it to usable ids,
 * and RunPaste copies or moves them into the style. Numbers in both kinds of block are 32-bit,
 * lowest byte first, and counts are checked against the bytes present before anything is read by
 * them. Column widths are kept in the registry under the profile's layout key.
 */
#include "zk/accomp/library/pattern_clipboard.h"

#include <algorithm>
#include <set>

#include "zk/accomp/library/library_ops.h"
#include "zk/shared/registry_stream.h"

namespace zk::accomp {

namespace {

void put32(std::vector<std::uint8_t>& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  // Shifting fixes the byte order whatever the processor uses: 258 is stored as 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// Does no bounds check; the caller must make sure that four bytes exist from at onwards.
std::int32_t get32(std::span<const std::uint8_t> d, std::size_t at) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= std::uint32_t{d[at + i]} << (8 * i);
  return static_cast<std::int32_t>(u);
}

bool fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

std::string layoutKey(std::string path) {
  constexpr std::string_view software = "Software\\";
  // The prefix is removed if present, with case taken into account: "Software\A\B" becomes
  // "A\B\Layout".
  if (path.compare(0, software.size(), software) == 0) path.erase(0, software.size());
  return path + "\\Layout";
}

}  // namespace

std::vector<std::uint8_t> EncodeSvMove(const std::vector<std::int32_t>& ids, bool copy) {
  std::vector<std::uint8_t> out;
  out.reserve(8 + 4 * ids.size());
  // Count, copy flag, then the ids: three ids take 8 + 12 = 20 bytes.
  put32(out, static_cast<std::int32_t>(ids.size()));
  put32(out, copy ? 1 : 0);
  for (auto id : ids) put32(out, id);
  return out;
}

bool DecodeSvMove(std::span<const std::uint8_t> data, SvMoveBlock& out, std::string* error) {
  // Cleared first, so a rejected block leaves no ids from an earlier call.
  out = {};
  if (data.size() < 8) return fail(error, "The pattern block is shorter than its header.");
  const std::int32_t count = get32(data, 0);
  if (count < 0) return fail(error, "The pattern block has a negative count.");
  // Dividing the size avoids multiplying an untested count and bounds the reserve below. A block
  // of 20 bytes can hold (20 - 8) / 4 = 3 ids; bytes beyond the claimed count are ignored.
  if (static_cast<std::size_t>(count) > (data.size() - 8) / 4)
    return fail(error, "The pattern block claims more ids than it holds.");
  out.copy = get32(data, 4) != 0;
  out.ids.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) out.ids.push_back(get32(data, 8 + 4 * static_cast<std::size_t>(i)));
  return true;
}

PastePlan PlanPaste(const SvMoveBlock& block, std::int32_t styleId) {
  PastePlan plan;
  // Style -1 means no target, so the default plan is returned.
  if (styleId == -1) return plan;
  plan.run = true;
  plan.copy = block.copy;
  plan.styleId = styleId;
  // Each factory id once: a repeated id in a foreign block makes no extra copies.
  std::set<std::int32_t> seen;
  // Ids outside 1 to kLastFactoryPatternId are dropped, and the rest keep their order.
  for (auto id : block.ids)
    if (id >= 1 && id <= kLastFactoryPatternId && seen.insert(id).second) plan.ids.push_back(id);
  return plan;
}

bool RunPaste(const PastePlan& plan) {
  if (!plan.run) return false;
  if (!plan.ids.empty()) {
    if (plan.copy) CopyPatternsToStyle(plan.styleId, plan.ids);
    else MovePatternsToStyle(plan.styleId, plan.ids);
  }
  // True even when no id was left to paste; the plan was valid and there was simply nothing to do.
  return true;
}

std::vector<std::uint8_t> EncodeColumnWidths(const std::vector<std::int32_t>& widths) {
  std::vector<std::uint8_t> out;
  put32(out, static_cast<std::int32_t>(widths.size()));
  for (auto w : widths) put32(out, w);
  return out;
}

std::optional<std::vector<std::int32_t>> DecodeColumnWidths(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return std::nullopt;
  const std::int32_t count = get32(data, 0);
  if (count < 0) return std::nullopt;
  // Unlike a pattern block, a short one is read as far as it goes: 12 bytes that claim 5 widths
  // give 2.
  const std::size_t n = std::min(static_cast<std::size_t>(count), (data.size() - 4) / 4);
  std::vector<std::int32_t> widths;
  widths.reserve(n);
  for (std::size_t i = 0; i < n; ++i) widths.push_back(std::clamp(get32(data, 4 + 4 * i), 0, kMaxColumnWidth));
  return widths;
}

bool SaveColumnWidths(const std::string& profileKeyPath, const std::vector<std::int32_t>& widths,
                      reg::Registry* registry) {
  // A list of fewer than two widths is not written, so the stored value stays.
  if (widths.size() < 2) return false;
  shared::CUniRegistry value(layoutKey(profileKeyPath), kPatListWidthsValue, registry);
  const auto bytes = EncodeColumnWidths(widths);
  value.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return value.Flush();
}

std::optional<std::vector<std::int32_t>> LoadColumnWidths(const std::string& profileKeyPath, reg::Registry* registry) {
  shared::CUniRegistry value(layoutKey(profileKeyPath), kPatListWidthsValue, registry);
  if (!value.keyOpen()) return std::nullopt;
  return DecodeColumnWidths(value.memory().data());
}

}  // namespace zk::accomp
