// The pattern list's clipboard block and column widths, and the demo songs' lookup and
// temporary copies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "library_fixture.h"
#include "zk/accomp/library/demo_songs.h"
#include "zk/accomp/library/library_ops.h"
#include "zk/accomp/library/pattern_clipboard.h"
#include "zk/files.h"
#include "zk/reg/registry.h"

using namespace zk;
using namespace zk::accomp;
using namespace zk::accomp::test;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SvMoveBlockTest, CopyOfTwoIdsIsTheDocumentedBytes) {
  // The layout is little-endian 32-bit words: the id count, the copy flag, then the ids in order.
  // Two ids give 8 + 2 * 4 = 16 bytes.
  EXPECT_EQ(EncodeSvMove({7, 3}, true), (Bytes{2, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0}));
  SvMoveBlock b;
  ASSERT_TRUE(DecodeSvMove(EncodeSvMove({7, 3}, false), b));
  EXPECT_FALSE(b.copy);
  EXPECT_EQ(b.ids, (std::vector<std::int32_t>{7, 3}));
}

TEST(SvMoveBlockTest, BadBlocksAreRefused) {
  struct Case {
    const char* what;
    Bytes data;
    bool ok;
    std::size_t ids;
  };
  Bytes padded = EncodeSvMove({5}, true);
  // One id takes 12 bytes, and the rest up to 4096 is zeros. The decoder has to go by the count in
  // the header: sizing the list from the block length would give (4096 - 8) / 4 = 1022 ids.
  padded.resize(4096, 0);  // the block grows in pages
  // The count is checked against the bytes that follow before it is used. 0xE8 0x03 means 1000
  // ids, or 4008 bytes, so 12 bytes are refused. A count of 0 is different from no data: the
  // header is complete, so the block is accepted with an empty list.
  const Case cases[] = {
      {"empty", {}, false, 0},
      {"short header", {1, 0, 0, 0, 1, 0}, false, 0},
      {"1000 ids in 12 bytes", {0xE8, 0x03, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0}, false, 0},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, false, 0},
      {"count 0", {0, 0, 0, 0, 1, 0, 0, 0}, true, 0},
      {"padding after the ids", padded, true, 1},
  };
  for (const auto& c : cases) {
    SvMoveBlock b;
    std::string error;
    EXPECT_EQ(DecodeSvMove(c.data, b, &error), c.ok) << c.what;
    // b is new in each round, so a refused block must not leave ids in it that were read before
    // the error was found.
    EXPECT_EQ(b.ids.size(), c.ids) << c.what;
    if (!c.ok) { EXPECT_FALSE(error.empty()) << c.what; }
  }
}

TEST(SvMoveBlockTest, PastePlan) {
  // The ids mix usable and unusable ones on purpose: 0 and -4 are not positive, and 100005 lies in
  // the user range. 99999 sits just below that range and has to stay. The order of the remaining
  // ids is kept.
  SvMoveBlock b{true, {7, 0, -4, 100005, 99999, 3}};
  EXPECT_FALSE(PlanPaste(b, -1).run);  // several styles listed
  const PastePlan p = PlanPaste(b, 4);
  EXPECT_TRUE(p.run);
  EXPECT_EQ(p.ids, (std::vector<std::int32_t>{7, 99999, 3}));  // user and bad ids skipped
  // A plan without ids still has run set, and RunPaste reports success for it, so an empty block
  // is not handled as an error.
  const PastePlan empty = PlanPaste(SvMoveBlock{false, {}}, 4);
  EXPECT_TRUE(empty.run);  // still refills
  EXPECT_TRUE(RunPaste(empty));
}

TEST(ColumnWidthsTest, DecodeBoundsCountAndClampsWidths) {
  struct Case {
    const char* what;
    Bytes data;
    std::optional<std::vector<std::int32_t>> want;
  };
  auto enc = [](std::vector<std::int32_t> w) { return EncodeColumnWidths(w); };
  // The block holds two widths, but its low count byte is raised to 9. Unlike the id block above,
  // this one is not refused: the decoder returns the two widths that are present.
  Bytes claims9 = enc({10, 20});
  claims9[0] = 9;
  // Widths are held to 0..4096, both ends included, so -5 becomes 0, 5000 becomes 4096 and 4096
  // itself stays. A short header or a negative count gives no list at all, which callers can tell
  // apart from an empty list.
  const Case cases[] = {
      {"plain", enc({100, 60, 80}), std::vector<std::int32_t>{100, 60, 80}},
      {"count past the end", claims9, std::vector<std::int32_t>{10, 20}},
      {"clamped", enc({-5, 5000, 4096}), std::vector<std::int32_t>{0, 4096, 4096}},
      {"too short", {1, 0}, std::nullopt},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeColumnWidths(c.data), c.want) << c.what;
}

TEST(ColumnWidthsTest, StoredUnderTheLayoutKey) {
  // The process id in the name keeps test runs at the same time from sharing a file. The inner
  // block ends the registry's life before the file is removed.
  const fs::path file = fs::temp_directory_path() / ("zkwidths_" + std::to_string(::getpid()) + ".reg");
  {
    reg::Registry r(file);
    EXPECT_FALSE(LoadColumnWidths("Zentrik\\Test\\2", &r));
    EXPECT_FALSE(SaveColumnWidths("Zentrik\\Test\\2", {120}, &r));  // one column: nothing saved
    // The refused save must not have created the value, so loading still finds nothing.
    EXPECT_FALSE(LoadColumnWidths("Zentrik\\Test\\2", &r));
    // Saving uses the key with "Software\" in front and the load further down leaves it out. Both
    // have to reach the same value, which is stored one level deeper, under Layout.
    EXPECT_TRUE(SaveColumnWidths("Software\\Zentrik\\Test\\2", {1, 2, 3, 4, 5, 6}, &r));
    EXPECT_TRUE(r.getBinary(reg::Root::CurrentUser, "Software\\Zentrik\\Test\\2\\Layout", "PatListWidths"));
    EXPECT_EQ(LoadColumnWidths("Zentrik\\Test\\2", &r), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
  }
  fs::remove(file);
}

TEST(DemoSongNamesTest, ColumnSuffixAndSafeNames) {
  // The column name is built from a version and an extension. "wrk" maps to the plain SongData
  // column, other extensions are appended, and a version goes in between, as in SongData_3_cwp. An
  // extension with characters unfit for a column name falls back to SongData and does not reach
  // the result.
  EXPECT_EQ(DemoSongDataColumn("", "wrk"), "SongData");
  EXPECT_EQ(DemoSongDataColumn("", "mfxp"), "SongData_mfxp");
  EXPECT_EQ(DemoSongDataColumn("3", "cwp"), "SongData_3_cwp");
  EXPECT_EQ(DemoSongDataColumn("", "x; DROP"), "SongData");
  // File names follow name.version.ext, so an empty version leaves two dots in a row.
  EXPECT_EQ(DemoSongSuffix("", "mfxp"), "..mfxp");
  // Refused are the empty name, both kinds of separator, two dots in a row even in the middle of a
  // name, and control characters including 0x7F. A single dot, spaces and non-ASCII letters are
  // allowed.
  for (const char* bad : {"", "a/b", "a\\b", "..", "x..y", "tab\there", "\x7f"})
    EXPECT_FALSE(IsSafeSongName(bad)) << bad;
  for (const char* good : {"Folk Strum", "R&B", "a.b", "Ünïcode"}) EXPECT_TRUE(IsSafeSongName(good)) << good;
}

TEST(DemoSongNamesTest, ChosenFileNameAndFolder) {
  const fs::path module = "/opt/zk/SvlCWLite";
  struct Case {
    const char* file;
    const char* name;
    const char* path;
  };
  const std::string long60(60, 'n');
  // The dot is at index 55, beyond the 49 characters that are kept, so the result is 49 times 'd'
  // with neither dot nor extension.
  const std::string dotAt55 = std::string(55, 'd') + ".mfxp";
  // A file below the module folder gets a path relative to it, which is empty when the file lies
  // directly inside. Other files keep their full folder. The name loses only its last extension,
  // so My.Song.mfxp gives My.Song.
  const Case cases[] = {
      {"/opt/zk/SvlCWLite/Demo songs/Folk.mfxp", "Folk", "Demo songs"},
      {"/opt/zk/SvlCWLite/Top.mfxp", "Top", ""},
      {"/home/u/songs/My.Song.mfxp", "My.Song", "/home/u/songs"},
      {"/home/u/songs/plain", "plain", "/home/u/songs"},                 // no dot: kept whole
      {"/opt/zk/svlcwlite/x.mfxp", "x", "/opt/zk/svlcwlite"},            // case-sensitive prefix
      {"/opt/zk/SvlCWLiteOther/x.mfxp", "x", "/opt/zk/SvlCWLiteOther"},  // not below it
  };
  for (const auto& c : cases) {
    const ChosenSong s = SongFromChosenFile(c.file, module);
    EXPECT_EQ(s.name, c.name) << c.file;
    EXPECT_EQ(s.path, c.path) << c.file;
  }
  EXPECT_EQ(SongFromChosenFile("/t/" + long60, module).name.size(), 49u);
  EXPECT_EQ(SongFromChosenFile("/t/" + long60 + ".mfxp", module).name.size(), 49u);
  EXPECT_EQ(SongFromChosenFile("/t/" + dotAt55, module).name, std::string(49, 'd'));
}

// Sets up a module folder and a temporary folder under the fixture's own directory, and a host
// whose opener records paths instead of starting a program. Tests add rows with song(), files with
// write(), then check opened and tempFiles().
class DemoSongTest : public PatternLibrary {
 protected:
  void SetUp() override {
    // The base class has to be set up first, since dir and db come from it.
    PatternLibrary::SetUp();
    module = dir / "module";
    temp = dir / "temp";
    fs::create_directories(module / "Demo songs");
    fs::create_directories(temp);
    DemoSongHost h;
    h.moduleFolder = module;
    h.tempFolder = temp;
    h.openFile = [this](const std::string& p) { opened.push_back(p); };
    SetDemoSongHost(h);
  }
  void TearDown() override {
    // The host's opener holds this fixture's address, so it is replaced before the fixture goes
    // away.
    SetDemoSongHost({});
    PatternLibrary::TearDown();
  }
  // A null name or path and empty data are stored as SQL NULL, not as empty values. data goes to
  // the column for mfxp, fallback to the shared SongData column.
  void song(int id, const char* name, const char* path, Bytes data = {}, Bytes fallback = {}) {
    db.execute({"INSERT INTO Songs(SongID, SongName, SongPath, SongData_mfxp, SongData) VALUES (?, ?, ?, ?, ?)",
                {db::Value(std::int64_t{id}), name ? db::Value(std::string(name)) : db::Value(),
                 path ? db::Value(std::string(path)) : db::Value(), data.empty() ? db::Value() : db::Value(data),
                 fallback.empty() ? db::Value() : db::Value(fallback)}});
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and can
  // be opened right after.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  std::size_t tempFiles() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(temp), {})); }

  fs::path module, temp;
  std::vector<std::string> opened;
};

TEST_F(DemoSongTest, FileUnderTheModuleFolderOpensWithoutTheTemporaryFolder) {
  write(module / "Demo songs" / "Folk.mfxp", "project");
  // This row has data as well as a file. The file wins, which the empty temporary folder at the
  // end confirms.
  song(1, "Folk", "Demo songs", {1, 2, 3});
  write(module / "Demo songs" / "Waltz..mfxp", "project");  // name.version.ext with no version
  song(2, "Waltz", "Demo songs");
  write(dir / "Abs.mfxp", "project");
  // An absolute SongPath is used as it is and not appended to the module folder.
  song(3, "Abs", dir.string().c_str());
  write(module / "Demo songs" / "Back.mfxp", "project");
  song(4, "Back", "Demo songs\\");  // stored backslashes
  for (int id = 1; id <= 4; ++id) EXPECT_TRUE(OpenDemoSong(id)) << id;
  EXPECT_EQ(opened,
            (std::vector<std::string>{(module / "Demo songs" / "Folk.mfxp").string(),
                                      (module / "Demo songs" / "Waltz..mfxp").string(), (dir / "Abs.mfxp").string(),
                                      (module / "Demo songs" / "Back.mfxp").string()}));
  EXPECT_EQ(tempFiles(), 0u);
}

TEST_F(DemoSongTest, DataOnlySongsAreWrittenAsNewPrivateFiles) {
  song(1, "Only", "Demo songs", {'a', 'b'});
  song(2, "Old", "Demo songs", {}, {'o', 'l', 'd'});  // the shared column when the host's is empty
  ASSERT_TRUE(OpenDemoSong(1));
  // File names are tried as Only..mfxp, then Only1..mfxp, with the number placed before the
  // version dots.
  ASSERT_TRUE(OpenDemoSong(1));  // the first copy stays; the next name is taken
  ASSERT_TRUE(OpenDemoSong(2));
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], (temp / "Only..mfxp").string());
  EXPECT_EQ(opened[1], (temp / "Only1..mfxp").string());
  EXPECT_EQ(readTextFile(opened[2]), "old");
  struct stat st {};
  ASSERT_EQ(::stat(opened[0].c_str(), &st), 0);
  // The mask drops the file type bits. 0600 leaves reading and writing to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DemoSongTest, NothingOpensWithoutUsableData) {
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
  song(1, "None", "Demo songs");        // both columns empty, no file
  song(2, "a/b", "Demo songs", {1});    // separator in the name
  song(3, nullptr, "Demo songs", {1});  // NULL name
  song(4, "..", "Demo songs", {1});
  EXPECT_FALSE(OpenDemoSong(99));  // no row
  for (int id = 1; id <= 4; ++id) EXPECT_FALSE(OpenDemoSong(id)) << id;
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(tempFiles(), 0u);
  // Songs 2, 3 and 4 give one message each. The missing row 99 and song 1, which has no data, fail
  // without a message.
  EXPECT_EQ(messages.texts().size(), 3u);  // the unusable names are reported
}

TEST(DemoSongTempTest, TakenNamesAndLinksAreNeverReplaced) {
  const fs::path dir = fs::temp_directory_path() / ("zkdemo_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const Bytes data{1, 2, 3};
  std::ofstream(dir / "S..mfxp") << "keep";
  // exists() follows links and would call this name free, as the target is missing. Creating a
  // file through the link would then write to the target, so the name has to count as taken.
  fs::create_symlink(dir / "target", dir / "S1..mfxp");  // a dangling link is not followed
  auto p = WriteDemoSongTemp(dir, "S", "..mfxp", data);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, dir / "S2..mfxp");
  EXPECT_EQ(readTextFile(dir / "S..mfxp"), "keep");
  EXPECT_FALSE(fs::exists(dir / "target"));
  // Every one of the 101 names taken.
  for (int i = 3; i <= 100; ++i) std::ofstream(dir / ("S" + std::to_string(i) + "..mfxp")) << "x";
  // The names are S, S1 and so on up to S100. With the last one taken the function gives up
  // instead of reusing a file.
  EXPECT_FALSE(WriteDemoSongTemp(dir, "S", "..mfxp", data));
  EXPECT_FALSE(WriteDemoSongTemp(dir, "T", "..mfxp", Bytes(kMaxDemoSongBytes + 1)));
  EXPECT_FALSE(WriteDemoSongTemp(dir, "../T", "..mfxp", data));
  // The oversized write above was for the name T, so its refusal must not leave an empty or
  // partial file.
  EXPECT_FALSE(fs::exists(dir / "T..mfxp"));
  fs::remove_all(dir);
}

}  // namespace
