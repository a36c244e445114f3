// End to end: the stand-in host registers libSvlCWLite.so and renders a song through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "demo_song_state.h"
#include "render_support.h"
#include "zk/accomp/app.h"
#include "zk/accomp/library_ops.h"
#include "zk/accomp/pattern_clipboard.h"
#include "zk/accomp/rhythm_pattern.h"
#include "zk/accomp/svlcw_ids.h"
#include "zk/mfxhost/project.h"
#include "zk/reg/registry.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"

namespace {

using zk::mfxhost::SmfFile;
using zk::render_support::run;
namespace rs = zk::render_support;

SmfFile song() {
  SmfFile f;
  f.format = 1;
  f.division = 480;
  f.tracks.resize(1);
  for (std::uint32_t i = 0; i < 32; ++i) {
    f.tracks[0].addChannel(i * 480 + 10, 0x93, std::uint8_t(50 + i % 20), 80);
    f.tracks[0].addChannel(i * 480 + 200, 0x83, std::uint8_t(50 + i % 20), 0);
  }
  f.tracks[0].addChannel(5, 0xB3, 11, 64);
  std::sort(f.tracks[0].events.begin(), f.tracks[0].events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
  f.tracks[0].endTick = 32 * 480;
  return f;
}

TEST(AccompRender, RhythmSourceTwoLeavesTheChannelEventsUnchanged) {
  const auto dir = rs::makeRenderDir("svlcw");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ASSERT_EQ(run({"register", SVLCW_LIBRARY}, dir / "register.err"), 0) << zk::readTextFile(dir / "register.err");
  rs::writeSong(dir / "in.mid", song());
  const std::string state = std::string(ZK_ACCOMP_TEST_DATA) + "/document_v18.svl";
  ASSERT_EQ(run({"render", "--filter", "Zentrik Strumvale", "--state", state, (dir / "in.mid").string(),
                 (dir / "out.mid").string()},
                dir / "render.err"),
            0)
      << zk::readTextFile(dir / "render.err");
  SmfFile in, out;
  std::string error;
  ASSERT_TRUE(zk::mfxhost::readSmfFile((dir / "in.mid").string(), in, error)) << error;
  ASSERT_TRUE(zk::mfxhost::readSmfFile((dir / "out.mid").string(), out, error)) << error;
  auto channel = [](const SmfFile& f) {
    std::vector<std::tuple<std::uint32_t, int, int, int>> v;
    for (const auto& t : f.tracks)
      for (const auto& e : t.events)
        if (e.status >= 0x80 && e.status < 0xF0) v.emplace_back(e.tick, e.status, e.data1, e.data2);
    std::sort(v.begin(), v.end());
    return v;
  };
  // The host's events pass unchanged; the performers add only their mixer state at the start.
  const auto o = channel(out), i = channel(in);
  decltype(channel(in)) missing, extra;
  std::set_difference(i.begin(), i.end(), o.begin(), o.end(), std::back_inserter(missing));
  std::set_difference(o.begin(), o.end(), i.begin(), i.end(), std::back_inserter(extra));
  EXPECT_TRUE(missing.empty());
  for (const auto& [tick, status, d1, d2] : extra) {
    EXPECT_EQ(tick, 0u);
    EXPECT_EQ(status & 0xF0, 0xB0);
  }
  ::unsetenv("XDG_DATA_HOME");
  rs::removeRenderDir(dir);
}

// A factory pattern pasted into another style as a copy gets a new id; a chart playing the copy
// renders exactly as the chart playing the original.
TEST(AccompRender, APastedCopyPlaysLikeItsOriginal) {
  namespace fs = std::filesystem;
  using namespace zk::accomp;
  const auto dir = rs::makeRenderDir("svlcw-paste");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  // The plug-in with a data folder of its own beside it.
  const fs::path lib = dir / "lib";
  fs::create_directories(lib);
  fs::copy_file(SVLCW_LIBRARY, lib / fs::path(SVLCW_LIBRARY).filename());
  fs::copy(fs::path(SVLCW_LIBRARY).parent_path() / "SvlCWLite", lib / "SvlCWLite", fs::copy_options::recursive);
  constexpr std::int32_t kP = 1;  // "Basic" of the first factory style
  std::int32_t q = 0;
  zk::Bytes stateP, stateQ;
  {
    zk::reg::Registry registry(dir / "app.reg");
    AppPaths paths;
    paths.libraryDir = lib;
    paths.dataHome = dir / "data";
    paths.registry = &registry;
    PluginApp app(paths);
    ASSERT_TRUE(app.OpenDatabases());
    SvMoveBlock block;
    ASSERT_TRUE(DecodeSvMove(EncodeSvMove({kP}, true), block));
    ASSERT_TRUE(RunPaste(PlanPaste(block, 3)));
    zk::db::Recordset rs(*app.StylesDatabase(), "SELECT Max(PatternID) AS Q FROM Patterns WHERE StyleID=3");
    rs.open();
    q = rs.getLong("Q");
    ASSERT_NE(q, kP);
    ASSERT_TRUE(IsStylesDbPatternId(q));
    RhythmPattern a, b;
    ASSERT_TRUE(a.LoadFromDb(kP));
    ASSERT_TRUE(b.LoadFromDb(q));
    EXPECT_EQ(b.GetPatternId(), q);
    EXPECT_EQ(a.notes.GetBarLength240(), b.notes.GetBarLength240());
    gen::ChartRecipe chart{"4/4", {0, 0, 3, 4, 0, 3, 4, 0}, {kP}};
    stateP = gen::ChartState(chart);
    chart.patternIds = {q};
    stateQ = gen::ChartState(chart);
    EXPECT_NE(stateP, stateQ);  // the charts name different patterns
    app.CloseDatabases();
  }
  zk::writeFileAtomic(dir / "p.svl", stateP);
  zk::writeFileAtomic(dir / "q.svl", stateQ);
  ASSERT_EQ(run({"register", (lib / fs::path(SVLCW_LIBRARY).filename()).string()}, dir / "register.err"), 0)
      << zk::readTextFile(dir / "register.err");
  rs::writeSong(dir / "in.mid", song());
  for (const char* which : {"p", "q"}) {
    const std::string state = (dir / (std::string(which) + ".svl")).string();
    const std::string out = (dir / (std::string(which) + ".mid")).string();
    ASSERT_EQ(run({"render", "--filter", "Zentrik Strumvale", "--state", state, (dir / "in.mid").string(), out},
                  dir / "render.err"),
              0)
        << which << ": " << zk::readTextFile(dir / "render.err");
  }
  EXPECT_EQ(zk::readFile(dir / "p.mid"), zk::readFile(dir / "q.mid"));
  ::unsetenv("XDG_DATA_HOME");
  rs::removeRenderDir(dir);
}

// The shipped demo songs: each is a project with one track carrying the plug-in, whose chart plays
// only patterns of the style that names the song; file songs lie beside the data, the data song
// has no file.
TEST(AccompDemoSongs, EachPlaysItsStylesPatterns) {
  namespace fs = std::filesystem;
  using namespace zk::accomp;
  const auto dir = rs::makeRenderDir("svlcw-demo");
  const fs::path lib = dir / "lib";
  fs::create_directories(lib);
  fs::copy(fs::path(SVLCW_LIBRARY).parent_path() / "SvlCWLite", lib / "SvlCWLite", fs::copy_options::recursive);
  {
    zk::reg::Registry registry(dir / "app.reg");
    AppPaths paths;
    paths.libraryDir = lib;
    paths.dataHome = dir / "data";
    paths.registry = &registry;
    PluginApp app(paths);
    ASSERT_TRUE(app.OpenDatabases());
    zk::db::Database& db = *app.StylesDatabase();
    zk::db::Recordset songs(db, "SELECT Songs.SongID, SongName, SongPath, SongData_mfxp, Styles.StyleID FROM Songs "
                                "JOIN Styles ON Styles.SongID=Songs.SongID ORDER BY Songs.SongID");
    songs.open();
    ASSERT_EQ(songs.recordCount(), 4);
    int dataOnly = 0;
    for (; !songs.isEOF(); songs.moveNext()) {
      const std::string name = songs.getText("SongName");
      const fs::path file = lib / "SvlCWLite" / songs.getText("SongPath") / (name + ".mfxp");
      zk::Bytes bytes;
      if (songs.isNull("SongData_mfxp")) {
        ASSERT_TRUE(fs::exists(file)) << name;
        bytes = zk::readFile(file);
      } else {
        ++dataOnly;
        EXPECT_FALSE(fs::exists(file)) << name;
        bytes = songs.getBinary("SongData_mfxp");
      }
      zk::mfxhost::Project p;
      std::string error;
      ASSERT_TRUE(zk::mfxhost::readProject(bytes, p, error)) << name << ": " << error;
      ASSERT_EQ(p.tracks.size(), 1u) << name;
      ASSERT_EQ(p.tracks[0].filters.size(), 1u) << name;
      EXPECT_EQ(p.tracks[0].filters[0].clsid, CLSID_AccompFilter);
      std::vector<std::int32_t> ids;
      int measures = 0;
      ASSERT_TRUE(gen::ChartPatternIds(p.tracks[0].filters[0].state, ids, measures)) << name;
      EXPECT_EQ(measures, 8) << name;
      ASSERT_FALSE(ids.empty()) << name;
      std::vector<std::string> names;
      for (auto id : ids) {
        zk::db::Recordset rs(db);
        rs.setSource(zk::db::Sql("SELECT StyleID, PName FROM Patterns WHERE PatternID=?", {zk::db::Value(std::int64_t{id})}));
        rs.open();
        ASSERT_FALSE(rs.isEOF()) << name << " " << id;
        EXPECT_EQ(rs.getLong("StyleID"), songs.getLong("StyleID")) << name << " " << id;
        names.push_back(rs.getText("PName"));
      }
      // The song ends on its Ending, and a Fill leads into each new part.
      EXPECT_EQ(names.back(), "Ending") << name;
      EXPECT_EQ(std::count(names.begin(), names.end(), "Ending"), 1) << name;
      for (std::size_t i = 1; i + 1 < names.size(); ++i)
        if (names[i] != names[i - 1] && names[i] != "Fill") EXPECT_EQ(names[i - 1], "Fill") << name << " before " << names[i];
    }
    EXPECT_EQ(dataOnly, 1);
    app.CloseDatabases();
  }
  rs::removeRenderDir(dir);
}

// Made again from the recipe and the built database, the demo songs and the seed are the committed
// bytes.
TEST(AccompDemoSongs, GeneratorRerunIsByteIdentical) {
  namespace fs = std::filesystem;
  const fs::path source = ZK_SOURCE_DIR;
  const fs::path root = zk::privateTempDir() / ("svlcw-demo-gen-" + std::to_string(::getpid()));
  fs::create_directories(root / "data/accomp/library");
  fs::copy_file(source / "data/accomp/library/styles.recipe", root / "data/accomp/library/styles.recipe");
  std::string program = ZK_MAKE_DEMO_SONGS;
  std::string rootText = root.string();
  std::string shipped = (fs::path(SVLCW_LIBRARY).parent_path() / "SvlCWLite").string();
  std::vector<char*> argv{program.data(), rootText.data(), shipped.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<fs::path> files{"data/accomp/db/styles.seed.sql", "data/accomp/library/songs/Quiet Ballad.mfxp"};
  for (const auto& e : fs::directory_iterator(source / "data/accomp/Demo songs"))
    files.push_back(fs::path("data/accomp/Demo songs") / e.path().filename());
  EXPECT_EQ(files.size(), 5u);
  for (const auto& f : files) EXPECT_EQ(zk::readFile(root / f), zk::readFile(source / f)) << f;
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
