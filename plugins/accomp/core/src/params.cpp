/*
 * Answers lookups over one static parameter table: by id through a dense index, and by four-byte
 * tag through a map. The registry fills both once in its constructor. A group then builds its own
 * table over the registry's id range, turning an id into its place in the group's list, so the
 * registry must exist first and outlive the group. The shared instances are function-local statics
 * that fetch the registry while being built, which settles that order.
 */
#include "zk/accomp/core/params.h"

#include <algorithm>
#include <cstring>

namespace zk::accomp {
namespace {

constexpr ParamDescriptor kTable[] = {
#include "param_table.inc"
};

}  // namespace

const ParamDescriptor* ParamTable() { return kTable; }
int ParamTableSize() { return static_cast<int>(std::size(kTable)); }

// `names` is a run of NUL-terminated strings closed by an empty one, so "Off\0On\0\0" counts 2.
int ParamDescriptor::NameCount() const {
  if (!names) return 0;
  int n = 0;
  for (const char* p = names; *p; p += std::strlen(p) + 1) ++n;
  return n;
}

// The first name belongs to `min`, the next to min + 1. With min 1, value 2 gives the second name;
// a value past the last name gives an empty view.
std::string_view ParamDescriptor::ValueName(std::int32_t value) const {
  if (!names || value < min) return {};
  std::int32_t i = min;
  for (const char* p = names; *p; p += std::strlen(p) + 1, ++i)
    if (i == value) return p;
  return {};
}

std::string_view ParamDescriptor::Description() const {
  if (!help) return {};
  std::string_view h(help);
  return h.substr(0, h.find('\n'));
}

// The text after the first newline; Description() returns the part before it. Help without a
// newline serves as both.
std::string_view ParamDescriptor::ShortName() const {
  if (!help) return {};
  std::string_view h(help);
  const auto nl = h.find('\n');
  return nl == std::string_view::npos ? h : h.substr(nl + 1);
}

std::string ParamDescriptor::TagText() const {
  const auto t = static_cast<std::uint32_t>(tag);
  return {char(t >> 24), char(t >> 16), char(t >> 8), char(t)};
}

CParamRegistry::CParamRegistry(const ParamDescriptor* table, int count) : table_(table), count_(count) {
  if (count <= 0) return;
  minId_ = maxId_ = table[0].id;
  for (int i = 0; i < count; ++i) {
    minId_ = std::min(minId_, table[i].id);
    maxId_ = std::max(maxId_, table[i].id);
  }
  // One slot per id from the lowest to the highest, with -1 in the gaps: ids 9 and 12 take four
  // slots.
  index_.assign(static_cast<std::size_t>(maxId_ - minId_ + 1), -1);
  for (int i = 0; i < count; ++i) {
    tags_.emplace(table[i].tag, table[i].id);  // a tag already present keeps its first id
    // Unlike a repeated tag, a repeated id ends up at its last row.
    index_[static_cast<std::size_t>(table[i].id - minId_)] = i;
  }
}

const CParamRegistry& CParamRegistry::Instance() {
  static const CParamRegistry registry(kTable, static_cast<int>(std::size(kTable)));
  return registry;
}

const ParamDescriptor* CParamRegistry::Find(std::int32_t id) const {
  const int i = GetIndex(id);
  return i < 0 ? nullptr : &table_[i];
}

std::int32_t CParamRegistry::IdFromTag(std::int32_t tag) const {
  const auto it = tags_.find(tag);
  return it == tags_.end() ? -1 : it->second;
}

CParamGroup::CParamGroup(std::int32_t tag, const CParamRegistry& registry, std::vector<std::int32_t> ids)
    : tag_(tag), registry_(registry), ids_(std::move(ids)) {
  const auto span = registry.MaxId() - registry.MinId() + 1;
  positions_.assign(static_cast<std::size_t>(std::max(span, 0)), -1);
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    const auto id = ids_[i];
    // An id outside the registry's range stays in ids_ but gets no position.
    if (id >= registry.MinId() && id <= registry.MaxId())
      positions_[static_cast<std::size_t>(id - registry.MinId())] = static_cast<int>(i);
  }
}

int CParamGroup::GetPosition(std::int32_t id) const {
  if (id < registry_.MinId() || id > registry_.MaxId() || positions_.empty()) return -1;
  return positions_[static_cast<std::size_t>(id - registry_.MinId())];
}

const CParamGroup& CParamGroup::Chart() {
  static const CParamGroup g(MakeTag("CHRT"), CParamRegistry::Instance(), {70, 71, 72, 73, 74, 75, 76, 77, 78});
  return g;
}

const CParamGroup& CParamGroup::Keyboard() {
  static const CParamGroup g(MakeTag("KBRD"), CParamRegistry::Instance(), {63, 64, 147, 66, 67, 68});
  return g;
}

const CParamGroup& CParamGroup::FullKeyboard() {
  // The order is part of the contract: a value's position in a group follows this list, so 65 sits
  // at position 7.
  static const CParamGroup g(MakeTag("FKBD"), CParamRegistry::Instance(),
                             {63,  64,  147, 66,  67,  68,  151, 65,  135, 136, 137, 138, 139, 140, 141, 142,
                              143, 144, 145, 146, 148, 149, 150, 152, 153, 154, 155, 156, 157, 158, 159, 160,
                              161, 162, 163, 164, 165, 166, 167, 258, 204, 260, 259, 261, 263, 262, 264});
  return g;
}

}  // namespace zk::accomp
