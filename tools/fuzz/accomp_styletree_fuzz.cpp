// Style rows and a grouping from outside: the styles tree fill must give a well-formed tree.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zk/accomp/library/style_tree_fill.h"

namespace {

struct Input {
  const std::uint8_t* p;
  std::size_t n;
  // Gives 0 once the input is used up, so a row cut short is completed with null attributes.
  std::uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// The two uses below take the index modulo 9, the number of entries here, so both must change with
// this list.
const char* const kNames[] = {"", "Ballad", "Rock", "Folk", "Pop", "4/4", "Steel", "a, b", "<any>"};

// Walks the tree depth first with the root at depth 0. The shared count stops a runaway tree, and
// a node carrying a style must have every bit from -2 up set. With style level 1, single children
// are refused from depth 3 on.
void check(const zk::accomp::StyleTreeNode& n, int depth, int styleLevel, std::size_t& count) {
  if (++count > 10000000) std::abort();
  if (n.data.styleId != 0)
    for (int i = -2; i < zk::accomp::kAttributeCount; ++i)
      if (!n.data.bits.Test(i)) std::abort();
  // Below the style level no single child is left unmerged.
  if (depth > styleLevel + 1 && n.children.size() == 1) std::abort();
  for (const auto& c : n.children) check(c, depth + 1, styleLevel, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zk::accomp;
  Input in{data, size};
  StyleQuery q;
  const int levels = in.byte() % 13;
  q.groupOrder.clear();
  // The signed remainder gives -11 to 11, so levels that name no attribute are included.
  for (int i = 0; i < levels; ++i) q.groupOrder.push_back(static_cast<std::int8_t>(in.byte()) % 12);
  // May fall outside groupOrder on either side, in which case the style level goes after the valid
  // ones.
  q.styleLevel = static_cast<std::int8_t>(in.byte());
  q.expandLevel = static_cast<std::int8_t>(in.byte());
  q.joinFlags = in.byte() & 31;
  q.filtersOff = in.byte() & 1;
  for (int a = 0; a < kAttributeCount; ++a)
    if (std::uint8_t v = in.byte(); v) q.filterValue[static_cast<std::size_t>(a)] = v;
  const std::uint32_t mask = in.byte() | (in.byte() << 8u);
  std::vector<StyleRow> rows;
  while (in.n > 0 && rows.size() < 4000) {
    StyleRow r;
    r.styleId = in.byte();
    r.name = kNames[in.byte() % 9];
    for (int a = 0; a < kAttributeCount; ++a) {
      const std::uint8_t id = in.byte() % 4;
      r.ids[static_cast<std::size_t>(a)] = id;
      // The name depends only on the id and the attribute, so equal ids of one attribute have
      // equal names in all rows. Id 0 goes with an empty name and a set bit in nullMask.
      r.names[static_cast<std::size_t>(a)] = id ? kNames[(id + a) % 9] : "";
      if (!id) r.nullMask |= 1u << a;
    }
    rows.push_back(std::move(r));
  }
  const auto roots = StyleTreeFill(rows, q, mask);
  if (roots.size() != 2 || roots[1].text != kMoreStylesText || !roots[0].expanded) std::abort();
  // The style level the fill used: where -1 stands among the valid levels, else after them.
  int styleLevel = 0, k = 0;
  bool placed = false;
  // Invalid levels are not counted, so the result can be below the index: groupOrder 0, -3, -1
  // with q.styleLevel 2 gives style level 1.
  for (std::size_t i = 0; i < q.groupOrder.size(); ++i) {
    if (static_cast<std::int32_t>(i) == q.styleLevel && !placed) {
      styleLevel = k++;
      placed = true;
    } else if (q.groupOrder[i] >= 0 && q.groupOrder[i] < kAttributeCount) {
      ++k;
    }
  }
  if (!placed) styleLevel = k;
  std::size_t count = 0;
  check(roots[0], 0, styleLevel, count);
  (void)SelectedStyleId(&roots[0]);
  return 0;
}
