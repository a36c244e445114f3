#pragma once
// The accompaniment parameters: one descriptor per parameter in a fixed table, the registry that
// finds them by id and by tag, and the fixed groups of parameters that presets store together.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zk/accomp/core/param_ids.h"

namespace zk::accomp {

// Four characters, the first in the most significant byte ('CWch' = 0x43576368).
constexpr std::int32_t MakeTag(const char (&s)[5]) {
  return static_cast<std::int32_t>((std::uint32_t(std::uint8_t(s[0])) << 24) |
                                   (std::uint32_t(std::uint8_t(s[1])) << 16) |
                                   (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3])));
}

enum ParamKind : std::int32_t { kParamInt = 0, kParamEnum = 1, kParamText = 2, kParamText3 = 3 };

enum ParamStorage : std::int32_t {
  kStoreUser = 1,      // user knobs ("LastKnobs")
  kStoreGlobal = 2,    // keyboard and chart settings
  kStoreAudition = 4,  // chord audition
  kStoreMaster = 8,    // everything else the user sets
  kStoreTexts = 0x100  // in a mask: texts too
};

inline constexpr std::int32_t kViewSection = 0x8000;
inline constexpr std::int32_t kViewSubordinate = 0x4000;

struct ParamDescriptor {
  std::int32_t kind;
  std::int32_t tag;
  std::int32_t id;
  std::int32_t min;
  std::int32_t max;
  std::int32_t defaultValue;  // may lie outside min..max
  std::int32_t viewFlags;
  std::int32_t storage;
  std::int32_t viewClass;
  const char* names;  // enumerations: names each ended by '\0', the list by an empty name
  const char* help;   // "description\nshort name", or nullptr

  // Kinds 2 and 3 hold texts.
  constexpr bool IsString() const { return kind == kParamText || kind == kParamText3; }
  // The value limited to min..max; the default itself stays as it is.
  constexpr std::int32_t Clamp(std::int32_t v) const {
    if (v == defaultValue) return v;
    return v < min ? min : (v > max ? max : v);
  }
  int NameCount() const;
  // The name of a value, empty when it has none.
  std::string_view ValueName(std::int32_t value) const;
  std::string_view Description() const;
  std::string_view ShortName() const;
  std::string TagText() const;
};

class CParamRegistry {
 public:
  CParamRegistry(const ParamDescriptor* table, int count);

  // The one registry of the process, built on first use from the shipped table.
  static const CParamRegistry& Instance();

  int GetCount() const { return count_; }
  const ParamDescriptor& GetDescriptorAt(int index) const { return table_[index]; }
  // Table index of an id; -1 for an id no row has, inside or outside min..max.
  int GetIndex(std::int32_t id) const {
    if (index_.empty() || id < minId_ || id > maxId_) return -1;
    return index_[static_cast<std::size_t>(id - minId_)];
  }
  // The row of an id, nullptr when there is none.
  const ParamDescriptor* Find(std::int32_t id) const;
  // -1 when no row has the tag.
  std::int32_t IdFromTag(std::int32_t tag) const;
  std::int32_t MinId() const { return minId_; }
  std::int32_t MaxId() const { return maxId_; }

 private:
  std::vector<std::int32_t> index_;
  std::map<std::int32_t, std::int32_t> tags_;
  const ParamDescriptor* table_;
  int count_;
  std::int32_t maxId_ = 0;
  std::int32_t minId_ = 0;
};

// Parameter ids that belong together, in a fixed order.
class CParamGroup {
 public:
  CParamGroup(std::int32_t tag, const CParamRegistry& registry, std::vector<std::int32_t> ids);

  // The fixed groups: chart settings, keyboard, and the full keyboard the performer watches.
  static const CParamGroup& Chart();
  static const CParamGroup& Keyboard();
  static const CParamGroup& FullKeyboard();

  // Position of an id in the group, -1 when it is not a member.
  int GetPosition(std::int32_t id) const;
  std::int32_t GetTag() const { return tag_; }
  const CParamRegistry& Registry() const { return registry_; }
  int GetCount() const { return static_cast<int>(ids_.size()); }
  std::int32_t GetId(int position) const { return ids_[static_cast<std::size_t>(position)]; }
  const std::vector<std::int32_t>& Ids() const { return ids_; }

 private:
  std::vector<int> positions_;
  std::int32_t tag_;
  const CParamRegistry& registry_;
  std::vector<std::int32_t> ids_;
};

// The shipped table (for tests and tools).
const ParamDescriptor* ParamTable();
int ParamTableSize();

}  // namespace zk::accomp
