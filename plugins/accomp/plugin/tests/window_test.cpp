// libSvlCWLite.so inside the stand-in host's window (integration active, not off line): with the
// internal real-time switch on, every slice ends with one key aftertouch on the track's channel
// and port; a saved and reopened project gives the same state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "program_data_home.h"
#include "host_fixture.h"
#include "host_window.h"
#include "zk/accomp/library/demo_songs.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/accomp/plugin/svlcw_ids.h"
#include "zk/db/db.h"
#include "zk/mfx/host_integration.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/reg/registry.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

// Drives the built plug-in library through a real host session, so loading, play and project files
// are tested together. The fixture turns the real-time switch on in a scratch registry, registers
// the library and writes a one-track song. Each test then builds its own loader, session and
// window on top of that. Tests that look into a filter chain hold the session's mutex while they
// do so.
class AccompWindow : public zk::mfxhost::testing::TempRegistry {
 protected:
  static void SetUpTestSuite() { zk::accomp::testing::ProgramDataHome::Make("accomp-window-data"); }
  static void TearDownTestSuite() { zk::accomp::testing::ProgramDataHome::Remove(); }
  void SetUp() override {
    TempRegistry::SetUp();
    {
      // The switch is written, and both registry objects are gone, before the module is registered
      // below.
      reg::Registry r(registry_);
      reg::Profile p("Zentrik\\Strumvale Lite CW", "2", &r);  // the plug-in's profile
      p.writeInt("Undocumented", "IntRealTime", 1);
    }
    std::string error;
    ASSERT_TRUE(PluginLoader::registerModule(SVLCW_LIBRARY, error)) << error;
    SmfFile f;
    f.division = 480;
    SmfTrack t;
    // Eight quarter notes, each held for 100 ticks: the last one sounds from 3360 to 3460 and the
    // track ends at 3840. The low digit of status 0x93 is channel 3, counted from zero, which the
    // marker test expects back.
    for (std::uint32_t i = 0; i < 8; ++i) {
      t.addChannel(i * 480, 0x93, 60, 100);
      t.addChannel(i * 480 + 100, 0x83, 60, 0);
    }
    t.endTick = 8 * 480;
    f.tracks.push_back(std::move(t));
    Bytes b;
    writeSmf(f, b);
    writeFileAtomic(file("song.mid"), b);
  }
  ui::RecordingMessageSink messages;
  // Declared after the sink it refers to, so it is destroyed first.
  ui::ScopedMessageSink scoped{messages};
};

TEST_F(AccompWindow, EverySliceEndsWithOneMarkerOnTheTracksChannel) {
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.show();
  ASSERT_TRUE(w.openMidiFile(QString::fromStdString(file("song.mid").string())));
  ASSERT_TRUE(w.addFilter(0, accomp::CLSID_AccompFilter)) << (messages.texts().empty() ? "" : messages.texts()[0]);
  QTest::qWait(4500);  // the poll (every 2 s) hands the filter its track's channel, also when late
  // Taken only after the wait, because the test now drives the chain by hand and keeps the mutex
  // until it returns.
  std::lock_guard<std::recursive_mutex> lock(session.mutex());
  auto& chain = session.track(0).chain;
  EventQueue begin;
  chain.beginPlay(0, begin);
  const std::int32_t songEnd = 40 * 4 * 480;  // the chart's 40 measures
  // Two slices inside the song and one across its end at tick 76800. The expected marker times are
  // 479, 959 and 76800: the last slice runs on to 77300, but its marker stays at the song's end.
  for (auto [from, thru] : {std::pair{0, 479}, std::pair{480, 959}, std::pair{songEnd - 100, songEnd + 500}}) {
    EventQueue in, out;
    chain.processEvents(from, thru, in, out);
    std::vector<mfx::MfxEvent> markers;
    for (const auto& e : out.events())
      if (e.kind == mfx::MfxKeyAftertouch) markers.push_back(e);
    ASSERT_EQ(markers.size(), 1u) << from;
    EXPECT_EQ(markers[0].time, std::min(thru, songEnd));
    EXPECT_EQ(markers[0].channel, 3);
    EXPECT_EQ(markers[0].data1, 0);
    EXPECT_EQ(markers[0].data2, 0);
    EXPECT_EQ(markers[0].port, 0);
  }
  EventQueue end;
  chain.endPlay(4000, end);
}

// The first save comes from a newly added filter, while the second and third each follow a reload.
// Only those two are compared, so the test asks that one more round trip changes no byte.
TEST_F(AccompWindow, ASavedAndReopenedProjectKeepsTheState) {
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.show();
  ASSERT_TRUE(w.openMidiFile(QString::fromStdString(file("song.mid").string())));
  ASSERT_TRUE(w.addFilter(0, accomp::CLSID_AccompFilter));
  std::string error;
  ASSERT_TRUE(session.saveProject(file("a.mfxp").string(), error)) << error;
  ASSERT_TRUE(session.loadProject(file("a.mfxp").string(), error)) << error;
  ASSERT_TRUE(session.saveProject(file("b.mfxp").string(), error)) << error;
  ASSERT_TRUE(session.loadProject(file("b.mfxp").string(), error)) << error;
  ASSERT_TRUE(session.saveProject(file("c.mfxp").string(), error)) << error;
  EXPECT_EQ(readFile(file("b.mfxp")), readFile(file("c.mfxp")));
}

TEST_F(AccompWindow, DemoSongsOpenThroughTheIntegrationAsProjects) {
  namespace fs = std::filesystem;
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.show();
  const fs::path shipped = fs::path(SVLCW_LIBRARY).parent_path() / "SvlCWLite";
  // The database is opened from a scratch copy, which leaves the shipped one as it was.
  fs::copy_file(shipped / "StylesLite.db", file("StylesLite.db"));
  db::Database db;
  db.open(file("StylesLite.db"), db::Database::Kind::Styles);
  accomp::SetLibraryDatabases(&db, nullptr);
  fs::create_directories(file("temp"));
  accomp::DemoSongHost host;
  host.moduleFolder = shipped;
  host.tempFolder = file("temp");
  host.openFile = [](const std::string& path) { mfx::findHostIntegration()->openDocument(path); };
  accomp::SetDemoSongHost(host);
  struct Case {
    std::int32_t songId;
    const char* song;
    bool fromTemp;
  };
  // A song beside the data, then one kept only in the database.
  for (const Case c : {Case{1, "Campfire Evening", false}, Case{4, "Quiet Ballad", true}}) {
    // Nobody is there to answer a question asked while the song opens, so a Yes is queued
    // beforehand for each song.
    messages.queueAnswer(ui::Answer::Yes);
    ASSERT_TRUE(accomp::OpenDemoSong(c.songId)) << c.songId;
    QApplication::processEvents();
    ASSERT_EQ(session.trackCount(), 1u) << c.songId;
    std::lock_guard<std::recursive_mutex> lock(session.mutex());
    ASSERT_EQ(session.track(0).chain.filters().size(), 1u) << (messages.texts().empty() ? "" : messages.texts().back());
    EXPECT_EQ(session.track(0).chain.filters()[0].clsid, accomp::CLSID_AccompFilter);
    // The expected name has two dots, as in "Quiet Ballad..mfxp". It must exist in the temporary
    // folder for song 4 and must not for song 1.
    EXPECT_EQ(fs::exists(file("temp") / (std::string(c.song) + "..mfxp")), c.fromTemp);
  }
  accomp::SetDemoSongHost({});
  // The library was given a pointer to the local database, so it is cleared before that object
  // goes out of scope.
  accomp::SetLibraryDatabases(nullptr, nullptr);
}

}  // namespace
