// The chart view's editing on a connected core: the audition keys reach the core's guitar
// performers, and never while the chart's writer lock is held.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "connected_core.h"
#include "zk/accomp/chart_view_input.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {


// Keeps what the performers put into the real-time input, and whether the chart was write-locked then.
class AuditionCore final : public CAccompCore {
 public:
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

  AuditionCore core;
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

}  // namespace
}  // namespace zk::accomp
