// The filter against the stand-in host's services: slice windows, the track's channel and port,
// persistence through the host's stream, UI events and calls outside a connection.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <random>

#include "chart_test_util.h"
#include "core_fixture.h"
#include "fake_host_provider.h"
#include "zk/accomp/engine/chord_song.h"
#include "zk/accomp/plugin/accomp_filter.h"
#include "zk/com/stream.h"
#include "zk/mfxhost/queues.h"
#include "zk/mfx/key_names.h"
#include "zk/mfxhost/services.h"
#include "zk/mm/timer.h"
#include "zk/shared/host_integration.h"

using namespace zk;
using namespace zk::accomp;
using namespace zk::accomp::test;

namespace {

// Host notes sit on channel 2, which lets the idle-slice test below tell them from the performers'
// own notes in the same output queue.
mfx::MfxEvent hostNote(std::int32_t time, int key) {
  mfx::MfxEvent e;
  e.time = time;
  e.kind = mfx::MfxNote;
  e.channel = 2;
  e.data1 = static_cast<std::uint8_t>(key);
  e.data2 = 90;
  e.duration = 10;
  return e;
}

class FilterTest : public AppFixture {
 protected:
  // Takes ticks per quarter note: at the default 480 a measure of four beats is 1920 ticks, the
  // figure behind the tick values in the tests. The caller ends the connection itself with
  // Disconnect. The plain chart is chosen before the filter is built from Options(), and the tests
  // that cast the document's chart to PlainChart depend on that choice.
  com::ComPtr<CAccompFilter> connected(int tpq = 480) {
    UsePlainChart();
    auto f = com::ComPtr<CAccompFilter>::attach(new CAccompFilter(Options()));
    // EXPECT and not ASSERT, since a fatal gtest assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(f->Connect(mfxhost::HostContext::create(std::make_shared<mfxhost::SongMaps>(tpq))), com::S_OK);
    return f;
  }
  // Gives the bytes the filter writes to a memory stream. The auto variable makes a copy of the
  // stream's data, so the result stays valid after Release lets the stream go.
  static std::vector<std::uint8_t> save(CAccompFilter& f) {
    com::MemoryStream* s = com::MemoryStream::create();
    EXPECT_EQ(f.Save(s, 0), com::S_OK);
    auto bytes = s->data();
    s->Release();
    return bytes;
  }
};

// Eight measures of four beats at 480 ticks give 8 * 4 * 480 = 15360, so the three notes lie at
// the start, exactly on the song's end and one tick past it. With from and thru both 0 the slice
// runs to that end, which is inclusive: the second note passes and the third is left out.
TEST_F(FilterTest, AnEmptyWindowRunsToTheSongEndAndABackwardOneDoesNothing) {
  auto f = connected(480);
  {
    auto& chart = static_cast<PlainChart&>(f->Core().GetDocument()->Chart());
    // The chart is locked just for the edit; the inner scope gives the lock back before a slice is
    // processed.
    std::unique_lock l(chart);
    chart.SetSongLength(8);
  }
  f->Core().SetRhythmSource(1);
  mfxhost::EventQueue in, out;
  for (std::int32_t t : {0, 15360, 15361}) {
    auto e = hostNote(t, 50);
    in.Add(&e);
  }
  EXPECT_EQ(f->ProcessEvents(0, 0, &in, &out), com::S_OK);
  EXPECT_EQ(f->Core().LastThru(), 15360);
  ASSERT_EQ(out.events().size(), 2u);  // up to 15360
  EXPECT_EQ(out.events()[1].time, 15360);

  mfxhost::EventQueue in2, out2;
  auto e = hostNote(100, 50);
  in2.Add(&e);
  // Thru lies before from, so the slice yields no output, yet the call still answers S_OK.
  EXPECT_EQ(f->ProcessEvents(500, 400, &in2, &out2), com::S_OK);
  EXPECT_TRUE(out2.events().empty());
  f->Disconnect();
}

// The song's end is kept between slices only while the chart is not written.
TEST_F(FilterTest, AnEmptyWindowSeesTheSongEndOfTheChartAsItIsNow) {
  auto f = connected(480);
  auto& chart = static_cast<PlainChart&>(f->Core().GetDocument()->Chart());
  f->Core().SetRhythmSource(1);
  // The lengths shrink, stay the same and then grow: ends at 15360, 7680, 7680 and 23040 ticks. A
  // stale end kept from the slice before would show in LastThru on the second or the last round.
  for (int measures : {8, 4, 4, 12}) {
    {
      std::unique_lock l(chart);
      chart.SetSongLength(measures);
    }
    mfxhost::EventQueue in, out;
    EXPECT_EQ(f->ProcessEvents(0, 0, &in, &out), com::S_OK);
    EXPECT_EQ(f->Core().LastThru(), measures * 4 * 480) << measures;
  }
  f->Disconnect();
}

TEST_F(FilterTest, OutsideAConnectionInputPassesUnchanged) {
  auto f = com::ComPtr<CAccompFilter>::attach(new CAccompFilter(Options()));
  mfxhost::EventQueue in, out;
  // The note at 50000 lies far outside the window 0 to 10 used below. It still has to come out,
  // because an unconnected filter copies its input without applying the window.
  for (std::int32_t t : {5, 50000}) {
    auto e = hostNote(t, 40);
    in.Add(&e);
  }
  EXPECT_EQ(f->ProcessEvents(0, 10, &in, &out), com::S_OK);
  EXPECT_EQ(out.events(), in.events());
  EXPECT_FALSE(f->Core().IsConnected());
}

TEST_F(FilterTest, TrackChannelAndPortBecomeParameters12And13) {
  auto f = connected();
  struct Case {
    std::int32_t channel, port, p12, p13;
  };
  // The host counts from zero and the parameters from one: channel 9 becomes 10 and port 3 becomes
  // 4. Channel -1 falls to the lowest value, 1, and port 200 is held at 128, which GetOutputPort
  // then reports as 127.
  for (const Case c : {Case{-1, 0, 1, 1}, Case{9, 3, 10, 4}, Case{0, 200, 1, 128}}) {
    mfx::HostTrackInfo info;
    info.number = 1;
    info.channel = c.channel;
    info.port = c.port;
    // ReadTrackValues puts the host's values into the track info, and SyncTrackParams carries them
    // on to the parameters, so the two calls must come in this order.
    f->trackInfo().ReadTrackValues(&info, false);
    f->SyncTrackParams();
    EXPECT_EQ(f->Core().GetParam(kParamOutputChannel), c.p12) << c.channel;
    EXPECT_EQ(f->Core().GetParam(kParamOutputPort), c.p13) << c.port;
    EXPECT_EQ(f->GetOutputPort(), c.p13 - 1);
  }
  f->Disconnect();
}

TEST_F(FilterTest, SizeMaxSaveAndLoad) {
  auto f = connected();
  // A rhythm source set by hand gives the saved state a value that can be recognised after loading
  // into the second filter.
  f->Core().SetRhythmSource(2);
  std::uint64_t size = 0;
  EXPECT_EQ(f->GetSizeMax(&size), com::S_OK);
  const auto bytes = save(*f.get());
  // The maximum is also the exact size here, so a host that reserves GetSizeMax bytes gets a
  // stream that fills them.
  EXPECT_EQ(size, bytes.size());

  // Loaded before the connection, applied by it; saved again the same.
  auto g = com::ComPtr<CAccompFilter>::attach(new CAccompFilter(Options()));
  com::MemoryStream* s = com::MemoryStream::create(bytes);
  EXPECT_EQ(g->Load(s), com::S_OK);
  s->Release();
  EXPECT_EQ(g->Connect(mfxhost::HostContext::create(std::make_shared<mfxhost::SongMaps>(480))), com::S_OK);
  EXPECT_EQ(g->Core().RhythmSource(), 2);
  EXPECT_EQ(save(*g.get()).size(), bytes.size());

  // A refused stream answers a read fault and leaves the state.
  std::vector<std::uint8_t> bad(bytes.begin(), bytes.begin() + 40);
  // The stream holds the first 40 bytes of a good state, so it starts correctly and ends too
  // early. Load has to find that out without having changed the core: the rhythm source is still 2
  // afterwards.
  com::MemoryStream* b = com::MemoryStream::create(bad);
  EXPECT_EQ(g->Load(b), com::STG_E_READFAULT);
  b->Release();
  EXPECT_EQ(g->Core().RhythmSource(), 2);
  g->Disconnect();
  f->Disconnect();
}

TEST_F(FilterTest, AKindFourEventIsQueuedOneTickLater) {
  auto f = connected();
  // The check decides whether a message's target is accepted; this one accepts every target. It is
  // a process-wide setting, so the test puts back nullptr at the end.
  SetUiTargetCheck([](CAccompCore*, std::uint32_t) { return true; });
  f->RtPort().Stop();  // the timer would deliver them
  f->Core().QueueHostMessage(0x00000004u, 100);
  f->Core().QueueHostMessage(0x00000001u, 100);
  std::vector<std::pair<std::uint32_t, std::int32_t>> queued;
  // The test does not assume which set a message was put in: it drains them all and skips a set
  // that has no queue.
  for (int set = 0; set < CRtMidiContext::kSets; ++set) {
    if (MsgQueue* q = f->RtPort().MessagesOf(set)) {
      shared::MsgQueueEntry e;
      while (shared::MsgQueueGet(*q, e)) queued.emplace_back(e.message, e.time);
    }
  }
  // Draining set by set need not give the order of queueing. Sorting the pairs puts message 1
  // first, at its own tick 100, and message 4 second, moved from 100 to 101.
  std::sort(queued.begin(), queued.end());
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0], std::make_pair(0x1u, 100));
  EXPECT_EQ(queued[1], std::make_pair(0x4u, 101));
  SetUiTargetCheck(nullptr);
  f->Disconnect();
}

// Moving the host's position: the integration switch, the host's document and the track decide
// what reaches the host, and the refresh commands bracket the move.
TEST_F(FilterTest, SendThroughHostTrackBracketsTheMoveWithRefreshes) {
  // The journal column shows how the conditions combine. Without a current document the position
  // is still set but no refresh is posted; with an unknown track both refreshes go out around a
  // move that does not happen, and the result is false.
  struct Case {
    const char* name;
    int integration;  // the profile switch
    bool track;       // the host has the filter's track
    bool document;    // the track's song is the host's current one
    bool result;
    std::vector<std::string> journal;
  } cases[] = {
      {"switched off", 0, true, true, false, {}},
      {"document", 1, true, true, true, {"post 98333", "locate 480", "post 98333"}},
      {"no document", 1, true, false, true, {"locate 480"}},
      {"track unknown", 1, false, true, false, {"post 98333", "post 98333"}},
  };
  shared::fakehost::FakeHostProvider host;
  // The provider is reached through a global pointer to this local object, so the pointer is
  // cleared before the test ends.
  shared::fakehost::g_fakeProvider = &host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The switch is written before the filter connects, and the assertion after the connection
    // confirms that it took effect.
    app->WriteProfileInt("Undocumented", "CWIntegration", c.integration);
    auto f = connected();
    ASSERT_EQ(shared::HostIntegrationActive(), c.integration != 0);
    // The fake host's track table is keyed by this interface pointer. The same pointer must be
    // used to fill the table and to look the track up, as a cast to another base could give a
    // different address.
    auto* filter = static_cast<mfx::IMfxEventFilter*>(f.get());
    host.tracks.clear();
    if (c.track) {
      mfx::HostTrackInfo t;
      t.documentActive = c.document;
      host.tracks[filter] = t;
    }
    // The lookup runs after the table is filled, so that the track info matches this case. The
    // journal is cleared after it, which leaves only the calls made by SendThroughHostTrack to
    // compare.
    f->trackInfo().FindTrack(filter, true);
    host.journal.clear();
    EXPECT_EQ(f->Core().SendThroughHostTrack(480), c.result);
    EXPECT_EQ(host.journal, c.journal);
    f->Disconnect();
  }
  shared::fakehost::g_fakeProvider = nullptr;
}

// The host's key-name query and host notes, through the filter's key-name interface.
TEST_F(FilterTest, HostNotesCueThePerformersToTheirTickAndReachTheRealTimeInput) {
  // The manual timer is installed before the filter connects and runs only when fire() is called,
  // so the test decides when the real-time port does its work.
  mm::ManualTimer timer;
  CRtMidiContext::UseTimer(&timer);
  auto f = connected();
  com::ComPtr<mfx::IMfxKeyNames> names;
  ASSERT_EQ(f->QueryInterface(mfx::IID_IMfxKeyNames, names.putVoid()), com::S_OK);
  auto& first = dynamic_cast<RecordingPerformer&>(f->Core().GetPerformerPair().First());
  // The messages are packed with the status in the low byte: 0x643C93 is status 0x93, key 0x3C
  // (60) and velocity 0x64 (100). The second, 0x003C83, is the note-off for the same key.
  EXPECT_EQ(names->OnHostNote(0x643C93, 960), com::S_OK);
  EXPECT_EQ(names->OnHostNote(0x003C83, 0), com::S_OK);
  EXPECT_EQ(first.cues, std::vector<std::int32_t>{960});  // a tick of 0 cues nothing
  ASSERT_TRUE(timer.fire());
  ASSERT_EQ(first.received.size(), 2u);
  EXPECT_EQ(PackShortMsg(first.received[0]), 0x643C93u);
  EXPECT_EQ(PackShortMsg(first.received[1]), 0x003C83u);
  EXPECT_FALSE(names->BuildKeyNames(0, mfx::KeyNameTable{}));  // stand-in performers name no keys
  f->Disconnect();
  // After Disconnect the interface can still be called, but it answers S_FALSE and the performer
  // gets no second cue.
  EXPECT_EQ(names->OnHostNote(0x643C93, 960), com::S_FALSE);
  EXPECT_EQ(first.cues.size(), 1u);
  // The interface and the filter are released while the manual timer still exists; only then is
  // the timer taken out of use.
  names = {};
  f = {};
  CRtMidiContext::UseTimer(nullptr);
}

class FilterKeyNamesTest : public PluginAppFixture {
 protected:
  // The guitar performers over the plain chart.
  CoreOptions Options() {
    // Only the chart document's factory is replaced; the other options stay as the base fixture
    // gives them.
    CoreOptions o = PluginAppFixture::Options();
    o.chartDoc = [] { return std::make_unique<PlainChartDoc>(); };
    return o;
  }
};

TEST_F(FilterKeyNamesTest, TheFirstPerformersNamesInTheSlotTheHostChose) {
  auto f = com::ComPtr<CAccompFilter>::attach(new CAccompFilter(Options()));
  com::ComPtr<mfx::IMfxKeyNames> names;
  ASSERT_EQ(f->QueryInterface(mfx::IID_IMfxKeyNames, names.putVoid()), com::S_OK);
  // The host's own entry goes into slot 1 of the template, while the filter is asked to fill slot
  // 0. Both the filling and the leaving alone can then be checked.
  mfx::KeyNameEntry hostEntries[1] = {{5, std::string("host")}};
  mfx::KeyNameTable tmpl;
  tmpl.entries[1] = hostEntries;
  tmpl.counts[1] = 1;
  EXPECT_FALSE(names->BuildKeyNames(0, tmpl));  // not connected
  EXPECT_EQ(names->GetKeyNameTable()->entries[0], nullptr);

  ASSERT_EQ(f->Connect(mfxhost::HostContext::create(std::make_shared<mfxhost::SongMaps>(480))), com::S_OK);
  ASSERT_TRUE(names->BuildKeyNames(0, tmpl));
  const mfx::KeyNameTable* t = names->GetKeyNameTable();
  ASSERT_EQ(t->counts[0], 128);
  ASSERT_NE(t->entries[0], nullptr);
  // The pointers themselves are compared: the table refers to the host's array and holds no copy
  // of it, so that array has to outlive the table's use.
  EXPECT_EQ(t->entries[1], hostEntries);  // the template's other slot stays the host's
  EXPECT_EQ(t->counts[1], 1);
  EXPECT_EQ(t->entries[0][17].name, "NORMAL Down");
  EXPECT_EQ(t->entries[0][36].name, "LH:Chart Reset");
  // A key without a function gets a single space as its name, so the slot still has an entry for
  // it.
  EXPECT_EQ(t->entries[0][23].name, " ");
  EXPECT_FALSE(names->BuildKeyNames(0, tmpl));  // the keyboard did not change
  // Moving the lowest key to 24 brings "LH:Chart Reset" from key 36 down to key 24. The changed
  // keyboard makes BuildKeyNames answer true again, and the table pointer fetched earlier shows
  // the new names.
  f->Core().GetParamSet()->SetValue(kParamKeyboardLowest, 24, true);
  EXPECT_TRUE(names->BuildKeyNames(0, tmpl));
  EXPECT_EQ(t->entries[0][24].name, "LH:Chart Reset");
  EXPECT_EQ(hostEntries[0].name, "host");
  f->Disconnect();
  EXPECT_FALSE(names->BuildKeyNames(0, tmpl));
}

// Opening a file as the host's song: only a host of version 2 is asked, and only for a named file.
TEST_F(FilterTest, FilesToOpenAndShortMessagesGoOnlyToAHostThatTakesThem) {
  shared::fakehost::FakeHostProvider host;
  shared::fakehost::g_fakeProvider = &host;
  // Version 2 takes the files and the message, version 1 refuses them. The version is set before
  // the filter connects, and the records are cleared so that a round sees only its own calls.
  for (int version : {2, 1}) {
    SCOPED_TRACE(version);
    host.versionNumber = version;
    host.opened.clear();
    host.sent.clear();
    auto f = connected();
    ASSERT_TRUE(shared::HostIntegrationActive());
    host.tracks[static_cast<mfx::IMfxEventFilter*>(f.get())] = mfx::HostTrackInfo{};
    EXPECT_EQ(app->OpenDocumentFile("song.mfxp"), version == 2);
    // An empty name is refused for both versions, and it must not appear in the host's list of
    // opened files either.
    EXPECT_FALSE(app->OpenDocumentFile(""));
    ASSERT_NE(GetOpenFileCallback(), nullptr);
    GetOpenFileCallback()("demo.mfxp");  // the real-time port's open-file request
    EXPECT_EQ(f->SendShortMessage(0x403C90, 0), version == 2);
    const std::vector<std::string> opened = {"song.mfxp", "demo.mfxp"};
    // The list holds the file opened through the app and then the one from the callback, in call
    // order. For version 1 it stays empty although the same calls were made.
    EXPECT_EQ(host.opened, version == 2 ? opened : std::vector<std::string>{});
    EXPECT_EQ(host.sent.size(), version == 2 ? 1u : 0u);
    f->Disconnect();
    host.tracks.clear();
  }
  shared::fakehost::g_fakeProvider = nullptr;
}

// A library file that cannot be opened fails the connection with a message; every call the host
// or the page makes afterwards leaves the core alone, and the state loaded before is kept.
TEST_F(FilterTest, AFailedConnectLeavesEveryEntryPointHarmless) {
  namespace fs = std::filesystem;
  const fs::path styles = lib / "SvlCWLite" / "StylesLite.db";
  const fs::path user = app->UserBanksDbPath();
  const fs::path blocker = tmp.path() / "not-a-folder";
  const std::string generalKey = app->GetProfileKeyPath() + "\\General";
  // Writes n pseudo-random bytes from offset at. Opening with both in and out keeps the rest of
  // the file, and the fixed seed makes the damage the same on each run.
  auto overwrite = [](const fs::path& p, std::uintmax_t at, std::size_t n) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(at));
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < n; ++i) f.put(static_cast<char>(rng()));
  };
  // Leaves a well-formed SQLite file that lacks one table, so the failure comes from the missing
  // content and not from opening the file.
  auto dropTable = [](const fs::path& p, const char* table) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h, (std::string("DROP TABLE ") + table).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
  };
  // The damage is held as a function because it has to run later, after the loop has put the sound
  // files back.
  struct Case {
    const char* name;
    std::function<void()> damage;
  } cases[] = {
      {"styles empty", [&] { fs::resize_file(styles, 0); }},
      {"styles cut short", [&] { fs::resize_file(styles, fs::file_size(styles) / 3); }},
      {"styles random",
       [&] {
         const auto n = fs::file_size(styles);
         overwrite(styles, 0, std::size_t(n));
       }},
      {"styles without Patterns", [&] { dropTable(styles, "Patterns"); }},
      {"styles missing", [&] { fs::remove(styles); }},
      {"user banks damaged", [&] { overwrite(user, 0, 4096); }},
      {"user banks cut short", [&] { fs::resize_file(user, 1000); }},
      {"user banks where no file can be made",
       [&] {
         // A plain file stands where the path needs a folder, so no database can be created below
         // it.
         std::ofstream(blocker) << "x";
         registry->setString(reg::Root::CurrentUser, generalKey, "UserBanksDB", (blocker / "UserBanks.db").string());
       }},
  };

  // A state to load before each connection.
  std::vector<std::uint8_t> state;
  {
    // A healthy connection supplies the state. It is taken before any damage, and the loop later
    // expects the failed filter to save the very same bytes.
    auto g = connected();
    g->Core().SetRhythmSource(2);
    state = save(*g.get());
    g->Disconnect();
  }
  AppPaths paths;
  paths.libraryDir = lib;
  paths.dataHome = tmp.path() / "data";
  paths.registry = registry.get();
  // The copy is made while the library is still sound; each round restores the library from it, so
  // the damage of one case does not reach the next.
  const fs::path pristine = tmp.path() / "pristine";
  fs::copy(lib / "SvlCWLite", pristine, fs::copy_options::recursive);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.reset();
    fs::remove_all(lib / "SvlCWLite");
    fs::copy(pristine, lib / "SvlCWLite", fs::copy_options::recursive);
    fs::remove(user);
    fs::remove(blocker);
    registry->deleteValue(reg::Root::CurrentUser, generalKey, "UserBanksDB");
    // The user banks file was removed above, yet two of the cases damage it in place, and
    // resize_file throws when the file is missing. An app is therefore started on the sound files
    // first; the one made after the damage is the one under test.
    app = std::make_unique<PluginApp>(paths);
    c.damage();
    app = std::make_unique<PluginApp>(paths);
    // Cleared after the second app has started, so that the single message expected below can only
    // come from loading and connecting the filter.
    messages.clear();
    shown.clear();

    UsePlainChart();
    auto f = com::ComPtr<CAccompFilter>::attach(new CAccompFilter(Options()));
    com::MemoryStream* in = com::MemoryStream::create(state);
    EXPECT_EQ(f->Load(in), com::S_OK);
    in->Release();
    EXPECT_EQ(f->Connect(mfxhost::HostContext::create(std::make_shared<mfxhost::SongMaps>(480))), com::E_FAIL);
    EXPECT_FALSE(f->Core().IsConnected());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(".db"), std::string::npos) << shown[0];

    mfxhost::EventQueue hostIn, hostOut;
    auto e = hostNote(10, 60);
    hostIn.Add(&e);
    // BeginPlay shares the output queue with ProcessEvents. The comparison of the whole queue with
    // the input therefore also shows that BeginPlay added nothing.
    EXPECT_EQ(f->BeginPlay(0, &hostOut), com::S_OK);
    EXPECT_EQ(f->ProcessEvents(0, 480, &hostIn, &hostOut), com::S_OK);
    EXPECT_EQ(hostOut.events(), hostIn.events());
    mfxhost::DataQueue liveIn, liveOut;
    mfx::MfxInputRecord r;
    r.setStatus(0x90);
    r.setData1(60);
    r.setData2(64);
    liveIn.Add(&r);
    EXPECT_EQ(f->ProcessMidiInput(&liveIn, &liveOut), com::S_OK);
    // An empty window normally runs to the song's end, so this call checks that the question is
    // harmless with a core that is not connected.
    EXPECT_EQ(f->ProcessEvents(480, 480, &hostIn, &hostOut), com::S_OK);
    EXPECT_EQ(f->LoopPlay(0, 480, &hostOut), com::S_OK);
    EXPECT_EQ(f->EndPlay(480, &hostOut), com::S_OK);
    // These calls go to the core directly, past the filter's own entry points, so the core itself
    // has to put up with them while unconnected.
    IFilterCore& core = f->Core();
    core.OnStart(0);
    core.PutRealTimeMessage(0x403C90);
    core.OnLoop(0);
    core.OnStop();
    f->SyncTrackParams();
    EXPECT_EQ(f->IsDirty(), com::S_FALSE);
    std::uint64_t size = 0;
    EXPECT_EQ(f->GetSizeMax(&size), com::S_OK);
    EXPECT_EQ(size, state.size());
    // The loaded state comes back byte for byte, so a host that saves its project after the
    // failure does not lose the settings.
    EXPECT_EQ(save(*f.get()), state);
    EXPECT_EQ(f->Disconnect(), com::S_OK);
    // A second Disconnect is allowed and answers S_OK as well.
    EXPECT_EQ(f->Disconnect(), com::S_OK);
  }
}

// A chart of sixteen measures with a strum on every beat of the first two; the real performers.
class IdleSlicesTest : public PluginAppFixture {
 protected:
  // One measure at 240 ticks per quarter: strums at 0, 240, 480 and 720, and a length of 960. The
  // song runs at 480, so the pattern's resolution differs from the song's. A duration of 200 ends
  // a strum 40 ticks before the next begins.
  static RhythmPattern Strums() {
    RhythmPattern pattern;
    pattern.notes.SetTicksPerQuarter(240);
    for (int beat = 0; beat < 4; ++beat) {
      mfx::MfxEvent e;
      e.kind = mfx::MfxNote;
      e.data1 = 17;  // a normal down strum
      e.data2 = 100;
      e.duration = 200;
      e.time = beat * 240;
      pattern.notes.InsertEvent({beat * 240, e});
    }
    pattern.length = 960;
    return pattern;
  }
  static CChordChart& ChartOf(CAccompFilter& f) {
    return static_cast<ChordSongChart&>(f.Core().GetDocument()->Chart()).Chart();
  }
  // Both kinds of run get the same chart; only the idleSlices option differs.
  com::ComPtr<CAccompFilter> Make(bool idleSlices) {
    CoreOptions o = Options();
    o.idleSlices = idleSlices;
    auto f = com::ComPtr<CAccompFilter>::attach(new CAccompFilter(o));
    EXPECT_EQ(f->Connect(mfxhost::HostContext::create(std::make_shared<mfxhost::SongMaps>(480))), com::S_OK);
    f->Core().GetParamSet()->SetValue(kParamChordSource, 0, false);
    CChordChart& chart = ChartOf(*f.get());
    chart.SetLength(16);
    // The chord index steps 0, 3, 6, 2, 5, 1, 4 and then starts over, so neighbouring measures
    // have different chords.
    for (int m = 0; m < 16; ++m) chart.SetChord(ChartPos(m, 0), tableChord((m * 3) % 7));
    // Only measures 0 and 1 get a pattern, which leaves the measures after them as the idle
    // stretch.
    chart.SetPatternAt(ChartPos(0, 0), Strums());
    chart.SetPatternAt(ChartPos(1, 0), Strums());
    return f;
  }
};

// Slices after an idle one pass without the slice's steps, and the host gets what stepping every
// slice gives it: with host notes passing, a parameter and the chart changed between slices, a
// loop back into the idle stretch and the end of play.
TEST_F(IdleSlicesTest, SlicesAfterAnIdleOneGiveWhatSteppingGives) {
  struct Run {
    std::vector<mfx::MfxEvent> out;
    std::int32_t idleMs = 0;  // the port's clock in the idle stretch
  };
  auto play = [&](bool idleSlices) {
    auto f = Make(idleSlices);
    mfxhost::EventQueue out;
    Run r;
    EXPECT_EQ(f->BeginPlay(0, &out), com::S_OK);
    bool looped = false;
    std::int32_t from = 0;
    for (int k = 0; from < 16 * 1920; ++k) {
      // Slice lengths vary irregularly, with thru 40 to 239 ticks after from, so slice edges fall
      // at changing places in the beat. The first slice is 0 to 40 and the second 41 to 118.
      const std::int32_t thru = from + 40 + (k * 37) % 200;
      mfxhost::EventQueue in;
      // Starts at the first multiple of 300 that is not before from: for from = 41 this is 340 /
      // 300 * 300 = 300. As the next slice begins at thru + 1, a note on a slice edge is not sent
      // twice.
      for (std::int32_t t = (from + 299) / 300 * 300; t <= thru; t += 300) {
        auto e = hostNote(t, 40 + t / 300 % 30);
        in.Add(&e);
      }
      // As the window thread makes them, between two slices.
      if (from >= 5 * 1920 && from < 5 * 1920 + 240) f->Core().GetParamSet()->SetValue(kParamVolume, 77, false);
      // A slice start moves on by at most 240 ticks, so at least one falls inside this 240-tick
      // range. The pattern is placed at measure 9 while measure 6 plays, so it is still ahead and
      // has to wake the idle slices when it is reached.
      if (from >= 6 * 1920 && from < 6 * 1920 + 240) ChartOf(*f.get()).SetPatternAt(ChartPos(9, 0), Strums());
      EXPECT_EQ(f->ProcessEvents(from, thru, &in, &out), com::S_OK);
      // Tick 8640 is the middle of measure 4, well past the strums, which end with measure 1. The
      // clock is read once, at the first slice that reaches that tick.
      if (r.idleMs == 0 && thru >= 4 * 1920 + 960) r.idleMs = f->HostPort().CurrentMs();  // mid-measure
      from = thru + 1;
      // The flag allows one loop only; without it the run would jump back from measure 12 forever.
      // The jump to measure 7 lands before the pattern at measure 9, which is why that pattern
      // plays twice.
      if (!looped && from >= 12 * 1920) {
        looped = true;
        EXPECT_EQ(f->LoopPlay(7 * 1920, from - 1, &out), com::S_OK);
        from = 7 * 1920;
      }
    }
    EXPECT_EQ(f->EndPlay(from - 1, &out), com::S_OK);
    EXPECT_EQ(f->Disconnect(), com::S_OK);
    r.out.assign(out.events().begin(), out.events().end());
    return r;
  };
  const Run stepped = play(false);
  const Run idle = play(true);
  // Two measures of strums, the placed pattern once before and once after the loop, the host's notes.
  std::size_t strums = 0;
  for (const auto& e : stepped.out) strums += e.kind == mfx::MfxNote && e.channel != 2;
  // Four pattern measures of four beats are 16 strums, so more than 64 notes means over four notes
  // a strum on average. This keeps the comparison below from passing on two runs without any
  // accompaniment.
  EXPECT_GT(strums, 4u * 16);
  EXPECT_EQ(idle.out, stepped.out);
  // The idle run's clock waited (its tick moved, its time not yet).
  EXPECT_LT(idle.idleMs, stepped.idleMs);
}

}  // namespace
