// Id allocation, pattern saving, labels, renumbering, copies and duplicates on copies of the
// built library files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "library_fixture.h"
#include "zk/accomp/library/library_ops.h"
#include "zk/accomp/library/library_recordsets.h"

namespace zk::accomp::test {
namespace {

// The query must name its column V. No row and a NULL both give -1, so a test cannot tell the two
// apart.
std::int64_t scalar(db::Database& db, const std::string& sql) {
  db::Recordset rs(db, sql);
  rs.open();
  return rs.isEOF() || rs.isNull("V") ? -1 : rs.getLong("V");
}

std::string counters(db::Database& db) {
  // Joining text with NULL gives NULL, and group_concat skips NULLs. Without Coalesce a counter
  // set to NULL would drop out of the string unnoticed.
  db::Recordset rs(db, "SELECT group_concat(TableName || '=' || Coalesce(LastID, 'null')) AS V FROM main.LastIDs");
  rs.open();
  return rs.getText("V");
}

class LibraryOps : public PatternLibraryWithMessages {
 protected:
  // The argument follows FROM directly, so it may be a table, a table with a WHERE clause or a
  // subquery in parentheses.
  std::int64_t count(const std::string& where) { return scalar(db, "SELECT Count(*) AS V FROM " + where); }
  // The first list holds pattern ids, the second positions in that list. With ids {117, 118, 120}
  // and selected {1, 0}, the selection is 118, then 117.
  static PatternSelection selection(std::vector<std::int32_t> ids, std::vector<int> selected) {
    PatternSelection s;
    for (auto id : ids) s.items.push_back({id, {}});
    s.selected = std::move(selected);
    return s;
  }
};

TEST_F(LibraryOps, IdAllocatorStartsAboveExistingRowsAndCountsUp) {
  // With neither rows nor a counter the ids start at 1. The first call also stores a counter,
  // which is why the second gives 2.
  db.execute({"DELETE FROM Meters"});
  db.execute({"DELETE FROM main.LastIDs WHERE TableName='[Meters]'"});
  EXPECT_EQ(IdAllocator("[Meters]", false), 1);
  EXPECT_EQ(IdAllocator("[Meters]", false), 2);
  // Ids below 1 do not move the start.
  db.execute({"DELETE FROM main.LastIDs WHERE TableName='[Feels]'"});
  db.execute({"DELETE FROM Feels"});
  db.execute({"INSERT INTO Feels(FeelID, Feel) VALUES (-7, 'odd')"});
  // The largest id plus one would be -6 here; the start is held at 1 instead.
  EXPECT_EQ(IdAllocator("[Feels]", false), 1);
  // No row over existing styles 1..3: above the largest id.
  db.execute({"DELETE FROM main.LastIDs WHERE TableName='[Styles]'"});
  EXPECT_EQ(IdAllocator("[Styles]", false), 4);
  // The fresh user file's patterns start at 100000; without a row above the largest user id.
  EXPECT_EQ(IdAllocator("[Patterns]", true), 100000);
  EXPECT_EQ(IdAllocator("[Patterns]", true), 100001);
  db.execute({"DELETE FROM user.LastIDs WHERE TableName='[Patterns]'"});
  // The largest user pattern is 100005 from the fixture, so the next id is 100006.
  EXPECT_EQ(IdAllocator("[Patterns]", true), 100006);
  db.execute({"DELETE FROM user.Patterns"});
  db.execute({"DELETE FROM user.LastIDs WHERE TableName='[Patterns]'"});
  // An empty user table falls back to 100000 and not to 1, which keeps user ids apart from the ids
  // of the styles file.
  EXPECT_EQ(IdAllocator("[Patterns]", true), 100000);
}

TEST_F(LibraryOps, IdAllocatorRefusesBadCountersAndWritesNothing) {
  // LastID holds the next id to hand out, despite its name. A main pattern counter of 100000
  // therefore means that the range below the user ids is full. 9000000000 does not fit a 32-bit
  // id, while 2147483647 fits but leaves no room to count on.
  struct Case {
    const char* setup;
    const char* table;
    bool user;
    const char* message;  // part of the error
  } cases[] = {
      {"UPDATE main.LastIDs SET LastID=100000 WHERE TableName='[Patterns]'", "[Patterns]", false,
       "The styles database has no free pattern ids left."},
      {"UPDATE main.LastIDs SET LastID=-4 WHERE TableName='[Styles]'", "[Styles]", false, "damaged"},
      {"UPDATE main.LastIDs SET LastID=NULL WHERE TableName='[Styles]'", "[Styles]", false, "damaged"},
      {"UPDATE main.LastIDs SET LastID=9000000000 WHERE TableName='[Styles]'", "[Styles]", false, "out of range"},
      {"UPDATE main.LastIDs SET LastID=2147483647 WHERE TableName='[Styles]'", "[Styles]", false, "used up"},
      {"", "Patterns; DROP TABLE Styles", false, "Not a table name"},
      {"", "[Nowhere]", false, "no such table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // The setups add up, because nothing is restored between cases. The counters are read after
    // the setup, so the comparison below sees just what IdAllocator changed.
    if (*c.setup) db.execute({c.setup});
    auto before = counters(db);
    try {
      IdAllocator(c.table, c.user);
      // Reached only if IdAllocator returns. ADD_FAILURE does not throw, so the remaining cases
      // still run.
      ADD_FAILURE() << "no error";
    } catch (const db::Error& e) { EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what(); }
    // The whole counter table is compared, so a new row for a refused name would show up as well
    // as a changed value.
    EXPECT_EQ(counters(db), before);
    // Three styles left shows that the DROP text in the table name was never run.
    EXPECT_EQ(count("Styles"), 3);
  }
}

TEST_F(LibraryOps, TwoProcessesDrawDistinctIds) {
  // An SQLite connection must not be carried across a fork, so the parent closes its own first and
  // each child opens a new one.
  db.close();
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int rc = 0;
      try {
        db::Database user;
        user.open(dir / "UserBanks.db", db::Database::Kind::UserBanks);
        // The user file is opened on its own here, so it goes in as the second database and there
        // is no styles database.
        SetLibraryDatabases(nullptr, &user);
        std::ofstream out(dir / ("ids" + std::to_string(p)));
        // Both children count up the same row, 1000 times each. Reading and writing the counter
        // must be one step between processes, or both could draw the same id.
        for (int i = 0; i < 1000; ++i) out << IdAllocator("[Patterns]", true) << '\n';
      } catch (const std::exception& e) {
        fprintf(stderr, "child %d: %s\n", p, e.what());
        rc = 1;
      }
      // Leaves without running the fixture's teardown, which would delete the directory while the
      // other process still uses it. The stream is a local of the try block, so its text has
      // already been flushed to the file.
      _exit(rc);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // The id files are complete only once both children have ended, so the parent waits before
    // reading them.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::int32_t> ids;
  for (int p = 0; p < 2; ++p) {
    std::ifstream in(dir / ("ids" + std::to_string(p)));
    for (std::int32_t id; in >> id;) ids.insert(id);
  }
  // The set drops repeats, so 2000 entries mean that no id was drawn twice. Together with the ends
  // 100000 and 101999 this also rules out gaps, since that range holds exactly 2000 numbers.
  EXPECT_EQ(ids.size(), 2000u);
  EXPECT_EQ(*ids.begin(), 100000);
  EXPECT_EQ(*ids.rbegin(), 101999);
}

TEST(PatternNames, ProposalsAndCleaning) {
  std::set<std::string> existing{"Strum7", "Strum8", "Ballad", "Take", "Take1"};
  auto taken = [&](const std::string& n) { return existing.count(n) > 0; };
  struct Case {
    std::string name, proposal;
  } cases[] = {{"Strum7", "Strum9"},
               {"Ballad", "Ballad1"},
               {"Take", "Take2"},
               {"Strum5", "Strum6"},
               {"7", "71"},
               {"Take0", "Take2"},
               {"x99999999999999999999999999", "x1000000000000000000"}};
  // A number at the end is counted up until the name is free: Strum7 tries Strum8, which is taken,
  // and gets Strum9. Strum5 becomes Strum6 although Strum5 itself is free. Without a number,
  // counting starts at 1. A name of digits alone has no stem, so 7 gets a 1 appended and becomes
  // 71. The long row of nines must give a bounded number instead of overflowing.
  for (const auto& c : cases) EXPECT_EQ(ProposeFreeName(c.name, taken), c.proposal) << c.name;
  EXPECT_EQ(CleanPatternName("my new-pat"), "my_new_pat");
  // Cut to 255 bytes without splitting a character.
  std::string longName(254, 'a');
  // The accented letter takes bytes 255 and 256. A plain cut at 255 would keep half of it, so the
  // whole letter goes and 254 bytes remain.
  longName += "\xC3\xA9tude";
  EXPECT_EQ(CutName(longName), std::string(254, 'a'));
  EXPECT_EQ(CutName(std::string(300, 'b')).size(), 255u);
  // The name already fills the 255 bytes, so the stem must give up a byte to make room for the
  // added 1.
  std::string proposal = ProposeFreeName(std::string(255, 'c'), [](const std::string&) { return false; });
  EXPECT_EQ(proposal.size(), 255u);
  EXPECT_EQ(proposal.back(), '1');
}

TEST_F(LibraryOps, SavePatternAsksForAFreeNameAndStoresItCleaned) {
  RhythmPattern p;
  p.notes.SetName("Mine");
  std::string shown;
  // No to the overwrite question leads on to the name prompt; Yes would replace the stored
  // pattern.
  sink.queueAnswer(ui::Answer::No);
  // The text goes both ways: it arrives with the proposed name and leaves with the one typed.
  // Returning true accepts it, false cancels the save.
  auto prompt = [&](const std::string& caption, std::string& text) {
    EXPECT_EQ(caption, "New Pattern Name");
    shown = text;
    text = "my new-pat";
    return true;
  };
  std::int32_t id = SavePatternToUserBank(p, prompt);
  // The id comes from the counter and not from the largest row: 100005 exists, yet the fresh
  // counter still gives 100000.
  EXPECT_EQ(id, 100000);
  EXPECT_EQ(shown, "Mine1");
  ASSERT_FALSE(sink.texts().empty());
  EXPECT_EQ(sink.texts()[0], "Pattern 'Mine' already exists. Overwrite?");
  // The new id is written back into the pattern as well as returned.
  EXPECT_EQ(p.GetPatternId(), id);
  db::Recordset rs(db, "SELECT PName, Data FROM user.Patterns WHERE PatternID=100000");
  rs.open();
  ASSERT_FALSE(rs.isEOF());
  EXPECT_EQ(rs.getText("PName"), "my_new_pat");
  EXPECT_FALSE(rs.isNull("Data"));

  // Cancel: nothing stored.
  RhythmPattern q;
  q.notes.SetName("Mine");
  sink.queueAnswer(ui::Answer::No);
  EXPECT_EQ(SavePatternToUserBank(q, [](const std::string&, std::string&) { return false; }), 0);
  // The fixture's pattern and the one saved above; the cancelled save added no row.
  EXPECT_EQ(count("user.Patterns"), 2);
}

TEST_F(LibraryOps, SavePatternOverwritesANameWithQuotes) {
  // Stored without Data, so finding Data afterwards shows that this very row was rewritten.
  db.execute({"INSERT INTO user.Patterns(PatternID, PName) VALUES (100010, 'say \"hi\"')"});
  RhythmPattern p;
  p.notes.SetName("say \"hi\"");
  sink.queueAnswer(ui::Answer::Yes);
  // Yes settles the name, so the empty prompt is never called. The quotes must reach the query as
  // part of the value, or the row would not be found.
  EXPECT_EQ(SavePatternToUserBank(p, {}), 100010);
  EXPECT_EQ(count("user.Patterns WHERE PatternID=100010 AND Data IS NOT NULL"), 1);
  EXPECT_EQ(count("user.Patterns"), 2);
}

TEST_F(LibraryOps, ToggleGivesTheLabelToAllThenTakesItFromAll) {
  // 118 carries label 1, 117 does not.
  auto list = selection({117, 118, 120}, {1, 0});
  // A mixed selection counts as not having the label: 117 gets it and 118 keeps it. Only when all
  // the selected patterns carry it does the next call take it away.
  ToggleLabel(1, list);
  EXPECT_EQ(count("PatternLabel WHERE LabelID=1 AND PatternID IN (117, 118)"), 2);
  // The call also refreshes the label texts of the selected items, in the order of the label ids.
  // They were empty when the selection was made.
  EXPECT_EQ(list.items[0].labels, "Gig, Home");
  EXPECT_EQ(list.items[1].labels, "Gig, Home");
  // Pattern 120 is in the list but not selected, so its text stays empty.
  EXPECT_EQ(list.items[2].labels, "");
  ToggleLabel(1, list);
  EXPECT_EQ(count("PatternLabel WHERE LabelID=1"), 0);
  EXPECT_EQ(list.items[0].labels, "Home");
  EXPECT_EQ(count("PatternLabel WHERE LabelID=2"), 2);  // other labels untouched
  // An error half-way leaves the memberships as they were.
  db.execute(
      {"CREATE TEMP TRIGGER fail_118 BEFORE INSERT ON PatternLabel WHEN NEW.PatternID=118 "
       "BEGIN SELECT RAISE(ABORT, 'injected'); END"});
  ToggleLabel(1, list);
  // The trigger stops only the row for 118, so a row already added for 117 has to be rolled back
  // too.
  EXPECT_EQ(count("PatternLabel WHERE LabelID=1"), 0);
  // The failure ends as one message and does not reach the caller as an exception.
  EXPECT_EQ(sink.texts().size(), 1u);
}

TEST_F(LibraryOps, LabelMenuShows96LabelsWithTheirChecks) {
  db.execute({"DELETE FROM Labels"});
  db.execute({"DELETE FROM PatternLabel"});
  // One label more than the menu holds. The ids are doubled, 2 to 194, so that an id is never
  // equal to its position in the menu.
  for (int i = 1; i <= 97; ++i)
    db.execute({"INSERT INTO Labels(LabelID, Label) VALUES (?, ?)",
                {db::Value(std::int64_t{i * 2}), db::Value("L" + std::to_string(i))}});
  db.execute({"INSERT INTO PatternLabel VALUES (117, 4), (118, 4), (118, 50), (121, 192), (117, 194)"});
  LabelMenuModel menu;
  // Positions 0 and 1 select 117 and 118; 121 is only in the list.
  FillLabelMenu(menu, selection({117, 118, 121}, {0, 1}));
  // An assertion and not an expectation, because front and back below need entries.
  ASSERT_EQ(menu.size(), 96u);
  EXPECT_EQ(menu.front().command, 30105);
  EXPECT_EQ(menu.back().command, 30105 + 95);
  // The 96th label has id 2 * 96 = 192. Label 194 is the one left out.
  EXPECT_EQ(menu.back().labelId, 192);
  std::vector<std::int32_t> checked;
  for (auto& m : menu)
    if (m.checked) checked.push_back(m.labelId);
  // One selected pattern with the label is enough for a check: 4 is on both, 50 only on 118. Label
  // 192 belongs to the unselected 121, and 194 has no entry.
  EXPECT_EQ(checked, (std::vector<std::int32_t>{4, 50}));
  // No selection: labels without checks.
  LabelMenuModel plain;
  FillLabelMenu(plain, selection({117}, {}));
  EXPECT_EQ(plain.size(), 96u);
}

TEST_F(LibraryOps, RenumberFollowsTheSelectionOrder) {
  db.execute({"INSERT INTO Patterns(PatternID, StyleID, PName, Number) VALUES (122, 1, 'Fill', 3)"});
  // Positions 3, 2, 0, 1 give the order 122, 100005, 117, 118. The user pattern is passed over
  // without using up a number, so 117 follows 122 directly with 11.
  RenumberPatterns(10, selection({117, 118, 100005, 122}, {3, 2, 0, 1}));
  EXPECT_EQ(scalar(db, "SELECT Number AS V FROM Patterns WHERE PatternID=122"), 10);
  EXPECT_EQ(scalar(db, "SELECT Number AS V FROM Patterns WHERE PatternID=117"), 11);
  EXPECT_EQ(scalar(db, "SELECT Number AS V FROM Patterns WHERE PatternID=118"), 12);
  // Nothing selected: every item from the first.
  RenumberPatterns(1, selection({118, 117}, {}));
  EXPECT_EQ(scalar(db, "SELECT Number AS V FROM Patterns WHERE PatternID=118"), 1);
  EXPECT_EQ(scalar(db, "SELECT Number AS V FROM Patterns WHERE PatternID=117"), 2);
  // One above the largest number in the style, which is 10 here; gaps lower down are not filled.
  EXPECT_EQ(NextPatternNumber(1), 11);  // 122 keeps 10
  // A style without patterns starts at 1.
  EXPECT_EQ(NextPatternNumber(3), 1);
}

TEST_F(LibraryOps, CopyAndMovePatterns) {
  // Neither a user pattern nor a negative, unsaved id is copied; the call is simply left without
  // effect.
  CopyPatternsToStyle(3, {100005, -4});
  EXPECT_EQ(count("Patterns WHERE StyleID=3"), 0);
  // Copies take the next ids after the factory's.
  const auto last = scalar(db, "SELECT LastID AS V FROM main.LastIDs WHERE TableName='[Patterns]'");
  // There is no pattern 99. It is skipped and draws no id, which the counter check further down
  // relies on.
  CopyPatternsToStyle(3, {118, 117, 99});
  EXPECT_EQ(count("Patterns WHERE StyleID=3"), 2);
  // The copy keeps name, number and data; only the id and the style change. Either of the two new
  // ids is accepted, so the order of copying is left open.
  EXPECT_EQ(count("Patterns WHERE StyleID=3 AND PatternID IN (" + std::to_string(last) + ", " +
                  std::to_string(last + 1) + ") AND PName='Push' AND Number=2 AND Data IS NOT NULL"),
            1);
  // A failure half-way adds nothing; the drawn ids stay used.
  db.execute(
      {"CREATE TEMP TRIGGER fail_basic BEFORE INSERT ON Patterns WHEN NEW.PName='Basic' "
       "BEGIN SELECT RAISE(ABORT, 'injected'); END"});
  CopyPatternsToStyle(2, {118, 117});
  // These are 120 and 121 from the fixture. The copy of 118 must not stay behind when the one of
  // 117 fails.
  EXPECT_EQ(count("Patterns WHERE StyleID=2"), 2);
  EXPECT_EQ(sink.texts().size(), 1u);
  // Two ids for the good copy and two for the failed one. Undoing the rows does not give ids back.
  EXPECT_EQ(scalar(db, "SELECT LastID AS V FROM main.LastIDs WHERE TableName='[Patterns]'"), last + 4);
  // A move updates the row in place, so the insert trigger above does not stop it and the pattern
  // keeps its id.
  MovePatternsToStyle(2, {117, 100005});
  EXPECT_EQ(scalar(db, "SELECT StyleID AS V FROM Patterns WHERE PatternID=117"), 2);
}

TEST_F(LibraryOps, DuplicateCopiesTheStyleKindsAndPatchesOnly) {
  // Fills columns the fixture left out, so that the comparison below covers them with real values.
  db.execute({"UPDATE Styles SET Tempo1=80, Tempo2=120, Comment='note', SongID=NULL WHERE StyleID=1"});
  db.execute({"INSERT INTO StyleKind VALUES (1, 3), (1, 5), (2, 3)"});
  db.execute({"INSERT INTO StylePatch VALUES (1, 7)"});
  // The label row is there to show that a duplicate does not take over the labels.
  db.execute({"INSERT INTO StyleLabel VALUES (1, 1)"});
  std::int32_t id = DuplicateStyle(1);
  // The counter comes with the built styles file and is not reset by the fixture. If that file is
  // built with a different number of styles, this id and the uses of 27 below change with it.
  EXPECT_EQ(id, 27);
  const char* columns =
      "Name, VolumeID, CollectionID, TextureID, MeterID, FeelID, Tempo1, Tempo, Tempo2, SongID, Comment";
  // Grouping by all the copied columns folds equal rows into one, so a count of 1 means that the
  // copy matches. GROUP BY also treats NULLs as equal, which a comparison with = would not; SongID
  // is NULL in both rows.
  EXPECT_EQ(
      count(std::string("(SELECT ") + columns + " FROM Styles WHERE StyleID IN (1, 27) GROUP BY " + columns + ")"), 1);
  EXPECT_EQ(count("StyleKind WHERE StyleID=27"), 2);
  EXPECT_EQ(count("StylePatch WHERE StyleID=27"), 1);
  EXPECT_EQ(count("StyleLabel WHERE StyleID=27"), 0);
  EXPECT_EQ(count("Patterns WHERE StyleID=27"), 0);
  // An unknown style gives 0 without a message, as the single message counted at the end shows.
  EXPECT_EQ(DuplicateStyle(77), 0);
  // Failure after the style row: nothing of the copy stays.
  db.execute({"CREATE TEMP TRIGGER fail_kind BEFORE INSERT ON StyleKind BEGIN SELECT RAISE(ABORT, 'injected'); END"});
  EXPECT_EQ(DuplicateStyle(1), 0);
  // Styles 1 to 3 and the first copy; the row of the failed copy is gone again.
  EXPECT_EQ(count("Styles"), 4);
  EXPECT_EQ(count("StylePatch"), 2);
  EXPECT_EQ(sink.texts().size(), 1u);
}

TEST_F(LibraryOps, AssignLabelSavesUnsavedPatternsAndSkipsCancelledOnes) {
  db.execute({"INSERT INTO PatternLabel VALUES (117, 1)"});
  // With nothing selected the label goes to the whole list. Negative ids stand for patterns not
  // saved yet.
  auto list = selection({117, -3, -5, 100005}, {});
  // Supplies the pattern behind an unsaved item. The name Fresh is free and is saved without a
  // question, while Mine is already taken.
  auto source = [](std::int32_t id, int) -> std::optional<RhythmPattern> {
    RhythmPattern p;
    p.notes.SetName(id == -3 ? "Fresh" : "Mine");
    return p;
  };
  sink.queueAnswer(ui::Answer::No);  // "Mine" exists: rename, then cancel
  AssignLabelToList(1, list, 0, source, [](const std::string&, std::string&) { return false; });
  // The list item takes over the new id, so later steps work with the saved pattern.
  EXPECT_EQ(list.items[1].patternId, 100000);
  // The save was cancelled, so the item keeps its negative id and gets no label.
  EXPECT_EQ(list.items[2].patternId, -5);
  // 117 had the label already and must not be counted twice. With 100000, 100005 and 118 that
  // makes four.
  EXPECT_EQ(count("PatternLabel WHERE LabelID=1"), 4);  // and 118 from before
  EXPECT_EQ(count("PatternLabel WHERE LabelID=1 AND PatternID IN (117, 100000, 100005)"), 3);
  // An unsaved pattern from a bank is an inconsistency.
  sink.clear();
  auto bank = selection({-9}, {});
  // The 4 is the bank. A negative id is accepted only with bank 0, so this call reports an error
  // instead of asking the source to save something.
  AssignLabelToList(2, bank, 4, source);
  ASSERT_EQ(sink.texts().size(), 1u);
  EXPECT_EQ(sink.texts()[0], "Error!\ninBankID>0 && PatID<0");
}

TEST_F(LibraryOps, ColumnRecordsetsBindByNameAndWriteBack) {
  // The order of this column list fixes the numbers used below: Field<2> is PName, and isNull
  // takes the same index.
  PatternCopyRecordset rs("[Patterns]", {"PatternID", "StyleID", "PName", "Data", "Number"}, db);
  rs.SetFilter("StyleID=?", {db::Value(std::int64_t{2})});
  rs.SetSort("PatternID");
  rs.Open();
  ASSERT_FALSE(rs.IsEOF());
  EXPECT_EQ(rs.Field<0>(), 120);
  // Pattern 120 was stored without a name. NULL is told apart through isNull, not through the
  // field value.
  EXPECT_TRUE(rs.isNull[2]);
  ASSERT_TRUE(rs.FindFirst("PatternID", db::Value(std::int64_t{121})));
  EXPECT_EQ(rs.Field<2>(), "Junk");
  EXPECT_EQ(rs.Field<3>().size(), 4u);
  // Edit comes before the change and Update after it; Update is what writes the field to the
  // table, as the query below confirms.
  rs.Edit();
  rs.Field<4>() = 9;
  rs.Update();
  EXPECT_EQ(scalar(db, "SELECT Number AS V FROM Patterns WHERE PatternID=121"), 9);

  CSimpleStyleRS style(db);
  style.SetFilter("StyleID=?", {db::Value(std::int64_t{1})});
  style.Open();
  EXPECT_EQ(style.name, "Folk Strum");
  EXPECT_EQ(style.meterId, 901);

  db.execute({"INSERT INTO Kinds(KindID, Kind) VALUES (801, 'Waltz'), (802, 'Polka')"});
  db.execute({"INSERT INTO StyleKind VALUES (1, 801)"});
  // The 1 is the style. The query gives the kinds that this style does not have, so 802 must
  // appear and 801 must not.
  CStyleNKindsRecordSet notMine("[StyleNotMyKinds]", "Kind", "KindID", 1, db);
  std::set<std::int32_t> ids;
  for (notMine.Open(); !notMine.IsEOF(); notMine.MoveNext()) ids.insert(notMine.id);
  EXPECT_TRUE(ids.count(802));
  EXPECT_FALSE(ids.count(801));

  StyleQuery q;
  q.joinFlags = 1 | 2 | 16;
  CStylesRecordSet styles(db);
  // The query decides which columns there are, so it is set before the fields are counted and
  // before Open.
  styles.SetQuery(&q);
  EXPECT_EQ(styles.FieldCount(), 21);
  styles.Open();
  bool seen = false;
  for (; !styles.IsEOF(); styles.MoveNext())
    if (styles.styleId == 1 && styles.ids[6] == 801) {
      seen = true;
      EXPECT_EQ(styles.names[0], "6/8");
      EXPECT_EQ(styles.names[6], "Waltz");
      EXPECT_EQ(styles.names[8], "100");
    }
  // Without this check the test would pass even if the loop never found the row.
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace zk::accomp::test

namespace zk::accomp::test {
namespace {

// Prepares a Jet text with a value for each '?'; throws with SQLite's message.
void prepareWithValues(db::Database& db, const std::string& text) {
  // The value itself does not matter, because the statement is never run. There only has to be one
  // for each question mark.
  std::vector<db::Value> values(static_cast<std::size_t>(std::count(text.begin(), text.end(), '?')),
                                db::Value(std::int64_t{1}));
  db::Sql t = db::translateJet(text, values);
  // Held to the end, since the error text belongs to the connection and another user of it could
  // replace it before it is read.
  auto hold = db.lock();
  sqlite3_stmt* st = nullptr;
  // Preparing resolves the table and column names without running anything, so the DELETE, INSERT
  // and UPDATE texts leave the data alone.
  int rc = sqlite3_prepare_v2(db.handle(), t.text.c_str(), -1, &st, nullptr);
  // A failed prepare leaves st null, and finalizing null does nothing, so the error message is
  // still there for the throw.
  sqlite3_finalize(st);
  if (rc != SQLITE_OK) throw db::Error(sqlite3_errmsg(db.handle()), rc);
}

// Every SQL text of the library, prepared against the built files (styles with the user file
// attached, as the plug-in opens them).
TEST_F(LibraryOps, EverySqlTextPreparesAgainstTheBuiltFiles) {
  const char* texts[] = {
      // labels
      "SELECT * FROM Labels ORDER BY LabelID",
      "SELECT LabelID, Count(PatternID) AS CPID FROM PatternLabel WHERE (PatternID=? OR PatternID=?) GROUP BY LabelID "
      "ORDER BY LabelID",
      "SELECT PatternID, LabelID FROM PatternLabel WHERE LabelID=? AND (PatternID=? OR PatternID=?)",
      "SELECT PatternLabel.PatternID, Labels.LabelID, Labels.Label FROM PatternLabel LEFT JOIN Labels ON "
      "Labels.LabelID=PatternLabel.LabelID WHERE PatternLabel.PatternID=? ORDER BY PatternLabel.PatternID, "
      "Labels.LabelID",
      "DELETE FROM PatternLabel WHERE LabelID=? AND PatternID=?",
      "INSERT OR IGNORE INTO PatternLabel(PatternID, LabelID) VALUES (?, ?)",
      // user patterns
      "SELECT PName FROM user.LabeledPatterns WHERE PName = ?",
      "SELECT PName FROM LabeledPatterns WHERE PName = ?",
      "SELECT PatternID FROM user.Patterns WHERE PName = ? ORDER BY PatternID",
      "INSERT INTO user.Patterns(PatternID, PName, Data) VALUES (?, ?, ?)",
      "UPDATE user.Patterns SET PName=?, Data=? WHERE PatternID=?",
      // ids
      "SELECT TableName, LastID FROM LastIDs WHERE TableName=?",
      "SELECT TableName, LastID FROM user.LastIDs WHERE TableName=?",
      "UPDATE user.LastIDs SET LastID=? WHERE TableName=?",
      "INSERT INTO LastIDs(TableName, LastID) VALUES (?, ?)",
      "SELECT Max(rowid) AS MaxID FROM Patterns",
      "SELECT Max(rowid) AS MaxID FROM user.Patterns",
      // patterns and styles
      "SELECT PatternID, Number FROM Patterns WHERE PatternID=?",
      "UPDATE main.Patterns SET Number=? WHERE PatternID=?",
      "UPDATE main.Patterns SET StyleID=? WHERE PatternID=?",
      "SELECT PatternID, StyleID, PName, Data, Number FROM main.Patterns WHERE PatternID=?",
      "INSERT INTO main.Patterns(PatternID, StyleID, PName, Data, Number) VALUES (?, ?, ?, ?, ?)",
      "SELECT Max(Number) AS MaxNum FROM Patterns WHERE StyleID=?",
      "SELECT Count(PatternID) AS CPID FROM Patterns WHERE StyleID=?",
      "SELECT Styles.*, Songs.SongName FROM Styles LEFT JOIN Songs ON Styles.SongID=Songs.SongID WHERE StyleID=?",
      "INSERT INTO Styles(StyleID, Name, VolumeID, CollectionID, TextureID, MeterID, FeelID, Tempo1, Tempo, Tempo2, "
      "SongID, Comment) SELECT ?, Name, VolumeID, CollectionID, TextureID, MeterID, FeelID, Tempo1, Tempo, Tempo2, "
      "SongID, Comment FROM Styles WHERE StyleID=?",
      "INSERT INTO StylePatch(StyleID, PatchID) SELECT ?, PatchID FROM StylePatch WHERE StyleID=?",
      "INSERT INTO StyleKind(StyleID, KindID) SELECT ?, KindID FROM StyleKind WHERE StyleID=?",
      // style properties
      "SELECT * FROM StylePatch WHERE StyleID=? AND PatchID=?",
      "SELECT * FROM StyleKind WHERE StyleID=? AND KindID=?",
      "SELECT StylePatch.* FROM StylePatch",
      "SELECT StyleKind.* FROM StyleKind",
      "SELECT StylePatch.PatchID, Patches.Patch FROM StylePatch LEFT JOIN Patches ON "
      "Patches.PatchID=StylePatch.PatchID "
      "WHERE StyleID=?",
      "SELECT StyleKind.KindID, Kinds.Kind FROM StyleKind LEFT JOIN Kinds ON Kinds.KindID=StyleKind.KindID WHERE "
      "StyleID=?",
      "SELECT * FROM Songs WHERE SongID=?",
      "SELECT SongID, SongData_mfxp, SongName, SongPath, SongData FROM Songs WHERE SongID=?",
      "SELECT Styles.Name, Songs.SongID, Songs.SongName FROM Songs LEFT JOIN Styles ON Styles.SongID=Songs.SongID "
      "ORDER "
      "BY Songs.SongName",
      "SELECT StylesTempoGroups.TempoGroupID, StylesTempoGroups.TempoGroup FROM StylesTempoGroups",
      kPatternMemoSql,
  };
  // Each text is printed on failure, and the loop goes on, so one run lists all the texts that do
  // not fit the files.
  for (const char* t : texts) EXPECT_NO_THROW(prepareWithValues(db, t)) << t;
  // The attribute table's lookup sources, filtered by their id column.
  for (const auto& a : StyleAttributeTable) {
    std::string src = a.lookupSource;
    // A source is either a table name in brackets or a whole SELECT. [Meters], for example,
    // becomes SELECT * FROM Meters.
    std::string select = src.front() == '[' ? "SELECT * FROM " + src.substr(1, src.size() - 2) : src;
    EXPECT_NO_THROW(db.prepare(select)) << select;
    LookupRecordset rs(src, a.lookupKey, a.lookupName, db);
    rs.SetFilter(std::string(a.lookupKey) + "=?", {db::Value(std::int64_t{1})});
    EXPECT_NO_THROW(rs.Open()) << src;
    // Grouped by the attribute: its id and name columns in the style query.
    StyleQuery q;
    q.joinFlags = a.joinFlag | 1;
    // The group order holds the attribute's position in the table, worked out from its address.
    // The loop must therefore take the entries by reference; a copy would give a meaningless
    // distance.
    q.groupOrder = {static_cast<std::int32_t>(&a - StyleAttributeTable.data())};
    CStylesRecordSet styles(db);
    styles.SetQuery(&q);
    EXPECT_NO_THROW(styles.Open()) << a.displayName;
  }
  // The named queries with their parameter.
  for (const char* q : {"[StyleNotMyKinds]", "[StyleNotMyPatches]"}) {
    db::Recordset rs(db, q);
    // These queries name their parameter, so it is set by name and before the open.
    rs.setParameter("MyStyleID", db::Value(std::int64_t{1}));
    EXPECT_NO_THROW(rs.open()) << q;
  }
  // The style and pattern queries of every join.
  for (std::int32_t flags : {1, 3, 5, 9, 17, 31}) {
    StyleQuery q;
    q.joinFlags = flags;
    CStylesRecordSet styles(db);
    styles.SetQuery(&q);
    EXPECT_NO_THROW(styles.Open()) << flags;
    db::Recordset patterns(db);
    // The pattern query is built from the same StyleQuery, so each set of joins is tried on both.
    patterns.setSource(q.BuildPatternsSql());
    EXPECT_NO_THROW(patterns.open()) << flags;
  }
}

}  // namespace
}  // namespace zk::accomp::test
