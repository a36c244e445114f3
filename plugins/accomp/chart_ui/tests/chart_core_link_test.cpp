// The chart view's editing on a connected core: the audition keys reach the core's guitar
// performers, and never while the chart's writer lock is held.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "connected_core.h"
#include "zk/accomp/chart_ui/chart_view_input.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

// Keeps what the performers put into the real-time input, and whether the chart was write-locked then.
class AuditionCore final : public CAccompCore {
 public:
  explicit AuditionCore(CoreOptions options) : CAccompCore(std::move(options)) {}
  void PutImmediateInput(MidiShortMsg m) override {
    auto* doc = dynamic_cast<ChordChartDoc*>(GetDocument());
    underWriter += doc && doc->GetChart().Lock().IsWriter();
    put.push_back(m);
    CAccompCore::PutImmediateInput(m);
  }
  std::vector<MidiShortMsg> put;
  int underWriter = 0;
};

class CoreLinkTest : public test_support::PluginAppTest {
 protected:
  void SetUp() override {
    PluginAppFixture::SetUp();
    ASSERT_TRUE(core.Connect(nullptr, nullptr));
  }
  void TearDown() override {
    core.Close();
    PluginAppFixture::TearDown();
  }

  AuditionCore core{Options()};
};

TEST_F(CoreLinkTest, AuditionKeysReachTheGuitarPerformers) {
  ASSERT_FALSE(core.GetPerformerPair().HasStandIns());
  auto* doc = dynamic_cast<ChordChartDoc*>(core.GetDocument());
  ASSERT_NE(doc, nullptr);
  ChartView view(doc);
  view.resize(900, 500);
  view.show();
  view.OnInitialUpdate();
  ASSERT_NE(InstallChartEditing(view), nullptr);
  CChordChart& chart = doc->GetChart();
  for (int m = 0; m < 2; ++m) {
    Chord c;
    c.root.Set(m + 1, 0);
    chart.SetChord(ChartPos(m, 0), c);
  }
  view.Render();
  chart.SetCursor(ChartPos(1, 0), false);

  // P plays the chord at the cursor; O steps back to the previous chord while held, then returns.
  QTest::keyClick(&view, Qt::Key_P);
  QTest::keyClick(&view, Qt::Key_O);
  struct Sent {
    std::uint8_t status, code;
  };
  const Sent want[] = {{0x10, 153}, {0x10, 152}, {0x00, 152}, {0x10, 153}};
  ASSERT_EQ(core.put.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(core.put[i].status, want[i].status) << i;
    EXPECT_EQ(core.put[i].data1, want[i].code) << i;
  }
  EXPECT_EQ(chart.GetCursor(), ChartPos(1, 0));
  EXPECT_EQ(core.underWriter, 0);
}

// A pattern made by double-clicking the rhythm band takes the library's style query, with id 0.
TEST_F(CoreLinkTest, ANewRhythmPatternTakesTheCoresStyleQuery) {
  auto grouped = std::make_shared<RhythmPattern>(*core.GetLibraryPattern());
  const std::int32_t attributes[] = {0, 3}, choices[] = {2, 5};
  grouped->query.SetGrouping("", 2, 1, attributes, choices, 2, false);
  core.SetLibraryPattern(grouped);
  auto* doc = dynamic_cast<ChordChartDoc*>(core.GetDocument());
  ASSERT_NE(doc, nullptr);
  ChartView view(doc);
  view.resize(900, 500);
  view.show();
  view.OnInitialUpdate();
  ChartEditHandler* handler = InstallChartEditing(view);
  ASSERT_NE(handler, nullptr);
  view.Render();
  CChordChart& chart = doc->GetChart();
  ChartEditor& editor = handler->Editor();
  ChartPoint at;
  for (int y = 0; y < 500 && at.y < 0; ++y)
    if (editor.IsInRhythmBand(ChartPoint{60, y}) && chart.FindPatternAt(ChartPos(0, 0)) == chart.PatternsEnd())
      at = ChartPoint{60, y};
  ASSERT_GE(at.y, 0);
  ChartMouse m;
  m.point = at;
  editor.OnDoubleClick(m);
  ASSERT_EQ(chart.Patterns().size(), 1u);
  StyleQuery want = grouped->query;
  want.patternId = 0;
  EXPECT_EQ(chart.Patterns().front().pattern.query, want);
}

}  // namespace
}  // namespace zk::accomp
