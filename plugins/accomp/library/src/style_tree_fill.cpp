/*
 * Builds the style tree from flat rows in one pass. StyleTreeFill compares each row with the one
 * before, climbs to the first level that differs and adds nodes from there down, so the rows have
 * to arrive in the order of BuildStylesSql. Nodes are first linked by parent pointers, then single
 * children are merged into their parents, and finally toPlain moves the result into plain nodes.
 * Those carry the kind, value and style id that StyleQuery later reads back as a path.
 */
#include "zk/accomp/library/style_tree_fill.h"

#include <algorithm>
#include <memory>

#include "zk/accomp/library/library_recordsets.h"

namespace zk::accomp {

namespace {

// More levels than any grouping can have; a query claiming more is cut here.
constexpr std::size_t kMaxLevels = 32;

// A node owns its children, and parent is a plain back pointer. Because each child is allocated
// separately, the pointer returned by add stays valid while the list grows.
struct Node {
  std::string text;
  bool bold = false;
  StyleTreeItem data;
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;

  Node* add(std::unique_ptr<Node> n) {
    n->parent = this;
    children.push_back(std::move(n));
    return children.back().get();
  }
};

bool isAttribute(std::int32_t a) { return a >= 0 && a < kAttributeCount; }
// Plain masks start at bit 0, without the offset of AttributeBits, so the two must not be mixed;
// setAll converts.
std::uint32_t bit(int a) { return 1u << a; }

// NULL counts as 0, so rows without a key form one group, and SetPathFromTree later turns that 0
// into IS NULL.
std::int64_t valueAt(const StyleRow& row, int a) { return row.IsNull(a) ? 0 : row.ids[static_cast<std::size_t>(a)]; }

// The levels as the fill walks them: attributes, and exactly one style level (-1).
struct Levels {
  std::vector<std::int32_t> attr;
  int style = 0;
};

// Entries that are no attribute are dropped, so the style index is the position in the new list
// and may be lower than requested. A position beyond the end puts the styles last.
Levels levelsOf(const StyleQuery& q) {
  Levels l;
  const std::int32_t requested = q.styleLevel;
  const std::size_t n = std::min(q.groupOrder.size(), kMaxLevels);
  bool placed = false;
  for (std::size_t k = 0; k < n; ++k) {
    if (static_cast<std::int32_t>(k) == requested && !placed) {
      l.style = static_cast<int>(l.attr.size());
      l.attr.push_back(-1);
      placed = true;
    } else if (isAttribute(q.groupOrder[k])) {
      l.attr.push_back(q.groupOrder[k]);
    }
  }
  if (!placed) {
    l.style = static_cast<int>(l.attr.size());
    l.attr.push_back(-1);
  }
  return l;
}

void setAll(AttributeBits& bits, std::uint32_t mask) {
  for (int a = 0; a < kAttributeCount; ++a)
    if (mask & bit(a)) bits.Set(a);
}

// Works from the bottom up, so a chain of single children collapses into one node: "4/4" over
// "Strum" becomes "4/4, Strum". The counter drops by one per level and protects the groups above
// the styles, which keep even a single child.
void merge(Node& node, int counter) {
  for (auto& child : node.children) {
    merge(*child, counter - 1);
    if (counter - 1 >= 0 || child->children.size() != 1) continue;
    Node& only = *child->children.front();
    auto merged = std::make_unique<Node>();
    merged->text = child->text + ", " + only.text;
    merged->bold = child->bold;
    // A leaf passes on its style id, so that selecting the merged node still finds the style.
    // Otherwise the upper node's data stays.
    if (only.data.styleId != 0) {
      merged->data = only.data;
      merged->data.text = child->data.text;
    } else {
      merged->data = child->data;
    }
    merged->children = std::move(only.children);
    // The old parent is destroyed when child is replaced below, so the back pointers have to move
    // first.
    for (auto& c : merged->children) c->parent = merged.get();
    merged->parent = &node;
    child = std::move(merged);
  }
}

// Empties the nodes as it goes. The caption has depth 0 and is open at any expandDepth; a value of
// 1 opens the first level as well.
StyleTreeNode toPlain(Node& n, int depth, int expandDepth) {
  StyleTreeNode out;
  out.text = std::move(n.text);
  out.bold = n.bold;
  out.data = std::move(n.data);
  out.expanded = depth <= expandDepth;
  out.children.reserve(n.children.size());
  for (auto& c : n.children) out.children.push_back(toPlain(*c, depth + 1, expandDepth));
  return out;
}

}  // namespace

std::vector<StyleTreeNode> StyleTreeFill(const std::vector<StyleRow>& rows, const StyleQuery& q,
                                         std::uint32_t attributeMask) {
  const Levels lv = levelsOf(q);
  const int n = static_cast<int>(lv.attr.size());
  const int S = lv.style;

  std::uint32_t joined = 0, groupedAbove = 0, filteredMask = 0;
  for (int a = 0; a < kAttributeCount; ++a) {
    if (StyleAttributeTable[static_cast<std::size_t>(a)].joinFlag & q.joinFlags) joined |= bit(a);
    if (!q.filtersOff && q.filterValue[static_cast<std::size_t>(a)] != AnyValue) filteredMask |= bit(a);
  }
  for (int k = 0; k < S; ++k) groupedAbove |= bit(lv.attr[static_cast<std::size_t>(k)]);
  AttributeBits filtered;
  setAll(filtered, filteredMask);

  Node root;
  auto caption = std::make_unique<Node>();
  caption->text = q.GetTreeRootText();
  caption->data.kind = -3;
  caption->data.bits = filtered;
  Node* captionNode = root.add(std::move(caption));

  std::vector<std::int64_t> prev(static_cast<std::size_t>(n), -1);
  std::string prevName;
  bool inserted = false;
  Node* parent = captionNode;
  int depth = 0;
  std::uint32_t varying = 0, constant = 0;
  // A level below the style gets no node if its attribute is the same on all rows of that style.
  // The result depends on varying, which still describes the previous style until it is recomputed
  // further down.
  auto skipped = [&](int k) { return k > S && !(varying & bit(lv.attr[static_cast<std::size_t>(k)])); };

  for (std::size_t r = 0; r < rows.size(); ++r) {
    const StyleRow& row = rows[r];
    int p = 0;
    if (inserted) {
      p = n;
      for (int k = 0; k < n; ++k) {
        if (skipped(k)) continue;
        const bool differs =
            k == S ? row.name != prevName
                   : valueAt(row, lv.attr[static_cast<std::size_t>(k)]) != prev[static_cast<std::size_t>(k)];
        if (differs) {
          p = k;
          break;
        }
      }
      // A row equal to the last one still gets its own deepest node.
      p = std::min(p, depth - 1);
      // parent is the deepest node of the previous row, so one step up is taken for each level
      // that had a node. With levels Meter, style, Feel and only Feel changed, p is 2, depth is 3,
      // and one step leads back to the style.
      for (int k = depth - 1; k >= p; --k)
        if (!skipped(k) && parent != captionNode) parent = parent->parent;
    }

    if (!inserted || p < S || row.name != prevName) {
      // A new style: which joined attributes vary over its rows (the rows that follow with the
      // same name), and how deep its path goes.
      varying = 0;
      for (std::size_t j = r + 1; j < rows.size() && rows[j].name == row.name; ++j)
        for (int a = 0; a < kAttributeCount; ++a)
          if ((joined & bit(a)) && valueAt(rows[j], a) != valueAt(row, a)) varying |= bit(a);
      constant = joined & ~varying;
      // The path ends at the last level that varies. If none below the style does, the style node
      // is the leaf.
      depth = S + 1;
      for (int k = n - 1; k > S; --k)
        if (varying & bit(lv.attr[static_cast<std::size_t>(k)])) {
          depth = k + 1;
          break;
        }
    }

    // The bits record what is already settled at a node: the filters, the levels above it and,
    // from the style down, the constant attributes.
    AttributeBits path = filtered;
    for (int k = 0; k < p; ++k) path.Set(lv.attr[static_cast<std::size_t>(k)]);
    if (p > S) setAll(path, constant);

    for (int k = p; k < depth; ++k) {
      const int a = lv.attr[static_cast<std::size_t>(k)];
      if (k == S) {
        path.Set(-1);
        setAll(path, constant);
      } else {
        path.Set(a);
      }
      if (skipped(k)) continue;
      const bool deepest = k == depth - 1;
      auto node = std::make_unique<Node>();
      node->data.kind = a;
      node->data.bits = path;
      if (k == S) {
        node->text = row.name;
        node->bold = true;
      } else {
        node->data.value = static_cast<std::int32_t>(valueAt(row, a));
        node->text = row.IsNull(a) ? "<any>" : row.names[static_cast<std::size_t>(a)];
      }
      // The name is stored from the style level down, because StylePathItem::Matches compares it
      // when ids differ.
      if (k >= S) node->data.text = row.name;
      // An attribute is worth listing if it was asked for, joined and has a name, and is not
      // already given by a group above or a filter.
      auto eligible = [&](int i) {
        return (attributeMask & bit(i)) && !row.names[static_cast<std::size_t>(i)].empty() && (joined & bit(i)) &&
               !(groupedAbove & bit(i)) && !(filteredMask & bit(i));
      };
      // The style line lists what holds for the whole style, and as a leaf also what no level
      // shows. Leaves further down append only the varying attributes missing from their path.
      if (k == S) {
        std::string list;
        for (int i = 0; i < kAttributeCount; ++i)
          if (eligible(i) && ((constant & bit(i)) || (deepest && !path.Test(i))))
            list += (list.empty() ? "" : ", ") + row.names[static_cast<std::size_t>(i)];
        if (!list.empty()) node->text += " [" + list + "]";
      } else if (deepest) {
        for (int i = 0; i < kAttributeCount; ++i)
          if (eligible(i) && !(constant & bit(i)) && !path.Test(i))
            node->text += ", " + row.names[static_cast<std::size_t>(i)];
      }
      if (deepest) {
        node->data.styleId = row.styleId;
        for (int i = -2; i < kAttributeCount; ++i) node->data.bits.Set(i);
      }
      parent = parent->add(std::move(node));
      inserted = true;
    }

    for (int k = 0; k < n; ++k)
      if (k != S) prev[static_cast<std::size_t>(k)] = valueAt(row, lv.attr[static_cast<std::size_t>(k)]);
    prevName = row.name;
  }

  auto more = std::make_unique<Node>();
  more->text = kMoreStylesText;
  more->bold = true;
  more->data.kind = -3;
  more->data.value = 1;
  root.add(std::move(more));

  // The caption counts as S, each level below one less: single children below the style level
  // merge into their parent.
  for (auto& top : root.children) {
    if (top.get() != captionNode) continue;
    merge(*top, S);
  }

  // A negative level counts as 0, so the caption stays open.
  const int expandDepth = std::max(q.expandLevel, 0);
  std::vector<StyleTreeNode> out;
  for (auto& top : root.children) out.push_back(toPlain(*top, 0, expandDepth));
  out.back().expanded = false;  // "MORE STYLES..." has nothing to open
  return out;
}

// Reads from the current position to the end, so the record set has to be open and at its first
// row.
std::vector<StyleRow> ReadStyleRows(CStylesRecordSet& rs) {
  std::vector<StyleRow> rows;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    StyleRow r;
    r.styleId = rs.styleId;
    r.name = rs.name;
    r.ids = rs.ids;
    r.names = rs.names;
    r.nullMask = rs.nullMask;
    rows.push_back(std::move(r));
  }
  return rows;
}

// Follows first children until a node carries an id, so a group yields its first style. A null
// node or a branch without an id gives -1.
std::int32_t SelectedStyleId(const StyleTreeNode* node) {
  for (; node; node = node->children.empty() ? nullptr : &node->children.front())
    if (node->data.styleId != 0) return node->data.styleId;
  return -1;
}

}  // namespace zk::accomp
