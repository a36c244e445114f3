// Drum maps: names, list rows, adjusting, the record and the folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "test_util.h"
#include "zk/tabrix/drum_map.h"
#include "zk/shared/streams.h"

namespace zk::tabrix {
namespace {

// A file that cannot be opened gives an empty string and no exception, so a missing golden file
// shows up as a failed comparison.
std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Rows run from the highest key down, so row = 127 - key and key 42 sits in row 85. A note name is
// the place in the octave followed by key / 12: 42 = 3 * 12 + 6 is F#3, and 127 = 10 * 12 + 7 is
// G10.
TEST(TabrixDrumMap, NamesAndRows) {
  EXPECT_EQ(DrumMap::NoteName(36), "C3");
  EXPECT_EQ(DrumMap::NoteName(60), "C5");
  EXPECT_EQ(DrumMap::NoteName(0), "C0");
  EXPECT_EQ(DrumMap::NoteName(127), "G10");
  DrumMap m;
  m.map[42] = 44;
  std::vector<std::pair<std::string, std::string>> rows;
  // The result is the row of key 35 (127 - 35 = 92), which is checked below as the Acoustic Bass
  // Drum.
  EXPECT_EQ(m.FillList(rows), 92);
  ASSERT_EQ(rows.size(), 128u);
  EXPECT_EQ(rows[92].first, "Acoustic Bass Drum (B2)");
  EXPECT_EQ(rows[127 - 42].first, "Close Hi-Hat (F#3)");
  EXPECT_EQ(rows[127 - 42].second, "G#3");
  // Key 82 has no drum name, so its row shows the bare note name without brackets.
  EXPECT_EQ(rows[127 - 82].first, "A#6");
  EXPECT_EQ(rows[0].first, "G10");
  EXPECT_EQ(m.RowText(127 - 42), "G#3");
}

// Adjust takes a row, not a key, and holds the sum within 0..127.
TEST(TabrixDrumMap, AdjustStaysInRange) {
  DrumMap m;
  m.Adjust(0, 1);  // key 127
  EXPECT_EQ(m.map[127], 127);
  m.Adjust(127, -1);  // key 0
  EXPECT_EQ(m.map[0], 0);
  m.Adjust(127 - 40, -3);
  EXPECT_EQ(m.map[40], 37);
  // The step before left 37, so the sum is 37 - 56 = -19, which is held at 0.
  m.Adjust(127 - 40, 200);  // a signed byte: -56
  EXPECT_EQ(m.map[40], 0);
}

TEST(TabrixDrumMap, RecordMatchesTheGoldenFile) {
  DrumMap m;
  m.map[38] = 40;
  m.name = "Electric Snare";
  std::string bytes;
  shared::CUniString s(bytes);
  ASSERT_TRUE(m.Write(s));
  // The stored bytes pin the format itself: a change made alike in Write and Read would still pass
  // the round trip below, but maps already on disk would no longer load.
  EXPECT_EQ(bytes, fileBytes(std::filesystem::path(ZK_TEST_DATA_DIR) / "electric_snare.tbm"));
  std::string copy = bytes;
  shared::CUniString in(copy);
  DrumMap back;
  ASSERT_TRUE(back.Read(in));
  EXPECT_EQ(back.map, m.map);
  EXPECT_EQ(back.name, m.name);
}

// Read takes a record whole or not at all. The target starts with values that differ from both the
// defaults and the record, so a partial read would show.
TEST(TabrixDrumMap, ABadRecordChangesNothing) {
  DrumMap good;
  good.name = "Good";
  std::string whole;
  shared::CUniString w(whole);
  good.Write(w);
  std::string high = whole;
  // The name's characters start at byte 8 and "Good" takes four, so the map starts at byte 12 and
  // byte 22 is the entry of key 10. The value 200 is above the highest note, 127.
  high[8 + 4 + 10] = char(200);
  std::string hugeName = whole;
  // Bytes 4 to 7 hold the name length, low byte first. This makes it 0x7F0000FF, far more than the
  // record holds, and it must be refused without reading past the end.
  hugeName[4] = char(0xFF);
  hugeName[7] = char(0x7F);
  // The elements of the list are const, so each pass copies one into a string the stream can wrap.
  // The second record ends inside the name length.
  for (std::string bytes : {whole.substr(0, whole.size() - 1), whole.substr(0, 6), high, hugeName, std::string()}) {
    DrumMap m;
    m.map[36] = 50;
    m.name = "Old";
    shared::CUniString s(bytes);
    EXPECT_FALSE(m.Read(s));
    EXPECT_EQ(m.map[36], 50);
    EXPECT_EQ(m.map[10], 10);
    EXPECT_EQ(m.name, "Old");
  }
}

TEST(TabrixDrumMapFolder, SavesLoadsListsAndDeletes) {
  test::TempDir dir;
  DrumMapFolder folder(dir.path() / "DrumMaps");
  ASSERT_TRUE(std::filesystem::is_directory(folder.folder()));
  DrumMap rock;
  rock.map[36] = 35;
  ASSERT_TRUE(folder.Save("Rock", rock));
  // Save also writes the chosen name into the map it is given, which had none before.
  EXPECT_EQ(rock.name, "Rock");
  DrumMap jazz;
  ASSERT_TRUE(folder.Save("Jazz", jazz));
  // A folder with the right extension is no drum map and must stay out of the list.
  std::filesystem::create_directories(folder.folder() / "Sub.tbm");
  EXPECT_EQ(folder.FillCombo(), (std::vector<std::string>{"Jazz", "Rock", "<default>"}));

  DrumMap m;
  ASSERT_TRUE(folder.Load("Rock", m));
  EXPECT_EQ(m.map[36], 35);
  EXPECT_EQ(m.name, "Rock");
  // "<default>" is a reserved entry without a file: loading it resets the map to key = note and
  // clears the name, while saving or deleting it is refused.
  ASSERT_TRUE(folder.Load("<default>", m));
  EXPECT_EQ(m.map[36], 36);
  EXPECT_EQ(m.name, "");

  EXPECT_FALSE(folder.Save("<default>", m));
  EXPECT_FALSE(folder.Delete("<default>"));
  EXPECT_TRUE(folder.Delete("Jazz"));
  EXPECT_FALSE(folder.Delete("Jazz"));
  EXPECT_EQ(folder.FillCombo(), (std::vector<std::string>{"Rock", "<default>"}));
}

TEST(TabrixDrumMapFolder, RefusesBadNamesAndDamagedFiles) {
  test::TempDir dir;
  DrumMapFolder folder(dir.path() / "DrumMaps");
  DrumMap m;
  for (const char* bad : {"", "../x", "a/b", "a\\b", ".hidden"}) {
    EXPECT_FALSE(folder.Save(bad, m)) << bad;
    EXPECT_EQ(folder.lastError(), std::string("\"") + bad + "\" is not a valid drum map name.");
  }
  // "../x" joined to the folder would land here, one level above it.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.tbm"));

  DrumMap saved;
  saved.map[38] = 40;
  ASSERT_TRUE(folder.Save("Short", saved));
  // Twenty bytes cannot hold even the 128 map entries, so Load has to fail and leave the caller's
  // map and name alone.
  std::filesystem::resize_file(folder.folder() / "Short.tbm", 20);
  m.map[38] = 37;
  m.name = "Side";
  EXPECT_FALSE(folder.Load("Short", m));
  EXPECT_EQ(folder.lastError(), "The drum map \"Short\" cannot be read.");
  EXPECT_EQ(m.map[38], 37);
  EXPECT_EQ(m.name, "Side");
  EXPECT_FALSE(folder.Load("Missing", m));
  EXPECT_EQ(m.name, "Side");

  std::filesystem::permissions(folder.folder(),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root may write in spite of the permission bits, so the check runs only where the folder really
  // refuses writes.
  if (::access(folder.folder().c_str(), W_OK) != 0) {
    EXPECT_FALSE(folder.Save("Locked", saved));
    EXPECT_EQ(folder.lastError().rfind("The drum map \"Locked\" cannot be saved: ", 0), 0u) << folder.lastError();
  }
  // Without write permission on the folder, an ordinary user could not remove the files in it
  // afterwards.
  std::filesystem::permissions(folder.folder(), std::filesystem::perms::owner_all);
}

// A save goes through a temporary of its own: a file under the old fixed temporary name (left by
// another instance, or a link planted there) is neither written through nor renamed into place.
TEST(TabrixDrumMapFolder, SaveUsesNoFixedTemporaryName) {
  test::TempDir dir;
  DrumMapFolder folder(dir.path() / "DrumMaps");
  {
    // The inner scope closes the stream, so "keep" is on disk before Save runs.
    std::ofstream victim(dir.path() / "victim");
    victim << "keep";
  }
  std::filesystem::create_symlink(dir.path() / "victim", folder.folder() / "Mine.tbm.tmp");
  DrumMap map;
  map.map[36] = 40;
  ASSERT_TRUE(folder.Save("Mine", map)) << folder.lastError();
  EXPECT_EQ(fileBytes(dir.path() / "victim"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(folder.folder() / "Mine.tbm"));
  DrumMap back;
  ASSERT_TRUE(folder.Load("Mine", back));
  EXPECT_EQ(back.map[36], 40);
}

}  // namespace
}  // namespace zk::tabrix
