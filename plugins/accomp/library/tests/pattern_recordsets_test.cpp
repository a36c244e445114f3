/*
 * Checks how the pattern recordsets fill a combo box and a list, and how the small lookup, memo
 * and label recordsets read their fields. FakeCombo and FakeList take the place of the windows and
 * keep what the recordset hands them, so a test can compare rows, columns and visibility
 * afterwards. open() sets the SQL and the sort before Open runs the query. A combo is filled by
 * StartComboFill and then FillComboRows in one or more slices; a list gets its columns from
 * ResetListColumns and its items from FillListRows.
 */
#include "zk/accomp/library/pattern_recordsets.h"

#include <gtest/gtest.h>

#include "library_fixture.h"

namespace zk::accomp {
namespace {

// ResetContent sets columns to 0, so a fill that inserts a row before calling SetColumns fails the
// size check in InsertRow.
struct FakeCombo : MultiColumnCombo {
  void ResetContent() override {
    rows.clear();
    columns = 0;
    widths.clear();
    alignments.clear();
    selected = -1;
  }
  void SetColumns(int n, int text) override {
    columns = n;
    textColumn = text;
  }
  void SetColumnWidths(const std::vector<int>& w) override { widths = w; }
  void SetColumnAlignments(const std::vector<int>& a) override { alignments = a; }
  int InsertRow(int index, const std::vector<std::string>& texts) override {
    EXPECT_EQ(static_cast<int>(texts.size()), columns);
    rows.insert(rows.begin() + index, texts);
    // A row put in at or above the selected index pushes the selection down, so it stays on the
    // same pattern: with 120 selected at 0, inserting 117 at 0 and 118 at 1 leaves it at 2.
    if (selected >= index) ++selected;
    return index;
  }
  void SetCurSel(int index) override { selected = index; }
  std::vector<std::string> ids() const {
    std::vector<std::string> v;
    for (const auto& r : rows) v.push_back(r[0]);
    return v;
  }
  std::vector<std::vector<std::string>> rows;
  int columns = -1, textColumn = -1, selected = -1;
  std::vector<int> widths, alignments;
};

struct FakeList : PatternRowList {
  // The log keeps each call and not just the last state, so a test can see that the list was
  // hidden before it was shown.
  void SetVisible(bool v) override { visibleLog.push_back(v); }
  void DeleteAllItems() override { items.clear(); }
  void DeleteAllColumns() override { columns.clear(); }
  int ClientWidth() const override { return 500; }
  int VerticalScrollBarWidth() const override { return 16; }
  void AddColumn(const std::string& title, int width) override { columns.emplace_back(title, width); }
  void SaveColumnWidths() override { ++saved; }
  void RestoreColumnWidths() override { ++restored; }
  int AddItem(const std::string& text, std::int32_t data) override {
    items.push_back({{text}, data});
    return static_cast<int>(items.size()) - 1;
  }
  void SetItemText(int item, int column, const std::string& text) override {
    auto& t = items[item].texts;
    // Columns may be set in any order; the ones skipped over become empty texts.
    if (static_cast<int>(t.size()) <= column) t.resize(column + 1);
    t[column] = text;
  }
  struct Item {
    std::vector<std::string> texts;
    std::int32_t data;
  };
  std::vector<std::pair<std::string, int>> columns;
  std::vector<Item> items;
  std::vector<bool> visibleLog;
  int saved = 0, restored = 0;
};

class Recordsets : public test::PatternLibrary {
 protected:
  // Every pattern of the library in style-name order, the style without patterns first.
  std::unique_ptr<CPatternsRecordSet> open(AttributeBits bits = {}, std::string sort = "Styles.Name, Patterns.Number") {
    auto rs = std::make_unique<CPatternsRecordSet>(db);
    rs->SetSql(rs->GetDefaultSQL(), bits);
    rs->recordset().setSort(sort);
    rs->Open();
    return rs;
  }
};

TEST_F(Recordsets, ComboFillWithoutRowsOrWithoutTheSelectedPattern) {
  FakeCombo combo;
  auto rs = std::make_unique<CPatternsRecordSet>(db);
  // No pattern has this id, so the set opens empty; the columns are still set up and count goes
  // from 9 to 0.
  rs->SetFilter("PatternID=?", {db::Value(std::int64_t{5555})});
  rs->Open();
  std::int32_t id = 117, count = 9;
  EXPECT_FALSE(rs->StartComboFill(combo, true, id, count));
  EXPECT_EQ(combo.columns, 4);
  EXPECT_EQ(combo.widths, (std::vector<int>{0, 180, 160, 20}));
  EXPECT_EQ(combo.alignments, (std::vector<int>{0, 0, 0, 2}));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(combo.rows.empty());

  auto all = open();
  id = 4242;
  EXPECT_FALSE(all->StartComboFill(combo, false, id, count));
  // The set has rows but none with 4242. With the second argument false the fill refuses and sets
  // id to -1; with true, below, it takes the first row and returns that row's id.
  EXPECT_EQ(id, -1);
  EXPECT_TRUE(combo.rows.empty());

  // Descending ids put 121 first, which tells a fallback to the first row apart from one to the
  // lowest id.
  auto byNumber = open({}, "Patterns.PatternID DESC");
  id = 4242;
  ASSERT_TRUE(byNumber->StartComboFill(combo, true, id, count));
  EXPECT_EQ(id, 121);  // the first row
  ASSERT_EQ(combo.rows.size(), 1u);
  EXPECT_EQ(combo.selected, 0);
  EXPECT_EQ(combo.rows[0], (std::vector<std::string>{"121", "02_Plain_(Junk)", "", "0"}));
  id = 117;
  ASSERT_TRUE(byNumber->StartComboFill(combo, true, id, count));
  EXPECT_EQ(combo.rows[0],
            (std::vector<std::string>{"117", "S01_Folk Strum_(Basic)", "[6/8, Even 8ths, strum, Medium]", "2"}));
}

TEST_F(Recordsets, SlicedComboFillGivesTheOrderOfOneFill) {
  auto fill = [&](std::vector<int> slices) {
    FakeCombo combo;
    auto rs = open();
    std::int32_t id = 120, count = 0;
    EXPECT_TRUE(rs->StartComboFill(combo, false, id, count));
    // StartComboFill puts in the selected pattern alone; the slices add the others around it and
    // must not add 120 a second time.
    EXPECT_EQ(combo.ids(), (std::vector<std::string>{"120"}));
    int selectedAt = -1;
    for (int n : slices) {
      const int s = rs->FillComboRows(combo, n, id, count);
      // A slice may return a negative number, which must not overwrite the index found by an
      // earlier one.
      if (s >= 0) selectedAt = s;
    }
    EXPECT_EQ(selectedAt, 2);
    EXPECT_EQ(combo.selected, 2);
    EXPECT_EQ(count, 4);
    return combo.ids();
  };
  // 0 means no limit on the rows read. The set holds five rows, the empty style's among them, so
  // six slices of one also run past the end.
  const auto whole = fill({0});
  EXPECT_EQ(whole, (std::vector<std::string>{"117", "118", "120", "121"}));
  EXPECT_EQ(fill({2, 50}), whole);
  EXPECT_EQ(fill({1, 1, 1, 1, 1, 1}), whole);
}

TEST_F(Recordsets, StyleBitDropsTheAttributeColumnAndTheStyleColumn) {
  AttributeBits bits;
  // With bit -2 set both controls lose a column: the combo drops the one 160 wide, and the list
  // does without Style.
  bits.Set(-2);
  auto rs = open(bits);
  FakeCombo combo;
  std::int32_t id = 118, count = 0;
  ASSERT_TRUE(rs->StartComboFill(combo, false, id, count));
  EXPECT_EQ(combo.columns, 3);
  EXPECT_EQ(combo.widths, (std::vector<int>{0, 180, 20}));
  EXPECT_EQ(combo.rows[0], (std::vector<std::string>{"118", "S02_Folk Strum_(Push)", "3"}));

  FakeList list;
  rs->ResetListColumns(list);
  ASSERT_EQ(list.columns.size(), 3u);
  // The name column takes what the scroll bar and a fixed 100 leave of the client width: 384.
  EXPECT_EQ(list.columns[0], (std::pair<std::string, int>{"Name", 500 - 16 - 100}));
  EXPECT_EQ(list.columns[2].first, "Label");
  EXPECT_EQ(list.saved, 1);
  EXPECT_EQ(list.restored, 1);
  // ResetListColumns leaves the list hidden; it is FillListRows that shows it again.
  EXPECT_EQ(list.visibleLog, (std::vector<bool>{false}));
}

TEST_F(Recordsets, ListRowsSkipStylesWithoutPatternsAndShowLabelsAndAttributes) {
  AttributeBits bits;
  bits.Set(4);  // volume the same for the whole selection
  bits.Set(5);
  auto rs = open(bits);
  FakeList list;
  rs->ResetListColumns(list);
  ASSERT_EQ(list.columns.size(), 4u);
  EXPECT_EQ(list.columns[3], (std::pair<std::string, int>{"Style", 200}));
  // The limit counts rows read, not items added, so two rows give one item. The next call goes on
  // from there, and 0 reads the rest.
  rs->FillListRows(list, 2);  // the empty style's row and 117
  ASSERT_EQ(list.items.size(), 1u);
  rs->FillListRows(list, 0);
  ASSERT_EQ(list.items.size(), 4u);
  EXPECT_EQ(list.items[1].data, 118);
  // Bit 4 takes Medium and bit 5 takes Factory out of the brackets; the last check of this test
  // has neither bit set and shows both.
  EXPECT_EQ(list.items[1].texts,
            (std::vector<std::string>{"S02_(Push)", "3", "Gig, Home", "Folk Strum [6/8, Even 8ths, strum]"}));
  EXPECT_EQ(list.items[0].texts[2], "Home");
  EXPECT_EQ(list.items[0].texts[1], "2");
  // This style has no attributes, so only the separating space follows its name, while the empty
  // pattern name still gets its parentheses.
  EXPECT_EQ(list.items[2].texts, (std::vector<std::string>{"01_()", "0", "", "Plain "}));
  EXPECT_EQ(list.visibleLog.back(), true);

  // The style-name bit leaves the name out.
  AttributeBits named;
  named.Set(-1);
  auto rs2 = open(named);
  FakeList l2;
  rs2->FillListRows(l2, 0);
  EXPECT_EQ(l2.items[0].texts[3], "[6/8, Even 8ths, strum, Medium, Factory]");
}

TEST_F(Recordsets, ListFillReportsADatabaseErrorAndShowsTheList) {
  test::MessageRecorder sink;
  auto* old = ui::setMessageSink(&sink);
  auto rs = open();
  // The pattern set is already open, so the error comes up inside FillListRows, which needs the
  // labels.
  db.execute({"DROP TABLE user.PatternLabel"});
  FakeList list;
  rs->FillListRows(list, 0);
  EXPECT_TRUE(list.items.empty());
  EXPECT_EQ(sink.texts.size(), 1u);
  EXPECT_EQ(list.visibleLog, (std::vector<bool>{false, true}));
  // sink lives on the stack, so the old one has to be put back before the test returns.
  ui::setMessageSink(old);
}

TEST_F(Recordsets, AttributeTextLeavesOutTheConstantBits) {
  auto rs = open();
  ASSERT_TRUE(rs->FindFirstPattern(117));
  EXPECT_EQ(rs->GetAttributeText({}), "[6/8, Even 8ths, strum, Medium]");
  AttributeBits bits;
  bits.Set(0);
  bits.Set(4);
  // Bits 0 and 4 take out 6/8 and Medium; once 1 and 2 are set too, nothing is left and the
  // brackets go as well.
  EXPECT_EQ(rs->GetAttributeText(bits), "[Even 8ths, strum]");
  bits.Set(1);
  bits.Set(2);
  EXPECT_EQ(rs->GetAttributeText(bits), "");
  ASSERT_TRUE(rs->FindFirstPattern(120));
  EXPECT_EQ(rs->GetAttributeText({}), "");
}

TEST_F(Recordsets, SmallRecordsets) {
  LookupRecordset meters("[Meters]", "MeterID", "Meter", db);
  meters.SetFilter("MeterID=?", {db::Value(std::int64_t{901})});
  meters.Open();
  ASSERT_FALSE(meters.IsEOF());
  EXPECT_EQ(meters.key, 901);
  EXPECT_EQ(meters.text, "6/8");

  PatternMemoRecordset memo(kPatternMemoSql, "Comment", "SongID", "SongName", "Name", db);
  // The update runs before Open, so the memo query sees the new comment.
  db.execute({"UPDATE Styles SET Comment='Down-up strum' WHERE StyleID=1"});
  memo.Open();
  ASSERT_TRUE(memo.FindFirst("PatternID", db::Value(std::int64_t{118})));
  EXPECT_EQ(memo.text1, "Down-up strum");
  EXPECT_EQ(memo.long2, 0);
  EXPECT_EQ(memo.text4, "Folk Strum");

  SingleColumnRecordset labels(
      "SELECT PatternLabel.PatternID, Labels.LabelID, Labels.Label FROM PatternLabel LEFT JOIN "
      "Labels ON Labels.LabelID=PatternLabel.LabelID",
      "Label", db);
  // Sorted by pattern and then by label, so the first row is the Home of 117 and the rows of 118
  // lie together, Gig before Home.
  labels.SetSort("PatternLabel.PatternID, Labels.LabelID");
  labels.Open();
  EXPECT_EQ(labels.value, "Home");
  EXPECT_EQ(GetPatternLabelsText(118, labels), "Gig, Home");
  EXPECT_EQ(GetPatternLabelsText(5, labels), "");
}

}  // namespace
}  // namespace zk::accomp
