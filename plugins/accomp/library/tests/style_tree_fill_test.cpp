// The styles tree built from recordset rows: golden outlines over a fixture of six styles.
#include <gtest/gtest.h>

#include <sstream>

#include "zk/accomp/library/style_tree_fill.h"

namespace zk::accomp {
namespace {

constexpr int kMeter = 0, kKind = 6, kPatch = 9;

// One row: style, meter, kind, patch; an id of 0 is a NULL.
StyleRow row(std::int32_t styleId, const std::string& name, std::int32_t meter, std::int32_t kind, std::int32_t patch) {
  static const char* meters[] = {"", "4/4", "3/4"};
  static const char* kinds[] = {"", "Pop", "Rock"};
  static const char* patches[] = {"", "Steel", "Nylon"};
  StyleRow r;
  r.styleId = styleId;
  r.name = name;
  auto set = [&](int a, std::int32_t id, const char* text) {
    r.ids[a] = id;
    r.names[a] = id ? text : "";
    if (!id) r.nullMask |= 1u << a;
  };
  set(kMeter, meter, meters[meter]);
  set(kKind, kind, kinds[kind]);
  set(kPatch, patch, patches[patch]);
  r.names[1] = "Straight";  // feel, constant everywhere
  r.ids[1] = 1;
  return r;
}

// Six styles ordered by meter, name, kind and patch.
std::vector<StyleRow> sixStyles() {
  return {
      row(1, "Ballad", 1, 1, 1),                                                     // one kind, one patch
      row(3, "Folk", 1, 1, 1),   row(3, "Folk", 1, 2, 2),  row(3, "Folk", 1, 2, 1),  // Pop/Steel, Rock/Nylon+Steel
      row(2, "Rock", 1, 1, 1),   row(2, "Rock", 1, 2, 1),                            // two kinds, one patch
      row(5, "Minuet", 2, 1, 0),                                                     // one kind
      row(6, "Swing", 2, 0, 0),  row(6, "Swing", 2, 1, 0),                           // no kind, then Pop
      row(4, "Waltz", 2, 0, 0),                                                      // nothing joined
  };
}

// Grouped by meter above the styles, then kinds and patches below them.
StyleQuery meterKindPatch() {
  StyleQuery q;
  q.groupOrder = {kMeter, -1, kKind, kPatch};
  q.styleLevel = 1;
  q.groupLevel[kMeter] = 1;
  q.groupLevel[kKind] = 3;
  q.groupLevel[kPatch] = 4;
  q.joinFlags = 1 | 2 | 4;
  q.expandLevel = 1;
  return q;
}

// An outline: two blanks per depth, '*' for bold, '+' for expanded, then the item data.
void outline(std::ostringstream& o, const StyleTreeNode& n, int depth) {
  o << std::string(static_cast<std::size_t>(2 * depth), ' ') << (n.bold ? "*" : "") << n.text
    << (n.expanded ? " +" : "") << " {" << n.data.kind << ',' << n.data.value << ",'" << n.data.text << "',"
    << n.data.styleId << "}\n";
  for (const auto& c : n.children) outline(o, c, depth + 1);
}
std::string outline(const std::vector<StyleTreeNode>& roots) {
  std::ostringstream o;
  for (const auto& r : roots) outline(o, r, 0);
  return o.str();
}

const std::uint32_t kKindsAndPatches = (1u << kKind) | (1u << kPatch);

TEST(StyleTreeFill, NoRowsGiveTheCaptionAndMoreStyles) {
  EXPECT_EQ(outline(StyleTreeFill({}, meterKindPatch(), kBrowserAttributeMask)),
            "<All Styles, by Meter> + {-3,0,'',0}\n"
            "*MORE STYLES... {-3,1,'',0}\n");
}

TEST(StyleTreeFill, KindsAndPatchesBelowTheStyles) {
  EXPECT_EQ(outline(StyleTreeFill(sixStyles(), meterKindPatch(), kKindsAndPatches)),
            "<All Styles, by Meter> + {-3,0,'',0}\n"
            "  4/4 + {0,1,'',0}\n"
            "    *Ballad [Pop, Steel] {-1,0,'Ballad',1}\n"
            "    *Folk {-1,0,'Folk',0}\n"
            "      Pop, Steel {9,1,'Folk',3}\n"  // a kind with one patch merges with it
            "      Rock {6,2,'Folk',0}\n"
            "        Nylon {9,2,'Folk',3}\n"
            "        Steel {9,1,'Folk',3}\n"
            "    *Rock [Steel] {-1,0,'Rock',0}\n"
            "      Pop {6,1,'Rock',2}\n"
            "      Rock {6,2,'Rock',2}\n"
            "  3/4 + {0,2,'',0}\n"
            "    *Minuet [Pop] {-1,0,'Minuet',5}\n"
            "    *Swing {-1,0,'Swing',0}\n"
            "      <any> {6,0,'Swing',6}\n"
            "      Pop {6,1,'Swing',6}\n"
            "    *Waltz {-1,0,'Waltz',4}\n"
            "*MORE STYLES... {-3,1,'',0}\n");
}

TEST(StyleTreeFill, BitsNameWhatThePathFixes) {
  const auto roots = StyleTreeFill(sixStyles(), meterKindPatch(), kKindsAndPatches);
  const StyleTreeNode& folk = roots[0].children[0].children[1];
  const StyleTreeNode& rock = folk.children[1];
  ASSERT_EQ(rock.text, "Rock");
  // Meter from above, the style name, the constant feel and the kind itself; not the patch.
  for (int i : {-1, 0, 1, 6}) EXPECT_TRUE(rock.data.bits.Test(i)) << i;
  for (int i : {-2, 9}) EXPECT_FALSE(rock.data.bits.Test(i)) << i;
  // The deepest item of a style has every bit, the style bit included.
  for (int i = -2; i < kAttributeCount; ++i) EXPECT_TRUE(rock.children[0].data.bits.Test(i)) << i;
  EXPECT_EQ(roots[0].data.bits, AttributeBits());
}

TEST(StyleTreeFill, NamesJoinTheTextsByMaskGroupingAndFilter) {
  StyleQuery q = meterKindPatch();
  struct Case {
    std::uint32_t mask;
    bool filterPatch;
    std::string ballad;
  } cases[] = {
      {kKindsAndPatches, false, "Ballad [Pop, Steel]"},
      {1u << kPatch, false, "Ballad [Steel]"},
      {kKindsAndPatches | (1u << kMeter) | 2u, false, "Ballad [Straight, Pop, Steel]"},  // the meter is grouped above
      {kKindsAndPatches, true, "Ballad [Pop]"},                                          // a filtered patch is left out
      {0, false, "Ballad"},
  };
  for (const auto& c : cases) {
    StyleQuery cq = q;
    if (c.filterPatch) cq.filterValue[kPatch] = 1;
    EXPECT_EQ(StyleTreeFill(sixStyles(), cq, c.mask)[0].children[0].children[0].text, c.ballad) << c.mask;
  }
}

TEST(StyleTreeFill, VaryingNamesOnTheDeepestItemsAndExpansion) {
  // Styles grouped by meter only; kinds joined but not grouped: each row gives an item naming its kind.
  StyleQuery q;
  q.groupOrder = {kMeter, -1};
  q.styleLevel = 1;
  q.groupLevel[kMeter] = 1;
  q.joinFlags = 1 | 2;
  q.expandLevel = -4;
  EXPECT_EQ(outline(StyleTreeFill({row(2, "Rock", 1, 1, 0), row(2, "Rock", 1, 2, 0)}, q, 1u << kKind)),
            "<All Styles, by Meter> + {-3,0,'',0}\n"
            "  4/4 {0,1,'',0}\n"
            "    *Rock [Pop] {-1,0,'Rock',2}\n"
            "    *Rock [Rock] {-1,0,'Rock',2}\n"
            "*MORE STYLES... {-3,1,'',0}\n");
}

TEST(StyleTreeFill, SelectedStyleIdFollowsFirstChildren) {
  const auto roots = StyleTreeFill(sixStyles(), meterKindPatch(), kKindsAndPatches);
  EXPECT_EQ(SelectedStyleId(&roots[0]), 1);                          // caption → 4/4 → Ballad
  EXPECT_EQ(SelectedStyleId(&roots[0].children[0].children[1]), 3);  // Folk → "Pop, Steel"
  EXPECT_EQ(SelectedStyleId(&roots[1]), -1);
  EXPECT_EQ(SelectedStyleId(nullptr), -1);
}

TEST(StyleTreeFill, QueriesWithoutAStyleLevelStillGiveATree) {
  StyleQuery q;
  q.groupOrder = {99, kMeter};
  q.styleLevel = 7;
  const auto roots = StyleTreeFill(sixStyles(), q, kBrowserAttributeMask);
  ASSERT_EQ(roots.size(), 2u);
  ASSERT_EQ(roots[0].children.size(), 2u);  // the meters, with their styles below
  EXPECT_EQ(roots[0].children[1].children.front().text, "Minuet [Straight]");
}

}  // namespace
}  // namespace zk::accomp
