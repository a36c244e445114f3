/*
 * Tests the database files at three levels. The first test opens the built files with plain SQLite
 * calls and reads their headers, integrity and seed rows. The second works through Database and
 * Recordset on the fixture's styles file with the user file attached, and checks which rows are
 * refused and how a view sorts tempos into groups. The last puts a table of query texts through
 * prepare, so a text that no longer fits the schema fails here with the text printed.
 */
#include <sqlite3.h>

#include <regex>

#include "db_fixture.h"

namespace zk::db {
namespace {

using test::builtFile;
using test::DbFiles;

// Reads the first column of the first row as an integer. It gives -1 when there is no row, so a
// missing seed row can't pass for a count of 0. A failed prepare also ends in -1: st stays null,
// sqlite3_step then returns an error code, and sqlite3_finalize accepts null.
std::int64_t scalar(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sql;
  std::int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  return v;
}

TEST(BuiltFiles, HeaderIntegrityAndSeeds) {
  for (const char* name : {"StylesLite.db", "UserBanksTemplate.db"}) {
    sqlite3* db = nullptr;
    // Read-only mode doesn't create a missing file, so a file that was not built fails here and
    // not later as an empty database.
    ASSERT_EQ(sqlite3_open_v2(builtFile(name).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") << name;
    sqlite3_finalize(st);
    EXPECT_EQ(scalar(db, "PRAGMA application_id"), kApplicationId) << name;
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 1) << name;
    if (std::string(name) == "UserBanksTemplate.db") {
      // The counter stands at 100000 although Patterns is empty. The next test expects
      // main.Patterns to refuse that very id, so the two files hand out ids from separate ranges.
      EXPECT_EQ(scalar(db, "SELECT LastID FROM LastIDs WHERE TableName='[Patterns]'"), 100000);
      EXPECT_EQ(scalar(db, "SELECT LastID FROM LastIDs WHERE TableName='[Labels]'"), 1);
      EXPECT_EQ(scalar(db, "SELECT Count(*) FROM Patterns"), 0);
    } else {
      EXPECT_EQ(scalar(db, "SELECT Count(*) FROM Meters WHERE Meter='4/4'"), 1);
      EXPECT_EQ(scalar(db, "SELECT Count(*) FROM TempoGroups"), 4);
      // A lower bound, so that styles can be added to the seeds without a change here.
      EXPECT_GE(scalar(db, "SELECT Count(*) FROM Styles"), 24);  // the factory library
    }
    sqlite3_close(db);
  }
  // zkdb-build writes under this name and renames the file once it is complete, so none is left
  // after a finished build.
  EXPECT_FALSE(std::filesystem::exists(builtFile("StylesLite.db.tmp")));
}

TEST_F(DbFiles, TheChecksRefuseIdsOfTheOtherFile) {
  Database db;
  db.open(styles, Database::Kind::Styles);
  db.attachUser(user);
  EXPECT_THROW(db.execute({"INSERT INTO user.Patterns(PatternID, PName) VALUES (1, 'x')"}), Error);
  // 100000 and, below, 0 lie just outside the ids that main takes, one at each end.
  EXPECT_THROW(db.execute({"INSERT INTO main.Patterns(PatternID, StyleID) VALUES (100000, 1)"}), Error);
  EXPECT_THROW(db.execute({"INSERT INTO main.Patterns(PatternID, StyleID) VALUES (0, 1)"}), Error);
  // The refused row leaves StyleID 1 free, and the insert of three styles below uses it.
  EXPECT_THROW(db.execute({"INSERT INTO Styles(StyleID) VALUES (1)"}), Error);  // Name NOT NULL
  // Tempo groups by TempoFrom <= Tempo <= TempoTo.
  db.execute({"INSERT INTO Styles(StyleID, Name, Tempo) VALUES (1, 'a', 90), (2, 'b', 89), (3, 'c', NULL)"});
  // The order by StyleID fixes which row each check reads: tempo 90, then 89, then NULL. 89 and 90
  // are neighbours, so they pin the border between Slow and Medium.
  Recordset rs(db, "SELECT StyleID, TempoGroup FROM StylesTempoGroups ORDER BY StyleID");
  rs.open();
  // Three rows mean that the style without a tempo stays in the view, with a null group. The test
  // stops here on another count, since the reads below need the rows.
  ASSERT_EQ(rs.recordCount(), 3);
  EXPECT_EQ(rs.getText("TempoGroup"), "Medium");
  rs.moveNext();
  EXPECT_EQ(rs.getText("TempoGroup"), "Slow");
  rs.moveNext();
  EXPECT_TRUE(rs.isNull("TempoGroup"));
}

// The fixed texts the library runs, as written in Jet form ("%d" stands for a number).
const char* const kFixedTexts[] = {
    "[Meters]",
    "[Feels]",
    "[Textures]",
    "[TempoGroups]",
    "[Volumes]",
    "[Collections]",
    "[Kinds]",
    "[Labels]",
    "[Patches]",
    "[Patterns]",
    "[PatternLabel]",
    "[Styles]",
    "[Songs]",
    "[StylePatch]",
    "[StyleKind]",
    "[LabeledPatterns]",
    "SELECT Styles.Tempo, Str$([Tempo]) AS TempoT FROM Styles GROUP BY Styles.Tempo, Str$([Tempo])",
    "SELECT Styles.*, Patterns.PName, Patterns.Number, Patterns.Data, Patterns.PatternID, Patterns.Attribute AS "
    "PAttrib, Textures.Texture, Meters.Meter, Feels.Feel, Volumes.Volume, Collections.Collection FROM (((((Styles "
    "LEFT JOIN Textures ON Styles.TextureID=Textures.TextureID) LEFT JOIN Meters ON Styles.MeterID=Meters.MeterID) "
    "LEFT JOIN Feels ON Styles.FeelID=Feels.FeelID) LEFT JOIN Volumes ON Styles.VolumeID=Volumes.VolumeID) LEFT JOIN "
    "Collections ON Styles.CollectionID=Collections.CollectionID) LEFT JOIN Patterns ON "
    "Patterns.StyleID=Styles.StyleID",
    "SELECT Styles.*, Patterns.PName, Patterns.Number, Patterns.Data, Patterns.PatternID, Patterns.Attribute AS "
    "PAttrib, Textures.Texture, Meters.Meter, Feels.Feel, Volumes.Volume, Collections.Collection, PatternLabel.LabelID "
    "FROM ((((((Styles LEFT JOIN Textures ON Styles.TextureID=Textures.TextureID) LEFT JOIN Meters ON "
    "Styles.MeterID=Meters.MeterID) LEFT JOIN Feels ON Styles.FeelID=Feels.FeelID) LEFT JOIN Volumes ON "
    "Styles.VolumeID=Volumes.VolumeID) LEFT JOIN Collections ON Styles.CollectionID=Collections.CollectionID) LEFT "
    "JOIN Patterns ON Patterns.StyleID=Styles.StyleID) LEFT JOIN PatternLabel ON "
    "Patterns.PatternID=PatternLabel.PatternID WHERE LabelID=%d",
    "SELECT Name, Comment, Songs.SongID, SongName, PatternID FROM (Patterns LEFT JOIN Styles ON "
    "Patterns.StyleID=Styles.StyleID) LEFT JOIN Songs ON Songs.SongID=Styles.SongID",
    "SELECT PatternLabel.PatternID, Labels.LabelID, Labels.Label FROM PatternLabel LEFT JOIN Labels ON "
    "Labels.LabelID=PatternLabel.LabelID WHERE PatternLabel.PatternID=%d ORDER BY PatternLabel.PatternID, "
    "Labels.LabelID",
    "SELECT * FROM Labels ORDER BY Label",
    "SELECT * FROM Labels ORDER BY LabelID",
    "SELECT Max(Number) AS MaxNum FROM Patterns WHERE StyleID=%d",
    "SELECT Count(PatternID) AS CPID FROM Patterns WHERE StyleID=%d",
    "SELECT LabelID, Count(PatternID) AS CPID FROM PatternLabel WHERE (PatternID=%d OR PatternID=%d) GROUP BY LabelID "
    "ORDER BY LabelID",
    "SELECT * FROM PatternLabel WHERE LabelID=%d AND (PatternID=%d OR PatternID=%d)",
    "SELECT PName FROM LabeledPatterns WHERE PName = \"a \"\"b\"\"\"",
    "SELECT * FROM LabeledPatterns WHERE PatternID<>%d AND PName=\"x\"",
    "SELECT PatternID, Number FROM Patterns",
    "SELECT Styles.*, Songs.SongName FROM Styles LEFT JOIN Songs ON Styles.SongID=Songs.SongID WHERE StyleID=%d",
    "SELECT StylePatch.* FROM StylePatch WHERE StyleID=%d AND PatchID=%d",
    "SELECT StyleKind.* FROM StyleKind WHERE StyleID=%d AND KindID=%d",
    "SELECT StylePatch.PatchID, Patches.Patch FROM StylePatch LEFT JOIN Patches ON Patches.PatchID=StylePatch.PatchID "
    "WHERE StyleID=%d",
    "SELECT StyleKind.KindID, Kinds.Kind FROM StyleKind LEFT JOIN Kinds ON Kinds.KindID=StyleKind.KindID WHERE "
    "StyleID=%d",
    "SELECT * FROM Songs WHERE SongID=%d",
    "SELECT Styles.Name, Songs.SongID, Songs.SongName FROM Songs LEFT JOIN Styles ON Styles.SongID=Songs.SongID ORDER "
    "BY Songs.SongName",
    "SELECT * FROM TempoGroups WHERE TempoFrom<= %d AND %d<=TempoTo",
    "SELECT * FROM Meters WHERE Meter='4/4'",
    "SELECT * FROM LastIDs WHERE TableName=\"[Patterns]\"",
    "SELECT TempoGroupID, TempoGroup FROM StylesTempoGroups",
};

// Texts are prepared but not stepped, so the tables can be empty and the number put in for "%d"
// need not match a row.
TEST_F(DbFiles, EveryFixedTextPrepares) {
  Database db;
  db.open(styles, Database::Kind::Styles);
  db.attachUser(user);
  for (std::string text : kFixedTexts) {
    // Replaces every "%d" in the text: "TempoFrom<= %d AND %d<=TempoTo" becomes "TempoFrom<= 1 AND
    // 1<=TempoTo".
    text = std::regex_replace(text, std::regex("%d"), "1");
    // An entry that starts with a bracket is a bare table or query name, so "[Meters]" becomes
    // "SELECT * FROM [Meters]". front() relies on the list having no empty entry.
    if (text.front() == '[') text = "SELECT * FROM " + text;
    EXPECT_NO_THROW(db.prepare(text)) << text;
  }
  // These two take a parameter, which is set before open, so they go through a Recordset and not
  // through the list above.
  for (const char* name : {"[StyleNotMyKinds]", "[StyleNotMyPatches]"}) {
    Recordset rs(db, name);
    rs.setParameter("MyStyleID", Value(std::int64_t{1}));
    EXPECT_NO_THROW(rs.open()) << name;
  }
  // Opens the user file by itself, as a second connection while db still has it attached. The
  // names below carry no schema prefix and must resolve without the styles file.
  Database userDb;
  userDb.open(user, Database::Kind::UserBanks);
  for (const char* text : {"SELECT PName FROM LabeledPatterns", "SELECT * FROM Patterns WHERE PName = \"x\"",
                           "SELECT * FROM PatternLabel", "SELECT * FROM LastIDs"})
    EXPECT_NO_THROW(userDb.prepare(text)) << text;
}

}  // namespace
}  // namespace zk::db
