// End to end: an editing session on the view of a connected core (MIDI chords at four cursor
// positions, two measures inserted, 3/4 from measure 3, a chord transposed, a factory pattern put at
// the play position and split), then every step undone: the core's document stream and the
// stand-in host's render come back as they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "render_support.h"
#include "connected_core.h"
#include "render_state.h"
#include "zk/accomp/chart_ui/chart_dialogs.h"
#include "zk/accomp/chart_ui/chart_edit.h"
#include "zk/accomp/chart_ui/chart_view_input.h"
#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

namespace fs = std::filesystem;
using namespace test_support;
namespace rs = zk::render_support;

Chord Major(int letter) {
  Chord c;
  c.root.Set(letter, 0);
  return c;
}

class EditSession : public test_support::PluginAppTest {
 protected:
  void SetUp() override {
    PluginAppFixture::SetUp();
    ASSERT_TRUE(core.Connect(nullptr, nullptr));
  }
  void TearDown() override {
    ChartEditHandler::DialogRunner() = [](ChartDialog& d) { return d.DoModal() == 1; };
    core.Close();
    PluginAppFixture::TearDown();
  }

  CAccompCore core{Options()};
};

TEST_F(EditSession, EveryStepUndoneGivesTheStartBack) {
  auto* doc = dynamic_cast<ChordChartDoc*>(core.GetDocument());
  ASSERT_NE(doc, nullptr);
  ChartView view(doc);
  view.resize(900, 500);
  view.OnInitialUpdate();
  ChartEditHandler* h = InstallChartEditing(view);
  ASSERT_NE(h, nullptr);
  CChordChart& chart = doc->GetChart();
  view.Render();
  const auto start = SavedState(core);

  // Chords played in at four cursor positions.
  const ChartPos at[] = {{0, 0}, {1, 0}, {2, 2}, {4, 0}};
  for (int i = 0; i < 4; ++i) {
    chart.SetCursor(at[i], false);
    view.PostToView(CoreMessage::MidiChord, 0, 0, Major(i + 1));
    QApplication::processEvents();
  }
  // Two measures inserted at measure 1, then 3/4 from measure 3, then +2 on the chord at 0.
  ChartEditHandler::DialogRunner() = [](ChartDialog& d) {
    if (auto* m = dynamic_cast<MeasureCountDlg*>(&d)) m->count = 2;
    if (auto* m = dynamic_cast<MeterDlg*>(&d)) m->beats = 3, m->beatValue = 4, m->division = 3;
    if (auto* t = dynamic_cast<TransposeDlg*>(&d)) t->steps = 2;
    return true;
  };
  chart.SetCursor(ChartPos(1, 0), false);
  view.OnCommand(chart_cmd::kInsertMeasures);
  chart.SetCursor(ChartPos(3, 0), false);
  view.OnCommand(chart_cmd::kInsertMeterChange);
  chart.SetCursor(ChartPos(0, 0), false);
  view.OnCommand(chart_cmd::kTranspose);

  // The chords now lie where the edits put them: measures 0-2 of 4/4, then 3/4 (1440 ticks at 480).
  auto ticksOf = [&](int letter) {
    for (const auto& e : chart.Chords())
      if (e.pos != ChartPos(0, 0) && !e.chord.IsNoChord() && e.chord.root.letter == letter)
        return chart.PosToTicks(e.pos, 480);
    return -1;
  };
  EXPECT_EQ(chart.GetChordAt(ChartPos(0, 0)).root.PitchClass(), 4);  // D + 2
  EXPECT_EQ(ticksOf(2), 3 * 1920);                                   // E: measure 1 moved to 3
  EXPECT_EQ(ticksOf(3), 3 * 1920 + 2 * 1440);                        // F: (2,2) moved to (4,2), its time kept in 3/4
  EXPECT_EQ(ticksOf(4), 3 * 1920 + 4 * 1440);                        // G: measure 4 moved to 6
  EXPECT_EQ(chart.PosToTicks(ChartPos(5, 0), 480) - chart.PosToTicks(ChartPos(4, 0), 480), 1440);

  // A factory pattern at the play position, then split at its start.
  RhythmPattern pattern = FirstFactoryPattern();
  ASSERT_FALSE(pattern.notes.IsEmpty());
  view.SetPlayPosition(ChartPos(0, 0));
  h->Edit([&](ChartEditor& e) { e.SetPatternAtCursor(pattern); });
  ASSERT_TRUE(chart.IsPatternStart(ChartPos(0, 0)));
  view.menuPos = ChartPos(0, 0);
  view.OnCommand(chart_cmd::kSplitPattern);
  view.menuPos = ChartPos();
  EXPECT_EQ(view.undo.UndoCount(), 9u);
  const auto edited = SavedState(core);
  ASSERT_NE(edited, start);

  while (view.undo.CanUndo()) view.OnCommand(kCmdUndo);
  const auto undone = SavedState(core);
  EXPECT_EQ(undone, start);

  const fs::path dir = rs::makeRenderDir("chart-edit-session");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ASSERT_EQ(rs::run({"register", SVLCW_LIBRARY}, dir / "register.err"), 0) << readTextFile(dir / "register.err");
  mfxhost::SmfFile song;
  song.format = 1;
  song.division = 480;
  song.tracks.resize(1);
  for (std::uint32_t i = 0; i < 32; ++i) {
    song.tracks[0].addChannel(i * 480 + 10, 0x90, std::uint8_t(60 + i % 12), 90);
    song.tracks[0].addChannel(i * 480 + 200, 0x80, std::uint8_t(60 + i % 12), 0);
  }
  song.tracks[0].endTick = 32 * 480;
  rs::writeSong(dir / "in.mid", song);
  for (const auto& [name, state] :
       {std::pair{"start", &start}, std::pair{"undone", &undone}, std::pair{"edited", &edited}}) {
    ASSERT_TRUE(RenderState(dir, name, *state));
  }
  EXPECT_EQ(readFile(dir / "start.mid"), readFile(dir / "undone.mid"));
  ::unsetenv("XDG_DATA_HOME");
  rs::removeRenderDir(dir);
}

}  // namespace
}  // namespace zk::accomp
