// End to end: a 40-measure song with chords, parts, meters and factory patterns in a connected
// core; the frame's Clear Chart, then the view's Undo. The core's document stream comes back byte
// for byte, and the stand-in host renders the state before and after alike.
#include <gtest/gtest.h>

#include <filesystem>

#include "render_support.h"
#include "connected_core.h"
#include "render_state.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
namespace rs = zk::render_support;

mfxhost::SmfFile Song() {
  mfxhost::SmfFile f;
  f.format = 1;
  f.division = 480;
  f.tracks.resize(1);
  for (std::uint32_t i = 0; i < 64; ++i) {
    f.tracks[0].addChannel(i * 480 + 10, 0x90, std::uint8_t(60 + i % 12), 90);
    f.tracks[0].addChannel(i * 480 + 200, 0x80, std::uint8_t(60 + i % 12), 0);
  }
  f.tracks[0].endTick = 64 * 480;
  return f;
}

class ClearChartUndo : public test_support::PluginAppTest {
 protected:
  void SetUp() override {
    PluginAppFixture::SetUp();
    ASSERT_TRUE(core.Connect(nullptr, nullptr));
  }
  void TearDown() override {
    core.Close();
    PluginAppFixture::TearDown();
  }

  CAccompCore core{Options()};
};

TEST_F(ClearChartUndo, UndoRestoresTheDocumentStreamAndTheRender) {
  auto* doc = dynamic_cast<ChordChartDoc*>(core.GetDocument());
  ASSERT_NE(doc, nullptr);
  ChartView view(doc);
  view.resize(900, 500);
  view.OnInitialUpdate();
  CChordChart& chart = doc->GetChart();

  chart.SetLength(40);
  chart.ChangeMeter(0, Meter(4, 4, 8), -1);
  chart.ChangeMeter(16, Meter(3, 4, 6), -1);
  chart.ChangeMeter(28, Meter(6, 8, 6), -1);
  for (int m : {0, 8, 16, 24, 32}) chart.AddPartMark(m);
  chart.SetLayoutStyle(1);
  for (int m = 0; m < 40; ++m) {
    Chord c;
    c.root.Set(m % 7, m % 5 == 0 ? 1 : 0);
    c.type = static_cast<std::int16_t>(m % 9);
    chart.SetChord(ChartPos(m, 0), c);
    if (m % 3 == 0) {
      Chord d;
      d.root.Set((m + 3) % 7, 0);
      chart.SetChord(ChartPos(m, 2), d);
    }
  }
  const auto patterns = FactoryPatterns(3);
  ASSERT_EQ(patterns.size(), 3u);
  for (int i = 0; i < 6; ++i) chart.SetPatternAt(ChartPos(i * 6, 0), patterns[static_cast<std::size_t>(i % 3)]);
  view.Render();
  const auto before = SavedState(core);

  // The frame's Clear Chart.
  auto record = std::make_unique<ClearChartAction>(&chart);
  record->SaveState();
  view.History().AddUndo(std::move(record));
  view.SelectPart(ChartPos());
  chart.Clear();
  const auto cleared = SavedState(core);
  ASSERT_NE(cleared, before);

  view.OnCommand(kCmdUndo);
  const auto after = SavedState(core);
  EXPECT_EQ(after, before);

  // Both states through the stand-in host: the same output.
  const fs::path dir = rs::makeRenderDir("chart-undo");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ASSERT_EQ(rs::run({"register", SVLCW_LIBRARY}, dir / "register.err"), 0) << readTextFile(dir / "register.err");
  rs::writeSong(dir / "in.mid", Song());
  ASSERT_TRUE(RenderState(dir, "before", before));
  ASSERT_TRUE(RenderState(dir, "after", after));
  EXPECT_EQ(readFile(dir / "before.mid"), readFile(dir / "after.mid"));
  ::unsetenv("XDG_DATA_HOME");
  rs::removeRenderDir(dir);
}

}  // namespace
}  // namespace zk::accomp
