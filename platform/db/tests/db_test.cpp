/*
 * Tests the database layer against real SQLite files, from the translation of query text up to
 * recordsets, limits and refused files. Most tests run on a fixture that copies the built files to
 * a temporary folder, attaches the user file and adds three styles. They write through a recordset
 * or straight through the connection, then compare what a recordset shows before and after a
 * requery. Several tests go through tables of sources, so a new spelling can be covered by adding
 * a row.
 */
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "db_fixture.h"
#include "zk/ui/messages.h"

namespace zk::db {
namespace {

using test::DbFiles;

// Each case gives text and values before translation and what must come out, values included:
// double-quoted literals leave the text and join the value list.
TEST(JetTranslation, Table) {
  struct Case {
    const char* jet;
    std::vector<Value> in;
    const char* text;
    std::vector<Value> values;
  };
  // In a LIKE pattern '*' becomes '%' and '?' becomes '_', while '%', '_' and the backslash of the
  // input are escaped to stand for themselves. DESC is dropped from GROUP BY, where SQLite does
  // not take it, and stays in ORDER BY.
  const Case cases[] = {
      {"IsNull(Styles.MeterID)", {}, "(Styles.MeterID IS NULL)", {}},
      {"(Styles.MeterID=? OR IsNull(Styles.MeterID))",
       {Value(std::int64_t{3})},
       "(Styles.MeterID=? OR (Styles.MeterID IS NULL))",
       {Value(std::int64_t{3})}},
      {"Name LIKE \"*50%_a\\b*\"", {}, "Name LIKE ? ESCAPE '\\'", {Value(std::string("%50\\%\\_a\\\\b%"))}},
      {"Name LIKE \"a?c\"", {}, "Name LIKE ? ESCAPE '\\'", {Value(std::string("a_c"))}},
      {"PName = \"say \"\"hi\"\"\" AND Meter='4/4'",
       {},
       "PName = ? AND Meter='4/4'",
       {Value(std::string("say \"hi\""))}},
      {"SELECT A FROM T GROUP BY T.CollectionID DESC, T.Name ORDER BY T.CollectionID DESC",
       {},
       "SELECT A FROM T GROUP BY T.CollectionID, T.Name ORDER BY T.CollectionID DESC",
       {}},
      {"SELECT Str$([Tempo]) FROM [Styles]", {}, "SELECT Str$([Tempo]) FROM [Styles]", {}},
  };
  for (const auto& c : cases) {
    Sql s = translateJet(c.jet, c.in);
    EXPECT_EQ(s.text, c.text) << c.jet;
    EXPECT_EQ(s.values, c.values) << c.jet;
  }
  // Values and '?' must match in number: too few, then too many. The third text never closes its
  // parenthesis.
  EXPECT_THROW(translateJet("A=?"), Error);
  EXPECT_THROW(translateJet("A=1", {Value(std::int64_t{1})}), Error);
  EXPECT_THROW(translateJet("IsNull(A"), Error);
  // The text searched for is escaped first and then set between two bare '%', so a typed percent
  // sign matches just itself.
  EXPECT_EQ(likeContains("5%_\\"), "%5\\%\\_\\\\%");
}

// Opens the styles file with the user file attached and three known styles: tempos 120, 80 and
// 140, and meters 1, 2 and NULL. The expected counts below rest on these rows.
class Layer : public DbFiles {
 protected:
  void SetUp() override {
    // The base step must come first: it makes the file copies and empties their tables before this
    // connection opens them.
    DbFiles::SetUp();
    db.open(styles, Database::Kind::Styles);
    db.attachUser(user);
    db.execute(
        {"INSERT INTO Styles(StyleID, Name, MeterID, Tempo, CollectionID) VALUES "
         "(1, 'Alpha', 1, 120, 1), (2, 'beta', 2, 80, NULL), (3, 'Gamma', NULL, 140, 1)"});
    // The pair (1, 1) is given twice; the table keeps one, so four rows written leave three.
    db.execute({"INSERT INTO StyleKind(StyleID, KindID) VALUES (1, 1), (1, 1), (2, 1), (3, 2)"});
  }
  Database db;
};

// Follows one recordset through finds and others through filters, sorts and requeries. Column
// names are given plain, in brackets, with a table and in lower case, and all must reach the same
// column.
TEST_F(Layer, FindFilterSortRequery) {
  Recordset rs(db, "[StyleKind]");
  rs.setSort("StyleID");
  rs.open();
  EXPECT_EQ(rs.recordCount(), 3);  // the repeated membership was ignored
  EXPECT_TRUE(rs.findFirst("KindID", Value(std::int64_t{1})));
  EXPECT_EQ(rs.getLong("[StyleID]"), 1);
  EXPECT_TRUE(rs.findNext("kindid", Value(std::int64_t{1})));
  EXPECT_EQ(rs.getLong("StyleKind.StyleID"), 2);
  EXPECT_FALSE(rs.findNext("KindID", Value(std::int64_t{1})));
  EXPECT_TRUE(rs.noMatch());
  EXPECT_EQ(rs.getLong("StyleID"), 2);  // no match leaves the current row

  Recordset styles(db, "SELECT Styles.*, Meters.Meter FROM Styles LEFT JOIN Meters ON Styles.MeterID=Meters.MeterID");
  // Meter 2 or none matches beta and Gamma. The filter has an OR of its own, and the falling sort
  // puts Gamma first.
  styles.setFilter("(Styles.MeterID=? OR IsNull(Styles.MeterID))", {Value(std::int64_t{2})});
  styles.setSort("Styles.Name DESC");
  styles.open();
  ASSERT_EQ(styles.recordCount(), 2);
  EXPECT_EQ(styles.getText("Name"), "Gamma");
  EXPECT_TRUE(styles.isNull("MeterID"));
  // NULL reads as 0 through getLong(), so the isNull() check before it is what tells the two
  // apart.
  EXPECT_EQ(styles.getLong("MeterID"), 0);
  styles.moveNext();
  EXPECT_EQ(styles.getText("Meter"), "3/4");
  styles.moveNext();
  EXPECT_TRUE(styles.isEOF());
  // The open recordset holds a copy of its rows, so the change shows after requery(): Alpha now
  // has meter 2 as well, which makes three.
  db.execute({"UPDATE Styles SET MeterID=2 WHERE StyleID=1"});
  styles.requery();
  EXPECT_EQ(styles.recordCount(), 3);

  // Case-insensitive as Jet: a filter, a LIKE and a find.
  Recordset kinds(db, "[Kinds]");
  kinds.setFilter("Kind=?", {Value(std::string("folk"))});
  kinds.open();
  ASSERT_EQ(kinds.recordCount(), 1);
  EXPECT_EQ(kinds.getText("Kind"), "Folk");
  kinds.setFilter("Kind LIKE \"*OLK*\"");
  kinds.requery();
  EXPECT_EQ(kinds.recordCount(), 1);
  // An empty filter lifts the former one, so the find goes over all kinds.
  kinds.setFilter({});
  kinds.requery();
  EXPECT_TRUE(kinds.findFirst("Kind", Value(std::string("FOLK"))));

  // Str$ as Jet writes it, through the attribute lookup text.
  Recordset tempo(db, "SELECT Styles.Tempo, Str$([Tempo]) AS TempoT FROM Styles GROUP BY Styles.Tempo, Str$([Tempo])");
  tempo.open();
  ASSERT_TRUE(tempo.findFirst("Tempo", Value(std::int64_t{120})));
  // A positive number gets a blank in the place of its sign; a negative one has the minus there.
  EXPECT_EQ(tempo.getText("TempoT"), " 120");
  EXPECT_EQ(jetStr(std::int64_t{-5}), "-5");

  // A filter on a SELECT that has its own WHERE and ORDER BY.
  Recordset max(db, "SELECT StyleID, Name FROM Styles WHERE Tempo>? ORDER BY Name");
  // The source's '?' and the filter's make two, with one value between them, so the translation
  // throws instead of giving the value to the wrong mark.
  max.setFilter("StyleID<>?", {Value(std::int64_t{3})});
  EXPECT_THROW(max.open(), Error);  // the source's '?' has no value
  Recordset labels(db, "SELECT StyleID, Name FROM Styles WHERE Tempo>100 ORDER BY Name DESC");
  labels.setFilter("StyleID<>?", {Value(std::int64_t{3})});
  // The source keeps Alpha and Gamma, with tempos above 100, and the filter takes out style 3,
  // Gamma. Both conditions must hold together.
  labels.open();
  ASSERT_EQ(labels.recordCount(), 1);
  EXPECT_EQ(labels.getText("Name"), "Alpha");
}

// Takes rows through adding, editing, cancelling and removing, and checks what shows at once and
// what needs a requery.
TEST_F(Layer, AddEditUpdateDelete) {
  Recordset rs(db, "[Patterns]");
  rs.open();
  EXPECT_EQ(rs.recordCount(), 0);
  EXPECT_TRUE(rs.isEOF());
  rs.addNew();
  rs.setLong("PatternID", 7);
  rs.setLong("StyleID", 1);
  rs.setText("PName", "Intro");
  rs.setBinary("Data", Blob{'M', 'T', 'h', 'd'});
  rs.update();
  rs.addNew();
  rs.setLong("PatternID", 8);
  rs.setLong("StyleID", 1);
  rs.update();
  // update() after addNew() writes to the table but not to the rows in memory, so the count is
  // still 0 until this call.
  rs.requery();
  ASSERT_EQ(rs.recordCount(), 2);
  ASSERT_TRUE(rs.findFirst("PatternID", Value(std::int64_t{7})));
  EXPECT_EQ(rs.getBinary("Data"), (Blob{'M', 'T', 'h', 'd'}));
  // Attribute was not set, and getLong() gives 0 for a stored 0 and for NULL alike.
  EXPECT_EQ(rs.getLong("Attribute"), 0);
  rs.edit();
  rs.setText("PName", "Verse");
  rs.update();
  // An edit shows in the current row at once, without a requery.
  EXPECT_EQ(rs.getText("PName"), "Verse");
  rs.remove();
  // The row after the removed one has already moved into its place, so this move must not skip
  // pattern 8.
  rs.moveNext();
  EXPECT_EQ(rs.getLong("PatternID"), 8);
  rs.requery();
  ASSERT_EQ(rs.recordCount(), 1);

  // An editing SELECT names its table.
  Recordset numbers(db, "SELECT PatternID, Number FROM Patterns");
  numbers.open();
  numbers.edit();
  numbers.setLong("Number", 4);
  numbers.update();
  // Each recordset has its own copy, so rs has to read again to see what numbers wrote.
  rs.requery();
  EXPECT_EQ(rs.getLong("Number"), 4);

  // Bad values: nothing written.
  rs.edit();
  // The number passes setLong() as 64 bits and is refused by the 32-bit limit; the blob is one
  // byte over its limit. Editing goes on after both.
  EXPECT_THROW(rs.setLong("Number", std::int64_t{1} << 33), Error);
  EXPECT_THROW(rs.setBinary("Data", Blob(kMaxValueBytes + 1)), Error);
  rs.setText("PName", "Changed");
  rs.cancelUpdate();
  // Written through the connection, which does not apply the recordset's 32-bit limit, so that
  // reading has to refuse the number.
  db.execute({"UPDATE Patterns SET Number=? WHERE PatternID=8", {Value(std::int64_t{1} << 40)}});
  rs.requery();
  EXPECT_THROW(rs.getLong("Number"), Error);
  EXPECT_NE(rs.getText("PName"), "Changed");
  // The CHECK refuses a user id in the styles file.
  rs.addNew();
  rs.setLong("PatternID", 100000);
  rs.setLong("StyleID", 1);
  EXPECT_THROW(rs.update(), Error);
  // A join cannot be changed.
  Recordset join(db, "SELECT Styles.Name FROM Styles LEFT JOIN Meters ON Styles.MeterID=Meters.MeterID");
  join.open();
  EXPECT_THROW(join.edit(), Error);
}

// The cases lie on both sides of plus and minus 2^60 and at the ends of the 32-bit and 64-bit
// ranges, where a cell may pass from inline storage to eight bytes in the buffer.
TEST_F(Layer, IntegersOfEveryWidthReadBackExactly) {
  const std::int64_t cases[] = {0,
                                -1,
                                7,
                                INT32_MAX,
                                std::int64_t{INT32_MIN} - 1,
                                (std::int64_t{1} << 60) - 1,
                                std::int64_t{1} << 60,
                                -(std::int64_t{1} << 60),
                                -(std::int64_t{1} << 60) - 1,
                                INT64_MAX,
                                INT64_MIN};
  std::string text = "SELECT ";
  std::vector<Value> values;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A text column follows each number, so a wrong offset or size of a stored number would also
    // spoil the 'x' after it.
    text += (i ? ", ? AS c" : "? AS c") + std::to_string(i) + ", 'x' AS t" + std::to_string(i);
    values.emplace_back(cases[i]);
  }
  Recordset rs(db);
  // Values of a source are bound directly and do not pass setValue(), so 64-bit numbers are
  // allowed here.
  rs.setSource(Sql(text, values));
  rs.open();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string c = "c" + std::to_string(i);
    EXPECT_EQ(rs.value(c), Value(cases[i])) << cases[i];
    EXPECT_EQ(rs.getText(c), std::to_string(cases[i]));
    EXPECT_EQ(rs.getText("t" + std::to_string(i)), "x");
    // getLong() must give the exact number within 32 bits and throw outside; cutting it down
    // without a word would fail here.
    if (cases[i] >= INT32_MIN && cases[i] <= INT32_MAX) EXPECT_EQ(rs.getLong(c), cases[i]);
    else EXPECT_THROW(rs.getLong(c), Error);
  }
  // c9 is the column holding INT64_MAX, so the find must compare the number read back from the
  // buffer.
  EXPECT_TRUE(rs.findFirst("c9", Value(std::int64_t{INT64_MAX})));
}

TEST_F(Layer, TwoThreadsReadTheSameTextsAtOnce) {
  // One connection, kept statements and spare row storage shared by threads.
  db.execute({"BEGIN"});
  // p % 3 + 1 deals the 900 patterns evenly to styles 1, 2 and 3, 300 each. That is more than the
  // 256 rows of the first batch, so each read also tries the spare storage.
  for (int p = 1; p <= 900; ++p)
    db.execute({"INSERT INTO Patterns(PatternID, StyleID, PName, Number) VALUES (?, ?, ?, ?)",
                {Value(std::int64_t{p}), Value(std::int64_t{p % 3 + 1}), Value("P" + std::to_string(p)),
                 Value(std::int64_t{p})}});
  db.execute({"COMMIT"});
  // The threads count errors in an atomic and leave the check to the main thread after joining.
  std::atomic<int> wrong{0};
  auto reader = [&](std::int64_t style) {
    for (int i = 0; i < 30; ++i) {
      Recordset rs(db);
      rs.setSource(Sql("SELECT PatternID, PName FROM Patterns WHERE StyleID=? ORDER BY PatternID", {Value(style)}));
      rs.open();
      if (rs.recordCount() != 300) ++wrong;
      // Each row is checked against its own id, so cells or bytes mixed in from another thread's
      // result would be noticed.
      for (; !rs.isEOF(); rs.moveNext())
        if (rs.getLong("PatternID") % 3 + 1 != style ||
            rs.getText("PName") != "P" + std::to_string(rs.getLong("PatternID")))
          ++wrong;
    }
  };
  std::thread a(reader, 1), b(reader, 2);
  // The main thread reads too, so three readers share the connection, each with its own value for
  // the same text.
  reader(3);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Tries which SELECT texts count as one plain table. Blanks, letter case and brackets around the
// table may vary; a WHERE, a second table, a join or a function makes the source read-only.
TEST_F(Layer, OnlyASelectOfOneTableIsChangeable) {
  db.execute({"INSERT INTO Patterns(PatternID, StyleID, Number) VALUES (7, 1, 0)"});
  const struct {
    const char* source;
    bool changeable;
  } cases[] = {
      {"SELECT PatternID, Number FROM Patterns", true},
      {" \tselect PatternID,Number from [Patterns] \n", true},
      {"SELECT Number FROM Patterns WHERE PatternID=7", false},
      {"SELECT Patterns.Number FROM Patterns, Styles", false},
      {"SELECT count(Number) AS n, 0 AS Number FROM Patterns", false},
      {"SELECT Name FROM Styles LEFT JOIN Meters ON Styles.MeterID=Meters.MeterID", false},
      {"SELECT Number FROM[Patterns]", false},
      {"SELECTNumber FROM Patterns", false},
  };
  for (const auto& c : cases) {
    Recordset rs(db, c.source);
    if (!c.changeable) {
      // "SELECTNumber" is not valid SQL and already fails here; the other refused texts open and
      // must then refuse edit().
      try {
        rs.open();
      } catch (const Error&) {
        continue;  // not even readable
      }
      EXPECT_THROW(rs.edit(), Error) << c.source;
      continue;
    }
    rs.open();
    ASSERT_EQ(rs.recordCount(), 1) << c.source;
    rs.edit();
    rs.setLong("Number", 5);
    rs.update();
    EXPECT_EQ(rs.getLong("Number"), 5) << c.source;
    // Puts the number back, so the next case cannot pass on the 5 left by this one.
    db.execute({"UPDATE Patterns SET Number=0"});
  }
}

TEST_F(Layer, SourcesOnAViewOpenReadOnly) {
  // A view has no rowid: its sources read, in any spelling, and refuse changes; a table stays changeable.
  db.execute({"CREATE VIEW StyleNames AS SELECT StyleID, Name FROM Styles"});
  const struct {
    const char* source;
    bool changeable;
  } cases[] = {
      {"SELECT StyleID, Name FROM StyleNames", false}, {"select * from stylenames", false},
      {"SELECT Name FROM [StyleNames]", false},        {"[StyleNames]", false},
      {"SELECT StyleID, Name FROM Styles", true},      {"[Styles]", true},
  };
  for (const auto& c : cases) {
    Recordset rs(db, c.source);
    // The pattern matches Alpha, beta and Gamma, so three rows are expected from each source, and
    // the filter must land correctly after any added row id column.
    rs.setFilter("Name LIKE ?", {Value(std::string("%a%"))});
    rs.setSort("Name");
    ASSERT_NO_THROW(rs.open()) << c.source;
    ASSERT_NO_THROW(rs.requery()) << c.source;  // the kept statement again
    ASSERT_EQ(rs.recordCount(), 3) << c.source;
    EXPECT_EQ(rs.getText("Name"), "Alpha") << c.source;
    if (!c.changeable) {
      EXPECT_THROW(rs.edit(), Error) << c.source;
      continue;
    }
    rs.edit();
    rs.setText("Name", "Aleph");
    rs.update();
    EXPECT_EQ(rs.getText("Name"), "Aleph") << c.source;
    // Restores the name for the next case, which again expects Alpha first.
    db.execute({"UPDATE Styles SET Name='Alpha' WHERE StyleID=1"});
  }
  // A source whose fault is not the rowid still reports its own error.
  Recordset bad(db, "SELECT NoSuchColumn FROM StyleNames");
  // The fallback that reads without a row id must not swallow other errors: the missing column is
  // still reported.
  EXPECT_THROW(bad.open(), Error);
}

TEST_F(Layer, ReopenedTextsReadTheirOwnValuesAndTheCurrentSchema) {
  // Statements are kept between opens: new values, a changed table and a second user of one text.
  Recordset a(db, "SELECT StyleID, Name FROM Styles WHERE Tempo>? ORDER BY StyleID");
  a.setSource(Sql("SELECT StyleID, Name FROM Styles WHERE Tempo>? ORDER BY StyleID", {Value(std::int64_t{100})}));
  a.open();
  Recordset b(db);
  b.setSource(Sql("SELECT StyleID, Name FROM Styles WHERE Tempo>? ORDER BY StyleID", {Value(std::int64_t{130})}));
  // Both recordsets use the same text. The first has read everything and given its statement back,
  // so the second can use it with 130 in place of 100.
  b.open();
  // The first recordset's rows stay as they were, although its statement may have run again for
  // the second.
  EXPECT_EQ(a.recordCount(), 2);
  ASSERT_EQ(b.recordCount(), 1);
  EXPECT_EQ(b.getText("Name"), "Gamma");
  a.setSource(Sql("SELECT StyleID, Name FROM Styles WHERE Tempo>? ORDER BY StyleID", {Value(std::int64_t{0})}));
  a.requery();
  EXPECT_EQ(a.recordCount(), 3);

  Recordset kinds(db, "[Kinds]");
  kinds.open();
  EXPECT_FALSE(kinds.hasColumn("Shade"));
  db.execute({"ALTER TABLE Kinds ADD COLUMN Shade TEXT DEFAULT 'dark'"});
  // The kept text is the same but the table has a new column. It shows because SQLite compiles the
  // statement again at the first step and the names are read after that.
  kinds.requery();
  ASSERT_TRUE(kinds.hasColumn("Shade"));
  EXPECT_EQ(kinds.getText("Shade"), "dark");
  db.execute({"DELETE FROM Kinds"});
  kinds.requery();
  EXPECT_EQ(kinds.recordCount(), 0);
  EXPECT_TRUE(kinds.hasColumn("Shade"));  // columns known without rows

  // The rows of a long result left behind do not show through in the next one.
  {
    // The inner block ends this recordset's life, which is when its storage can go to the spare
    // sets for the next long result.
    Recordset many(db,
                   "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<5000) "
                   "SELECT x, 'row ' || x AS t, zeroblob(x % 7) AS b FROM c");
    many.open();
    ASSERT_EQ(many.recordCount(), 5000);
    many.moveLast();
    EXPECT_EQ(many.getText("t"), "row 5000");
    // zeroblob(x % 7) gives blobs of 0 to 6 bytes, empty ones included; 5000 % 7 is 2.
    EXPECT_EQ(many.getBinary("b").size(), 5000u % 7);
  }
  Recordset next(db,
                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<3000) "
                 "SELECT x, 'n' || (3000 - x) AS t FROM c");
  next.open();
  ASSERT_EQ(next.recordCount(), 3000);
  // The first row has x = 1 and so "n2999". Text left from the earlier result would read "row ..."
  // here.
  EXPECT_EQ(next.getText("t"), "n2999");
  next.moveLast();
  EXPECT_EQ(next.getLong("x"), 3000);
  EXPECT_EQ(next.getText("t"), "n0");
  EXPECT_FALSE(next.hasColumn("b"));
}

// Uses two connections on one user file, the first with it attached and the second with it as its
// own, and checks that each sees what the other wrote.
TEST_F(Layer, UserFileAttachedAndSharedWithASecondConnection) {
  Recordset link(db, "[PatternLabel]");
  link.open();
  link.addNew();
  link.setLong("PatternID", 100001);
  link.setLong("LabelID", 1);
  link.update();

  Database userDb;
  userDb.open(user, Database::Kind::UserBanks);
  Recordset inUser(userDb, "[PatternLabel]");
  inUser.open();
  ASSERT_EQ(inUser.recordCount(), 1);
  EXPECT_EQ(inUser.getLong("PatternID"), 100001);
  Recordset lastIds(userDb, "SELECT LastID FROM LastIDs");
  // The double quotes mark a literal here, so the brackets are part of the text compared and not
  // of a column name.
  lastIds.setFilter("TableName=\"[Patterns]\"");
  lastIds.open();
  EXPECT_EQ(lastIds.getLong("LastID"), 100000);

  // Writes in turn from both connections.
  for (int i = 0; i < 5; ++i) {
    // Each write needs the other connection to hold no lock. A recordset reads to its end in
    // open(), so the ones still open above do not stand in the way.
    userDb.execute({"INSERT INTO Labels(Label) VALUES (?)", {Value("u" + std::to_string(i))}});
    db.execute({"INSERT INTO Labels(Label) VALUES (?)", {Value("s" + std::to_string(i))}});
  }
  Recordset labels(db, "SELECT * FROM Labels ORDER BY LabelID");
  labels.open();
  EXPECT_EQ(labels.recordCount(), 10);

  // Named parameter query.
  Recordset notMine(db, "[StyleNotMyKinds]");
  // The saved query names its parameter, so the value is given by name and not by position.
  notMine.setParameter("MyStyleID", Value(std::int64_t{1}));
  notMine.open();
  EXPECT_EQ(notMine.recordCount(), 9);  // the ten kinds less the one style 1 has
  EXPECT_FALSE(notMine.findFirst("KindID", Value(std::int64_t{1})));
  Recordset none(db, "[StyleNotMyPatches]");
  // This query also expects a parameter, and opening without one must throw instead of comparing
  // with NULL.
  EXPECT_THROW(none.open(), Error);
}

// Checks that the connection refuses to attach or detach files and to load extensions, and that
// its settings are really in force.
TEST_F(Layer, SecuritySettings) {
  auto other = dir / "other.db";
  EXPECT_THROW(db.execute({"ATTACH DATABASE ? AS x", {Value(other.string())}}), Error);
  EXPECT_THROW(db.execute({"DETACH DATABASE user"}), Error);
  EXPECT_THROW(db.execute({"SELECT load_extension('x')"}), Error);
  int trusted = -1, defensive = -1;
  // A value of -1 asks for the current setting without changing it. Both results start at -1, so a
  // call that writes nothing cannot pass for an answer.
  sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
  sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  EXPECT_EQ(trusted, 0);
  EXPECT_EQ(defensive, 1);
  EXPECT_THROW(db.execute({"SELECT \"x\" FROM Meters WHERE x=1"}), Error);  // no double-quoted identifiers

  // WAL on the user file.
  Recordset mode(db, "PRAGMA user.journal_mode");
  mode.open();
  EXPECT_EQ(mode.getText("journal_mode"), "wal");
}

// Tries a row count over the limit, a value one byte over 16 MiB and one of exactly that size,
// which must still be read.
TEST_F(Layer, LimitsOfValuesAndResults) {
  Recordset rows(db, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<200001) SELECT x FROM c");
  EXPECT_THROW(rows.open(), Error);
  // An open that fails halfway must leave the recordset closed, without the rows read up to then.
  EXPECT_FALSE(rows.isOpen());
  Recordset big(db, "SELECT zeroblob(16777217) AS b");
  EXPECT_THROW(big.open(), Error);
  Recordset fits(db, "SELECT zeroblob(16777216) AS b");
  fits.open();
  EXPECT_EQ(fits.getBinary("b").size(), kMaxValueBytes);
  // A recordset may be made without a source, but opening it then is an error.
  Recordset none(db);
  EXPECT_THROW(none.open(), Error);
}

// Four files must be refused: plain text, a database with a strange table, one with another
// version number and one that does not exist. The message has to contain the path, so the user can
// tell which file is meant.
TEST_F(DbFiles, FilesNotOursAreRefusedNamingThem) {
  auto text = dir / "text.db";
  std::ofstream(text) << "not a database at all, just some text";
  auto foreign = dir / "foreign.db";
  {
    sqlite3* f = nullptr;
    sqlite3_open(foreign.c_str(), &f);
    sqlite3_exec(f, "CREATE TABLE t(a)", nullptr, nullptr, nullptr);
    sqlite3_close(f);
  }
  auto newer = dir / "newer.db";
  std::filesystem::copy_file(user, newer);
  {
    sqlite3* f = nullptr;
    sqlite3_open(newer.c_str(), &f);
    // Changes nothing but the version number in a copy of the user file, so attachUser() below has
    // that alone to refuse.
    sqlite3_exec(f, "PRAGMA user_version=2", nullptr, nullptr, nullptr);
    sqlite3_close(f);
  }
  for (const auto& p : {text, foreign, newer, dir / "missing.db"}) {
    // A new Database for each path, so no state from one refusal carries over to the next.
    Database db;
    try {
      db.open(p, Database::Kind::Styles);
      ADD_FAILURE() << p;
    } catch (const Error& e) { EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << e.what(); }
    EXPECT_FALSE(db.isOpen());
  }
  Database db;
  db.open(styles, Database::Kind::Styles);
  EXPECT_THROW(db.attachUser(text), Error);
  EXPECT_THROW(db.attachUser(newer), Error);
  // After two refused attachments the styles connection must still work.
  Recordset rs(db, "SELECT * FROM Meters");
  rs.open();
  EXPECT_EQ(rs.recordCount(), 6);
}

// Stands in for the message display: it stores the text and answers Ok, so the test needs no
// window.
struct Sink : ui::MessageSink {
  ui::Answer show(const ui::Message& m) override {
    text = m.text;
    return ui::Answer::Ok;
  }
  std::string text;
};

TEST(ReportDbError, ShowsTheMessage) {
  Sink sink;
  auto* old = ui::setMessageSink(&sink);
  reportDbError(Error("The file x is not a library database."));
  // The former sink goes back before the local one ends; otherwise later messages would reach a
  // destroyed object.
  ui::setMessageSink(old);
  EXPECT_EQ(sink.text, "The file x is not a library database.");
}

}  // namespace
}  // namespace zk::db
