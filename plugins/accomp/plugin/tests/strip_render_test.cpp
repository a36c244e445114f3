// End to end: a pattern dragged off the strip window, read back and placed on the chart by the
// core, saved as the plug-in's state; the stand-in host renders it into the pattern's strokes.
#include <gtest/gtest.h>

// The chart's headers before Qt's: they have members named like Qt's keywords.
#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/engine/chord_song.h"

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>
#include <filesystem>

#include "render_support.h"
#include "zk/accomp/library_ui/pattern_strip.h"
#include "zk/files.h"
#include "zk/shared/formats.h"
#include "zk/ui/messages.h"

namespace {

using namespace zk;
using namespace zk::accomp;
namespace fs = std::filesystem;
namespace rs = zk::render_support;

struct DragCatcher : PatternStripWnd {
  QByteArray dragged;
  void StartDrag(QMimeData* data) override {
    dragged = data->data(QString::fromLatin1(shared::kSvPatternMime));
    delete data;
  }
};

QByteArray dragOff(const RhythmPattern& pattern) {
  DragCatcher strip;
  strip.resize(300, 60);
  strip.SetPattern(&pattern);
  (void)strip.grab();
  const QPoint from(50, 40), to(80, 40);
  QMouseEvent press(QEvent::MouseButtonPress, from, strip.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&strip, &press);
  QMouseEvent move(QEvent::MouseMove, to, strip.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&strip, &move);
  return strip.dragged;
}

TEST(StripRender, ADraggedPatternPlacedOnTheChartRendersItsStrokes) {
  // Four down strums a beat apart, in one bar of 4/4 at 240 per quarter.
  RhythmPattern pattern;
  for (int i = 0; i < 4; ++i) {
    NoteListEntry e;
    e.tick = i * 240;
    e.event.kind = mfx::MfxNote;
    e.event.data1 = 17;  // a down strum
    e.event.data2 = 100;
    e.event.duration = 120;
    pattern.notes.InsertEvent(e);
  }
  pattern.UpdateLength();
  const QByteArray bytes = dragOff(pattern);
  ASSERT_FALSE(bytes.isEmpty());

  // The drag data as the chart reads it: a count, the record, a zero.
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  ByteArrayStream in(data);
  std::int16_t count = 0;
  ASSERT_EQ(in.Read(&count, 2), 2);
  ASSERT_EQ(count, 1);
  RhythmPattern dropped;
  ASSERT_TRUE(dropped.Read(in));

  // A core with the plug-in's own chart, the pattern placed at its start, saved as state S.
  const auto dir = rs::makeRenderDir("svlcw-strip");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const fs::path lib = dir / "lib";
  fs::create_directories(lib);
  fs::copy(fs::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite", lib / "SvlCWLite", fs::copy_options::recursive);
  const fs::path state = dir / "state.svl";
  {
    reg::Registry registry(dir / "core-registry.reg");
    AppPaths p;
    p.libraryDir = lib;
    p.dataHome = dir / "data";
    p.registry = &registry;
    PluginApp app(p);
    ui::RecordingMessageSink messages;
    ui::ScopedMessageSink scoped{messages};
    CAccompCore core;
    ASSERT_TRUE(core.Connect(nullptr, nullptr));
    core.SetRhythmSource(0);
    core.GetParamSet()->SetValue(kParamChordSource, 0, false);  // chords from the chart
    auto* chart = dynamic_cast<ChordSongChart*>(&core.GetDocument()->Chart());
    ASSERT_NE(chart, nullptr);
    {
      std::unique_lock lock(*chart);
      Chord c;
      c.root.Set(0, 0);
      c.root.octave = 4;
      c.position.Set(0, 0);
      c.position.octave = 5;
      chart->Chart().SetChord(ChartPos(0, 0), c);
      chart->Chart().SetPatternAt(ChartPos(0, 0), dropped);
    }
    std::vector<std::uint8_t> saved;
    ByteArrayStream out(saved);
    core.SaveDocument(out, false);
    core.Close();
    writeFileAtomic(state, std::span<const std::uint8_t>(saved));
  }

  ASSERT_EQ(rs::run({"register", SVLCW_LIBRARY}, dir / "register.err"), 0) << readTextFile(dir / "register.err");
  mfxhost::SmfFile song;
  song.format = 1;
  song.division = 480;
  song.tracks.resize(1);
  song.tracks[0].addChannel(4 * 1920 - 10, 0xB0, 11, 64);
  song.tracks[0].endTick = 4 * 1920;
  rs::writeSong(dir / "in.mid", song);
  ASSERT_EQ(rs::run({"render", "--filter", "Zentrik Strumvale", "--state", state.string(), (dir / "in.mid").string(),
                     (dir / "out.mid").string()},
                    dir / "render.err"),
            0)
      << readTextFile(dir / "render.err");
  mfxhost::SmfFile rendered;
  std::string error;
  ASSERT_TRUE(mfxhost::readSmfFile((dir / "out.mid").string(), rendered, error)) << error;
  std::vector<std::uint32_t> onsets;
  for (const auto& t : rendered.tracks)
    for (const auto& e : t.events)
      if ((e.status & 0xF0) == 0x90 && e.data2 > 0) onsets.push_back(e.tick);
  std::sort(onsets.begin(), onsets.end());
  ::unsetenv("XDG_DATA_HOME");
  rs::removeRenderDir(dir);
  ASSERT_FALSE(onsets.empty());
  // Every stroke (at 480 per quarter) starts notes, and every note belongs to a stroke of a bar.
  constexpr std::uint32_t kStrokes[] = {0, 480, 960, 1440};
  for (std::uint32_t s : kStrokes)
    EXPECT_TRUE(std::any_of(onsets.begin(), onsets.end(), [&](std::uint32_t t) { return t >= s && t < s + 120; })) << s;
  for (std::uint32_t t : onsets)
    EXPECT_TRUE(std::any_of(std::begin(kStrokes), std::end(kStrokes), [&](std::uint32_t s) {
      return t % 1920 >= s && t % 1920 < s + 120;
    })) << t;
}

}  // namespace
