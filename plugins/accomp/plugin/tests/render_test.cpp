// End to end: the stand-in host registers libSvlCWLite.so and renders a song through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "demo_song_state.h"
#include "render_support.h"
#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/app/app.h"
#include "zk/accomp/engine/chord_song.h"
#include "zk/accomp/library/library_ops.h"
#include "zk/accomp/library/pattern_clipboard.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/accomp/plugin/svlcw_ids.h"
#include "zk/mfxhost/player.h"
#include "zk/mfxhost/project.h"
#include "zk/mm/clock.h"
#include "zk/mm/timer.h"
#include "zk/reg/registry.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"

namespace {

using zk::mfxhost::SmfFile;
using zk::render_support::run;
namespace rs = zk::render_support;

// Renders MIDI files through the plug-in library with different saved states and checks what it
// adds to the input. States are mostly built in this process with the gen helpers, written to disk
// and read back by a separate host process, which finds the plug-in because the test registered it
// first. The helpers at the top reduce an output file to sorted note-ons and subtract the input's,
// leaving the plug-in's own strums. Tests that work on the library use a private copy of it with
// its data folder beside it, in a render directory removed at the end.
SmfFile song() {
  SmfFile f;
  f.format = 1;
  f.division = 480;
  f.tracks.resize(1);
  for (std::uint32_t i = 0; i < 32; ++i) {
    // The notes lie 480 ticks apart on channel nibble 3, with keys running from 50 to 69 and then
    // starting over: i = 20 plays key 50 again, at tick 9610. The 10 tick offset keeps them off
    // the beat.
    f.tracks[0].addChannel(i * 480 + 10, 0x93, std::uint8_t(50 + i % 20), 80);
    f.tracks[0].addChannel(i * 480 + 200, 0x83, std::uint8_t(50 + i % 20), 0);
  }
  // Appended last but due first, at tick 5, which is why the events are sorted next. No two events
  // share a tick, so the unstable sort still gives one fixed order.
  f.tracks[0].addChannel(5, 0xB3, 11, 64);
  std::sort(f.tracks[0].events.begin(), f.tracks[0].events.end(),
            [](const auto& a, const auto& b) { return a.tick < b.tick; });
  f.tracks[0].endTick = 32 * 480;
  return f;
}

// Note-ons (tick, key) of a file, in order.
using NoteOns = std::vector<std::pair<std::uint32_t, int>>;
NoteOns noteOns(const SmfFile& f) {
  NoteOns v;
  // A note-on with velocity 0 means note-off in MIDI, so it is not counted as a start.
  for (const auto& t : f.tracks)
    for (const auto& e : t.events)
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0) v.emplace_back(e.tick, e.data1);
  // Sorting by tick and then key merges the tracks and gives the order that the set operations and
  // binary searches on this list depend on.
  std::sort(v.begin(), v.end());
  return v;
}

// What the plug-in played: the output's note-ons that the input did not have.
NoteOns played(const SmfFile& in, const SmfFile& out) {
  const NoteOns i = noteOns(in), o = noteOns(out);
  NoteOns v;
  // The difference works by count, so if the input has a note once and the output twice at the
  // same tick and key, one remains and is credited to the plug-in. Channels are not compared.
  std::set_difference(o.begin(), o.end(), i.begin(), i.end(), std::back_inserter(v));
  return v;
}

// The pitch classes of the major chord on a letter (0..6 = C..B).
bool inMajorChord(int key, int letter) {
  static const int roots[7] = {0, 2, 4, 5, 7, 9, 11};
  // The remainder is taken twice because it can be negative in C++. Key 5 on letter 6 gives 5 - 11
  // = -6, which becomes 6, outside the chord; key 67 on letter 0 gives 7, the fifth.
  const int d = ((key - roots[letter]) % 12 + 12) % 12;
  return d == 0 || d == 4 || d == 7;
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
    // System and meta events, from 0xF0 up, stay out of the comparison. Sorting the tuples makes
    // the order of events within a tick irrelevant.
    for (const auto& t : f.tracks)
      for (const auto& e : t.events)
        if (e.status >= 0x80 && e.status < 0xF0) v.emplace_back(e.tick, e.status, e.data1, e.data2);
    std::sort(v.begin(), v.end());
    return v;
  };
  // The host's events pass unchanged; the performers add only their mixer state at the start.
  const auto o = channel(out), i = channel(in);
  // Taking the difference both ways separates a lost host event, which is never accepted, from an
  // added one, which is accepted if it is a control change at tick 0.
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
  // The library and its data folder are copied side by side, because the paste below adds a
  // pattern to the styles database and the built one has to stay as it is for other tests.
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
    // The block makes a round trip through the clipboard encoding, so the paste works from decoded
    // data as it would after a real copy.
    ASSERT_TRUE(DecodeSvMove(EncodeSvMove({kP}, true), block));
    ASSERT_TRUE(RunPaste(PlanPaste(block, 3)));
    // Style 3 is the paste's target, and the copy is found there as the highest pattern id. The
    // checks that follow confirm that it is not the original and belongs to the styles database.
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
    // The chart takes one chord letter per measure, here C C F G C F G C, and repeats the listed
    // pattern. Both states come from this recipe with nothing but the pattern id exchanged, so a
    // difference in the output can come only from the pattern.
    gen::ChartRecipe chart{"4/4", {0, 0, 3, 4, 0, 3, 4, 0}, {kP}};
    stateP = gen::ChartState(chart);
    chart.patternIds = {q};
    stateQ = gen::ChartState(chart);
    EXPECT_NE(stateP, stateQ);  // the charts name different patterns
    // The pasted row has to be in the database file by now, since the render runs in another
    // process and opens the same library copy itself.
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
  // Whole files are compared, so timing, velocities and controllers have to agree as well as the
  // keys.
  EXPECT_EQ(zk::readFile(dir / "p.mid"), zk::readFile(dir / "q.mid"));
  // And both play the chart: strums in every measure, of that measure's chord (a strum begun at
  // the end of a measure may finish in the next).
  SmfFile in, out;
  std::string error;
  ASSERT_TRUE(zk::mfxhost::readSmfFile((dir / "in.mid").string(), in, error)) << error;
  ASSERT_TRUE(zk::mfxhost::readSmfFile((dir / "q.mid").string(), out, error)) << error;
  // Has to match the chord list of the recipe above, measure for measure.
  const int letters[8] = {0, 0, 3, 4, 0, 3, 4, 0};
  std::array<int, 8> perMeasure{};
  int foreign = 0;
  for (const auto& [tick, key] : played(in, out)) {
    // A 4/4 measure has 4 * 480 = 1920 ticks, so tick 5770 falls in measure 3, whose letter 4 asks
    // for notes of G major.
    const std::size_t m = tick / (4 * 480);
    // Notes past the eighth measure have no entry in either array.
    if (m >= 8) continue;
    ++perMeasure[m];
    // The previous measure's chord is accepted as well, for strums that cross the bar line: at
    // tick 3850, in measure 2, a note may belong to F or still to the C of measure 1. Measure 0
    // has no predecessor.
    if (!inMajorChord(key, letters[m]) && !(m > 0 && inMajorChord(key, letters[m - 1]))) ++foreign;
  }
  for (std::size_t m = 0; m < 8; ++m) EXPECT_GT(perMeasure[m], 0) << "measure " << m;
  EXPECT_EQ(foreign, 0);
  ::unsetenv("XDG_DATA_HOME");
  rs::removeRenderDir(dir);
}

// A saved song whose second pattern the library lost: the render warns once (kTextMissingPatterns) and
// plays no strums where that pattern stood; the rest plays as before.
TEST(AccompRender, AMissingLibraryPatternWarnsOnceAndPlaysNothingForItsPart) {
  namespace fs = std::filesystem;
  using namespace zk::accomp;
  const auto dir = rs::makeRenderDir("svlcw-missing");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const fs::path lib = dir / "lib";
  fs::create_directories(lib);
  fs::copy_file(SVLCW_LIBRARY, lib / fs::path(SVLCW_LIBRARY).filename());
  fs::copy(fs::path(SVLCW_LIBRARY).parent_path() / "SvlCWLite", lib / "SvlCWLite", fs::copy_options::recursive);
  constexpr std::int32_t kKept = 1, kLost = 2;
  std::vector<std::pair<int, std::int32_t>> placed;  // (measure, pattern id)
  zk::Bytes state;
  {
    zk::reg::Registry registry(dir / "app.reg");
    AppPaths paths;
    paths.libraryDir = lib;
    paths.dataHome = dir / "data";
    paths.registry = &registry;
    PluginApp app(paths);
    ASSERT_TRUE(app.OpenDatabases());
    // The state is built while both patterns are still in the library; the second is deleted
    // later, so the same saved song is rendered with and without it.
    state = gen::ChartState(gen::ChartRecipe{"4/4", {0, 0, 3, 4, 0, 3, 4, 0}, {kKept, kLost}});
    // Retraces where the recipe puts its patterns: the two ids alternate and each starts where the
    // one before it ends. If the first lasted one bar and the second two, the starts would be
    // measures 0, 1 and 3.
    for (int m = 0, i = 0; m < 8; ++i) {
      const std::int32_t id = i % 2 ? kLost : kKept;
      RhythmPattern p;
      ASSERT_TRUE(p.LoadFromDb(id));
      placed.emplace_back(m, id);
      // A pattern counts as at least one measure, so a bar count of zero cannot keep the loop from
      // ending.
      m += std::max(1, static_cast<int>(p.notes.GetBarCount()));
    }
    app.CloseDatabases();
  }
  ASSERT_EQ(run({"register", (lib / fs::path(SVLCW_LIBRARY).filename()).string()}, dir / "register.err"), 0)
      << zk::readTextFile(dir / "register.err");
  rs::writeSong(dir / "in.mid", song());
  zk::writeFileAtomic(dir / "song.svl", state);
  // Each render writes its own .err file, so the messages of the complete and the reduced library
  // can be searched separately.
  auto render = [&](const char* name) {
    const fs::path out = dir / (std::string(name) + ".mid");
    EXPECT_EQ(run({"render", "--filter", "Zentrik Strumvale", "--state", (dir / "song.svl").string(),
                   (dir / "in.mid").string(), out.string()},
                  dir / (std::string(name) + ".err")),
              0)
        << zk::readTextFile(dir / (std::string(name) + ".err"));
    SmfFile f;
    std::string error;
    EXPECT_TRUE(zk::mfxhost::readSmfFile(out.string(), f, error)) << error;
    // The note-ons the filter added to the host's song.
    std::multiset<std::pair<std::uint32_t, int>> ons;
    // The input plays on channel nibble 3 alone, so skipping that channel leaves the plug-in's
    // notes. A multiset keeps notes that occur twice at the same tick and key.
    for (const auto& t : f.tracks)
      for (const auto& e : t.events)
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0 && (e.status & 0x0F) != 3) ons.emplace(e.tick, e.data1);
    return ons;
  };
  const auto whole = render("whole");
  // With the library complete the message must be absent; otherwise finding it in the second
  // render would prove nothing.
  EXPECT_EQ(zk::readTextFile(dir / "whole.err").find("missing in the Rhythm Library"), std::string::npos);

  {
    // The row is deleted from the private copy, after the app has closed its databases. The block
    // ends this connection before the next render opens the file.
    zk::db::Database styles;
    styles.open(lib / "SvlCWLite" / "StylesLite.db", zk::db::Database::Kind::Styles);
    styles.execute(zk::db::Sql("DELETE FROM Patterns WHERE PatternID=?", {zk::db::Value(std::int64_t{kLost})}));
  }
  const auto lacking = render("lacking");
  const std::string err = zk::readTextFile(dir / "lacking.err");
  const std::string warning = "missing in the Rhythm Library";
  // The search goes on one character past the first hit, so a second warning anywhere in the
  // output fails the test.
  const auto first = err.find(warning);
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(warning, first + 1), std::string::npos) << err;

  // Where the lost pattern stood nothing starts; elsewhere the same strums.
  auto lostAt = [&](std::uint32_t tick) {
    // Each placement covers the ticks from its own start up to, but not including, the next one's,
    // and the last reaches to the end of measure 8. A lost pattern at measure 1 followed by one at
    // measure 2 covers ticks 1920 to 3839.
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const std::uint32_t from = std::uint32_t(placed[i].first) * 1920;
      const std::uint32_t to = i + 1 < placed.size() ? std::uint32_t(placed[i + 1].first) * 1920 : 8 * 1920;
      if (placed[i].second == kLost && tick >= from && tick < to) return true;
    }
    return false;
  };
  int lostInWhole = 0;
  for (const auto& [tick, key] : whole) lostInWhole += lostAt(tick);
  // The complete render must have notes in these ranges, or their absence from the other render
  // would say nothing about the deletion.
  EXPECT_GT(lostInWhole, 0);
  std::multiset<std::pair<std::uint32_t, int>> kept;
  for (const auto& on : whole)
    if (!lostAt(on.first)) kept.insert(on);
  // The comparison after this loop also covers these notes, but the loop names the tick at which
  // an unwanted one starts.
  for (const auto& [tick, key] : lacking) EXPECT_FALSE(lostAt(tick)) << tick;
  EXPECT_EQ(lacking, kept);
  ::unsetenv("XDG_DATA_HOME");
  rs::removeRenderDir(dir);
}

// The shipped demo songs: each is a project with one track carrying the plug-in, whose chart plays
// only patterns of the style that names the song; file songs lie beside the data, the data song
// has no file. Rendered, each plays its patterns' strokes: a note starts at every stroke.
TEST(AccompDemoSongs, EachPlaysItsStylesPatterns) {
  namespace fs = std::filesystem;
  using namespace zk::accomp;
  const auto dir = rs::makeRenderDir("svlcw-demo");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const fs::path lib = dir / "lib";
  fs::create_directories(lib);
  fs::copy_file(SVLCW_LIBRARY, lib / fs::path(SVLCW_LIBRARY).filename());
  fs::copy(fs::path(SVLCW_LIBRARY).parent_path() / "SvlCWLite", lib / "SvlCWLite", fs::copy_options::recursive);
  ASSERT_EQ(run({"register", (lib / fs::path(SVLCW_LIBRARY).filename()).string()}, dir / "register.err"), 0)
      << zk::readTextFile(dir / "register.err");
  // Long enough for eight measures of any meter: one quiet note at the end.
  SmfFile input;
  input.format = 1;
  input.division = 480;
  input.tracks.resize(1);
  // The note is in the input as well, so played() takes it out again and it is not mistaken for a
  // stroke.
  input.tracks[0].addChannel(64 * 480, 0x9F, 1, 1);
  input.tracks[0].addChannel(64 * 480 + 10, 0x8F, 1, 0);
  input.tracks[0].endTick = 64 * 480 + 20;
  rs::writeSong(dir / "in.mid", input);
  {
    zk::reg::Registry registry(dir / "app.reg");
    AppPaths paths;
    paths.libraryDir = lib;
    paths.dataHome = dir / "data";
    paths.registry = &registry;
    PluginApp app(paths);
    ASSERT_TRUE(app.OpenDatabases());
    zk::db::Database& db = *app.StylesDatabase();
    // The join starts from the songs that a style refers to and brings that style's id and tempo,
    // which the checks below hold against the project.
    zk::db::Recordset songs(
        db,
        "SELECT Songs.SongID, SongName, SongPath, SongData_mfxp, Styles.StyleID, Styles.Tempo FROM Songs "
        "JOIN Styles ON Styles.SongID=Songs.SongID ORDER BY Songs.SongID");
    songs.open();
    ASSERT_EQ(songs.recordCount(), 4);
    int dataOnly = 0;
    for (; !songs.isEOF(); songs.moveNext()) {
      const std::string name = songs.getText("SongName");
      const fs::path file = lib / "SvlCWLite" / songs.getText("SongPath") / (name + ".mfxp");
      zk::Bytes bytes;
      // A null data column marks a song kept as a file. Exactly one of the two sources may exist
      // for a song, so a data song with a file beside it fails.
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
      // The song plays at its style's tempo.
      SmfFile songFile;
      ASSERT_TRUE(zk::mfxhost::readSmf(p.song, songFile, error)) << name << ": " << error;
      std::vector<double> bpms;
      for (const auto& t : songFile.tracks)
        for (const auto& e : t.events)
          if (e.status == 0xFF && e.data1 == 0x51 && t.payload(e).size() == 3) {
            const auto q = t.payload(e);
            // A tempo event holds microseconds per quarter in three bytes, highest first: 07 A1 20
            // is 500000, and 60e6 / 500000 gives 120 bpm.
            bpms.push_back(60e6 / ((std::uint32_t(q[0]) << 16) | (std::uint32_t(q[1]) << 8) | q[2]));
          }
      // A second tempo event would change the speed within the song, so a single one is required.
      ASSERT_EQ(bpms.size(), 1u) << name;
      EXPECT_NEAR(bpms[0], static_cast<double>(songs.getLong("Tempo")), 0.01) << name;
      EXPECT_EQ(p.tracks[0].filters[0].clsid, CLSID_AccompFilter);
      const zk::Bytes& state = p.tracks[0].filters[0].state;
      std::vector<std::int32_t> ids;
      int measures = 0;
      bool slotPerBeat = false;
      ASSERT_TRUE(gen::ChartPatternIds(state, ids, measures, &slotPerBeat)) << name;
      EXPECT_EQ(measures, 8) << name;
      EXPECT_TRUE(slotPerBeat) << name;  // a 3/4 song shows three chord slots to the bar
      ASSERT_FALSE(ids.empty()) << name;
      std::vector<std::string> names;
      for (auto id : ids) {
        zk::db::Recordset rs(db);
        rs.setSource(
            zk::db::Sql("SELECT StyleID, PName FROM Patterns WHERE PatternID=?", {zk::db::Value(std::int64_t{id})}));
        rs.open();
        ASSERT_FALSE(rs.isEOF()) << name << " " << id;
        EXPECT_EQ(rs.getLong("StyleID"), songs.getLong("StyleID")) << name << " " << id;
        names.push_back(rs.getText("PName"));
      }
      // The song ends on its Ending, and a Fill leads into each new part.
      EXPECT_EQ(names.back(), "Ending") << name;
      EXPECT_EQ(std::count(names.begin(), names.end(), "Ending"), 1) << name;
      // The first name has no predecessor and the last is the Ending, so both are left out. The
      // sequence A, A, Fill, B, Ending passes, while A, B, Ending fails at B because no Fill comes
      // before it.
      for (std::size_t i = 1; i + 1 < names.size(); ++i)
        if (names[i] != names[i - 1] && names[i] != "Fill")
          EXPECT_EQ(names[i - 1], "Fill") << name << " before " << names[i];

      // Where the strokes of the placed patterns fall, at 480 per quarter, within the song.
      std::vector<std::uint32_t> strokes;
      // EditState serves here just to load the state into a core and read its chart; the state it
      // returns is dropped, and the original is what gets rendered.
      gen::EditState(state, [&](CAccompCore& core) {
        auto* song = dynamic_cast<ChordSongChart*>(&core.GetDocument()->Chart());
        if (!song) return;
        CChordChart& chart = song->Chart();
        // The position one past the last measure gives the chart's length in ticks.
        const std::int32_t end = chart.PosToTicks(ChartPos(chart.GetLength(), 0), 480);
        for (const auto& e : chart.Patterns()) {
          const std::int32_t start = chart.PosToTicks(e.pos, 480);
          for (const auto& n : e.pattern.notes.events()) {
            // Pattern notes have a resolution of their own, so their ticks are scaled to 480 per
            // quarter before the placement's start is added. A pattern reaching past the end of
            // the chart contributes just the strokes before it.
            const std::int64_t t = start + e.pattern.notes.ScaleTicks(n.tick, 480);
            if (n.event.kind == zk::mfx::MfxNote && t < end) strokes.push_back(std::uint32_t(t));
          }
        }
      });
      ASSERT_FALSE(strokes.empty()) << name;
      zk::writeFileAtomic(dir / "demo.svl", state);
      ASSERT_EQ(run({"render", "--filter", "Zentrik Strumvale", "--state", (dir / "demo.svl").string(),
                     (dir / "in.mid").string(), (dir / "demo.mid").string()},
                    dir / "render.err"),
                0)
          << name << ": " << zk::readTextFile(dir / "render.err");
      SmfFile out;
      ASSERT_TRUE(zk::mfxhost::readSmfFile((dir / "demo.mid").string(), out, error)) << error;
      const NoteOns notes = played(input, out);
      std::vector<std::uint32_t> missing;
      for (std::uint32_t t : strokes) {
        // Key -1 sorts before any real key, so the search finds the first note at or after the
        // stroke, whatever its pitch. A stroke at 960 is met by a note from 960 to 970; one at 959
        // does not count.
        auto it = std::lower_bound(notes.begin(), notes.end(), std::make_pair(t, -1));
        if (it == notes.end() || it->first > t + 10) missing.push_back(t);
      }
      EXPECT_TRUE(missing.empty()) << name << ": " << missing.size() << " of " << strokes.size()
                                   << " strokes sound nowhere, the first at tick "
                                   << (missing.empty() ? 0 : missing[0]);
    }
    // Together with the four songs counted above, this leaves three that are kept as files.
    EXPECT_EQ(dataOnly, 1);
    app.CloseDatabases();
  }
  ::unsetenv("XDG_DATA_HOME");
  rs::removeRenderDir(dir);
}

// States made in this process from a private copy of the plug-in's data, rendered by the stand-in
// host with that copy registered.
class AccompStates : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    dir = rs::makeRenderDir("svlcw-states");
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const fs::path lib = dir / "lib";
    fs::create_directories(lib);
    fs::copy_file(SVLCW_LIBRARY, lib / fs::path(SVLCW_LIBRARY).filename());
    fs::copy(fs::path(SVLCW_LIBRARY).parent_path() / "SvlCWLite", lib / "SvlCWLite", fs::copy_options::recursive);
    ASSERT_EQ(run({"register", (lib / fs::path(SVLCW_LIBRARY).filename()).string()}, dir / "register.err"), 0)
        << zk::readTextFile(dir / "register.err");
    rs::writeSong(dir / "in.mid", song());
    std::string error;
    ASSERT_TRUE(zk::mfxhost::readSmfFile((dir / "in.mid").string(), in, error)) << error;
    // The app gets a raw pointer to the registry, so the registry is made first and, in TearDown,
    // released last.
    registry = std::make_unique<zk::reg::Registry>(dir / "app.reg");
    zk::accomp::AppPaths paths;
    paths.libraryDir = lib;
    paths.dataHome = dir / "data";
    paths.registry = registry.get();
    app = std::make_unique<zk::accomp::PluginApp>(paths);
    ASSERT_TRUE(app->OpenDatabases());
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a failed assertion in SetUp, so the app may not exist
    // yet.
    if (app) app->CloseDatabases();
    app.reset();
    registry.reset();
    ::unsetenv("XDG_DATA_HOME");
    // The directory goes last, once the app that has its database and registry files there is
    // gone.
    rs::removeRenderDir(dir);
  }
  // The first patterns of a factory style, in id order.
  std::vector<std::int32_t> patternsOfStyle(std::int32_t style, int count) {
    zk::db::Recordset r(*app->StylesDatabase());
    r.setSource(zk::db::Sql("SELECT PatternID FROM Patterns WHERE StyleID=? ORDER BY PatternID",
                            {zk::db::Value(std::int64_t{style})}));
    r.open();
    std::vector<std::int32_t> ids;
    // A style with fewer patterns than asked for gives a shorter list, and an unknown style an
    // empty one.
    for (; !r.isEOF() && int(ids.size()) < count; r.moveNext()) ids.push_back(r.getLong("PatternID"));
    return ids;
  }
  // Renders in.mid through the plug-in with the state into <name>.mid.
  ::testing::AssertionResult render(const std::string& name, const zk::Bytes& state, SmfFile& out) {
    // The name is used for the state, the output and the error text, so two renders in one test
    // need different names to be compared afterwards.
    zk::writeFileAtomic(dir / (name + ".svl"), state);
    const int rc = run({"render", "--filter", "Zentrik Strumvale", "--state", (dir / (name + ".svl")).string(),
                        (dir / "in.mid").string(), (dir / (name + ".mid")).string()},
                       dir / (name + ".err"));
    // Returning an assertion result instead of asserting here lets the calling test stop and still
    // print the host's error output.
    if (rc != 0) return ::testing::AssertionFailure() << name << ": " << zk::readTextFile(dir / (name + ".err"));
    std::string error;
    if (!zk::mfxhost::readSmfFile((dir / (name + ".mid")).string(), out, error))
      return ::testing::AssertionFailure() << name << ": " << error;
    return ::testing::AssertionSuccess();
  }
  // Valid once render() has succeeded with the same name.
  zk::Bytes rendered(const std::string& name) { return zk::readFile(dir / (name + ".mid")); }

  std::filesystem::path dir;
  SmfFile in;
  std::unique_ptr<zk::reg::Registry> registry;
  std::unique_ptr<zk::accomp::PluginApp> app;
};

// The chart's placed patterns, copied out of a core.
std::vector<zk::accomp::PatternEvent> placedPatterns(zk::accomp::CAccompCore& core) {
  auto* song = dynamic_cast<zk::accomp::ChordSongChart*>(&core.GetDocument()->Chart());
  if (!song) return {};
  const auto& list = song->Chart().Patterns();
  // Callers get copies, so they can change the chart while going through the list or keep the
  // patterns after the core has gone.
  return {list.begin(), list.end()};
}

TEST_F(AccompStates, AFactoryStyleStoredByReferenceOrInlinePlaysTheSame) {
  using namespace zk::accomp;
  const auto ids = patternsOfStyle(1, 3);
  ASSERT_FALSE(ids.empty());
  const zk::Bytes byReference = gen::ChartState({"4/4", {0, 0, 3, 4, 0, 3, 4, 0}, ids});
  // The same placements as unsaved patterns: their notes travel in the state.
  int made = 0;
  const zk::Bytes inlined = gen::EditState(byReference, [&](CAccompCore& core) {
    auto* song = dynamic_cast<ChordSongChart*>(&core.GetDocument()->Chart());
    for (PatternEvent e : placedPatterns(core)) {
      // A default-constructed pattern supplies an id for an unsaved pattern. With the library id
      // gone, the state can no longer refer to a row and has to carry the notes itself.
      e.pattern.SetPatternId(RhythmPattern().GetPatternId());
      // Placements that did not become user patterns, or have no notes to store, keep their
      // reference; the count below makes sure that at least one was replaced.
      if (!e.pattern.IsUserPattern() || e.pattern.notes.IsEmpty()) continue;
      song->Chart().SetPatternAt(e.pos, e.pattern);
      ++made;
    }
  });
  EXPECT_GT(made, 0);
  // The notes stored in the state must show in its size; if it hardly grew, both states would
  // still be references and the comparison would be empty.
  EXPECT_GT(inlined.size(), byReference.size() + 100);
  SmfFile a, b;
  ASSERT_TRUE(render("reference", byReference, a));
  ASSERT_TRUE(render("inline", inlined, b));
  // More than 32 added notes, four per measure on average, so that two nearly silent renders
  // cannot pass as equal.
  EXPECT_GT(played(in, a).size(), 8u * 4u);
  EXPECT_EQ(played(in, a), played(in, b));
  EXPECT_EQ(rendered("reference"), rendered("inline"));
}

// The style query of a pattern record as version 2 wrote it: attributes 3 and 8 in each other's
// place.
zk::Bytes versionTwoQuery(const zk::accomp::StyleQuery& q) {
  zk::accomp::StyleQuery old = q;
  // The exchange is made on a copy before writing, in the three per-attribute arrays and in the
  // bits of each path entry, because the writer knows just the current order.
  for (auto* a : {&old.groupLevel, &old.filterValue, &old.selectionValue}) std::swap((*a)[3], (*a)[8]);
  for (auto& p : old.path) p.bits.Swap(3, 8);
  zk::Bytes bytes;
  zk::accomp::ByteArrayStream s(bytes);
  old.Write(s);
  // The record starts with its version as four bytes, lowest first. Write puts 5 there, which is
  // overwritten with 2 so that the reader takes the old branch.
  bytes[0] = 2, bytes[1] = bytes[2] = bytes[3] = 0;
  return bytes;
}

zk::Bytes queryBytes(const zk::accomp::StyleQuery& q) {
  zk::Bytes bytes;
  zk::accomp::ByteArrayStream s(bytes);
  q.Write(s);
  return bytes;
}

int replaceAll(zk::Bytes& in, const zk::Bytes& from, const zk::Bytes& to) {
  int n = 0;
  // The search starts again from the beginning after each replacement, as erase and insert
  // invalidate the iterators. The searched bytes must not be empty or occur in the replacement, or
  // the loop would not end.
  for (auto it = std::search(in.begin(), in.end(), from.begin(), from.end()); it != in.end();
       it = std::search(in.begin(), in.end(), from.begin(), from.end())) {
    const auto at = it - in.begin();
    in.erase(it, it + std::ptrdiff_t(from.size()));
    in.insert(in.begin() + at, to.begin(), to.end());
    ++n;
  }
  return n;
}

TEST_F(AccompStates, AVersionTwoSongReadsSavesAsVersionFiveAndPlaysTheSame) {
  using namespace zk::accomp;
  const zk::Bytes current = gen::ChartState({"4/4", {0, 3, 4, 0, 5, 3, 4, 0}, patternsOfStyle(1, 2)});
  std::vector<StyleQuery> queries;
  gen::EditState(current, [&](CAccompCore& core) {
    // The queries are copied out because the core exists just for the duration of this edit. The
    // library pattern's query is added so that its record is converted too.
    for (const auto& e : placedPatterns(core)) queries.push_back(e.pattern.query);
    queries.push_back(core.GetLibraryPattern()->query);
  });
  zk::Bytes old = current;
  int replaced = 0;
  for (const auto& q : queries) {
    ASSERT_EQ(queryBytes(q)[0], 5);
    // Placements with equal queries are all replaced on the first pass, and the later passes find
    // nothing. The sum therefore counts records in the state, not queries.
    replaced += replaceAll(old, queryBytes(q), versionTwoQuery(q));
  }
  EXPECT_GE(replaced, 2);
  ASSERT_NE(old, current);
  // Read and saved again: what the current version's state gives when read and saved (a first
  // load fills in the placements' lengths), with no record of the old version left.
  const zk::Bytes saved = gen::EditState(old, [](CAccompCore&) {});
  // Both states go through the same load and save, so what loading itself changes is equal on both
  // sides and any difference comes from the version.
  EXPECT_EQ(saved, gen::EditState(current, [](CAccompCore&) {}));
  for (const auto& q : queries) {
    const zk::Bytes two = versionTwoQuery(q);
    EXPECT_EQ(std::search(saved.begin(), saved.end(), two.begin(), two.end()), saved.end());
  }
  SmfFile a, b;
  ASSERT_TRUE(render("v5", current, a));
  ASSERT_TRUE(render("v2", old, b));
  EXPECT_FALSE(played(in, a).empty());
  EXPECT_EQ(rendered("v5"), rendered("v2"));
}

// Parameter 25 spreads a strum's strings in time: the wider it is set, the later a stroke's last
// strings sound after its first.
TEST_F(AccompStates, TheArpeggioSliderSpreadsTheStrums) {
  using namespace zk::accomp;
  const zk::Bytes base = gen::ChartState({"4/4", {0, 3, 4, 0, 0, 3, 4, 0}, patternsOfStyle(1, 1)});
  std::map<int, NoteOns> notes;
  for (int value : {0, 75, 150}) {
    // The three states differ in this one parameter; chart and pattern stay the same, so the notes
    // can be compared across the renders.
    const zk::Bytes state = gen::EditState(
        base, [value](CAccompCore& core) { core.GetParamSet()->SetValue(kParamNormalStrumSpeed, value, false); });
    SmfFile out;
    ASSERT_TRUE(render("arpeggio" + std::to_string(value), state, out));
    notes[value] = played(in, out);
    ASSERT_FALSE(notes[value].empty()) << value;
  }
  // Strokes start where the unspread render's notes are; the mean delay of a note after its
  // stroke's start grows with the slider.
  std::vector<std::uint32_t> starts;
  for (const auto& n : notes[0]) starts.push_back(n.first);
  // The notes are sorted by tick, so the strings of one stroke are neighbours and collapse into a
  // single start.
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  auto meanDelay = [&](const NoteOns& v) {
    double sum = 0;
    for (const auto& [tick, key] : v) {
      // Steps back from the first later start to the latest one at or before the note: with starts
      // at 0 and 480, a note at 492 has a delay of 12. A note before the first start adds no delay
      // but still counts in the mean.
      auto it = std::upper_bound(starts.begin(), starts.end(), tick);
      if (it != starts.begin()) sum += tick - *std::prev(it);
    }
    return sum / double(v.size());
  };
  EXPECT_EQ(notes[0].size(), notes[150].size());  // the same strings, spread
  // Zero by construction, since each note of this render supplied one of the starts; it confirms
  // the lookup before the spread renders are judged by it.
  EXPECT_EQ(meanDelay(notes[0]), 0.0);
  EXPECT_GT(meanDelay(notes[75]), 0.0);
  EXPECT_GT(meanDelay(notes[150]), meanDelay(notes[75]));
}

// Each shipped demo song, opened in the host, lasts its chart's eight bars although its track holds
// no events: played, it sends strokes in every bar and stops by itself at its end; rendered, every
// bar holds strokes and none starts after the end.
TEST(AccompDemoSongs, EachPlaysAndRendersEveryChartBar) {
  namespace fs = std::filesystem;
  const auto dir = rs::makeRenderDir("svlcw-demo-play");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  std::string error;
  // Registered within this process, because the session below loads the plug-in here and not in a
  // separate host program.
  ASSERT_TRUE(zk::mfxhost::PluginLoader::registerModule(SVLCW_LIBRARY, error)) << error;
  const fs::path source = ZK_SOURCE_DIR;
  std::vector<fs::path> songs{source / "data/accomp/library/songs/Quiet Ballad.mfxp"};
  for (const auto& e : fs::directory_iterator(source / "data/accomp/Demo songs")) songs.push_back(e.path());
  for (const fs::path& path : songs) {
    SCOPED_TRACE(path.filename().string());
    zk::mfxhost::PluginLoader loader;
    zk::mfxhost::Session session(loader);
    std::vector<std::string> problems;
    ASSERT_TRUE(session.loadProject(path.string(), error, &problems)) << error;
    ASSERT_TRUE(problems.empty()) << problems[0];
    const auto maps = session.maps();
    // Measures and beats count from 1 here, so the start of measure 9 is the end of the eighth
    // bar, whatever the song's meter.
    const std::int32_t end = maps->meter.measureToTicks(9, 1, 0);
    EXPECT_EQ(session.songEnd(), end);
    auto barOf = [&](std::int32_t tick) {
      int m, b, t;
      maps->meter.ticksToMeasure(tick, m, b, t);
      return m;
    };

    struct Sink : zk::mfxhost::MidiSink {
      // Each message is kept with the manual clock's time at sending. Playback starts at tick 0
      // with the clock at 0, so that time is also the position in the song.
      std::vector<std::pair<std::int64_t, std::uint32_t>> sent;
      zk::mm::ManualClock* clock = nullptr;
      void send(std::uint32_t m) override { sent.emplace_back(clock->nowMs(), m); }
      void silence() override {}
    } sink;
    zk::mm::ManualClock clock(0);
    // Installed before the player is made, so that playback runs on simulated time and does not
    // wait for real time to pass.
    zk::mm::ScopedClock useClock(clock);
    zk::mm::ManualTimer timer;
    sink.clock = &clock;
    {
      zk::mfxhost::RealtimePlayer player(session, sink, timer);
      ASSERT_TRUE(player.play(0));
      // The limit of 20000 steps of 5 ms allows 100 seconds of song time, so a player that never
      // stops fails the check below instead of hanging the test.
      for (int i = 0; i < 20000 && player.playing(); ++i) {
        timer.fire();
        clock.advance(5);
      }
      EXPECT_FALSE(player.playing());
    }
    std::set<int> playedBars;
    // A short message packs the status in the lowest byte and the velocity from bit 16 up, so this
    // takes note-ons with a velocity above 0. The tempo map turns their milliseconds back into
    // ticks to find the bar.
    for (const auto& [ms, m] : sink.sent)
      if ((m & 0xF0) == 0x90 && (m >> 16))
        playedBars.insert(barOf(maps->tempo.msToTicks(static_cast<std::int32_t>(ms))));
    EXPECT_EQ(playedBars, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));

    const fs::path out = dir / "demo.mid";
    ASSERT_TRUE(session.renderTo(out.string(), error)) << error;
    SmfFile rendered;
    ASSERT_TRUE(zk::mfxhost::readSmfFile(out.string(), rendered, error)) << error;
    std::set<int> bars;
    for (const auto& t : rendered.tracks)
      for (const auto& e : t.events)
        if ((e.status & 0xF0) == 0x90 && e.data2) {
          EXPECT_LT(static_cast<std::int32_t>(e.tick), end);
          bars.insert(barOf(static_cast<std::int32_t>(e.tick)));
        }
    EXPECT_EQ(bars, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  }
  ::unsetenv("XDG_DATA_HOME");
  rs::removeRenderDir(dir);
}

// Made again from the recipe and the built database, the demo songs and the seed are the committed
// bytes.
TEST(AccompDemoSongs, GeneratorRerunIsByteIdentical) {
  namespace fs = std::filesystem;
  const fs::path source = ZK_SOURCE_DIR;
  // The process id in the name keeps test programs that run at the same time out of each other's
  // folders.
  const fs::path root = zk::privateTempDir() / ("svlcw-demo-gen-" + std::to_string(::getpid()));
  fs::create_directories(root / "data/accomp/library");
  // The recipe is the one file copied into the new tree. The compared files must therefore come
  // from the generator, and one it failed to write cannot pass as a copy.
  fs::copy_file(source / "data/accomp/library/styles.recipe", root / "data/accomp/library/styles.recipe");
  std::string program = ZK_MAKE_DEMO_SONGS;
  std::string rootText = root.string();
  std::string shipped = (fs::path(SVLCW_LIBRARY).parent_path() / "SvlCWLite").string();
  // The spawn call takes an array of writable strings ended by a null pointer, hence the non-const
  // local strings, which have to live until the call.
  std::vector<char*> argv{program.data(), rootText.data(), shipped.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The child must have ended by itself with code 0; the first test excludes an end by a signal,
  // for which the exit code has no meaning.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<fs::path> files{"data/accomp/db/styles.seed.sql", "data/accomp/library/songs/Quiet Ballad.mfxp"};
  for (const auto& e : fs::directory_iterator(source / "data/accomp/Demo songs"))
    files.push_back(fs::path("data/accomp/Demo songs") / e.path().filename());
  // Two fixed files and three demo songs. A song added to or missing from the source folder shows
  // up here, before the contents are compared.
  EXPECT_EQ(files.size(), 5u);
  for (const auto& f : files) EXPECT_EQ(zk::readFile(root / f), zk::readFile(source / f)) << f;
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
