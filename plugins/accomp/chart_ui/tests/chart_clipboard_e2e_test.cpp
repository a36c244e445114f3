// End to end: two connected cores in one process, each with its chart view. Four chords copied in
// the first are pasted at measure 9 of the second; the stand-in host renders the second's state
// and nothing sounds before measure 9.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <filesystem>

#include "render_support.h"
#include "connected_core.h"
#include "render_state.h"
#include "zk/accomp/chart_ui/chart_clipboard.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/shared/formats.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
namespace rs = zk::render_support;

class TwoInstances : public test_support::PluginAppTest {
 protected:
  void SetUp() override {
    PluginAppFixture::SetUp();
    ASSERT_TRUE(first.Connect(nullptr, nullptr));
    ASSERT_TRUE(second.Connect(nullptr, nullptr));
  }
  void TearDown() override {
    second.Close();
    first.Close();
    PluginAppFixture::TearDown();
  }

  CAccompCore first{Options()}, second{Options()};
};

TEST_F(TwoInstances, ChordsCopiedInOnePlayFromMeasureNineInTheOther) {
  auto* docA = dynamic_cast<ChordChartDoc*>(first.GetDocument());
  auto* docB = dynamic_cast<ChordChartDoc*>(second.GetDocument());
  ASSERT_NE(docA, nullptr);
  ASSERT_NE(docB, nullptr);
  ChartView viewA(docA), viewB(docB);
  for (ChartView* v : {&viewA, &viewB}) {
    v->resize(900, 500);
    v->OnInitialUpdate();
    InstallChartClipboard(*v, nullptr);
  }
  CChordChart& a = docA->GetChart();
  CChordChart& b = docB->GetChart();
  for (int m = 0; m < 4; ++m) {
    Chord c;
    c.root.Set(m + 1, 0);
    c.position.Set(m + 1, 0);
    c.position.octave = 5;
    a.SetChord(ChartPos(m, 0), c);
  }
  viewA.OnCommand(kCmdSelectAll);
  viewA.OnCommand(kCmdCopy);
  ASSERT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(shared::kSvSongMime));

  // The second song: silent (No Chord) until the paste, one pattern throughout.
  b.SetChord(ChartPos(0, 0), Chord());
  RhythmPattern pattern = FirstFactoryPattern();
  ASSERT_FALSE(pattern.notes.IsEmpty());
  pattern.length = 40 * 960;
  b.SetPatternAt(ChartPos(0, 0), pattern);
  b.SetCursor(ChartPos(8, 0), false);
  viewB.OnCommand(kCmdPaste);
  ASSERT_TRUE(b.IsChordStart(ChartPos(8, 0)));
  ASSERT_TRUE(b.IsChordStart(ChartPos(11, 0)));
  const auto state = SavedState(second);

  const fs::path dir = rs::makeRenderDir("chart-paste");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ASSERT_EQ(rs::run({"register", SVLCW_LIBRARY}, dir / "register.err"), 0) << readTextFile(dir / "register.err");
  mfxhost::SmfFile song;
  song.format = 1;
  song.division = 480;
  song.tracks.resize(1);
  // One quiet note in the last measure gives the song its length.
  song.tracks[0].addChannel(15 * 1920, 0x9F, 1, 1);
  song.tracks[0].addChannel(15 * 1920 + 10, 0x8F, 1, 0);
  song.tracks[0].endTick = 16 * 1920;
  rs::writeSong(dir / "in.mid", song);
  ASSERT_TRUE(RenderState(dir, "out", state));
  mfxhost::SmfFile out;
  std::string error;
  ASSERT_TRUE(mfxhost::readSmfFile((dir / "out.mid").string(), out, error)) << error;
  std::uint32_t firstOn = UINT32_MAX;
  int ons = 0;
  const std::uint32_t bar = 4 * out.division;
  for (const auto& t : out.tracks)
    for (const auto& e : t.events)
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0 && e.tick < 15 * bar) {
        firstOn = std::min(firstOn, e.tick);
        ++ons;
      }
  // Nothing sounds before measure 9, and the first pasted chord sounds in it.
  EXPECT_GT(ons, 0);
  EXPECT_GE(firstOn, 8 * bar);
  EXPECT_LT(firstOn, 9 * bar);
  ::unsetenv("XDG_DATA_HOME");
  rs::removeRenderDir(dir);
}

}  // namespace
}  // namespace zk::accomp
