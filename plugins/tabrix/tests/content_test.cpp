// The shipped content: written again it matches data/TabrixLite byte for byte, and every pattern
// loads with as many measures as it has bars.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "content.h"
#include "test_util.h"
#include "zk/tabrix/drum_map.h"
#include "zk/tabrix/midi_track.h"
#include "zk/shared/streams.h"

namespace zk::tabrix {
namespace {

// Points into the source tree, so the tests check the files kept there and not an installed copy.
const std::filesystem::path kShipped = std::filesystem::path(ZK_SOURCE_DIR) / "data" / "TabrixLite";

// Binary mode keeps line ends as they are; a file that can't be opened reads as an empty string.
std::string bytesOf(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Paths are relative to the root so that two folder trees can be compared as sets.
std::set<std::filesystem::path> filesUnder(const std::filesystem::path& root) {
  std::set<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.insert(std::filesystem::relative(e.path(), root));
  return files;
}

TEST(TabrixContent, RewritingChangesNoByte) {
  test::TempDir dir;
  gen::writeContent(dir.path());
  const auto made = filesUnder(dir.path());
  // Comparing the sets first also catches a shipped file that the generator no longer writes,
  // which the loop over the made files would miss.
  EXPECT_EQ(made, filesUnder(kShipped));
  for (const auto& rel : made) EXPECT_EQ(bytesOf(dir.path() / rel), bytesOf(kShipped / rel)) << rel;
}

// The generator supplies the list of patterns and their bar counts, but the files that are loaded
// are the shipped ones.
TEST(TabrixContent, EveryPatternLoadsWithItsBars) {
  test::TempDir dir;
  const auto written = gen::writeContent(dir.path());
  std::map<std::string, int> perSet;
  for (const auto& w : written) {
    shared::CUniDiskFile f(kShipped / w.path);
    CMidiTrack t;
    ASSERT_EQ(t.Load(f), 0) << w.path;
    EXPECT_EQ(t.MeasureCount(), w.bars) << w.path;
    EXPECT_GT(t.distinctKeys, 0) << w.path;
    EXPECT_TRUE(t.name.has_value()) << w.path;
    // Channels count from 0, so 9 is MIDI channel 10, the percussion channel of General MIDI.
    for (const auto& e : t.events) EXPECT_EQ(e.event.channel, 9) << w.path;
    // Grouped by parent folder: six sets, each with 15 to 20 patterns.
    ++perSet[w.path.parent_path().filename().string()];
  }
  EXPECT_EQ(perSet.size(), 6u);
  for (const auto& [set, n] : perSet) {
    EXPECT_GE(n, 15) << set;
    EXPECT_LE(n, 20) << set;
  }
}

TEST(TabrixContent, DrumMapsLoad) {
  DrumMapFolder folder(kShipped / "DrumMaps");
  const auto names = folder.FillCombo();
  EXPECT_EQ(names.size(), 7u);
  // The built-in entry comes last and is one of the seven.
  EXPECT_EQ(names.back(), "<default>");
  DrumMap m;
  ASSERT_TRUE(folder.Load("Ride for Hi-Hat", m));
  EXPECT_EQ(m.map[42], 51);
  EXPECT_EQ(m.map[44], 51);
  EXPECT_EQ(m.map[46], 53);
  // A key that the map doesn't redirect stays itself.
  EXPECT_EQ(m.map[36], 36);
  ASSERT_TRUE(folder.Load("Toms for Congas", m));
  EXPECT_EQ(m.map[64], 43);
}

TEST(TabrixContent, EveryLoopLoadsAndNamesExistingPatterns) {
  std::set<std::filesystem::path> loops;
  for (const auto& rel : filesUnder(kShipped / "Loops")) loops.insert(std::filesystem::path("Loops") / rel);
  test::TempDir dir;
  const auto written = gen::writeLoopFiles(dir.path());
  EXPECT_EQ(loops, std::set<std::filesystem::path>(written.begin(), written.end()));
  EXPECT_GE(loops.size(), 16u);
  for (const auto& rel : loops) {
    EXPECT_EQ(rel.extension(), ".tbl");
    // A starts-with test: a loop in a folder named Rock must have a file name beginning with "Rock
    // ".
    EXPECT_EQ(rel.filename().string().rfind(rel.parent_path().filename().string() + " ", 0), 0u) << rel;
    // A fresh filter for each loop, so no slice can keep a pattern from the loop before.
    test::TestTabrix f(kShipped);
    shared::CUniDiskFile in(kShipped / rel);
    ASSERT_EQ(f.LoadLoop(in, false), com::S_OK) << rel;
    EXPECT_EQ(f.GetDragLength(), 4) << rel;
    for (int i = 0; i < 6; ++i) {
      LoopSlice& slice = *f.GetSlice(i);
      // Checks the file itself, so a loop naming a pattern that isn't shipped fails with its slice
      // and name.
      EXPECT_TRUE(std::filesystem::is_regular_file(f.PatternPath(slice.Set(), slice.PatternName())))
          << rel << " slice " << i << ": " << slice.Set() << slice.PatternName();
      ASSERT_NE(slice.Pattern(), nullptr);
      EXPECT_GT(slice.Pattern()->length, 0) << rel;
    }
    EXPECT_FALSE(f.GetSlice(5)->IsMuted()) << rel;  // the bass drum plays in every loop
  }
}

}  // namespace
}  // namespace zk::tabrix
