#pragma once
// The styles tree as plain data: the rows of the styles recordset and the query's grouping turned
// into nodes (text, bold, item data), with single children below the style level merged and the
// expansion marked. The window side copies the nodes into its tree control.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zk/accomp/library/style_query.h"

namespace zk::accomp {

class CStylesRecordSet;

// The item data of every styles tree item: attribute group (0..9), style (-1), caption or
// "MORE STYLES..." (-3); the bits of the attributes its path fixes.
using StyleTreeItem = StylePathItem;

// One row of the styles recordset, as the fill reads it.
struct StyleRow {
  std::int32_t styleId = 0;
  std::string name;
  std::array<std::int32_t, kAttributeCount> ids{};
  std::array<std::string, kAttributeCount> names;
  std::uint32_t nullMask = 0;  // bit i: attribute i is NULL in this row
  bool IsNull(int attribute) const { return (nullMask >> attribute) & 1u; }
};

struct StyleTreeNode {
  std::string text;
  bool bold = false;
  bool expanded = false;
  StyleTreeItem data;
  std::vector<StyleTreeNode> children;
};

inline constexpr const char* kMoreStylesText = "MORE STYLES...";
// The attribute masks of the browser (every attribute) and of the compact form (all but tempo
// group, collection, bank and tempo).
inline constexpr std::uint32_t kBrowserAttributeMask = 0x3FF;
inline constexpr std::uint32_t kCompactAttributeMask = 0x3FF & ~((1u << 3) | (1u << 5) | (1u << 7) | (1u << 8));

// Builds the top-level nodes (the caption, then "MORE STYLES...") from the rows in order. The
// mask (bit i = attribute i) selects which attribute names may join item texts.
std::vector<StyleTreeNode> StyleTreeFill(const std::vector<StyleRow>& rows, const StyleQuery& query,
                                         std::uint32_t attributeMask);

// Reads the open recordset from its current row to the end.
std::vector<StyleRow> ReadStyleRows(CStylesRecordSet& recordset);

// The style id found from the node down its first children; -1 for none (or a null node).
std::int32_t SelectedStyleId(const StyleTreeNode* node);

}  // namespace zk::accomp
