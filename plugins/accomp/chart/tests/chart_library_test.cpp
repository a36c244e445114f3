// The pattern part read against the built styles library through its recordset.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "chart_test_util.h"
#include "zk/accomp/library/pattern_recordsets.h"

namespace zk::accomp {
namespace {

// Saves a chart with one pattern the styles library holds and one whose id it should not find,
// then loads the bytes back twice, first with the library registered and then with none. The
// notice callback adds to this counter, so each load can be checked for how often it reported
// missing patterns.
int g_shown = 0;

TEST(ChordChartLibrary, PatternsResolveAgainstTheStylesLibrary) {
  const auto dir = std::filesystem::temp_directory_path() / ("zkchart_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(std::filesystem::path(ZK_BINARY_DIR) / "bin" / "StylesLite.db", dir / "StylesLite.db");
  {
    db::Database styles;
    styles.open(dir / "StylesLite.db", db::Database::Kind::Styles);
    CPatternsRecordSet rs(styles);
    rs.Open();
    ASSERT_FALSE(rs.IsEOF());
    const std::int32_t id = rs.patternId;
    rs.Close();
    // Registers the address of a local, so the registration has to be cleared before this scope
    // ends.
    SetLibraryDatabases(&styles, nullptr);

    CChordChart chart;
    RhythmPattern known;
    ASSERT_TRUE(known.LoadById(id));
    // Changed before saving, so the reloaded pattern has to come back with 1920.
    known.length = 1920;
    RhythmPattern gone = known;
    gone.query.patternId = 99998;
    chart.SetPatternAt(ChartPos(0, 0), known);
    chart.SetPatternAt(ChartPos(4, 0), gone);
    test::Bytes bytes;
    {
      ByteArrayStream s(bytes);
      // Chart first, patterns second in one stream; the loads below read in that order.
      ASSERT_TRUE(chart.Save(s) && chart.SavePatterns(s));
    }

    SetMissingPatternsNotice([] { ++g_shown; });
    CChordChart back;
    StylesPatternResolver resolver;
    ByteArrayStream in(bytes);
    ASSERT_TRUE(back.Load(in));
    ASSERT_TRUE(back.LoadPatterns(in, &resolver));
    EXPECT_EQ(g_shown, 1);
    ASSERT_EQ(back.Patterns().size(), 2u);
    const RhythmPattern& first = back.Patterns().front().pattern;
    EXPECT_EQ(first.GetPatternId(), id);
    EXPECT_EQ(first.length, 1920);
    EXPECT_EQ(first.notes.events().size(), known.notes.events().size());
    EXPECT_EQ(back.Patterns().back().pattern.GetPatternName(), "Missed");

    // Without a library every reference is missing; the part still reads whole.
    SetLibraryDatabases(nullptr, nullptr);
    g_shown = 0;
    CChordChart none;
    ByteArrayStream again(bytes);
    ASSERT_TRUE(none.Load(again));
    ASSERT_TRUE(none.LoadPatterns(again, &resolver));
    // Both references are missing now, yet the notice runs once for the load, not once per
    // pattern.
    EXPECT_EQ(g_shown, 1);
    EXPECT_EQ(none.Patterns().size(), 2u);
    SetMissingPatternsNotice(nullptr);
  }
  // Runs after the inner scope has destroyed the database object opened on the copied file.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zk::accomp
