/*
 * Checks StyleQuery, which turns grouping, filter and selection choices into SQL, keeps a path
 * through the style tree and stores itself as a versioned record. The first tests compare SQL text
 * and bound values without a database, the tree tests walk an in-memory Tree, and the record tests
 * patch single integers in the written bytes. The Library fixture then runs the built SQL on
 * copies of the database files, with three styles and four patterns, few enough to count the
 * expected rows by hand. Grouping and selection are set first; the Build calls then read them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "library_fixture.h"
#include "zk/accomp/library/style_query.h"
#include "zk/shared/streams.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

using db::Value;
Value v(std::int64_t n) { return Value(n); }
Value v(const char* s) { return Value(std::string(s)); }

std::array<std::int32_t, kAttributeCount> values(std::map<int, std::int32_t> set) {
  std::array<std::int32_t, kAttributeCount> a;
  // Attributes not named in the set stay at AnyValue, which adds no condition.
  a.fill(AnyValue);
  for (auto [k, x] : set) a[k] = x;
  return a;
}

TEST(StyleQuerySql, WhereAndOrderParts) {
  struct Case {
    std::map<int, std::int32_t> values;
    std::string name;
    std::string text;
    std::vector<Value> bound;
  };
  // The sign of a value picks the condition: 3 takes styles with meter 3 or none, -3 takes meter 3
  // alone, and 0 takes styles without a meter. In names %, _ and the backslash are escaped, while
  // * and ? are ordinary characters to LIKE and stay as they are. The lowest 32-bit number is
  // negated in 64 bits, which gives 2147483648 instead of overflowing.
  const Case cases[] = {
      {{{0, 3}}, "", "(Styles.MeterID=? OR Styles.MeterID IS NULL)", {v(3)}},
      {{{0, -3}}, "", "Styles.MeterID=?", {v(3)}},
      {{{0, 0}}, "", "Styles.MeterID IS NULL", {}},
      {{}, "Fo\"lk", " Styles.Name LIKE ? ESCAPE '\\'", {v("%Fo\"lk%")}},
      {{}, "5%_*?\\", " Styles.Name LIKE ? ESCAPE '\\'", {v("%5\\%\\_*?\\\\%")}},
      {{{0, -3}, {6, 2}},
       "x",
       "Styles.MeterID=? AND (StyleKind.KindID=? OR StyleKind.KindID IS NULL) AND Styles.Name LIKE ? ESCAPE '\\'",
       {v(3), v(2), v("%x%")}},
      {{{7, INT32_MIN}}, "", "StyleLabel.LabelID=?", {v(2147483648LL)}},
  };
  for (const auto& c : cases) {
    db::Sql out;
    sql::Where(out, values(c.values), c.name, false);
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(out.values, c.bound) << c.text;
  }
  // The last argument switches the filters off, and that drops the name condition along with the
  // attributes.
  db::Sql off;
  sql::Where(off, values({{0, 3}}), "x", true);
  EXPECT_TRUE(off.text.empty());

  // Group levels come before sort attributes, -1 stands for the style name, and attribute 5 sorts
  // downward. With neither groups nor sorts, the last argument decides between ordering by name
  // and no order at all.
  EXPECT_EQ(sql::Order({5, -1, 6}, {}, false),
            "Styles.CollectionID DESC, Collections.Collection, Styles.Name, Kinds.Kind, StyleKind.KindID");
  EXPECT_EQ(sql::Order({8}, {0, 9}, false), "Styles.Tempo, Styles.MeterID, StylePatch.PatchID");
  EXPECT_EQ(sql::Order({}, {}, true), "Styles.Name");
  EXPECT_EQ(sql::Order({}, {}, false), "");
}

TEST(StyleQueryGrouping, Cases) {
  {  // a bank filter
    // A choice that is a plain value makes attribute 7 a filter. It takes no group level, so the
    // styles move up from level 1 to 0. joinFlags 9 is the base bit 1 plus 8, the join that
    // attribute 7 needs.
    StyleQuery q;
    std::int32_t a[] = {7}, c[] = {12};
    q.SetGrouping("", 1, 1, a, c, 1, false);
    EXPECT_EQ(q.styleLevel, 0);
    EXPECT_EQ(q.groupCount(), 1);
    EXPECT_EQ(q.groupOrder, std::vector<std::int32_t>{-1});
    EXPECT_EQ(q.filterValue[7], 12);
    EXPECT_EQ(q.groupLevel[7], -9999);
    EXPECT_EQ(q.joinFlags, 9);
    EXPECT_EQ(q.expandLevel, 0);
  }
  {  // n 0: the styles level first; a multi-valued attribute below it is ignored
    StyleQuery q;
    std::int32_t a[] = {6}, c[] = {AnyValue};
    q.SetGrouping("", 0, 0, a, c, 1, false);
    EXPECT_EQ(q.styleLevel, 0);
    EXPECT_EQ(q.groupOrder, std::vector<std::int32_t>{-1});
    EXPECT_EQ(q.groupLevel[6], 0);
    EXPECT_EQ(q.joinFlags, 1);
  }
  {  // group, repeated attribute, sort, filter with filters off, styles level in the middle
    StyleQuery q;
    std::int32_t a[] = {6, 6, 0, 5, 2, 9, -1};
    std::int32_t c[] = {AnyValue, SortChoice, AnyValue, SortChoice, 3, AnyValue, AnyValue};
    q.SetGrouping("ab", 2, 4, a, c, 7, true);
    EXPECT_EQ(q.nameFilter, "ab");
    // The second argument places the styles after two entries, but the repeated 6 is dropped, so
    // they land at level 1 with attribute 0 below them.
    EXPECT_EQ(q.groupOrder, (std::vector<std::int32_t>{6, -1, 0}));
    EXPECT_EQ(q.styleLevel, 1);
    EXPECT_EQ(q.sortOrder, (std::vector<std::int32_t>{5}));
    EXPECT_EQ(q.filterValue[2], 3);
    EXPECT_EQ(q.groupLevel[2], 0);  // filters off: no level, no join
    EXPECT_EQ(q.groupLevel[9], 0);  // patches below the styles level
    EXPECT_EQ(q.joinFlags, 3);
    // 7 levels were asked for, but there are 3 groups to expand.
    EXPECT_EQ(q.expandLevel, 3);
    // The root text names the group above the styles level; attribute 0 lies below it and is left
    // out.
    EXPECT_EQ(q.GetTreeRootText(), "<All Styles, by Kind>");
  }
  StyleQuery fresh;
  EXPECT_EQ(fresh.GetTreeRootText(), "<All Styles>");
}

// A tree of nodes held in a vector; items are node addresses.
struct Node {
  StylePathItem data;
  Node* parent = nullptr;
  std::vector<Node*> children;
};
class Tree : public StyleTree {
 public:
  Node* add(Node* parent, int kind, int value, std::string text, int styleId = 0) {
    // Nodes are owned through pointers, so their addresses, which serve as tree items, stay valid
    // while the vector grows.
    auto& n = nodes_.emplace_back(std::make_unique<Node>());
    n->data.kind = kind;
    n->data.value = value;
    n->data.text = std::move(text);
    n->data.styleId = styleId;
    n->data.bits.Set(kind);
    n->parent = parent;
    (parent ? parent->children : top_).push_back(n.get());
    return n.get();
  }
  Item Root() const override { return top_.empty() ? nullptr : top_[0]; }
  Item Parent(Item i) const override { return node(i)->parent; }
  Item FirstChild(Item i) const override { return node(i)->children.empty() ? nullptr : node(i)->children[0]; }
  Item NextSibling(Item i) const override {
    // Top-level nodes have no parent and find their siblings in top_.
    const auto& list = node(i)->parent ? node(i)->parent->children : top_;
    auto it = std::find(list.begin(), list.end(), node(i));
    return it + 1 == list.end() ? nullptr : *(it + 1);
  }
  const StylePathItem* Data(Item i) const override { return &node(i)->data; }
  void Select(Item i) override { selected = i; }
  Item selected = nullptr;

 private:
  static Node* node(Item i) { return const_cast<Node*>(static_cast<const Node*>(i)); }
  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<Node*> top_;
};

TEST(StyleQueryTree, PathFromTreeAndBack) {
  Tree t;
  Node* m1 = t.add(nullptr, 0, 1, "4/4");
  Node* m2 = t.add(nullptr, 0, 2, "3/4");
  t.add(m1, 7, 4, "Mine");
  Node* bank = t.add(m2, 7, 5, "Other");
  Node* style = t.add(bank, -1, 0, "Waltz", 31);
  StyleQuery q;
  q.filterValue[4] = 2;
  // The path is stored from the chosen node upwards: path[0] is the style and path[2] the meter.
  // Each group on the way becomes an exact selection, written as a negative value, so 3/4 gives -2
  // and the bank -5. Attribute 4 is not on the path and takes over the filter's 2.
  q.SetPathFromTree(t, style);
  EXPECT_EQ(q.pathCount, 3);
  EXPECT_EQ(q.selectedStyleId, 31);
  EXPECT_EQ(q.selectionName, "Waltz");
  EXPECT_EQ(q.selectionValue[0], -2);
  EXPECT_EQ(q.selectionValue[7], -5);
  EXPECT_EQ(q.selectionValue[4], 2);
  EXPECT_EQ(q.selectedLabel, 5);
  EXPECT_EQ(q.selectionJoinFlags, 9);
  EXPECT_TRUE(q.selectionBits.Test(-1));

  // Found again in a rebuilt tree (the style by name: the new node has another id).
  Tree t2;
  t2.add(nullptr, 0, 1, "4/4");
  Node* n2 = t2.add(nullptr, 0, 2, "3/4");
  Node* b2 = t2.add(n2, 7, 5, "Other");
  // Polka stands first under the same bank, so taking the first style found would select the wrong
  // node.
  t2.add(b2, -1, 0, "Polka", 40);
  Node* s2 = t2.add(b2, -1, 0, "Waltz", 77);
  q.SelectStoredPath(t2);
  EXPECT_EQ(t2.selected, s2);
  // A path that stops matching selects the last match; no match at all selects the root.
  q.path[0].text = "Gone";
  // The search goes down from the top, starting with path[2]. Losing path[0] still leaves the
  // meter and the bank matched, so the bank is selected.
  q.SelectStoredPath(t2);
  EXPECT_EQ(t2.selected, b2);
  q.path[2].value = 9;
  q.SelectStoredPath(t2);
  EXPECT_EQ(t2.selected, t2.Root());
}

TEST(StyleQueryTree, Matches) {
  StylePathItem a, b;
  EXPECT_TRUE(a.Matches(b));  // both kind -3
  // A style item matches on either its text or its style id, whatever the kind of the other item.
  // Group items, further down, compare kind and value and ignore the text.
  a.kind = -1, a.text = "X", b.kind = 0, b.styleId = 5, b.text = "X";
  EXPECT_TRUE(a.Matches(b));
  b.text = "Y";
  EXPECT_FALSE(a.Matches(b));
  a.styleId = 5;
  EXPECT_TRUE(a.Matches(b));
  StylePathItem g1, g2;
  g1.kind = g2.kind = 3, g1.value = 2, g2.value = 2, g2.text = "other";
  EXPECT_TRUE(g1.Matches(g2));
  g2.kind = 4;
  EXPECT_FALSE(g1.Matches(g2));
}

std::vector<std::uint8_t> record(const StyleQuery& q) {
  shared::MemoryFile f;
  // s works on f through a pointer, so f has to be declared first and outlive it.
  shared::CUniFile s(&f);
  EXPECT_TRUE(q.Write(s));
  return f.take();
}

bool read(StyleQuery& q, std::vector<std::uint8_t> bytes) {
  shared::MemoryFile f(std::move(bytes));
  shared::CUniFile s(&f);
  return q.Read(s);
}

void putInt(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t x) {
  // Overwrites four bytes in place, low byte first. The shift is done unsigned, so -1 gives four
  // bytes of 255.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(x) >> (8 * i));
}

StyleQuery sample() {
  StyleQuery q;
  std::int32_t a[] = {0, 6, 5}, c[] = {AnyValue, AnyValue, SortChoice};
  // This gives three groups (0, 6 and the styles) and one sort attribute. The offsets in the
  // bad-record test rest on these counts and on the lengths of the texts set here, so a change
  // here moves them.
  q.SetGrouping("blue", 2, 3, a, c, 3, false);
  q.path[0].kind = -1;
  q.path[0].text = "Waltz";
  q.path[0].bits.Set(-1);
  q.path[1].kind = 6;
  q.path[1].value = 2;
  q.pathCount = 2;
  q.patternId = 123;
  q.selectionName = "Waltz";
  q.selectedLabel = 0;
  q.selectedStyleId = 4;
  q.selectionValue[0] = -1;
  return q;
}

TEST(StyleQueryRecord, RoundTripAndOlderVersions) {
  StyleQuery q = sample();
  auto bytes = record(q);
  StyleQuery back;
  ASSERT_TRUE(read(back, bytes));
  EXPECT_EQ(back, q);
  EXPECT_EQ(record(back), bytes);  // byte-identical

  // Version 2: attributes 3 and 8 swap places (values, levels and path bits).
  StyleQuery old;
  old.filterValue[8] = 5;
  old.filterValue[3] = 7;
  old.selectionValue[8] = -6;
  old.path[0].bits.Set(8);
  old.selectedLabel = 0;
  auto v2 = record(old);
  // Versions 2, 4 and 5 share one layout, so patching the version number is enough to make an
  // older record.
  putInt(v2, 0, 2);
  StyleQuery r2;
  ASSERT_TRUE(read(r2, v2));
  EXPECT_EQ(r2.filterValue[3], 5);
  EXPECT_EQ(r2.filterValue[8], 7);
  EXPECT_EQ(r2.selectionValue[3], AnyValue);  // negative before version 4
  EXPECT_TRUE(r2.path[0].bits.Test(3));
  EXPECT_FALSE(r2.path[0].bits.Test(8));
  EXPECT_EQ(r2.selectedLabel, AnyValue);  // 0 before version 5
  // Version 4 keeps negative filters; label 0 still becomes AnyValue.
  auto v4 = record(old);
  putInt(v4, 0, 4);
  StyleQuery r4;
  ASSERT_TRUE(read(r4, v4));
  EXPECT_EQ(r4.selectionValue[8], -6);
  EXPECT_EQ(r4.selectedLabel, AnyValue);
  // Version 1 has no filters-off field.
  auto v1 = record(old);
  putInt(v1, 0, 1);
  // The flag follows the 4-byte version and three arrays of ten integers, 120 bytes, so it takes
  // up bytes 124 to 127.
  v1.erase(v1.begin() + 4 + 120, v1.begin() + 4 + 124);
  StyleQuery r1;
  ASSERT_TRUE(read(r1, v1));
  // Version 1 has attributes 3 and 8 swapped just as version 2 does.
  EXPECT_EQ(r1.filterValue[3], 5);
  EXPECT_FALSE(r1.filtersOff);
  // A string of length 0 leaves the field as it was.
  StyleQuery named;
  named.nameFilter = "kept";
  ASSERT_TRUE(read(named, record(StyleQuery())));
  EXPECT_EQ(named.nameFilter, "kept");
}

TEST(StyleQueryRecord, BadRecordsFailAndChangeNothing) {
  const auto good = record(sample());
  // Offsets: version 4, three arrays 120, flag 4, then ten path items of 16 bytes + text.
  std::size_t pathStart = 128;
  std::size_t afterPath = pathStart + 10 * 16 + 5;  // "Waltz"
  // With the sample this makes 128 + 165 = 293 for the path count and 350 for the group count.
  // Three group entries of 4 bytes follow, which puts the sort count at 366.
  std::size_t groupCountAt = afterPath + 4 * 4 + 4 + 4 + 4 + 4 + 4 + 5 + 4 + 4 + 4 + 4;
  struct Case {
    const char* what;
    std::size_t at;
    std::int32_t value;
  };
  const Case cases[] = {
      {"version 6", 0, 6},
      {"version 0", 0, 0},
      {"path text too long", pathStart + 12, 256},
      {"path text negative", pathStart + 12, -1},
      {"path text beyond the end", pathStart + 12, 200},
      {"path count 11", afterPath, 11},
      {"path count -1", afterPath, -1},
      {"style level above the group count", afterPath + 8, 4},
      {"style level negative", afterPath + 8, -1},
      {"group count 11", groupCountAt, 11},
      {"group entry 10", groupCountAt + 4, 10},
      {"group entry -2", groupCountAt + 4, -2},
      {"sort count 11", groupCountAt + 4 + 12, 11},
  };
  StyleQuery check;
  ASSERT_TRUE(read(check, good));
  // Guards the offsets above: with another number of groups the sort count would not lie 12 bytes
  // after the first group entry.
  ASSERT_EQ(check.groupCount(), 3);
  for (const auto& c : cases) {
    auto bad = good;
    putInt(bad, c.at, c.value);
    StyleQuery q;
    q.nameFilter = "untouched";
    EXPECT_FALSE(read(q, bad)) << c.what;
    // A refused record must leave q as it was even when the bad field comes late, so Read may take
    // values over only after the whole record has passed.
    EXPECT_EQ(q.nameFilter, "untouched") << c.what;
  }
  for (std::size_t cut = 0; cut < good.size(); cut += 7) {
    StyleQuery q;
    EXPECT_FALSE(read(q, std::vector<std::uint8_t>(good.begin(), good.begin() + cut))) << cut;
  }
}

// Both built files, copied, with a few styles and patterns in place of the factory ones.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random directory name keeps test processes running side by side apart, and working on
    // copies leaves the built files unchanged.
    dir = std::filesystem::temp_directory_path() / ("zklib_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    auto bin = std::filesystem::path(ZK_BINARY_DIR) / "bin";
    std::filesystem::copy_file(bin / "StylesLite.db", dir / "StylesLite.db");
    std::filesystem::copy_file(bin / "UserBanksTemplate.db", dir / "UserBanks.db");
    db.open(dir / "StylesLite.db", db::Database::Kind::Styles);
    db.attachUser(dir / "UserBanks.db");
    test::clearFactoryContent(db);
    db.execute({"INSERT INTO Songs(SongID, SongName) VALUES (1, 'Demo')"});
    db.execute(
        {"INSERT INTO Styles(StyleID, Name, MeterID, TextureID, Tempo, CollectionID, SongID) VALUES "
         "(1, 'Folk Waltz', 2, 1, 100, 1, 1), (2, '50% Swing', 1, NULL, 140, NULL, 1), (3, 'Rock', NULL, 2, 60, 1, "
         "NULL)"});
    // Style 2 has two kinds, so a join on kinds can give it two rows; style 1 has one kind and
    // style 3 none.
    db.execute({"INSERT INTO StyleKind VALUES (1, 1), (2, 6), (2, 7)"});
    db.execute(
        {"INSERT INTO Patterns(PatternID, StyleID, PName, Number) VALUES (1, 1, 'A', 1), (2, 1, 'B', 0), "
         "(3, 2, 'C', 0), (4, 3, 'D', 0)"});
    db.execute({"INSERT INTO Labels(LabelID, Label) VALUES (1, 'Mine')"});
    db.execute({"INSERT INTO PatternLabel VALUES (2, 1)"});
  }
  void TearDown() override {
    // The database is closed before its files are removed. The overload with an error code keeps a
    // failed removal from throwing out of the teardown.
    db.close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  db::Recordset run(const db::Sql& sql) {
    db::Recordset rs(db);
    rs.setSource(sql);
    rs.open();
    return rs;
  }
  std::filesystem::path dir;
  db::Database db;
};

TEST_F(Library, StylesSqlRunsForEveryJoin) {
  // Each value holds the base bit 1; the first four after it add one join apiece, and 31 combines
  // them.
  for (std::int32_t flags : {1, 3, 5, 9, 17, 31}) {
    StyleQuery q;
    q.joinFlags = flags;
    q.filterValue[0] = 2;
    q.nameFilter = "a";
    int fields = 0;
    db::Sql sql = q.BuildStylesSql(&fields);
    auto rs = run(sql);
    // A join adds two fields, so flags 1 give 17 and flags 31, with four join bits, give 25.
    EXPECT_EQ(fields, 17 + 2 * __builtin_popcount(flags & 30)) << flags;
    // The filter for meter 2 also lets in Rock, which has no meter. It is the letter a in the name
    // filter that leaves Folk Waltz as the single row.
    EXPECT_EQ(rs.recordCount(), flags & 2 ? 1 : 1) << sql.text;  // Folk Waltz: meter 2
    // With the tempo-group join the styles are read under another name, so no Styles. prefix may
    // remain in the text.
    if (flags & 16) {
      EXPECT_EQ(sql.text.find(" Styles."), std::string::npos);
      EXPECT_EQ(sql.text.find("(Styles."), std::string::npos);
      EXPECT_EQ(rs.getText("TempoGroup"), "Medium");
    }
  }
  // A user's % matches itself.
  StyleQuery pct;
  pct.nameFilter = "50%";
  EXPECT_EQ(run(pct.BuildStylesSql()).recordCount(), 1);
  // As a wildcard the _ would match the 0 in 50% Swing; escaped, it finds no style.
  pct.nameFilter = "5_%";
  EXPECT_EQ(run(pct.BuildStylesSql()).recordCount(), 0);
  // Grouped by tempo group: every style row carries its group.
  StyleQuery tempo;
  std::int32_t a[] = {3}, c[] = {AnyValue};
  tempo.SetGrouping("", 1, 1, a, c, 1, false);
  auto rs = run(tempo.BuildStylesSql());
  ASSERT_EQ(rs.recordCount(), 3);
  // Rock, with tempo 60, is in the group that comes first.
  EXPECT_EQ(rs.getText("TempoGroup"), "Slow");
}

TEST_F(Library, PatternsAndSongsOfTheSelection) {
  StyleQuery q;
  std::int32_t a[] = {5, 0}, c[] = {AnyValue, AnyValue};
  q.SetGrouping("", 2, 2, a, c, 2, false);
  // -1 asks for exactly collection 1, so style 2, which has no collection, drops out and styles 1
  // and 3 give 2 + 1 patterns.
  q.selectionValue = values({{5, -1}});
  q.selectedLabel = AnyValue;
  auto rs = run(q.BuildPatternsSql());
  ASSERT_EQ(rs.recordCount(), 3);  // patterns of styles 3 and 1, by meter (not set first), then number
  EXPECT_EQ(rs.getText("PName"), "D");
  rs.moveNext();
  EXPECT_EQ(rs.getText("PName"), "B");
  rs.moveNext();
  EXPECT_EQ(rs.getText("PName"), "A");
  EXPECT_EQ(rs.getLong("PAttrib"), 0);
  // A bank, and no bank.
  q.selectedLabel = 1;
  // Pattern 2 is the one with this label, which leaves patterns 1 and 4 for the next query.
  EXPECT_EQ(run(q.BuildPatternsSql()).recordCount(), 1);
  q.selectedLabel = 0;
  EXPECT_EQ(run(q.BuildPatternsSql()).recordCount(), 2);
  // A style selected by id; a style by name with a quote.
  q.selectedLabel = AnyValue;
  // Style 2 is outside collection 1, yet its pattern comes back: a selected style id takes the
  // place of the attribute selection.
  q.selectedStyleId = 2;
  EXPECT_EQ(run(q.BuildPatternsSql()).recordCount(), 1);
  q.selectedStyleId = AnyValue;
  // The quote is ordinary text in the name, so the query runs and finds nothing. The lookup after
  // it shows that the name is compared without regard to case.
  q.SetSelectionName("Folk \"Waltz");
  EXPECT_EQ(run(q.BuildPatternsSql()).recordCount(), 0);
  q.selectionName = "folk waltz";
  EXPECT_EQ(run(q.BuildPatternsSql()).recordCount(), 2);
  // Demo songs grouped by a descending attribute.
  q.selectionName.clear();
  q.selectionValue = values({});
  db::Sql songs = q.BuildSongsSql();
  EXPECT_NE(songs.text.find("GROUP BY Styles.CollectionID DESC"), std::string::npos);
  auto s = run(songs);
  // Styles 1 and 2 have the song, one in collection 1 and one in none, which makes two groups.
  // Rock has no song and adds no row.
  EXPECT_EQ(s.recordCount(), 2);  // collection 1 and no collection, both with the demo
  // The tempo group selection.
  StyleQuery t;
  // Tempo group 2 holds Folk Waltz, hence two patterns and one song. No tree path sets the join
  // flags here, so the base bit and the tempo-group join, 1 + 16, are given by hand.
  t.selectionValue = values({{3, -2}});
  t.selectionJoinFlags = 17;
  db::Sql ts = t.BuildPatternsSql();
  EXPECT_EQ(ts.text.find(" Styles."), std::string::npos);
  EXPECT_EQ(run(ts).recordCount(), 2);
  EXPECT_EQ(run(t.BuildSongsSql()).recordCount(), 1);
}

struct Sink : ui::MessageSink {
  ui::Answer show(const ui::Message& m) override {
    texts.push_back(m.text);
    return ui::Answer::Ok;
  }
  std::vector<std::string> texts;
};

TEST_F(Library, Captions) {
  StyleQuery q;
  EXPECT_EQ(q.GetCaption(db), "All rhythm patterns");
  q.selectionName = "Folk Waltz";
  // The lookup ignores the sign, so -1 still finds Folk. Attribute 3 at 0 and attribute 8 at 120
  // add nothing to the caption.
  q.selectionValue = values({{0, 2}, {6, -1}, {3, 0}, {8, 120}, {7, 1}});
  EXPECT_EQ(q.GetCaption(db), "Style: Folk Waltz, Meter: 3/4, Kind: Folk, Bank: Mine");
  // No row has id 99, so the attribute is left out instead of appearing with an empty text.
  q.selectionValue = values({{1, 99}});
  EXPECT_EQ(q.GetCaption(db), "Style: Folk Waltz");
  // A database error is reported and the attribute left out.
  db.execute({"DROP TABLE Feels"});
  Sink sink;
  auto* old = ui::setMessageSink(&sink);
  q.selectionValue = values({{1, 1}, {0, 1}});
  EXPECT_EQ(q.GetCaption(db), "Style: Folk Waltz, Meter: 4/4");
  ui::setMessageSink(old);
  EXPECT_EQ(sink.texts.size(), 1u);
}

}  // namespace
}  // namespace zk::accomp
