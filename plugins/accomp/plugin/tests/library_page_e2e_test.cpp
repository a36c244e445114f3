// End to end: the frame of a connected core shows the "Rhythm Library" page; it chooses the factory
// style "Waltz" and its pattern 2, a double click on its strip puts the pattern at the chart's play
// position (measure 2), and the stand-in host renders that state into the pattern's strokes from
// measure 2 on.
#include <gtest/gtest.h>

// The chart's headers before Qt's: they have members named like Qt's keywords.
#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/engine/chord_song.h"

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>

#include "core_fixture.h"
#include "render_support.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/library_ui/db_combos.h"
#include "zk/accomp/plugin/frame_host.h"
#include "zk/accomp/library_ui/pat_lib_form.h"
#include "zk/accomp/library_ui/pattern_strip.h"
#include "zk/accomp/library_ui/style_tree.h"
#include "zk/accomp/ui/child_frame.h"
#include "zk/accomp/ui/library_form_flag.h"
#include "zk/accomp/ui/parameters_dlg.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"

namespace zk::accomp {
namespace {

namespace fs = std::filesystem;
namespace rs = zk::render_support;

class LibraryPageE2E : public test::PluginAppFixture {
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

QTreeWidgetItem* styleNamed(QTreeWidget* tree, const std::string& name) {
  std::vector<QTreeWidgetItem*> todo;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) todo.push_back(tree->topLevelItem(i));
  while (!todo.empty()) {
    QTreeWidgetItem* item = todo.back();
    todo.pop_back();
    const StyleTreeItem* d = StyleTreeCtrl::ItemData(item);
    if (d && d->kind == -1 && d->text == name) return item;
    for (int i = 0; i < item->childCount(); ++i) todo.push_back(item->child(i));
  }
  return nullptr;
}

TEST_F(LibraryPageE2E, WaltzPatternTwoDoubleClickedIntoMeasureTwoRendersFromThere) {
  core.SetRhythmSource(0);
  core.GetParamSet()->SetValue(kParamChordSource, 0, false);  // chords from the chart
  auto* song = dynamic_cast<ChordSongChart*>(&core.GetDocument()->Chart());
  ASSERT_NE(song, nullptr);
  CChordChart& chart = song->Chart();
  {
    std::unique_lock lock(*song);
    Chord c;
    c.root.Set(0, 0);
    c.root.octave = 4;
    c.position.Set(0, 0);
    c.position.octave = 5;
    chart.SetChord(ChartPos(0, 0), c);
  }

  RhythmPattern chosen;
  {
    std::unique_ptr<QWidget> window(CreateAccompFrame(nullptr, &core, false));
    auto* frame = dynamic_cast<ui::CChildFrame*>(window.get());
    ASSERT_NE(frame, nullptr);
    frame->resize(900, 700);
    frame->show();
    QApplication::processEvents();

    // The page behind the "Rhythm Library" tab.
    QTabBar* tabs = frame->ParamsPane()->Tabs();
    ASSERT_EQ(tabs->tabText(1), "Rhythm Library");
    tabs->setCurrentIndex(1);
    auto* form = qobject_cast<CPatLibForm*>(frame->ParamsPane()->CurrentPage());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(frame->ParamsPane()->CurrentPageId(), 407);
    EXPECT_TRUE(ui::LibraryFormExists());
    EXPECT_EQ(core.AuditionSource(), 1);
    EXPECT_TRUE(form->Strip()->IsActive());

    // The meter filter to 3/4 (the core starts it at the host's 4/4), style "Waltz", then its
    // pattern number 2.
    QComboBox* meter = form->FilterCombo(CPatLibForm::kMeterCombo);
    const int threeFour = meter->findText("3/4");
    ASSERT_GT(threeFour, 0);
    meter->setCurrentIndex(threeFour);
    Q_EMIT meter->activated(threeFour);
    QTreeWidgetItem* waltz = styleNamed(StyleTreeOf(*form->StyleCombo()), "Waltz");
    ASSERT_NE(waltz, nullptr);
    form->StyleCombo()->SetCurSel(waltz);
    for (int i = 0; i < 100 && form->IsFilling(); ++i) form->OnFillTimer();
    ASSERT_FALSE(form->IsFilling());
    MultiColumnComboBox* combo = form->PatternCombo();
    int row = -1;
    for (int r = 0; r < combo->count() && row < 0; ++r) {
      RhythmPattern p;
      if (p.LoadById(combo->columnTexts(0)[std::size_t(r)].toInt()) && p.number == 2 && p.styleName == "Waltz") row = r;
    }
    ASSERT_GE(row, 0);
    combo->setCurrentIndex(row);
    Q_EMIT combo->activated(row);
    chosen = *core.GetLibraryPattern();
    ASSERT_EQ(chosen.number, 2);
    ASSERT_EQ(chosen.styleName, "Waltz");
    ASSERT_FALSE(chosen.notes.IsEmpty());

    // The play position at measure 2, then a double click on the strip.
    auto* view = frame->findChild<ChartView*>("ChartView");
    ASSERT_NE(view, nullptr);
    view->SetPlayPosition(ChartPos(2, 0));
    QTest::mouseDClick(form->Strip(), Qt::LeftButton, Qt::NoModifier, form->Strip()->rect().center());
    ASSERT_TRUE(chart.IsPatternStart(ChartPos(2, 0)));
    const RhythmPattern* placed = chart.GetPatternAt(ChartPos(2, 0));
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->GetPatternId(), chosen.GetPatternId());
    EXPECT_EQ(chart.GetPatternAt(ChartPos(1, 0)), nullptr);

    // Another page closes this one: the song is auditioned again.
    tabs->setCurrentIndex(0);
    EXPECT_FALSE(ui::LibraryFormExists());
    EXPECT_EQ(core.AuditionSource(), 0);
  }
  QApplication::processEvents();  // the frame's host goes after the frame
  std::vector<std::uint8_t> saved;
  {
    ByteArrayStream out(saved);
    core.SaveDocument(out, false);
  }

  const fs::path dir = rs::makeRenderDir("library-page");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  writeFileAtomic(dir / "state.svl", std::span<const std::uint8_t>(saved));
  ASSERT_EQ(rs::run({"register", SVLCW_LIBRARY}, dir / "register.err"), 0) << readTextFile(dir / "register.err");
  mfxhost::SmfFile in;
  in.format = 1;
  in.division = 480;
  in.tracks.resize(1);
  in.tracks[0].addChannel(6 * 1920 - 10, 0xB0, 11, 64);
  in.tracks[0].endTick = 6 * 1920;
  rs::writeSong(dir / "in.mid", in);
  ASSERT_EQ(rs::run({"render", "--filter", "Zentrik Strumvale", "--state", (dir / "state.svl").string(),
                     (dir / "in.mid").string(), (dir / "out.mid").string()},
                    dir / "render.err"),
            0)
      << readTextFile(dir / "render.err");
  mfxhost::SmfFile rendered;
  std::string error;
  ASSERT_TRUE(mfxhost::readSmfFile((dir / "out.mid").string(), rendered, error)) << error;
  ::unsetenv("XDG_DATA_HOME");
  rs::removeRenderDir(dir);

  std::vector<std::uint32_t> onsets;
  for (const auto& t : rendered.tracks)
    for (const auto& e : t.events)
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0) onsets.push_back(e.tick);
  std::sort(onsets.begin(), onsets.end());
  ASSERT_FALSE(onsets.empty());
  // Nothing before measure 2 (4/4 at 480 per quarter); the pattern's first bar of strokes (240 per
  // quarter) sounds from there.
  constexpr std::uint32_t kMeasure2 = 2 * 1920;
  EXPECT_GE(onsets.front(), kMeasure2);
  std::vector<std::uint32_t> strokes;
  for (auto it = chosen.notes.NotesBegin(); it != chosen.notes.NotesEnd(); ++it)
    if (it->event.kind == mfx::MfxNote && it->event.data2 > 0 && it->tick < 720)
      strokes.push_back(std::uint32_t(it->tick) * 2);
  ASSERT_FALSE(strokes.empty());
  EXPECT_LT(onsets.front(), kMeasure2 + strokes.front() + 120);
  for (std::uint32_t s : strokes)
    EXPECT_TRUE(std::any_of(onsets.begin(), onsets.end(), [&](std::uint32_t t) {
      return t >= kMeasure2 + s && t < kMeasure2 + s + 120;
    })) << s;
}

}  // namespace
}  // namespace zk::accomp
