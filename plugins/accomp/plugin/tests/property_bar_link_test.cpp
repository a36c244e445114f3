// The Pattern Properties window in the plug-in's frame: made hidden with the frame and gone with
// it, shown by the chart, and changing the chart's part pattern with undo.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QSlider>
#include <QTest>

#include "core_fixture.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/chart_ui/chart_view_input.h"
#include "zk/accomp/library_ui/db_combos.h"
#include "zk/accomp/plugin/frame_host.h"
#include "zk/accomp/library_ui/pattern_property_bar.h"
#include "zk/accomp/library_ui/pattern_strip.h"
#include "zk/accomp/ui/child_frame.h"
#include "zk/accomp/ui/controls.h"

using namespace zk;
using namespace zk::accomp;

namespace {

class PropertyBarLinkTest : public test::PluginAppFixture {
 protected:
  void SetUp() override {
    PluginAppFixture::SetUp();
    ASSERT_TRUE(core.Connect(nullptr, nullptr));
    host.resize(900, 700);
    host.show();
    frame = qobject_cast<accomp::ui::CChildFrame*>(CreateAccompFrame(&host, &core, false));
    ASSERT_NE(frame, nullptr);
    frame->resize(900, 700);
    bar = frame->findChild<CPatternPropertyBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(frame->ChartPane(), nullptr);
    view = dynamic_cast<ChartView*>(frame->ChartPane()->Widget());
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override {
    delete frame.data();
    QCoreApplication::processEvents();
    core.Close();
    PluginAppFixture::TearDown();
  }
  void edit(const std::function<void(ChartEditor&)>& step) { ChartEditingOf(*view)->Edit(step); }
  // The pattern placed over a position: id and velocity offset; id 0 for none.
  std::pair<std::int32_t, int> placedAt(ChartPos pos) {
    CChordChart& chart = view->GetChart();
    auto it = chart.FindPatternAt(pos);
    if (it == chart.PatternsEnd()) return {0, 0};
    return {it->pattern.GetPatternId(), it->pattern.velocityOffset};
  }
  int rowOf(std::int32_t id) {
    const auto& ids = bar->combo()->columnTexts(0);
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (ids[i].toInt() == id) return static_cast<int>(i);
    return -1;
  }

  CAccompCore core{Options()};
  QWidget host;
  QPointer<accomp::ui::CChildFrame> frame;
  QPointer<CPatternPropertyBar> bar;
  ChartView* view = nullptr;
};

TEST_F(PropertyBarLinkTest, MadeHiddenWithTheFrameAndGoneWithIt) {
  EXPECT_TRUE(bar->isHidden());
  EXPECT_TRUE(bar->isWindow());
  EXPECT_EQ(bar->windowTitle(), "Pattern Properties");
  ASSERT_NE(core.PropertyBar(), nullptr);
  core.FocusPatternProperties();
  EXPECT_TRUE(bar->isVisible());
  delete frame.data();
  EXPECT_TRUE(bar.isNull());
  EXPECT_EQ(core.PropertyBar(), nullptr);
  core.ShowPatternAt(ChartPos(0, 0));  // nothing left to call
  core.SetAuditionSource(2);
}

TEST_F(PropertyBarLinkTest, ChoosingARowReplacesThePartPatternUndoably) {
  RhythmPattern placed;
  ASSERT_TRUE(placed.LoadById(24));  // "Rock Eighths" 2
  placed.velocityOffset = 9;
  view->GetChart().SetPatternAt(ChartPos(1, 0), placed);

  // Selecting the part shows it in the bar (part mode) and lists its style.
  edit([](ChartEditor& e) { e.SelectPart(ChartPos(1, 0)); });
  EXPECT_EQ(bar->patternId(), 24);
  EXPECT_FALSE(bar->bankMode());
  EXPECT_EQ(bar->velocityEdit()->text(), "9");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->filling(); }, 5000));
  const int row = rowOf(27);
  ASSERT_GE(row, 0);
  bar->combo()->setCurrentIndex(row);
  bar->OnPatternChosen();
  EXPECT_EQ(placedAt(ChartPos(1, 0)), std::make_pair(27, 9));

  // The velocity edit changes the placement.
  bar->velocityEdit()->setText("80");
  bar->ApplyVelocity(0);
  EXPECT_EQ(placedAt(ChartPos(1, 0)), std::make_pair(27, 50));

  // Undo takes back the velocity, then the pattern.
  view->OnCommand(kCmdUndo);
  EXPECT_EQ(placedAt(ChartPos(1, 0)), std::make_pair(27, 9));
  view->OnCommand(kCmdUndo);
  EXPECT_EQ(placedAt(ChartPos(1, 0)).first, 24);

  // While the bar's own pattern plays, moving in the chart leaves the bar alone.
  core.SetAuditionSource(2);
  edit([](ChartEditor& e) { e.SelectNoPart(); });
  EXPECT_EQ(bar->patternId(), 24);
  core.SetAuditionSource(0);
  edit([](ChartEditor& e) { e.SelectNoPart(); });
  EXPECT_EQ(bar->patternId(), -1);
}

TEST_F(PropertyBarLinkTest, BankPatternShownWhileItsSourcePlays) {
  RhythmPattern p;
  ASSERT_TRUE(p.LoadById(73));
  core.SetAuditionSource(2);
  core.ShowPatternProperties(p, "Mine");
  EXPECT_TRUE(bar->bankMode());
  EXPECT_EQ(bar->windowTitle(), "Pattern Properties (Mine)");
  EXPECT_EQ(bar->patternId(), 73);
  EXPECT_EQ(core.GetAuditionPattern()->GetPatternId(), 73);
  // The strip looks active while the bar's pattern plays.
  EXPECT_TRUE(bar->strip()->IsActive());
  core.SetAuditionSource(0);
  EXPECT_FALSE(bar->strip()->IsActive());
}

}  // namespace
