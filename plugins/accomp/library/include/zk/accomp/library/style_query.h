#pragma once
// How the user looks at the styles database: grouping, sorting, filters and the selected tree
// node, and the SQL texts and captions built from them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zk/db/db.h"

namespace zk::shared {
class CUniStream;
}

namespace zk::accomp {

inline constexpr std::int32_t AnyValue = 2147483647;
inline constexpr std::int32_t SortChoice = 2147483646;
inline constexpr int kAttributeCount = 10;
inline constexpr int kMaxPath = 10;

inline bool IsStylesDbPatternId(std::int32_t id) { return id >= 1 && id < 100000; }

// The tables a style query joins (StyleAttribute::joinFlag, StyleQuery::joinFlags): the styles
// with their single-valued lookups always, each of the others when an attribute needs it.
enum StyleJoin : std::int32_t {
  kJoinStyles = 1,
  kJoinKinds = 2,
  kJoinPatches = 4,
  kJoinLabels = 8,
  kJoinTempoGroups = 16,
};

struct StyleAttribute {
  const char* displayName;
  const char* keyColumn;
  const char* nameColumn;  // null: none
  int sortForm;            // 1 key, name; 2 key DESC, name; -1 name, key; 0 key only
  std::int32_t joinFlag;
  const char* lookupSource;
  const char* lookupName;
  const char* lookupKey;
};
extern const std::array<StyleAttribute, kAttributeCount> StyleAttributeTable;

// Bits over the indexes -2..29 (index i uses bit i + 2): the information that is the same for
// every row of the selection.
class AttributeBits {
 public:
  AttributeBits() = default;
  explicit AttributeBits(std::int32_t raw) : bits_(static_cast<std::uint32_t>(raw)) {}
  void Set(int index, bool on = true);
  bool Test(int index) const;
  void Swap(int a, int b);
  std::int32_t Raw() const { return static_cast<std::int32_t>(bits_); }
  bool operator==(const AttributeBits&) const = default;

 private:
  static bool valid(int index) { return index >= -2 && index <= 29; }
  std::uint32_t bits_ = 0;
};

struct StylePathItem {
  std::int32_t kind = -3;  // 0..9 attribute group; -1 style named by text; -3 no node
  std::int32_t value = 0;
  std::string text;
  AttributeBits bits;
  std::int32_t styleId = 0;
  bool Matches(const StylePathItem& other) const;
  bool operator==(const StylePathItem&) const = default;
};

// The styles tree as the query sees it; the window side implements it over its tree control.
class StyleTree {
 public:
  using Item = const void*;  // null: none
  virtual ~StyleTree() = default;
  virtual Item Root() const = 0;  // the first top-level item
  virtual Item Parent(Item item) const = 0;
  virtual Item FirstChild(Item item) const = 0;
  virtual Item NextSibling(Item item) const = 0;
  virtual const StylePathItem* Data(Item item) const = 0;  // null: no data
  virtual void Select(Item item) = 0;
};

class StyleQuery {
 public:
  StyleQuery();
  virtual ~StyleQuery() = default;
  StyleQuery(const StyleQuery&) = default;
  StyleQuery& operator=(const StyleQuery&) = default;
  bool operator==(const StyleQuery&) const = default;

  std::int32_t GetPatternId() const { return patternId; }
  void SetPatternId(std::int32_t id) { patternId = id; }
  bool IsStylesDbPattern() const { return IsStylesDbPatternId(patternId); }

  // Pairs (attribute, choice): AnyValue groups by, SortChoice sorts by, anything else filters.
  void SetGrouping(const std::string& name, std::int32_t n, std::int32_t depth, const std::int32_t* attributes,
                   const std::int32_t* choices, int count, bool filtersOffFlag);
  void SetPathFromTree(const StyleTree& tree, StyleTree::Item selected);
  void SelectStoredPath(StyleTree& tree) const;
  void SetSelectionName(const std::string& name);

  db::Sql BuildStylesSql(int* fieldCount = nullptr) const;
  db::Sql BuildPatternsSql(AttributeBits* bits = nullptr) const;
  db::Sql BuildSongsSql() const;
  // Lookups through the styles database; errors are reported and the attribute left out.
  std::string GetCaption(db::Database& stylesDb) const;
  static std::string BuildCaption(db::Database& stylesDb, const std::array<std::int32_t, kAttributeCount>& values,
                                  const std::string& styleName);
  std::string GetTreeRootText() const;

  // The query record. Read checks every count and string and leaves the query unchanged when
  // the record is bad or short.
  bool Write(shared::CUniStream& s) const;
  bool Read(shared::CUniStream& s);

  std::int32_t groupCount() const { return static_cast<std::int32_t>(groupOrder.size()); }
  std::int32_t sortCount() const { return static_cast<std::int32_t>(sortOrder.size()); }

  std::int32_t styleLevel = 0;
  std::int32_t expandLevel = 0;
  std::array<std::int32_t, kAttributeCount> groupLevel{};
  std::vector<std::int32_t> groupOrder{4};
  std::vector<std::int32_t> sortOrder;
  std::string nameFilter;
  std::array<std::int32_t, kAttributeCount> filterValue;
  bool filtersOff = false;
  std::int32_t joinFlags = kJoinStyles;
  std::array<StylePathItem, kMaxPath> path{};
  std::int32_t pathCount = 0;
  std::int32_t patternId = -1;
  std::string selectionName;
  std::array<std::int32_t, kAttributeCount> selectionValue;
  std::int32_t selectionJoinFlags = kJoinStyles;
  std::int32_t selectedLabel = AnyValue;
  std::int32_t selectedStyleId = AnyValue;
  AttributeBits selectionBits;
};

// Record stream operators; a failed read leaves the query as it was.
shared::CUniStream& operator<<(shared::CUniStream& s, const StyleQuery& q);
shared::CUniStream& operator>>(shared::CUniStream& s, StyleQuery& q);

// The parts the builders share, exposed for tests.
namespace sql {
std::string StyleColumns(std::int32_t joinFlags);
std::string From(std::int32_t joinFlags, bool songs);
// Appends the WHERE clause and its values.
void Where(db::Sql& out, const std::array<std::int32_t, kAttributeCount>& values, const std::string& name,
           bool filtersOff);
std::string Order(const std::vector<std::int32_t>& attributes, const std::vector<std::int32_t>& extra, bool byDefault);
}  // namespace sql

}  // namespace zk::accomp
