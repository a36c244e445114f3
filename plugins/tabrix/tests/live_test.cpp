// A pad key played on a keyboard into a track with TabrixLite, through a real JACK server: the key
// switches the loop and goes no further; other keys pass on to the track's output.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <map>
#include <set>

#include "host_window.h"
#include "jack_fixture.h"
#include "track_port.h"
#include "live_input_ui.h"
#include "test_util.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/mm/midi_out.h"
#include "zk/tabrix/ids.h"
#include "zk/shared/streams.h"

namespace zk::tabrix {
namespace {

const std::filesystem::path kShipped = std::filesystem::path(ZK_SOURCE_DIR) / "data" / "TabrixLite";
constexpr std::uint32_t kBar = 1920;

void loadLoop(Tabrix& f, const char* rel) {
  shared::CUniDiskFile in(kShipped / "Loops" / rel);
  ASSERT_EQ(f.LoadLoop(in, false), com::S_OK) << rel;
}

// The note-ons of a loop's first bar (offset at 480 per quarter, key) from its playing slices.
std::multiset<std::pair<std::uint32_t, int>> firstBar(const char* rel) {
  test::TestTabrix f(kShipped);
  loadLoop(f, rel);
  std::multiset<std::pair<std::uint32_t, int>> notes;
  for (int i = 0; i < 6; ++i) {
    LoopSlice& slice = *f.GetSlice(i);
    if (slice.IsMuted()) continue;
    const auto pattern = slice.Pattern();
    const std::uint32_t scale = 480 / static_cast<std::uint32_t>(pattern->ppq);
    for (const auto& e : pattern->events) {
      const std::uint32_t at = static_cast<std::uint32_t>(e.tick) * scale;
      if (e.event.kind == mfx::MfxNote && at < kBar) notes.insert({at, e.event.data1});
    }
  }
  return notes;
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

TEST(TabrixLive, APadKeySwitchesTheLoopAndOtherKeysPassOn) {
  test::TempDir dir;
  ::setenv("ZENTRIK_REGISTRY", (dir.path() / "registry.reg").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  // Pad 4 holds Funk 1; the current pad 0 plays Rock 1, on channel 3.
  std::string state;
  {
    test::TestTabrix f(kShipped);
    loadLoop(f, "Funk/Funk 1.tbl");
    f.SelectPad(4, false);
    f.SelectPad(0, false);
    loadLoop(f, "Rock/Rock 1.tbl");
    f.SetOutput(2, 0);
    shared::CUniString s(state);
    ASSERT_EQ(f.saveTo(s, false), com::S_OK);
  }
  ASSERT_NE(firstBar("Rock/Rock 1.tbl"), firstBar("Funk/Funk 1.tbl"));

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
    ASSERT_TRUE(mfxhost::PluginLoader::registerModule(TABRIX_LIBRARY, error)) << error;
    ASSERT_TRUE(w.addFilter(0, CLSID_Tabrix));
    mfx::IMfxEventFilter* filter = session.track(0).chain.filters().at(0).filter.get();
    ASSERT_TRUE(mfxhost::loadFilterState(filter, Bytes(state.begin(), state.end()), error)) << error;
    ASSERT_TRUE(zk::testing::setTrackPort(session, 0, capture.listedName()));
    {
      // The track plays on the filter's channel: the host's poll hands the filter its track's.
      std::lock_guard<std::recursive_mutex> lock(session.mutex());
      mfxhost::TrackProperties p = session.properties(0);
      p.channel = 2;
      session.setProperties(0, p);
    }
    ASSERT_TRUE(choose(w.menuBar(), "MidiInputMenu", keyboard.listedName()));
    // Connections take effect with a later process cycle: the keyboard is heard and the track's
    // output reaches the capture before a key is played.
    ASSERT_TRUE(keyboard.waitHeard(5000, turn));
    const std::int32_t port = session.track(0).port;
    ASSERT_TRUE(capture.waitOpened([&](std::uint32_t m) { w.sendShortMessage(m, port); }, 5000, turn));

    // Key 40 lies in the remote range 36..45: its note-on selects pad 4, its note-off passes on,
    // on the track's channel as everything played in.
    keyboard.send({0x90, 40, 100});
    keyboard.send({0x80, 40, 0});
    keyboard.send({0x90, 50, 90});
    const std::vector<std::vector<unsigned char>> want = {{0x82, 40, 0}, {0x92, 50, 90}};
    EXPECT_TRUE(capture.waitFor([&](const auto& got) { return got.size() >= want.size(); }, 5000, turn));
    EXPECT_EQ(capture.messages(), want);

    Bytes now;
    ASSERT_TRUE(mfxhost::saveFilterState(filter, now, error)) << error;
    test::TestTabrix saved(kShipped);
    std::string text(now.begin(), now.end());
    shared::CUniString in(text);
    ASSERT_EQ(saved.loadFrom(in, false, false), com::S_OK);
    EXPECT_EQ(saved.GetCurrentPad(), 4);

    // What the track plays now is pad 4's loop.
    session.setSongBars(1);
    const auto out = dir.path() / "out.mid";
    ASSERT_TRUE(session.renderTo(out.string(), error)) << error;
    mfxhost::SmfFile song;
    ASSERT_TRUE(mfxhost::readSmfFile(out.string(), song, error)) << error;
    std::multiset<std::pair<std::uint32_t, int>> played;
    for (const auto& t : song.tracks)
      for (const auto& e : t.events)
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0 && (e.status & 0x0F) == 2 && e.tick < kBar)
          played.insert({e.tick, e.data1});
    EXPECT_EQ(played, firstBar("Funk/Funk 1.tbl"));
  }
  QApplication::processEvents();
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("ZENTRIK_REGISTRY");
}

}  // namespace
}  // namespace zk::tabrix
