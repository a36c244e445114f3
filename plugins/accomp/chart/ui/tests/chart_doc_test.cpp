// The song document: its views, change count, stored form and reset.
#include <gtest/gtest.h>

#include <filesystem>

#include "zk/accomp/chart_doc.h"
#include "zk/accomp/streams.h"
#include "zk/frame/server.h"

namespace zk::accomp {
namespace {

// Checks the document without a real window: View only counts its resets and says whether it is a
// chart view, and Bytes saves a chart to memory so that two charts can be compared by their stored
// form.
struct View : ChartDocView {
  explicit View(bool chartView = true) : chartView(chartView) {}
  bool IsChartView() const override { return chartView; }
  void ResetView() override { ++resets; }
  bool chartView;
  int resets = 0;
};

std::vector<std::uint8_t> Bytes(CChordChart& c) {
  std::vector<std::uint8_t> b;
  ByteArrayStream s(b);
  c.Save(s);
  return b;
}

TEST(ChartEditorDoc, FirstChartViewAndChangeCount) {
  // Compared as a difference, since other live objects may already exist in the process.
  const auto live = frame::module::liveObjects();
  {
    ChartEditorDoc doc;
    EXPECT_EQ(frame::module::liveObjects(), live + 1);
    EXPECT_EQ(doc.GetChartView(), nullptr);
    View other(false), first, second;
    // Attached first but not a chart view, so the lookup has to pass over it.
    doc.AddView(&other);
    doc.AddView(&first);
    doc.AddView(&second);
    EXPECT_EQ(doc.GetChartView(), &first);
    doc.RemoveView(&first);
    EXPECT_EQ(doc.GetChartView(), &second);
    EXPECT_EQ(doc.IncrementChangeCount(), 1);
    EXPECT_EQ(doc.IncrementChangeCount(), 2);
  }
  EXPECT_EQ(frame::module::liveObjects(), live);
}

TEST(ChartEditorDoc, SerializeRoundTripWithoutTheChangeCount) {
  const auto path = std::filesystem::temp_directory_path() / "zk_chart_doc_test.chart";
  ChartEditorDoc doc;
  doc.chart.SetLength(12);
  doc.chart.AddPartMark(4);
  // Raises the count to 1 before storing, so the 0 found in the loaded document proves it was not
  // stored.
  doc.IncrementChangeCount();
  {
    Archive store(path, Archive::Mode::Store);
    ASSERT_TRUE(doc.Serialize(store));
    // The file has to be closed before its size is read below, or buffered bytes could be missing
    // from it.
    store.Close();
  }
  const auto stored = Bytes(doc.chart);
  EXPECT_EQ(std::filesystem::file_size(path), stored.size());  // the chart and nothing else

  ChartEditorDoc loaded;
  View view;
  loaded.AddView(&view);
  {
    Archive load(path, Archive::Mode::Load);
    ASSERT_TRUE(loaded.Serialize(load));
  }
  EXPECT_EQ(Bytes(loaded.chart), stored);
  EXPECT_EQ(loaded.changeCount, 0);
  EXPECT_EQ(view.resets, 1);
  std::filesystem::remove(path);
}

TEST(ChartEditorDoc, DeleteContentsWithAndWithoutAView) {
  ChartEditorDoc doc;
  doc.chart.SetLength(7);
  doc.DeleteContents();  // no view: nothing to reset
  // A cleared chart has the default length of 40 measures, not the 7 set above.
  EXPECT_EQ(doc.chart.GetLength(), 40);
  View view;
  doc.AddView(&view);
  doc.DeleteContents();
  EXPECT_EQ(view.resets, 1);
}

}  // namespace
}  // namespace zk::accomp
