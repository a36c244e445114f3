// The song document: its views, change count, stored form and reset.
#include <gtest/gtest.h>

#include <filesystem>

#include "zk/accomp/engine/chord_song.h"
#include "zk/accomp/core/streams.h"
#include "zk/frame/server.h"

namespace zk::accomp {
namespace {

// Checks the song document against small recording views and real files in the temporary
// directory. A view says whether it is a chart view and counts how often it is told that the chart
// was replaced, which happens on a load and on a reset. Chart contents are compared as saved
// bytes, so a stored, loaded or reset document is judged by what it would write.
struct View : ChartDocView {
  explicit View(bool chartView = true) : chartView(chartView) {}
  bool IsChartView() const override { return chartView; }
  void ChartReplaced() override { ++resets; }
  bool chartView;
  int resets = 0;
};

// The stream writes into the local vector, which therefore holds the chart's complete saved form
// on return.
std::vector<std::uint8_t> Bytes(CChordChart& c) {
  std::vector<std::uint8_t> b;
  ByteArrayStream s(b);
  c.Save(s);
  return b;
}

TEST(ChordChartDoc, FirstChartViewAndChangeCount) {
  // Taken before the document exists: the document adds one live object and must give it back at
  // the end of the block.
  const auto live = frame::module::liveObjects();
  {
    View other(false), first, second;  // the views outlive the document that knows them
    ChordChartDoc doc;
    EXPECT_EQ(frame::module::liveObjects(), live + 1);
    EXPECT_EQ(doc.GetChartView(), nullptr);
    doc.AddView(&other);
    doc.AddView(&first);
    doc.AddView(&second);
    // The view added first is passed over because it is no chart view; once the first chart view
    // goes, the next one in order takes its place.
    EXPECT_EQ(doc.GetChartView(), &first);
    doc.RemoveView(&first);
    EXPECT_EQ(doc.GetChartView(), &second);
    EXPECT_EQ(doc.IncrementChangeCount(), 1);
    EXPECT_EQ(doc.IncrementChangeCount(), 2);
  }
  EXPECT_EQ(frame::module::liveObjects(), live);
}

TEST(ChordChartDoc, SerializeRoundTripWithoutTheChangeCount) {
  const auto path = std::filesystem::temp_directory_path() / "zk_chart_doc_test.chart";
  ChordChartDoc doc;
  doc.GetChart().SetLength(12);
  doc.GetChart().AddPartMark(4);
  doc.IncrementChangeCount();
  {
    Archive store(path, Archive::Mode::Store);
    ASSERT_TRUE(doc.Serialize(store));
    // Closed before the file size is read, so that everything written is in the file.
    store.Close();
  }
  const auto stored = Bytes(doc.GetChart());
  EXPECT_EQ(std::filesystem::file_size(path), stored.size());  // the chart and nothing else

  View view;
  ChordChartDoc loaded;
  loaded.AddView(&view);
  {
    Archive load(path, Archive::Mode::Load);
    ASSERT_TRUE(loaded.Serialize(load));
  }
  EXPECT_EQ(Bytes(loaded.GetChart()), stored);
  // One change was counted before storing, yet the loaded document starts at 0: the count is not
  // part of the file.
  EXPECT_EQ(loaded.ChangeCount(), 0);
  EXPECT_EQ(view.resets, 1);
  std::filesystem::remove(path);
}

TEST(ChordChartDoc, DeleteContentsWithAndWithoutAView) {
  View view;
  ChordChartDoc doc;
  doc.GetChart().SetLength(7);
  doc.DeleteContents();  // no view: nothing to reset
  // A reset chart has the default length of 40 measures.
  EXPECT_EQ(doc.GetChart().GetLength(), 40);
  doc.AddView(&view);
  doc.DeleteContents();
  EXPECT_EQ(view.resets, 1);
}

// The history outlives the chart views; a chart loaded while none is open starts a fresh one.
TEST(ChordChartDoc, AChartLoadedWithoutAViewDropsTheHistory) {
  const auto path = std::filesystem::temp_directory_path() / "zk_chart_doc_history_test.chart";
  ChordChartDoc doc;
  doc.GetChart().SetLength(8);
  {
    Archive store(path, Archive::Mode::Store);
    ASSERT_TRUE(doc.Serialize(store));
    store.Close();
  }
  // Any record will do here; it only has to make CanUndo true before the load.
  doc.History().AddUndo(std::make_unique<ChangePartAction>(&doc.GetChart()));
  ASSERT_TRUE(doc.History().CanUndo());
  {
    Archive load(path, Archive::Mode::Load);
    ASSERT_TRUE(doc.Serialize(load));
  }
  EXPECT_FALSE(doc.History().CanUndo());
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace zk::accomp
