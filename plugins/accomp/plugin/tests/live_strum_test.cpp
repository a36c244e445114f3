// A strum key played on a keyboard into a track with SvlCWLite, through a real JACK server: the
// keyboard performer answers with a strum of the chart's current chord on the track's output.
#include <gtest/gtest.h>

// Before Qt's headers, which take the word "slots".
#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/engine/chord_song.h"
#include "zk/accomp/plugin/svlcw_ids.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <filesystem>

#include "host_window.h"
#include "jack_fixture.h"
#include "track_port.h"
#include "live_input_ui.h"
#include "zk/files.h"
#include "zk/mm/midi_out.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

namespace fs = std::filesystem;

const fs::path kShipped = fs::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite";

Chord MakeChord(int letter, int type) {
  Chord c;
  c.root.Set(letter, 0);
  c.root.octave = 4;
  c.position.Set(letter, 0);
  c.position.octave = 5;
  c.type = static_cast<std::int16_t>(type);
  return c;
}

// The document: a chart of G7 | C with chords voiced from the chart. Returns G7's voicing
// (ascending) and the output channel.
std::vector<std::int16_t> WriteState(Bytes& state, const fs::path& home, std::int32_t& channel) {
  fs::create_directories(home / "lib");
  fs::copy(kShipped, home / "lib" / "SvlCWLite", fs::copy_options::recursive);
  reg::Registry registry(home / "registry.reg");
  AppPaths paths;
  paths.libraryDir = home / "lib";
  paths.dataHome = home / "data";
  paths.registry = &registry;
  PluginApp app(paths);
  CAccompCore core;
  if (!core.Connect(nullptr, nullptr)) return {};
  GuitarParameters& p = *core.GetParamSet();
  p.SetValue(kParamChordSource, 0, false);  // "Chart"
  CChordChart& chart = static_cast<ChordSongChart&>(core.GetDocument()->Chart()).Chart();
  chart.SetLength(2);
  chart.SetChord(ChartPos(0, 0), MakeChord(4, 2));  // G7
  chart.SetChord(ChartPos(1, 0), MakeChord(0, 0));  // C
  std::array<std::int16_t, 7> n{};
  std::int16_t count = 0;
  NoteName root, bass;
  chart.GetChordAt(ChartPos(0, 0)).voicer.GetVoicing(n, count, root, bass);
  std::vector<std::int16_t> voicing(n.begin(), n.begin() + std::clamp<std::int16_t>(count, 0, 7));
  std::sort(voicing.begin(), voicing.end());
  channel = p.OutputChannel(0);
  {
    ByteArrayStream s(state);
    core.SaveDocument(s, false);
  }
  core.Close();
  return voicing;
}

bool choose(QMenuBar* bar, const QString& menuName, const std::string& entry) {
  for (QMenu* m : bar->findChildren<QMenu*>())
    if (m->title() == menuName || m->objectName() == menuName) {
      emit m->aboutToShow();
      for (QAction* a : m->actions())
        if (a->text().toStdString() == entry) {
          a->trigger();
          return true;
        }
    }
  return false;
}

void turn() { QApplication::processEvents(QEventLoop::AllEvents, 5); }

TEST(AccompLive, AStrumKeyPlaysTheCurrentChordAsAStrum) {
  const fs::path dir = privateTempDir() / ("svlcw-live-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("ZENTRIK_REGISTRY", (dir / "registry.reg").c_str(), 1);
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
  Bytes state;
  std::int32_t channel = 0;
  const std::vector<std::int16_t> chord = WriteState(state, dir / "home", channel);
  ASSERT_GE(chord.size(), 3u);

  zk::testing::JackServer server;
  ASSERT_TRUE(server.ready()) << server.error();
  zk::testing::JackCapture capture;
  zk::testing::JackKeyboard keyboard;
  mm::refreshMidiOutDevices();
  mfxhost::PluginLoader loader;
  {
    mfxhost::Session session(loader);
    mfxhost::HostWindow w(session);
    std::string error;
    ASSERT_TRUE(mfxhost::PluginLoader::registerModule(SVLCW_LIBRARY, error)) << error;
    ASSERT_TRUE(w.addFilter(0, CLSID_AccompFilter));
    mfx::IMfxEventFilter* filter = session.track(0).chain.filters().at(0).filter.get();
    ASSERT_TRUE(mfxhost::loadFilterState(filter, state, error)) << error;
    ASSERT_TRUE(zk::testing::setTrackPort(session, 0, capture.listedName()));
    ASSERT_TRUE(choose(w.menuBar(), "MidiInputMenu", keyboard.listedName()));
    // Connections take effect with a later process cycle: the keyboard is heard and the track's
    // output reaches the capture before a key is played.
    ASSERT_TRUE(keyboard.waitHeard(5000, turn));
    const std::int32_t port = session.track(0).port;
    ASSERT_TRUE(capture.waitOpened([&](std::uint32_t m) { w.sendShortMessage(m, port); }, 5000, turn));

    // 86 is a strum key of the keyboard performer; the song stands at its start, on G7.
    keyboard.send({0x90, 86, 100});
    auto noteOns = [&](const std::vector<std::vector<unsigned char>>& got) {
      std::vector<std::int16_t> keys;
      for (const auto& m : got)
        if (m.size() == 3 && m[0] == 0x90 + channel && m[2] > 0) keys.push_back(m[1]);
      return keys;
    };
    EXPECT_TRUE(capture.waitFor([&](const auto& got) { return noteOns(got).size() >= chord.size(); }, 5000, turn));
    keyboard.send({0x80, 86, 0});
    capture.waitFor([](const auto&) { return false; }, 300, turn);
    const auto got = capture.messages();
    const std::vector<std::int16_t> keys = noteOns(got);
    // Every string of the voicing once, one after the other from one end of the chord.
    std::vector<std::int16_t> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, chord);
    EXPECT_TRUE(keys == sorted || std::equal(keys.begin(), keys.end(), sorted.rbegin(), sorted.rend()));
    for (const auto& m : got) EXPECT_FALSE(m.size() == 3 && (m[0] & 0xE0) == 0x80 && m[1] == 86) << "the key passed on";
    w.stopPlayback();
  }
  QApplication::processEvents();
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("ZENTRIK_REGISTRY");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace zk::accomp
