// What the core shows in the Pattern Properties window, and when it refreshes its strip.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "zk/accomp/library/pattern_properties_window.h"

using namespace zk;
using namespace zk::accomp;

namespace {

// Records the calls the core makes to a pattern properties window, so the tests can check their
// content, order and number. Show calls are appended to one list, while refresh and focus calls
// are counted. The fixture's core reaches the window through the pointer given to SetPropertyBar,
// and its audition source decides what arrives: source 2 holds back chart positions, source 0
// holds back bank patterns.
struct FakeWindow final : PatternPropertiesWindow {
  struct Shown {
    bool bank = false;
    int key = -1;  // first note of the pattern; 0 none
    ChartPos pos;
    std::string bankName;
  };
  void ShowPartPattern(const RhythmPattern* p, ChartPos pos) override { shown.push_back({false, keyOf(p), pos, {}}); }
  void ShowBankPattern(const RhythmPattern* p, const std::string& name) override {
    shown.push_back({true, keyOf(p), {}, name});
  }
  void RefreshStripState() override { ++refreshed; }
  void Focus() override { ++focused; }
  // One note is enough to tell the small test patterns apart. A null pattern and a pattern without
  // notes both give 0.
  static int keyOf(const RhythmPattern* p) { return p && !p->notes.IsEmpty() ? p->notes.events()[0].event.data1 : 0; }
  std::vector<Shown> shown;
  int refreshed = 0, focused = 0;
};

class PropertyBarCoreTest : public test::TwoPatternChartFixture {
 protected:
  void TearDown() override {
    // The core holds the address of a member that is destroyed before the base fixture's own
    // members, so the link is cut before the base teardown runs.
    core.SetPropertyBar(nullptr);
    TwoPatternChartFixture::TearDown();
  }
  FakeWindow window;
};

TEST_F(PropertyBarCoreTest, PartPatternFollowsThePositionUnlessTheBarAuditions) {
  core.ShowPatternAt(ChartPos(0, 0));  // no window yet: nothing to call
  core.SetPropertyBar(&window);
  core.ShowPatternAt(ChartPos(2, 1));
  core.ShowPatternAt(ChartPos(1, 0));  // not covered
  core.ShowPatternAt(ChartPos(-1, -1));
  ASSERT_EQ(window.shown.size(), 3u);
  EXPECT_EQ(window.shown[0].key, 18);
  EXPECT_EQ(window.shown[0].pos.measure, 2);
  EXPECT_EQ(window.shown[0].pos.slot, 1);
  // An uncovered position still reaches the window, as an empty pattern with an invalid position:
  // ChartPos(1, 0) is not passed on as it came.
  for (int i : {1, 2}) {
    EXPECT_FALSE(window.shown[i].bank);
    EXPECT_EQ(window.shown[i].key, 0);
    EXPECT_FALSE(window.shown[i].pos.IsValid());
  }
  // While the window's own pattern plays, chart moves leave it alone.
  core.SetAuditionSource(2);
  core.ShowPatternAt(ChartPos(0, 0));
  EXPECT_EQ(window.shown.size(), 3u);
}

TEST_F(PropertyBarCoreTest, BankPatternIsPublishedAndShownOnlyOffTheSong) {
  core.SetPropertyBar(&window);
  core.ShowPatternProperties(*test::OneBarPattern(40), "Mine");
  EXPECT_TRUE(window.shown.empty());  // source 0: the song plays
  ASSERT_TRUE(core.GetPropertiesPattern());
  EXPECT_EQ(FakeWindow::keyOf(core.GetPropertiesPattern().get()), 40);

  core.SetAuditionSource(2);
  core.ShowPatternProperties(*test::OneBarPattern(41), "Mine");
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_TRUE(window.shown[0].bank);
  EXPECT_EQ(window.shown[0].key, 41);
  EXPECT_EQ(window.shown[0].bankName, "Mine");
  EXPECT_EQ(FakeWindow::keyOf(core.GetAuditionPattern().get()), 41);
}

TEST_F(PropertyBarCoreTest, SourceChangesRefreshTheStripAndFocusReachesTheWindow) {
  core.SetPropertyBar(&window);
  core.SetAuditionSource(2);
  core.SetAuditionSource(2);
  core.SetAuditionSource(0);
  // Setting source 2 a second time refreshes again, so three calls give three refreshes even
  // though the source changed less often.
  EXPECT_EQ(window.refreshed, 3);
  core.FocusPatternProperties();
  EXPECT_EQ(window.focused, 1);
  core.SetPropertyBar(nullptr);
  core.SetAuditionSource(1);
  core.FocusPatternProperties();
  EXPECT_EQ(window.refreshed, 3);
  EXPECT_EQ(window.focused, 1);
}

}  // namespace
