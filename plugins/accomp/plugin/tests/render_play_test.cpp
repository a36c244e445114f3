// End to end: a document with a two-chord chart and a pattern of down strums on every beat,
// rendered by the stand-in host through libSvlCWLite.so. The guitar performer plays each beat as
// one down strum of the chord's voicing, the chord taken just before its bar line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "render_support.h"
#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/engine/chord_song.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

namespace fs = std::filesystem;
namespace rs = zk::render_support;
using mfxhost::SmfFile;

const fs::path kShipped = fs::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite";
constexpr std::int32_t kNormalDown = 17;

Chord MakeChord(int letter, int type) {
  Chord c;
  c.root.Set(letter, 0);
  c.root.octave = 4;
  c.position.Set(letter, 0);
  c.position.octave = 5;
  c.type = static_cast<std::int16_t>(type);
  return c;
}

struct Voicings {
  std::vector<std::int16_t> c, g7;  // ascending
};

// Writes the document state: C | G7 in 4/4, a one-bar pattern of "NORMAL Down" on every beat in
// both bars, chords from the chart, every string in a strum. Returns the chords' voicings as the
// core voices them.
Voicings WriteState(const fs::path& file, const fs::path& home, std::int32_t& channel, std::int32_t& strumMs) {
  fs::create_directories(home / "lib");
  fs::copy(kShipped, home / "lib" / "SvlCWLite", fs::copy_options::recursive);
  reg::Registry registry(home / "registry.reg");
  AppPaths paths;
  paths.libraryDir = home / "lib";
  paths.dataHome = home / "data";
  paths.registry = &registry;
  PluginApp app(paths);
  CAccompCore core;
  Voicings v;
  if (!core.Connect(nullptr, nullptr)) return v;
  GuitarParameters& p = *core.GetParamSet();
  p.SetValue(kParamChordSource, 0, false);  // "Chart"
  for (int id : {91, 92, 93, 94, 95, 96, 97, 115, 188, 189}) p.SetValue(id, 0, false);
  for (int id : {102, 103, 104, 105}) p.SetValue(id, 6, false);
  CChordChart& chart = static_cast<ChordSongChart&>(core.GetDocument()->Chart()).Chart();
  chart.SetLength(2);
  chart.SetChord(ChartPos(0, 0), MakeChord(0, 0));  // C
  chart.SetChord(ChartPos(1, 0), MakeChord(4, 2));  // G7
  RhythmPattern pattern;
  pattern.notes.SetTicksPerQuarter(240);
  for (int beat = 0; beat < 4; ++beat) {
    mfx::MfxEvent e;
    e.kind = mfx::MfxNote;
    e.data1 = kNormalDown;
    e.data2 = 100;
    e.duration = 200;
    e.time = beat * 240;
    pattern.notes.InsertEvent({beat * 240, e});
  }
  pattern.length = 960;
  chart.SetPatternAt(ChartPos(0, 0), pattern);
  chart.SetPatternAt(ChartPos(1, 0), pattern);
  auto notes = [&](ChartPos pos) {
    std::array<std::int16_t, 7> n{};
    std::int16_t count = 0;
    NoteName root, bass;
    chart.GetChordAt(pos).voicer.GetVoicing(n, count, root, bass);
    std::vector<std::int16_t> out(n.begin(), n.begin() + std::clamp<std::int16_t>(count, 0, 7));
    std::sort(out.begin(), out.end());
    return out;
  };
  v.c = notes(ChartPos(0, 0));
  v.g7 = notes(ChartPos(1, 0));
  channel = p.OutputChannel(0);
  strumMs = p.StrumTime(100, std::int32_t(v.c.size()), 0, false, false, false, false);
  {
    std::vector<std::uint8_t> bytes;
    {
      ByteArrayStream s(bytes);
      core.SaveDocument(s, false);
    }
    writeFileAtomic(file, std::span<const std::uint8_t>(bytes));
  }
  core.Close();
  return v;
}

struct Note {
  std::uint32_t on, off;
  int key;
};

TEST(AccompPlay, EachBeatIsOneDownStrumOfTheChartChord) {
  const fs::path dir = rs::makeRenderDir("svlcw-play");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  std::int32_t channel = 0, strumMs = 0;
  const Voicings v = WriteState(dir / "state.svl", dir / "home", channel, strumMs);
  ASSERT_GE(v.c.size(), 3u);
  ASSERT_GE(v.g7.size(), 3u);
  ASSERT_NE(v.c, v.g7);

  ASSERT_EQ(rs::run({"register", SVLCW_LIBRARY}, dir / "register.err"), 0) << readTextFile(dir / "register.err");
  SmfFile song;
  song.division = 480;
  song.tracks.resize(1);
  song.tracks[0].endTick = 3 * 1920;
  rs::writeSong(dir / "in.mid", song);
  auto render = [&](const char* out) {
    return rs::run({"render", "--filter", "Zentrik Strumvale", "--state", (dir / "state.svl").string(),
                    (dir / "in.mid").string(), (dir / out).string()},
                   dir / "render.err");
  };
  ASSERT_EQ(render("out.mid"), 0) << readTextFile(dir / "render.err");
  ASSERT_EQ(render("again.mid"), 0) << readTextFile(dir / "render.err");
  EXPECT_EQ(readFile(dir / "out.mid"), readFile(dir / "again.mid"));  // two renders, the same bytes

  SmfFile out;
  std::string error;
  ASSERT_TRUE(mfxhost::readSmfFile((dir / "out.mid").string(), out, error)) << error;
  // Pair each note-on with its note-off on the output channel.
  std::vector<Note> notes;
  std::map<int, std::vector<std::size_t>> open;
  for (const auto& t : out.tracks)
    for (const auto& e : t.events) {
      const int type = e.status & 0xF0;
      if ((type != 0x90 && type != 0x80) || (e.status & 0x0F) != channel) continue;
      if (type == 0x90 && e.data2 != 0) {
        open[e.data1].push_back(notes.size());
        notes.push_back({e.tick, UINT32_MAX, e.data1});
      } else if (!open[e.data1].empty()) {
        notes[open[e.data1].front()].off = e.tick;
        open[e.data1].erase(open[e.data1].begin());
      }
    }
  for (const Note& n : notes) EXPECT_NE(n.off, UINT32_MAX) << "note " << n.key << " at " << n.on << " never ends";

  // Beats by their tick (480 per quarter at 120 bpm: 0.96 ticks per ms).
  constexpr std::uint32_t kSlack = 12;  // a slice step and rounding
  const std::uint32_t spread = std::uint32_t(strumMs * 480 / 500);
  for (int beat = 0; beat < 8; ++beat) {
    const std::uint32_t start = std::uint32_t(beat) * 480;
    std::vector<Note> strum;
    for (const Note& n : notes)
      if (n.on + 24 >= start && n.on < start + 240) strum.push_back(n);
    std::stable_sort(strum.begin(), strum.end(), [](const Note& a, const Note& b) { return a.on < b.on; });
    const std::vector<std::int16_t>& chord = beat < 4 ? v.c : v.g7;
    std::vector<std::int16_t> keys;
    for (const Note& n : strum) keys.push_back(std::int16_t(n.key));
    EXPECT_EQ(keys, chord) << "beat " << beat;  // lowest string first, each once
    if (strum.size() < 2) continue;
    EXPECT_LE(strum.front().on, start + kSlack) << "beat " << beat;
    const std::uint32_t span = strum.back().on - strum.front().on;
    EXPECT_LE(span, spread + kSlack) << "beat " << beat;
    EXPECT_GE(span + kSlack, spread) << "beat " << beat;
  }
  ::unsetenv("XDG_DATA_HOME");
  rs::removeRenderDir(dir);
}

}  // namespace
}  // namespace zk::accomp
