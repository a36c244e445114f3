// The shipped loop library: written again it matches data/Cyclet/Loops byte for byte, and every
// pattern loads with its names, meter, channels and length.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "content.h"
#include "zk/cyclet/pattern.h"
#include "zk/files.h"

namespace zk::cyclet {
namespace {

// Writes the loop set anew with gen::writeLoops into a throwaway folder and holds it against the
// shipped tree. One test compares the two trees as raw bytes. The other takes just the returned
// list from the generator, as the expected values, and loads the shipped files themselves, so the
// expectation and the data come from different places.
const std::filesystem::path kShipped = std::filesystem::path(ZK_SOURCE_DIR) / "data" / "Cyclet" / "Loops";

std::string bytesOf(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::set<std::filesystem::path> filesUnder(const std::filesystem::path& root) {
  std::set<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.insert(std::filesystem::relative(e.path(), root));
  return files;
}

struct TempFolder {
  TempFolder() : path(makePrivateTempFile("cyclet-loops-", "")) {
    // A file left under this name would make create_directories fail, so it goes first.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    // With the error code, a failed removal is not thrown as a filesystem_error, which would end
    // the program from a destructor.
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

TEST(CycletLoops, RewritingChangesNoByte) {
  TempFolder dir;
  gen::writeLoops(dir.path);
  const auto made = filesUnder(dir.path);
  ASSERT_FALSE(made.empty());
  // Comparing the sets also finds shipped files the generator no longer writes; the loop below
  // walks only the written ones.
  EXPECT_EQ(made, filesUnder(kShipped));
  for (const auto& rel : made) EXPECT_EQ(bytesOf(dir.path / rel), bytesOf(kShipped / rel)) << rel;
}

TEST(CycletLoops, EveryPatternLoadsWithNamesMeterAndLength) {
  TempFolder dir;
  const auto written = gen::writeLoops(dir.path);
  std::map<std::filesystem::path, int> perStyle;
  for (const auto& w : written) {
    const std::string bytes = bytesOf(kShipped / w.path);
    PatternPtr p = loadPatternImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(p) << w.path;
    EXPECT_EQ(p->name, w.name) << w.path;
    EXPECT_EQ(p->secondName, w.style) << w.path;
    EXPECT_EQ(p->meter.numerator, w.numerator) << w.path;
    EXPECT_EQ(p->meter.denominator, w.denominator) << w.path;
    // Whole bars of the pattern's own meter, a 1.5-bar pattern rounded up to 2.
    const std::int32_t bar = 240 * 4 * w.numerator / w.denominator;
    // In 4/4 a bar is 240 * 4 * 4 / 4 = 960 ticks; halfBars 3 gives (3 + 1) / 2 = 2 bars, so 1920,
    // and halfBars 2 gives 3 / 2 = 1 bar.
    EXPECT_EQ(p->NextLoopStart(nullptr, 240, 0), (w.halfBars + 1) / 2 * bar) << w.path;
    std::set<int> channels;
    for (const auto& e : p->events) channels.insert(e.event.channel);
    // Whole sets are compared, so a stray channel fails, and so does a pattern without events.
    if (w.name == "Bass") EXPECT_EQ(channels, std::set<int>{1}) << w.path;
    else if (w.name == "Comp") EXPECT_EQ(channels, std::set<int>{2}) << w.path;
    else if (w.name == "Band") EXPECT_EQ(channels, (std::set<int>{1, 2, 9})) << w.path;
    else EXPECT_EQ(channels, std::set<int>{9}) << w.path;
    ++perStyle[w.path.parent_path()];
    EXPECT_TRUE(std::filesystem::is_regular_file(kShipped / w.path.parent_path() / (w.style + ".txt"))) << w.path;
  }
  EXPECT_EQ(perStyle.size(), 10u);
  for (const auto& [style, n] : perStyle) {
    EXPECT_GE(n, 4) << style;
    EXPECT_LE(n, 6) << style;
  }
}

}  // namespace
}  // namespace zk::cyclet
