// Track properties, mute and solo, and the loop region: the project that keeps them, what a track
// sends at the start, and what a render keeps of a silent track.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "host_fixture.h"
#include "test_filter.h"
#include "zk/files.h"
#include "zk/mfxhost/project.h"
#include "zk/mfxhost/render.h"
#include "zk/mfxhost/session.h"

using namespace zk;
using namespace zk::mfxhost;
using zk::mfxhost::testing::note;
using zk::mfxhost::testing::RecordingFilter;

namespace {

constexpr std::uint32_t msg(std::uint8_t s, std::uint8_t d1, std::uint8_t d2 = 0) {
  return std::uint32_t(s) | std::uint32_t(d1) << 8 | std::uint32_t(d2) << 16;
}

RecordingFilter* addRecording(Session& session, std::size_t track) {
  RecordingFilter* f = RecordingFilter::create();
  f->AddRef();  // looked at after the session is done with it
  session.track(track).chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(f), com::GUID_NULL, "rec"});
  return f;
}

using TrackRender = zk::mfxhost::testing::TempRegistry;

}  // namespace

// A project with a loop is written in version 3; one without, in version 2 as before (so that the
// shipped projects keep their bytes and older hosts read it).
TEST(Project, VersionThreeHoldsTheLoopAndVersionTwoIsStillRead) {
  Project p;
  p.songPath = "s.mid";
  p.loopStart = 1920;
  p.loopEnd = 5760;
  p.loopOn = true;
  p.tracks.push_back(ProjectTrack{"Drums", {}});
  const Bytes file = writeProject(p);
  EXPECT_EQ(load_u16le(file.data() + 8), 3);
  Project back;
  std::string err;
  ASSERT_TRUE(readProject(file, back, err)) << err;
  EXPECT_EQ(std::tie(back.version, back.loopStart, back.loopEnd, back.loopOn),
            std::make_tuple(std::uint16_t{3}, p.loopStart, p.loopEnd, p.loopOn));

  // The loop's 9 bytes follow the song length (after magic, version, flags, path, slice ms, bars).
  const std::size_t at = 8 + 2 + 2 + 2 + p.songPath.size() + 4 + 4;
  Project noLoop = p;
  noLoop.loopStart = noLoop.loopEnd = 0;
  noLoop.loopOn = false;
  const Bytes v2 = writeProject(noLoop);
  EXPECT_EQ(load_u16le(v2.data() + 8), 2);
  EXPECT_EQ(Bytes(v2.begin() + static_cast<std::ptrdiff_t>(at), v2.end()),
            Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 9), file.end()));
  ASSERT_TRUE(readProject(v2, back, err)) << err;
  EXPECT_EQ(back.version, 2);
  EXPECT_EQ(std::tie(back.loopStart, back.loopEnd, back.loopOn), std::make_tuple(0, 0, false));
  ASSERT_EQ(back.tracks.size(), 1u);
  EXPECT_EQ(back.tracks[0].name, "Drums");

  // A loop out of range, a flag that is not 0 or 1, and a version from the future are refused.
  const struct {
    std::size_t offset;
    std::uint8_t value;
    const char* why;
  } bad[] = {{at + 3, 0x80, "loop"}, {at + 7, 0xFF, "loop"}, {at + 8, 2, "loop"}, {8, 5, "version 5"}};
  for (const auto& b : bad) {
    Bytes damaged = file;
    damaged[b.offset] = b.value;
    EXPECT_FALSE(readProject(damaged, back, err));
    EXPECT_NE(err.find(b.why), std::string::npos) << err;
    EXPECT_TRUE(back.tracks.empty());
  }
}

TEST(TrackSetup, BankProgramVolumeAndPanOnTheTracksChannelByTheBankSelectMethod) {
  const struct {
    TrackSetup setup;
    std::vector<std::uint32_t> messages;
  } cases[] = {
      {{-1, 2, 0, 5, 100, 64}, {}},  // no channel: nothing
      {{9, -1, 0, -1, -1, -1}, {}},
      {{9, 300, kBankControllers0And32, 5, 100, 20},
       {msg(0xB9, 0, 2), msg(0xB9, 32, 44), msg(0xC9, 5), msg(0xB9, 7, 100), msg(0xB9, 10, 20)}},
      {{0, 3, kBankController0, 5, -1, -1}, {msg(0xB0, 0, 3), msg(0xC0, 5)}},
      {{0, 3, kBankController32, 5, -1, -1}, {msg(0xB0, 32, 3), msg(0xC0, 5)}},
      {{0, 3, kBankNone, 5, -1, -1}, {msg(0xC0, 5)}},
      // A bank a 7-bit method cannot send goes as its highest, never wrapped (200 is not 72).
      {{0, 200, kBankController0, 5, -1, -1}, {msg(0xB0, 0, 127), msg(0xC0, 5)}},
      {{0, 16383, kBankController32, 5, -1, -1}, {msg(0xB0, 32, 127), msg(0xC0, 5)}},
      {{0, 200, kBankControllers0And32, 5, -1, -1}, {msg(0xB0, 0, 1), msg(0xB0, 32, 72), msg(0xC0, 5)}},
      {{15, 3, kBankControllers0And32, -1, -1, 0}, {msg(0xBF, 10, 0)}},  // no bank without a patch
  };
  for (const auto& c : cases) EXPECT_EQ(setupMessages(c.setup), c.messages) << c.setup.channel << " " << c.setup.bank;
}

TEST(Session, TrackPropertiesMoveTheTracksEventsToItsChannelAndMarkTheProjectChanged) {
  PluginLoader loader;
  Session session(loader);
  {
    SessionTrack& t = session.track(0);
    t.events = {note(0, 60, 100), note(100, 62, 100)};
    t.events[1].channel = 4;
    t.rest.addChannel(50, 0x83, 70, 0);  // a note-off without its note
    t.rest.addMeta(0, 0x03, std::span<const std::uint8_t>());
    t.channel = 0;
  }
  EXPECT_FALSE(session.modified());
  TrackProperties p = session.properties(0);
  session.setProperties(0, p);
  EXPECT_FALSE(session.modified());  // nothing differs
  p.name = "Drums";
  p.channel = 9;
  p.patch = 200;  // out of range: kept within
  session.setProperties(0, p);
  EXPECT_TRUE(session.modified());
  const SessionTrack& t = session.track(0);
  EXPECT_EQ(t.name, "Drums");
  EXPECT_EQ(t.channel, 9);
  EXPECT_EQ(t.patch, 127);
  for (const auto& e : t.events) EXPECT_EQ(e.channel, 9);
  EXPECT_EQ(t.rest.events[0].status, 0x89);
  EXPECT_EQ(t.rest.events[1].status, 0xFF);
  EXPECT_EQ(session.trackInfo(0).channel, 9);

  // "None" leaves the events where they are.
  p.channel = -1;
  session.setProperties(0, p);
  EXPECT_EQ(t.events[0].channel, 9);
}

// Mute and solo in a render: the filters of a silent track still get every call, what it plays is
// dropped and its metas stay; a solo silences every track that is not soloed; each track's setup
// opens it, silent or not.
TEST_F(TrackRender, MuteAndSoloDecideWhichTracksARenderKeeps) {
  PluginLoader loader;
  Session session(loader);
  while (session.trackCount() < 3) session.addTrack();
  std::vector<RecordingFilter*> filters;
  for (std::size_t i = 0; i < 3; ++i) {
    SessionTrack& t = session.track(i);
    t.events = {note(0, 60 + int(i), 240), note(960, 60 + int(i), 240)};
    for (auto& e : t.events) e.channel = static_cast<std::uint8_t>(i);
    t.rest.addMeta(0, 0x03, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("name"), 4));
    t.rest.endTick = 1920;
    t.channel = static_cast<int>(i);
    t.patch = 10 + static_cast<int>(i);
    filters.push_back(addRecording(session, i));
  }
  session.setServices(session.services());  // connects them
  const struct {
    std::set<std::size_t> muted, soloed, heard;
  } cases[] = {
      {{}, {}, {0, 1, 2}},
      {{1}, {}, {0, 2}},
      {{}, {2}, {2}},
      {{2}, {0, 2}, {0, 2}},  // a soloed track sounds though muted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.heard));
    for (std::size_t i = 0; i < 3; ++i) {
      session.setMuted(i, c.muted.count(i) > 0);
      session.setSoloed(i, c.soloed.count(i) > 0);
      filters[i]->windows.clear();
    }
    std::string err;
    ASSERT_TRUE(session.renderTo(file("out.mid").string(), err)) << err;
    SmfFile out;
    ASSERT_TRUE(readSmfFile(file("out.mid").string(), out, err)) << err;
    ASSERT_EQ(out.tracks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_FALSE(filters[i]->windows.empty()) << "track " << i;
      const auto& ev = out.tracks[i].events;
      ASSERT_GE(ev.size(), 2u);
      EXPECT_EQ(ev[0].status, 0xFF);  // its name first
      EXPECT_EQ(ev[1].status, 0xC0 | i);
      EXPECT_EQ(ev[1].data1, 10 + i);
      int notes = 0;
      for (const auto& e : ev) notes += (e.status & 0xF0) == 0x90 && e.data2 > 0;
      EXPECT_EQ(notes, c.heard.count(i) ? 2 : 0) << "track " << i;
    }
  }
  for (auto* f : filters) f->Release();
}

TEST(Session, TheLoopIsKeptInTheProjectAndANewSongDropsIt) {
  PluginLoader loader;
  Session session(loader);
  session.setLoop(LoopRegion{-5, 3840, true});
  EXPECT_TRUE(session.modified());
  EXPECT_EQ(session.loop(), (LoopRegion{0, 3840, true}));
  EXPECT_TRUE(session.loop().active());
  EXPECT_FALSE((LoopRegion{3840, 3840, true}.active()));
  const auto path = makePrivateTempFile("mfxhost-loop", ".mfxp");
  std::string err;
  ASSERT_TRUE(session.saveProject(path.string(), err)) << err;
  session.newSong();
  EXPECT_EQ(session.loop(), LoopRegion{});
  ASSERT_TRUE(session.loadProject(path.string(), err)) << err;
  EXPECT_EQ(session.loop(), (LoopRegion{0, 3840, true}));
  EXPECT_FALSE(session.modified());
  std::filesystem::remove(path);
}

// A project names a track's output port by name, so that the track finds its port when the system
// lists the ports in another order. A port not present keeps its name (the track plays on port 0
// meanwhile) and is written back; once listed, the track has it again.
TEST_F(TrackRender, TheOutputPortIsKeptByNameAndAPortNotPresentKeepsItsName) {
  const std::string monitor = "JACK: midi-monitor:input";
  std::vector<std::string> ports = {"Built-in Synthesizer", "JACK: other:in", monitor};
  int listings = 0;
  const auto listed = [&] {
    ++listings;
    return ports;
  };
  PluginLoader loader;
  std::string err;
  {
    Session session(loader);
    session.setPortNames(listed);
    ASSERT_TRUE(session.saveProject(file("synth.mfxp").string(), err)) << err;
    EXPECT_EQ(listings, 0);  // every track on port 0: no port to name
    TrackProperties p = session.properties(0);
    p.port = 2;
    session.setProperties(0, p);
    ASSERT_TRUE(session.saveProject(file("p.mfxp").string(), err)) << err;
  }
  Project saved;
  ASSERT_TRUE(loadProjectFile(file("p.mfxp").string(), saved, err)) << err;
  EXPECT_EQ(std::tie(saved.version, saved.tracks[0].port, saved.tracks[0].portName),
            std::make_tuple(kProjectVersion, 2, monitor));
  ASSERT_TRUE(loadProjectFile(file("synth.mfxp").string(), saved, err)) << err;
  EXPECT_EQ(saved.version, 2);  // every track on the built-in synthesizer: as older hosts wrote it

  struct Case {
    std::vector<std::string> ports;
    std::int32_t port;
    std::string absent;
  };
  const Case cases[] = {
      {{"Built-in Synthesizer", monitor, "JACK: other:in"}, 1, ""},  // listed first after a restart
      {{"Built-in Synthesizer", "JACK: other:in"}, 0, monitor},      // not present
  };
  for (const Case& c : cases) {
    ports = c.ports;
    Session session(loader);
    session.setPortNames(listed);
    ASSERT_TRUE(session.loadProject(file("p.mfxp").string(), err)) << err;
    EXPECT_EQ(session.properties(0).port, c.port) << c.ports.size();
    EXPECT_EQ(session.properties(0).absentPort, c.absent);
    EXPECT_FALSE(session.modified());
    ASSERT_TRUE(session.saveProject(file("again.mfxp").string(), err)) << err;
    ASSERT_TRUE(loadProjectFile(file("again.mfxp").string(), saved, err)) << err;
    EXPECT_EQ(saved.tracks[0].portName, monitor);
    if (c.absent.empty()) continue;
    EXPECT_EQ(session.findAbsentPorts(), std::vector<std::string>{monitor});
    ports.push_back(monitor);
    EXPECT_TRUE(session.findAbsentPorts().empty());
    EXPECT_EQ(session.properties(0).port, 2);
    EXPECT_EQ(session.properties(0).absentPort, "");
  }
}

// The port of a filter's track, asked while a project's filters connect (their tracks are not in
// place yet, the session holding one track meanwhile), while a filter is added, and once in place.
TEST_F(TrackRender, AFiltersPortIsItsTracksAlsoWhileItConnects) {
  const com::CLSID recording = com::makeGuid(0x9047F11E, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10});
  PluginLoader loader;
  Session session(loader);
  std::vector<RecordingFilter*> made;
  std::vector<int> portsSeen;
  loader.addLocalClass(recording, [&] {
    RecordingFilter* f = RecordingFilter::create();
    f->AddRef();
    f->onConnect = [&session, &portsSeen, f] { portsSeen.push_back(session.portOf(f)); };
    made.push_back(f);
    return com::ComPtr<mfx::IMfxEventFilter>::attach(f);
  });

  Project p;
  for (std::int32_t port : {3, 0, 5}) {
    ProjectTrack t;
    t.name = "Port " + std::to_string(port);
    t.port = port;
    if (port != 0) t.filters.push_back(ProjectFilter{recording, "rec", Bytes(1, 0)});
    p.tracks.push_back(std::move(t));
  }
  std::string err;
  ASSERT_TRUE(saveProjectFile(file("ports.mfxp").string(), p, err)) << err;
  ASSERT_TRUE(session.loadProject(file("ports.mfxp").string(), err)) << err;
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(portsSeen, (std::vector<int>{3, 5}));
  EXPECT_EQ(session.portOf(made[0]), 3);
  EXPECT_EQ(session.portOf(made[1]), 5);

  ASSERT_TRUE(session.addFilter(1, recording, err)) << err;
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(portsSeen, (std::vector<int>{3, 5, 0}));

  session.removeFilter(2, 0);
  EXPECT_EQ(session.portOf(made[1]), -1);
  EXPECT_EQ(session.portOf(nullptr), -1);
  for (RecordingFilter* f : made) f->Release();
}
