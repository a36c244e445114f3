/*
 * Pins the parameter registry and its table to fixed expectations, so an unintended change to a
 * row shows up as a failing test. Lookups go from an id or tag to a row position, and from there
 * to the descriptor, and groups map an id to its place within the group. The table tests check the
 * rows twice, as totals over the whole table and field by field for the rows in kStated. The last
 * test reruns the generator and compares its output with the committed files, so a table edit has
 * to agree with the source data, the generated files and the numbers here.
 */
#include "zk/accomp/core/params.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "test_util.h"
#include "zk/files.h"

namespace zk::accomp {
namespace {

const CParamRegistry& reg() { return CParamRegistry::Instance(); }

TEST(ParamRegistry, LooksUpByIdAndTag) {
  EXPECT_EQ(reg().IdFromTag(MakeTag("CWch")), 12);
  // The first character lands in the highest byte: C is 0x43, W is 0x57, c is 0x63 and h is 0x68.
  EXPECT_EQ(MakeTag("CWch"), 0x43576368);
  EXPECT_EQ(reg().IdFromTag(MakeTag("none")), -1);
  EXPECT_EQ(reg().GetDescriptorAt(reg().GetIndex(37)).tag, MakeTag("VBpU"));
  EXPECT_EQ(reg().GetDescriptorAt(reg().GetIndex(38)).tag, MakeTag("VBp0"));
  EXPECT_LT(reg().GetIndex(38), reg().GetIndex(37));  // listed first, still found by its own id
  // Ids run from 9 to 966, so 8 and 967 are the nearest misses on either side. The negative and
  // very large ids check that a lookup is bounded at both ends.
  for (std::int32_t outside : {-5, 0, 8, 967, 1 << 30}) EXPECT_EQ(reg().GetIndex(outside), -1) << outside;
  EXPECT_EQ(reg().Find(967), nullptr);

  const auto& kbsm = *reg().Find(68);
  EXPECT_EQ(kbsm.NameCount(), 4);
  // ValueName takes the parameter's value, not a zero-based index. This row runs from 1 to 4, so 3
  // picks its third name, while 5 is past the maximum and gives an empty name.
  EXPECT_EQ(kbsm.ValueName(3), "Bass Layer");
  EXPECT_EQ(kbsm.ValueName(5), "");
  EXPECT_EQ(reg().Find(12)->Description(), "Set output MIDI Channel");
  EXPECT_EQ(reg().Find(12)->ShortName(), "MIDI Channel");
}

TEST(ParamRegistry, GroupsGivePositions) {
  // Positions count from zero within the group, and -1 means the id is not a member, whether the
  // table has it (65) or not (5000).
  EXPECT_EQ(CParamGroup::Keyboard().GetPosition(147), 2);
  EXPECT_EQ(CParamGroup::Keyboard().GetPosition(65), -1);
  EXPECT_EQ(CParamGroup::Keyboard().GetPosition(5000), -1);
  EXPECT_EQ(CParamGroup::Chart().GetCount(), 9);
  EXPECT_EQ(CParamGroup::FullKeyboard().GetCount(), 47);
  EXPECT_EQ(CParamGroup::FullKeyboard().GetPosition(264), 46);
  EXPECT_EQ(CParamGroup::Chart().GetTag(), MakeTag("CHRT"));
}

TEST(ParamTable, RowsIdsTagsAndCounts) {
  ASSERT_EQ(reg().GetCount(), 958);
  // Sets drop duplicates, so a size equal to the row count proves that no id or tag is used twice.
  std::set<std::int32_t> ids, tags;
  std::map<std::int32_t, int> storage, view, viewClass;
  int user = 0, master = 0;
  for (int i = 0; i < reg().GetCount(); ++i) {
    const auto& d = reg().GetDescriptorAt(i);
    ids.insert(d.id);
    tags.insert(d.tag);
    ++storage[d.storage];
    ++view[d.viewFlags];
    ++viewClass[d.viewClass];
    // Text rows are left out of both counts. The four of them have storage 1, which is why 84 rows
    // with that storage give a user count of 80.
    if ((d.storage & 1) && d.kind != kParamText) ++user;
    if ((d.storage & 8) && d.kind != kParamText) ++master;
    // An enumeration needs one name for each value in its range: 1 to 4 needs four. MPmm is exempt
    // because it has one name fewer, which is checked separately below.
    if (d.kind == kParamEnum && d.tag != MakeTag("MPmm")) EXPECT_EQ(d.NameCount(), d.max - d.min + 1) << d.TagText();
    if (d.kind != kParamEnum) EXPECT_EQ(d.names, nullptr) << d.TagText();
    if (!d.IsString()) EXPECT_LE(d.min, d.max) << d.TagText();
  }
  EXPECT_EQ(ids.size(), 958u);
  EXPECT_EQ(*ids.begin(), 9);
  // With 958 distinct ids, a first id of 9 and a last of 966 leave no gap, since 966 - 9 + 1 is
  // 958.
  EXPECT_EQ(*ids.rbegin(), 966);
  EXPECT_EQ(tags.size(), 958u);
  // Comparing whole maps also rejects a storage value not listed here. The counts add up to 958,
  // so a new row must be added to one of them, and likewise in the two view maps.
  EXPECT_EQ(storage, (std::map<std::int32_t, int>{{0, 112}, {1, 84}, {2, 15}, {4, 5}, {8, 742}}));
  EXPECT_EQ(user, 80);
  EXPECT_EQ(master, 742);
  EXPECT_EQ(viewClass, (std::map<std::int32_t, int>{{0, 842}, {1, 22}, {128, 2}, {256, 92}}));
  EXPECT_EQ(view, (std::map<std::int32_t, int>{{0, 901}, {0x80, 27}, {0xC0, 12}, {0x8000, 11}, {0x4080, 7}}));
  // The fast-stroke switch is a subordinate of the strum-speed section, its percent needs both.
  EXPECT_EQ(reg().Find(28)->viewFlags, 0x4080);
  EXPECT_EQ(reg().Find(29)->viewFlags, 0xC0);

  const auto& mpmm = *reg().Find(90);
  // The range 0 to 3 holds four values but only three have names, so the lookup for 3 must give an
  // empty string and not read past the names.
  EXPECT_EQ(mpmm.max - mpmm.min + 1, 4);
  EXPECT_EQ(mpmm.NameCount(), 3);
  EXPECT_EQ(mpmm.ValueName(3), "");  // shown as its number
}

// One expected row. A kind of 1 is an enumeration and 2 is a text. The tag must be exactly four
// characters, because the test reads it as an array of five with its closing zero.
struct Row {
  std::int32_t id;
  const char* tag;
  // The default may lie outside min and max: row 479 allows 0 to 29 but defaults to -1.
  std::int32_t kind, min, max, def, view, storage, cls;
};

// Rows whose every field is given.
constexpr Row kStated[] = {
    {9, "USER", 2, 0, 0, 0, 0, 1, 1},
    {10, "MSTR", 2, 0, 0, 0, 0, 1, 1},
    {62, "KBRD", 2, 0, 0, 0, 0, 1, 0},
    {69, "CHRT", 2, 0, 0, 0, 0, 1, 1},
    {11, "byps", 0, 0, 1, 0, 0, 0, 0},
    {12, "CWch", 0, 0, 16, 0, 0, 1, 128},
    {13, "CWpr", 0, 1, 128, 0, 0, 1, 128},
    {14, "CBkp", 0, -127, 127, 0, 0, 1, 0},
    {15, "CBvp", 0, -127, 127, 0, 0, 1, 0},
    {16, "CBtp", 0, -999, 999, 0, 0, 1, 0},
    {17, "CBpr", 0, -1, 127, -1, 0, 1, 0},
    {18, "CBbk", 0, -1, 127, -1, 0, 1, 0},
    {19, "CBbK", 0, -1, 127, -1, 0, 1, 0},
    {20, "CBvo", 0, -1, 127, -1, 0, 1, 0},
    {21, "CBpn", 0, -1, 127, -1, 0, 1, 0},
    {22, "CBcr", 0, -1, 127, -1, 0, 1, 0},
    {23, "CBrv", 0, -1, 127, -1, 0, 1, 0},
    {24, "AR__", 0, 0, 1, 1, 0x8000, 1, 1},
    {25, "ARrt", 0, 0, 150, 20, 0x80, 1, 1},
    {63, "KBDl", 0, 0, 127, 36, 0, 2, 256},
    {64, "KBDr", 0, 0, 127, 96, 0, 2, 256},
    {65, "KBDs", 0, -127, 127, -31, 0, 8, 0},
    {78, "CHPc", 0, -1, 127, 80, 0, 2, 0},
    {79, "AU__", 0, 0, 1, 1, 0x8000, 4, 1},
    {147, "KBr ", 0, 0, 1, 1, 0, 2, 0},
    {479, "sngn", 0, 0, 29, -1, 0, 8, 0},
    {480, "bank", 0, 0, 9, 0, 0, 8, 0},
    {481, "prog", 0, 0, 127, 0, 0, 8, 0},
    {966, "held", 0, 0, 9, 0, 0, 0, 0},
    // enumerations
    {66, "KBSp", 1, 1, 3, 1, 0, 2, 0},
    {67, "KBSb", 1, 1, 3, 3, 0, 2, 0},
    {68, "KBSm", 1, 1, 4, 1, 0, 2, 0},
    {84, "MPcs", 1, 0, 7, 0, 0, 1, 0},
    {90, "MPmm", 1, 0, 3, 1, 0, 1, 0},
    {106, "PFmd", 1, 0, 1, 0, 0, 1, 0},
    {113, "PFvm", 1, 1, 4, 1, 0, 8, 0},
    {138, "KBp#", 1, 1, 3, 1, 0, 8, 0},
    {142, "KBs#", 1, 1, 3, 2, 0, 8, 0},
    {146, "KBb#", 1, 1, 3, 1, 0, 8, 0},
    {150, "KBr#", 1, 1, 3, 1, 0, 8, 0},
    {155, "KB1#", 1, 1, 3, 1, 0, 8, 0},
    {159, "KB2#", 1, 1, 3, 1, 0, 8, 0},
    {163, "KBk#", 1, 1, 3, 1, 0, 8, 0},
    {167, "KBa#", 1, 1, 3, 2, 0, 8, 0},
    {406, "admd", 1, 1, 3, 3, 0, 8, 0},
    {412, "vcb5", 1, 1, 2, 2, 0, 8, 0},
    {433, "mdfn", 1, 1, 4, 1, 0, 8, 0},
    {437, "brfn", 1, 1, 3, 2, 0, 8, 0},
    {456, "atmd", 1, 0, 2, 1, 0, 8, 0},
    {478, "symd", 1, 1, 3, 1, 0, 8, 0},
};

TEST(ParamTable, StatedRowsAsGiven) {
  int enums = 0;
  for (const auto& r : kStated) {
    const auto* d = reg().Find(r.id);
    ASSERT_NE(d, nullptr) << r.id;
    SCOPED_TRACE(r.tag);
    // MakeTag is given an array of five characters, but the row holds only a pointer, so the cast
    // restores the array type of the literal.
    EXPECT_EQ(d->tag, MakeTag(reinterpret_cast<const char(&)[5]>(*r.tag)));
    EXPECT_EQ(d->kind, r.kind);
    EXPECT_EQ(d->min, r.min);
    EXPECT_EQ(d->max, r.max);
    EXPECT_EQ(d->defaultValue, r.def);
    EXPECT_EQ(d->viewFlags, r.view);
    EXPECT_EQ(d->storage, r.storage);
    EXPECT_EQ(d->viewClass, r.cls);
    enums += r.kind == 1;
  }
  // kStated has 21 enumerations and so does the whole table below, which means each one is stated
  // in full. A new enumeration needs a row there and both counts raised.
  EXPECT_EQ(enums, 21);
  int tableEnums = 0, texts = 0;
  for (int i = 0; i < reg().GetCount(); ++i) {
    tableEnums += reg().GetDescriptorAt(i).kind == kParamEnum;
    texts += reg().GetDescriptorAt(i).kind == kParamText;
  }
  EXPECT_EQ(tableEnums, 21);
  EXPECT_EQ(texts, 4);
  EXPECT_EQ(reg().Find(84)->ValueName(6), "Kbd OL");
  EXPECT_EQ(reg().Find(67)->ValueName(3), "expt 1st");
}

// The committed table and presets file are what the generator makes of the committed sources.
TEST(ParamTable, GeneratedFilesAreCurrent) {
  // The generator writes into a temporary directory, so the test leaves the committed files
  // untouched and only compares against them.
  test::TempDir dir;
  const std::string gen = ZK_MAKE_ACCOMP_PARAMS;
  const auto inc = dir.path() / "param_table.inc";
  const auto ids = dir.path() / "param_ids.h";
  const auto vqp = dir.path() / "Presets.vqp";
  const std::string src = ZK_SOURCE_DIR;
  // The exit status is asserted first, because the comparisons below mean nothing if the outputs
  // were not written.
  ASSERT_EQ(
      std::system((gen + " table " + src + "/data/accomp/parameters.tsv " + inc.string() + " " + ids.string()).c_str()),
      0);
  ASSERT_EQ(std::system((gen + " presets " + vqp.string()).c_str()), 0);
  EXPECT_EQ(readFile(inc), readFile(src + "/plugins/accomp/core/src/param_table.inc"))
      << "run tools/gen/make-accomp-params";
  EXPECT_EQ(readFile(ids), readFile(src + "/plugins/accomp/core/include/zk/accomp/core/param_ids.h"))
      << "run tools/gen/make-accomp-params";
  EXPECT_EQ(readFile(vqp), readFile(src + "/data/accomp/Presets.vqp")) << "run tools/gen/make-accomp-params";
}

}  // namespace
}  // namespace zk::accomp
