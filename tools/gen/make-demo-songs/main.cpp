// zk_make_demo_songs: writes the demo songs the styles recipe names (data/accomp/library/styles.recipe)
// as host projects with one track carrying the accompaniment plug-in, whose state holds a chart
// of chords played with the style's own patterns, and a song of the chart's meter and length at
// the style's tempo. "file" songs go to data/accomp/Demo songs, "data" songs to
// data/accomp/library/songs; then the styles seed is made again so that it carries the data songs'
// bytes. Run it after the build: it reads the built styles database.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "demo_song_state.h"
#include "library_recipe.h"
#include "zk/accomp/app/app.h"
#include "zk/accomp/core/meter.h"
#include "zk/accomp/plugin/svlcw_ids.h"
#include "zk/files.h"
#include "zk/mfxhost/project.h"
#include "zk/mfxhost/smf.h"
#include "zk/reg/registry.h"

namespace fs = std::filesystem;
using namespace zk;
using namespace zk::accomp;

namespace {

// The factory id of a style's pattern by name, and its bars.
std::pair<std::int32_t, int> patternNamed(const gen::Recipe& r, std::size_t style, const std::string& name) {
  for (const auto& p : r.styles[style].patterns)
    if (p.name == name) return {p.id, p.bars};
  throw std::runtime_error(r.styles[style].name + " has no " + name + " pattern");
}

// A song's patterns in chart order over `measures`: Basic, a Fill before the Variation, the
// Variation, and the Ending in the last bars. The first part takes half the bars or one more,
// else fewer, until the Basic and the Variation fill their parts whole.
std::vector<std::int32_t> songPatterns(const gen::Recipe& r, std::size_t style, int measures) {
  const auto basic = patternNamed(r, style, "Basic"), fill = patternNamed(r, style, "Fill");
  const auto variation = patternNamed(r, style, "Variation"), ending = patternNamed(r, style, "Ending");
  const int body = measures - ending.second;
  for (int first = measures / 2 + 1; first > fill.second; --first) {
    const int second = body - first;
    if (second <= 0 || second % variation.second != 0 || (first - fill.second) % basic.second != 0) continue;
    std::vector<std::int32_t> ids(static_cast<std::size_t>((first - fill.second) / basic.second), basic.first);
    ids.push_back(fill.first);
    ids.insert(ids.end(), static_cast<std::size_t>(second / variation.second), variation.first);
    ids.push_back(ending.first);
    return ids;
  }
  throw std::runtime_error(r.styles[style].name + ": its patterns do not fill a song of " + std::to_string(measures) +
                           " bars");
}

// Eight measures, one chord each: I I IV V I IV V I in C, in G for three beats to the bar.
gen::ChartRecipe songChart(const gen::Recipe& r, std::size_t style) {
  gen::ChartRecipe c;
  c.meter = r.styles[style].meter;
  const bool three = Meter::FromText(c.meter).GetBeats() == 3;
  c.chordLetters = three ? std::vector<int>{4, 4, 0, 1, 4, 0, 1, 4} : std::vector<int>{0, 0, 3, 4, 0, 3, 4, 0};
  c.patternIds = songPatterns(r, style, static_cast<int>(c.chordLetters.size()));
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(ZK_SOURCE_DIR);
  const fs::path shipped = argc > 2 ? fs::path(argv[2]) : fs::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite";
  const fs::path recipeFile = root / "data/accomp/library/styles.recipe";
  const fs::path work = privateTempDir() / ("make-demo-songs-" + std::to_string(::getpid()));
  int status = 0;
  try {
    std::ifstream in(recipeFile);
    if (!in) throw std::runtime_error("cannot read " + recipeFile.string());
    const gen::Recipe recipe = gen::ParseRecipe(in);

    fs::create_directories(work / "lib");
    fs::copy(shipped, work / "lib" / kDataFolderName, fs::copy_options::recursive);
    reg::Registry registry(work / "registry.reg");
    AppPaths paths;
    paths.libraryDir = work / "lib";
    paths.dataHome = work / "data";
    paths.registry = &registry;
    PluginApp app(paths);
    if (!app.OpenDatabases()) throw std::runtime_error("the styles database does not open");

    for (const gen::RecipeSong& song : recipe.songs) {
      std::size_t style = recipe.styles.size();
      for (std::size_t s = 0; s < recipe.styles.size(); ++s)
        if (recipe.styles[s].demo == song.name) style = s;
      if (style == recipe.styles.size()) throw std::runtime_error("no style plays the song " + song.name);
      mfxhost::Project p;
      mfxhost::ProjectTrack track;
      track.name = recipe.styles[style].name;
      const Bytes state = gen::ChartState(songChart(recipe, style));
      // The track holds no events: the song lasts as long as the chart.
      std::vector<std::int32_t> ids;
      int measures = 0;
      if (!gen::ChartPatternIds(state, ids, measures) || measures < 1)
        throw std::runtime_error("the chart of " + song.name + " does not read back");
      p.songBars = static_cast<std::uint32_t>(measures);
      // The song: one track holding the chart's meter, so that the host counts the chart's bars,
      // and the style's tempo.
      const Meter meter = Meter::FromText(songChart(recipe, style).meter);
      int power = 0;
      while ((1 << power) < meter.GetBeatValue() && power < 6) ++power;
      mfxhost::SmfFile smf;
      smf.format = 0;
      smf.division = 480;
      smf.tracks.resize(1);
      const std::uint8_t timeSignature[] = {static_cast<std::uint8_t>(meter.GetBeats()),
                                            static_cast<std::uint8_t>(power), 24, 8};
      smf.tracks[0].addMeta(0, 0x58, timeSignature);
      const int bpm = recipe.styles[style].tempo;
      if (bpm < 1) throw std::runtime_error(recipe.styles[style].name + " has no tempo for its song");
      const std::uint32_t perQuarter = 60000000u / static_cast<std::uint32_t>(bpm);  // microseconds
      const std::uint8_t tempo[] = {static_cast<std::uint8_t>(perQuarter >> 16),
                                    static_cast<std::uint8_t>(perQuarter >> 8), static_cast<std::uint8_t>(perQuarter)};
      smf.tracks[0].addMeta(0, 0x51, tempo);
      mfxhost::writeSmf(smf, p.song);
      track.filters.push_back({CLSID_AccompFilter, kFilterName, state});
      p.tracks.push_back(std::move(track));
      const fs::path folder =
          song.dataOnly ? root / "data/accomp/library/songs" : root / "data/accomp" / gen::kDemoSongsFolder;
      fs::create_directories(folder);
      writeFileAtomic(folder / (song.name + gen::kDemoSongExtension), mfxhost::writeProject(p));
      std::printf("%s\n", (folder / (song.name + gen::kDemoSongExtension)).string().c_str());
    }
    app.CloseDatabases();

    const auto content = gen::BuildLibrary(recipe, root / "data/accomp/library/songs");
    fs::create_directories(root / "data/accomp/db");
    gen::WriteLibrary(content, root / "data/accomp/db/styles.seed.sql", root / "data/accomp/library/patterns");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return status;
}
