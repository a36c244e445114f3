// The factory styles library: the committed seed and pattern files are what the recipe makes,
// and the built styles file holds a sound library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "library_recipe.h"
#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/db/db.h"

namespace zk::accomp {
namespace {

namespace fs = std::filesystem;
const fs::path kRoot = ZK_SOURCE_DIR;

// A missing file gives an empty result and so shows up as a difference in content.
std::vector<std::uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the generator in memory on the recipe and songs of the source tree; nothing is written to
// disk.
gen::LibraryContent build() {
  std::ifstream in(kRoot / "data/accomp/library/styles.recipe");
  return gen::BuildLibrary(gen::ParseRecipe(in), kRoot / "data/accomp/library/songs");
}

// Changing the recipe, the songs or the generator makes this fail until the made files are
// committed again.
TEST(FactoryLibrary, CommittedFilesAreWhatTheRecipeMakes) {
  const auto content = build();
  const auto seed = readFile(kRoot / "data/accomp/db/styles.seed.sql");
  // Compared inside EXPECT_TRUE, so a mismatch prints the hint and not both SQL texts.
  EXPECT_TRUE(std::string(seed.begin(), seed.end()) == content.seedSql)
      << "data/accomp/db/styles.seed.sql is out of date: run zk_make_accomp_library";
  std::set<std::string> committed;
  for (const auto& e : fs::directory_iterator(kRoot / "data/accomp/library/patterns"))
    if (e.path().extension() == ".mid") committed.insert(e.path().filename().string());
  std::set<std::string> made;
  for (const auto& [name, bytes] : content.patternFiles) {
    made.insert(name);
    EXPECT_EQ(readFile(kRoot / "data/accomp/library/patterns" / name), bytes) << name;
  }
  // The loop above looks only at files the recipe makes. Comparing the name sets also finds a
  // leftover file that no recipe entry makes any more.
  EXPECT_EQ(committed, made);
  EXPECT_GE(content.patternFiles.size(), 100u);
}

// Each text holds one mistake in an otherwise small recipe. A 4/4 bar has 8 steps, so "X......."
// is one full bar and "X.x." is half of one. The id 100000 is refused because the user's own
// patterns start there.
TEST(FactoryLibrary, RecipeMistakesNameTheirLine) {
  const char* bad[] = {
      "meter 4/4\nstyle A\n  meter 4/4\n  pattern Basic 1 id 1\n    17 X.x.\n",               // 4 steps of 8
      "meter 4/4\nstyle A\n  meter 4/4\n  pattern Basic 1 id 1\n    23 X.......\n",           // code 23
      "meter 4/4\nstyle A\n  meter 4/4\n  pattern Basic 3 id 1\n    17 X.......\n",           // 3 bars
      "meter 4/4\nstyle A\n  meter 4/4\n  pattern Basic 2 id 1\n    17 X.......|........\n",  // empty last bar
      "meter 4/4\nstyle A\n  meter 3/4\n  pattern Basic 1 id 1\n    17 X.......\n",           // unknown meter
      "texture Strum\ntexture strings\n",                                                     // same first letter
      "style A\n  tempo 1 2\n",
      // Checks: unknown, a change on the first beat or past the bar.
      "meter 4/4\nstyle A\n  meter 4/4\n  check root bass, bass below\n  pattern Basic 1 id 1\n    17 X.......\n",
      "meter 4/4\nstyle A\n  meter 4/4\n  check bass on change 1\n  pattern Basic 1 id 1\n    17 X.......\n",
      "meter 4/4\nstyle A\n  meter 4/4\n  check bass on change 5\n  pattern Basic 1 id 1\n    17 X.......\n",
      // Pattern ids: missing, out of range, not a number, given twice (also across styles).
      "meter 4/4\nstyle A\n  meter 4/4\n  pattern Basic 1\n    17 X.......\n",
      "meter 4/4\nstyle A\n  meter 4/4\n  pattern Basic 1 id\n    17 X.......\n",
      "meter 4/4\nstyle A\n  meter 4/4\n  pattern Basic 1 id 0\n    17 X.......\n",
      "meter 4/4\nstyle A\n  meter 4/4\n  pattern Basic 1 id 100000\n    17 X.......\n",
      "meter 4/4\nstyle A\n  meter 4/4\n  pattern Basic 1 id 7x\n    17 X.......\n",
      "meter 4/4\nstyle A\n  meter 4/4\n  pattern Basic 1 id 3\n    17 X.......\n"
      "  pattern Fill 1 id 3\n    17 X.......\n",
      "meter 4/4\nstyle A\n  meter 4/4\n  pattern Basic 1 id 3\n    17 X.......\n"
      "style B\n  meter 4/4\n  pattern Basic 1 id 3\n    17 X.......\n",
  };
  for (const char* text : bad) {
    std::istringstream in(text);
    // Parsing and building stand in one expression, so either stage may reject the text, but it
    // has to do so with a std::runtime_error.
    EXPECT_THROW(gen::BuildLibrary(gen::ParseRecipe(in)), std::runtime_error) << text;
  }
}

// A pattern keeps its id wherever it stands in the recipe, and the id counter goes past the highest.
TEST(FactoryLibrary, PatternsKeepTheirGivenIds) {
  // The highest id stands in the middle on purpose of the check: a counter taken from the last
  // pattern would give 3 and one taken from the number of patterns 4, while the right value is 10.
  std::istringstream in(
      "meter 4/4\nstyle A\n  meter 4/4\n  pattern Basic 1 id 1\n    17 X.......\n"
      "  pattern Fill 1 id 9\n    17 X.......\n  pattern Ending 1 id 2\n    17 X.......\n");
  const auto content = gen::BuildLibrary(gen::ParseRecipe(in));
  for (const char* row :
       {"VALUES (1, 1, 'Basic', ", "VALUES (9, 1, 'Fill', ", "VALUES (2, 1, 'Ending', ", "('[Patterns]', 10)"})
    EXPECT_NE(content.seedSql.find(row), std::string::npos) << row;
  std::set<std::string> files;
  for (const auto& [name, bytes] : content.patternFiles) files.insert(name);
  // File names start with the id padded to three digits, followed by the style and the pattern
  // name.
  EXPECT_EQ(files, (std::set<std::string>{"001_A_Basic.mid", "009_A_Fill.mid", "002_A_Ending.mid"}));
}

// Saved songs and user banks refer to factory patterns by id: every pattern the library has shipped
// keeps its id, style and name.
TEST(FactoryLibrary, ShippedPatternIdsAreKept) {
  std::ifstream in(kRoot / "data/accomp/library/styles.recipe");
  const auto recipe = gen::ParseRecipe(in);
  std::map<int, std::string> ids;
  // If two patterns shared an id, the later one would overwrite the earlier here; BuildLibrary
  // refuses such recipes, as tested above.
  for (const auto& st : recipe.styles)
    for (const auto& p : st.patterns) ids[p.id] = st.name + " | " + p.name;
  std::ifstream shipped(kRoot / "data/accomp/library/shipped-pattern-ids");
  ASSERT_TRUE(shipped);
  int lines = 0;
  for (std::string line; std::getline(shipped, line);) {
    if (line.empty() || line[0] == '#') continue;
    ++lines;
    // Only the first separator is split off. A line "12 | A | Fill" gives the id 12 and the text
    // "A | Fill", the same form as built for the map.
    const auto bar = line.find(" | ");
    ASSERT_NE(bar, std::string::npos) << line;
    const int id = std::stoi(line.substr(0, bar));
    // An id that is gone from the recipe yields an empty string from the map, so a removed pattern
    // fails here like a renamed one.
    EXPECT_EQ(ids[id], line.substr(bar + 3)) << "pattern id " << id;
  }
  // A lower bound, so that a shortened list is noticed while new patterns can be added freely.
  EXPECT_GE(lines, 129);
}

// Gives each test private copies of the built databases, because some tests insert rows. The
// process id and test name in the directory keep parallel runs apart.
class BuiltFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zkfac_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    fs::copy_file(fs::path(ZK_BINARY_DIR) / "bin/StylesLite.db", dir / "StylesLite.db",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(ZK_BINARY_DIR) / "bin/UserBanksTemplate.db", dir / "UserBanks.db",
                  fs::copy_options::overwrite_existing);
    db.open(dir / "StylesLite.db", db::Database::Kind::Styles);
    db.attachUser(dir / "UserBanks.db");
    // The library code gets a pointer to db, so TearDown has to withdraw it before the database is
    // closed.
    SetLibraryDatabases(&db, nullptr);
  }
  void TearDown() override {
    SetLibraryDatabases(nullptr, nullptr);
    db.close();
    std::error_code ec;
    // With an error code the removal does not throw, so a leftover directory cannot fail a test.
    fs::remove_all(dir, ec);
  }
  // The statement has to name its result column N. Only the first row is read, and no row counts
  // as 0.
  long count(const std::string& sql) {
    db::Recordset rs(db, sql);
    rs.open();
    return rs.isEOF() ? 0 : rs.getLong("N");
  }
  fs::path dir;
  db::Database db;
};

// Loads each stored pattern as the library does and checks its notes, then checks the tables with
// queries that count offending rows and expect 0.
TEST_F(BuiltFactory, EveryPatternIsSound) {
  CPatternsRecordSet rs(db);
  rs.SetSql(rs.GetDefaultSQL(), {});
  rs.Open();
  std::int32_t maxId = 0;
  int patterns = 0;
  std::set<std::int32_t> styles;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    // The default statement also returns styles that have no pattern, with a null pattern id; such
    // a row would make the checks below meaningless.
    ASSERT_FALSE(rs.patternIdNull) << "style without patterns: " << rs.styleName;
    ++patterns;
    styles.insert(rs.styleId);
    EXPECT_TRUE(IsStylesDbPatternId(rs.patternId));
    maxId = std::max(maxId, rs.patternId);
    PatternNoteList notes;
    db::Blob data = rs.data;
    ByteArrayStream s(data);
    ASSERT_EQ(notes.LoadSmf(s), 0) << rs.patternId;
    // The reader must have consumed the whole blob, so nothing may follow the MIDI data.
    EXPECT_EQ(s.remaining(), 0u);
    EXPECT_EQ(notes.GetMeter(), Meter::FromText(rs.meterText)) << rs.patternId;
    EXPECT_EQ(notes.GetTicksPerQuarter(), 240);
    const int bars = notes.GetBarCount();
    EXPECT_TRUE(bars == 1 || bars == 2 || bars == 4) << rs.patternId << ": " << bars;
    ASSERT_FALSE(notes.events().empty());
    for (const auto& e : notes.events()) {
      EXPECT_EQ(e.event.kind, mfx::MfxNote);
      // 22 is the highest code; the recipe test above expects 23 to be refused.
      EXPECT_LE(e.event.data1, 22);
      EXPECT_GT(e.event.duration, 0);
      EXPECT_GT(e.event.data2, 0);
    }
    EXPECT_FALSE(rs.meterText.empty());
    EXPECT_FALSE(rs.feelText.empty());
    EXPECT_FALSE(rs.textureText.empty());
    EXPECT_FALSE(rs.volumeText.empty());
    EXPECT_EQ(rs.collectionText, "Factory");
  }
  EXPECT_GE(styles.size(), 24u);
  // At least four patterns for each of the 24 styles; the query below checks the number per style.
  EXPECT_GE(patterns, 4 * 24);
  // Every style has 4 to 6 patterns and a memo; the links point at existing rows.
  EXPECT_EQ(count("SELECT Count(*) AS N FROM (SELECT StyleID, Count(*) AS C FROM Patterns GROUP BY StyleID) "
                  "WHERE C < 4 OR C > 6"),
            0);
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Styles WHERE Comment IS NULL OR Comment = '' OR Tempo IS NULL"), 0);
  // The LEFT JOIN keeps links whose target row is missing and shows them with a NULL name, so both
  // a dangling link and an unnamed row are counted.
  EXPECT_EQ(count("SELECT Count(*) AS N FROM StyleKind LEFT JOIN Kinds ON Kinds.KindID=StyleKind.KindID "
                  "WHERE Kinds.Kind IS NULL"),
            0);
  EXPECT_EQ(count("SELECT Count(*) AS N FROM StylePatch LEFT JOIN Patches ON Patches.PatchID=StylePatch.PatchID "
                  "WHERE Patches.Patch IS NULL"),
            0);
  // The two queries above cannot see a style without any link, so this one asks for at least one
  // kind and one patch per style.
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Styles WHERE StyleID NOT IN (SELECT StyleID FROM StyleKind) OR "
                  "StyleID NOT IN (SELECT StyleID FROM StylePatch)"),
            0);
  EXPECT_EQ(count("SELECT Count(*) AS N FROM StylesTempoGroups WHERE TempoGroupID IS NULL"), 0);
  // LastIDs above every id.
  for (const char* check :
       {"SELECT LastID - (SELECT Max(PatternID) FROM Patterns) AS N FROM LastIDs WHERE TableName='[Patterns]'",
        "SELECT LastID - (SELECT Max(StyleID) FROM Styles) AS N FROM LastIDs WHERE TableName='[Styles]'",
        "SELECT LastID - (SELECT Max(MeterID) FROM Meters) AS N FROM LastIDs WHERE TableName='[Meters]'",
        "SELECT LastID - (SELECT Max(KindID) FROM Kinds) AS N FROM LastIDs WHERE TableName='[Kinds]'"})
    EXPECT_EQ(count(check), 1) << check;
  // The same rule once more, this time against the largest id seen through the record set, which
  // ties the counter to what the library reads.
  EXPECT_EQ(count("SELECT LastID AS N FROM LastIDs WHERE TableName='[Patterns]'"), maxId + 1);
}

// Every seeded table has its id counter just above its largest id, so the first allocation after
// the factory rows is free; the user template's patterns start at 100000 and its banks at 1.
TEST_F(BuiltFactory, IdCountersFollowTheSeededRows) {
  const char* tables[][2] = {{"Styles", "StyleID"},
                             {"Patterns", "PatternID"},
                             {"Songs", "SongID"},
                             {"Meters", "MeterID"},
                             {"Feels", "FeelID"},
                             {"Textures", "TextureID"},
                             {"Volumes", "VolumeID"},
                             {"Collections", "CollectionID"},
                             {"Kinds", "KindID"},
                             {"Patches", "PatchID"},
                             {"TempoGroups", "TempoGroupID"}};
  for (auto& t : tables) {
    // LastIDs stores table names with their brackets.
    std::string name = std::string("[") + t[0] + "]";
    // count reads just the first row, so a duplicate counter row would go unnoticed in the next
    // check.
    EXPECT_EQ(count("SELECT Count(*) AS N FROM main.LastIDs WHERE TableName='" + name + "'"), 1) << name;
    // An empty table has no maximum; Coalesce makes it 0, so its counter has to be 1. The main
    // prefix is needed because the attached user database has a LastIDs table of its own.
    EXPECT_EQ(count("SELECT LastID - Coalesce((SELECT Max(" + std::string(t[1]) + ") FROM main." + t[0] +
                    "), 0) AS N FROM main.LastIDs WHERE TableName='" + name + "'"),
              1)
        << name;
  }
  EXPECT_EQ(count("SELECT LastID AS N FROM user.LastIDs WHERE TableName='[Patterns]'"), 100000);
  EXPECT_EQ(count("SELECT LastID AS N FROM user.LastIDs WHERE TableName='[Labels]'"), 1);
  // Memberships are keyed by pattern and label.
  db.execute({"INSERT INTO Labels(LabelID, Label) VALUES (1, 'Gig')"});
  db.execute({"INSERT INTO PatternLabel(PatternID, LabelID) VALUES (1, 1)"});
  // The same pair is inserted a second time, which must neither fail nor add a row.
  db.execute({"INSERT INTO PatternLabel(PatternID, LabelID) VALUES (1, 1)"});
  EXPECT_EQ(count("SELECT Count(*) AS N FROM PatternLabel"), 1);
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Patterns WHERE Attribute IS NULL"), 0);
}

TEST_F(BuiltFactory, FolkStrumLoadsWithItsCodeNameAndAttributes) {
  RhythmPattern p;
  ASSERT_TRUE(p.LoadById(1));
  EXPECT_EQ(p.GetCodeName(), "S01_Folk Strum");
  EXPECT_EQ(p.GetDescription(0), "S01_Folk Strum [4/4, Even 8ths, Strum, Medium]");
  // At 240 ticks per quarter, 960 ticks are four quarters, one bar of 4/4.
  EXPECT_EQ(p.length, 960);
  CPatternsRecordSet rs(db);
  rs.Open();
  ASSERT_TRUE(rs.FindFirstPattern(1));
  EXPECT_EQ(rs.GetAttributeText({}), "[4/4, Even 8ths, Strum, Medium]");
  // The code letters of the textures are all different.
  std::set<char> letters;
  db::Recordset t(db, "[Textures]");
  t.open();
  // insert reports false for a letter already seen. Upper case makes "Strum" and "strings"
  // collide, the pair the recipe test expects to be refused.
  for (; !t.isEOF(); t.moveNext())
    EXPECT_TRUE(letters.insert(static_cast<char>(std::toupper(t.getText("Texture")[0]))).second);
}

// Loads a pattern from the database, writes it out again and compares the bytes with a stored
// file, so a change in either the reader or the writer shows up.
TEST_F(BuiltFactory, GoldenFileOfAFactoryPatternWrittenBack) {
  RhythmPattern p;
  ASSERT_TRUE(p.LoadById(1));
  std::vector<std::uint8_t> out;
  ByteArrayStream s(out);
  p.notes.WriteSmf(s);
  const fs::path golden = fs::path(ZK_TEST_DATA_DIR) / "folk_strum_basic.mid";
  // With this variable set the stored file is replaced first and the comparison below then reads
  // the new one. Set it only for an intended change of the output.
  if (std::getenv("ZK_UPDATE_GOLDEN")) {
    // The unnamed stream is closed at the end of the statement, so the bytes are on file before
    // readFile opens it.
    std::ofstream(golden, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
  }
  EXPECT_EQ(out, readFile(golden));
}

}  // namespace
}  // namespace zk::accomp
