// The filter: its starting slices, the time line conversions, output, remote keys and solo.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <thread>

#include "small_disk.h"
#include "test_util.h"
#include "zk/files.h"
#include "zk/ui/messages.h"

namespace zk::tabrix {
namespace {

using test::FakeContext;
using test::FakeQueue;

// Members are destroyed in reverse order: the filter goes first and can still release its hosts,
// then the hosts, then the data folder.
class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pattern folder has to exist before the filter is built, because a new filter takes its
    // starting slices from it.
    test::makeDataFolder(dir.path());
    f = std::make_unique<test::TestTabrix>(dir.path());
  }
  // A host context that outlives the filter.
  FakeContext& newHost(std::int32_t tpq) { return hosts.emplace_back(tpq); }
  void connect(FakeContext& host) {
    // The added reference is handed over with the call. A connected context is seen with a count
    // of 2, and the count is back at 1 after a disconnect, a replacement or a refused connection.
    host.AddRef();
    ASSERT_EQ(f->hostConnect(&host), com::S_OK);
  }
  test::TempDir dir;
  // A deque does not move its elements when it grows at the end, so a reference returned by
  // newHost, and the pointer the filter keeps, stay valid when another host is added.
  std::deque<FakeContext> hosts;
  std::unique_ptr<test::TestTabrix> f;
};

// The slices run against the folder numbers: slice 0 is folder 6 and slice 5 is folder 1. The
// first three start muted, which leaves hi-hat, snare and bass drum. An index outside 0..5 gives
// null.
TEST_F(FilterTest, ANewFilterPlaysBassSnareAndHiHat) {
  const char* sets[] = {"6.Perc3\\", "5.Perc2\\", "4.Perc1\\", "3.Hi-Hat_Ride\\", "2.Snare Drum\\", "1.Bass Drum\\"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(f->GetSlice(i)->Set(), sets[i]);
    EXPECT_EQ(f->GetSlice(i)->PatternName(), "01 A.mid");
    EXPECT_EQ(f->GetSlice(i)->IsMuted(), i < 3) << i;
  }
  EXPECT_EQ(f->GetSlice(6), nullptr);
  EXPECT_EQ(f->GetSlice(-1), nullptr);
  EXPECT_EQ(f->GetRemoteBase(), 36);
  EXPECT_EQ(f->GetDragLength(), 4);
  EXPECT_EQ(f->GetInstant(), 1);
}

TEST_F(FilterTest, ConversionsAndTheirSafeDefaults) {
  EXPECT_EQ(f->ToHostTicks(7, 960), 0);  // not connected
  EXPECT_EQ(f->FromHostTicks(3, 960), 0);
  // The start values differ from the expected 1:1:0, so the check proves that all three were
  // written without a connection.
  std::int32_t m = 0, b = 0, t = 9;
  f->TicksToMbt(5000, &m, &b, &t);
  EXPECT_EQ((std::vector<int>{m, b, t}), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(f->MbtToTicks(3, 1, 0), 0);
  FakeContext& host = newHost(480);
  connect(host);
  // The value is scaled by host resolution / own resolution and cut toward zero: 7 * 480 / 960 =
  // 3.5 gives 3, and -7 gives -3, where rounding down would give -4.
  EXPECT_EQ(f->ToHostTicks(7, 960), 3);
  EXPECT_EQ(f->FromHostTicks(3, 960), 6);
  EXPECT_EQ(f->ToHostTicks(-7, 960), -3);
  EXPECT_EQ(f->FromHostTicks(3, 0), 0);
  // Measures and beats count from 1, ticks from 0. With 4 beats of 480 a measure is 1920 ticks, so
  // 2405 is measure 2, beat 2, tick 5. A null pointer skips that part of the result.
  f->TicksToMbt(1920 + 480 + 5, &m, nullptr, &t);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(t, 5);
  // Two full measures (3840), one full beat (480) and one tick.
  EXPECT_EQ(f->MbtToTicks(3, 2, 1), 3840 + 481);
}

TEST_F(FilterTest, SliceNotesLeaveMappedOnTheOutputChannelAndPort) {
  FakeContext& host = newHost(480);
  connect(host);
  DrumMap map;
  map.map[36] = 40;
  f->SetDrumMap(map);
  // Channel -1 selects no fixed channel, and the notes then leave on 9, which is MIDI channel 10
  // counted from 0.
  for (std::int32_t channel : {2, -1}) {
    f->SetOutput(channel, 3);
    FakeQueue in, out;
    f->hostProcessEvents(0, 10, &in, &out);
    std::vector<std::uint8_t> keys;
    for (const auto& e : out.events) {
      keys.push_back(e.data1);
      EXPECT_EQ(e.port, 3);
      EXPECT_EQ(e.channel, channel == -1 ? 9 : channel);
    }
    // The order of notes at the same time is not part of the check. Key 36 left as 40 through the
    // map, while 38 and 42 map to themselves.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::uint8_t>{38, 40, 42}));
  }
}

TEST_F(FilterTest, RemoteKeysSwitchPadsAtTheirTime) {
  FakeContext& host = newHost(480);
  connect(host);
  test::RecordingView view;
  f->AddView(&view);
  // Adding the same view again must have no effect: the check below expects a single pad
  // notification.
  f->AddView(&view);
  FakeQueue in, out;
  mfx::MfxEvent note;
  note.time = 960;
  note.channel = 0;
  note.kind = mfx::MfxNote;
  // With the remote base at 36, key 40 selects pad 40 - 36 = 4. Key 60 lies outside the remote
  // range and must reach the output exactly once.
  note.data1 = 40;
  note.data2 = 90;
  mfx::MfxEvent other = note;
  other.time = 1000;
  other.data1 = 60;
  in.events = {note, other};
  f->hostProcessEvents(0, 1919, &in, &out);
  EXPECT_EQ(f->GetCurrentPad(), 4);
  EXPECT_EQ(view.pads, (std::vector<std::pair<int, int>>{{4, 0}}));
  std::vector<std::int32_t> times;
  for (const auto& e : out.events) {
    EXPECT_FALSE(e.kind == mfx::MfxNote && e.data1 == 40);
    times.push_back(e.time);
  }
  // The pad changes at 960, in the middle of the range, yet the notes of both pads and the passed
  // input must leave in time order.
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(std::count_if(out.events.begin(), out.events.end(), [](const auto& e) { return e.data1 == 60; }), 1);

  // Live input: a note-on 36 is consumed and selects pad 0; the rest passes.
  test::FakeDataQueue liveIn, liveOut;
  mfx::MfxInputRecord on, off, outside;
  on.setStatus(0x90);
  on.setData1(36);
  on.setData2(100);
  off = on;
  // A note-on with velocity 0 is a note-off in MIDI. It selects nothing and passes on, although
  // its key is in the remote range.
  off.setData2(0);
  outside = on;
  // The ten remote keys are 36 to 45, so 50 is no pad key.
  outside.setData1(50);
  liveIn.records = {on, off, outside};
  f->hostBeginPlay(0, nullptr);
  f->hostProcessMidiInput(&liveIn, &liveOut);
  EXPECT_EQ(f->GetCurrentPad(), 0);
  EXPECT_EQ(liveOut.records, (std::vector<mfx::MfxInputRecord>{off, outside}));

  f->SetRemoteBase(48);
  EXPECT_EQ(f->GetRemoteBase(), 48);
  // The range holds ten keys including both ends: 48 + 9 = 57.
  EXPECT_EQ(f->GetRemoteHigh(), 57);
  // The view is a local and dies before the fixture's filter, which would be left with a dangling
  // pointer.
  f->RemoveView(&view);
}

TEST_F(FilterTest, EveryCallGivesTheHostAnEvent) {
  FakeContext& host = newHost(480);
  connect(host);
  // Slices 0 to 2 start muted, so this silences the filter. An otherwise empty range then gets one
  // aftertouch event with key and value 0 at its start time.
  for (int i = 3; i < 6; ++i) f->GetSlice(i)->ApplyMute(true);
  for (std::int32_t from : {0, 100, 5000}) {
    FakeQueue in, out;
    f->hostProcessEvents(from, from + 50, &in, &out);
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].time, from);
    EXPECT_EQ(out.events[0].kind, mfx::MfxKeyAftertouch);
    EXPECT_EQ(out.events[0].data1, 0);
    EXPECT_EQ(out.events[0].data2, 0);
  }
}

TEST_F(FilterTest, AHostThatCallsEverySliceGetsNoKeepAliveEvent) {
  FakeContext& host = newHost(480);
  // Set before connecting, so the filter finds it whether it asks while it connects or later.
  host.everySlice = true;
  connect(host);
  for (int i = 3; i < 6; ++i) f->GetSlice(i)->ApplyMute(true);
  for (std::int32_t from : {0, 100, 5000}) {
    FakeQueue in, out;
    f->hostProcessEvents(from, from + 50, &in, &out);
    EXPECT_TRUE(out.events.empty()) << from;
  }
  // Connected again to a host that needs it, the event comes back.
  FakeContext& other = newHost(480);
  connect(other);
  FakeQueue in, out;
  f->hostProcessEvents(0, 50, &in, &out);
  EXPECT_EQ(out.events.size(), 1u);
}

TEST_F(FilterTest, SoloTogglesAndRestartsWhilePlaying) {
  f->wantPlaySolo(5);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f->GetSlice(i)->IsMuted(), i != 5) << i;
  // A second solo of the same slice unmutes all six. The mutes from before the first solo do not
  // come back: slices 0 to 2 began muted and now sound.
  f->wantPlaySolo(5);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(f->GetSlice(i)->IsMuted()) << i;
  EXPECT_TRUE(f->commands.empty());  // not playing

  FakeContext& host = newHost(480);
  connect(host);
  f->hostBeginPlay(0, nullptr);
  f->wantPlaySolo(2);
  // One restart posts the same command twice. With the instant setting at 0, the solo below still
  // changes the mutes but posts nothing, so the count stays at 2.
  EXPECT_EQ(f->commands, (std::vector<std::uint32_t>{98333, 98333}));
  f->SetInstant(0);
  f->wantPlaySolo(2);
  EXPECT_EQ(f->commands.size(), 2u);

  // Lock solo is the mirror of play solo: the other five slices are locked, and a repeat unlocks
  // them all.
  f->wantLockSolo(1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f->GetSlice(i)->IsLocked(), i != 1) << i;
  f->wantLockSolo(1);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(f->GetSlice(i)->IsLocked()) << i;
}

TEST_F(FilterTest, ConnectingTwiceKeepsOneConnection) {
  FakeContext& first = newHost(480);
  FakeContext& second = newHost(960);
  connect(first);
  EXPECT_EQ(f->registered, 1);
  EXPECT_EQ(first.refs, 2);  // the filter's own reference
  // Connecting while connected first gives up the old host: its references fall back to 1, and the
  // registration is replaced, not doubled.
  connect(second);
  EXPECT_EQ(f->registered, 1);
  EXPECT_EQ(first.refs, 1);
  EXPECT_EQ(first.meter.refs, 1);
  // Proves that the new host's resolution is in use: 1 * 960 / 1.
  EXPECT_EQ(f->ToHostTicks(1, 1), 960);
  f->hostDisconnect();
  EXPECT_EQ(f->registered, 0);
  EXPECT_EQ(second.refs, 1);
  EXPECT_EQ(second.clock.refs, 1);
}

TEST_F(FilterTest, OfflineUseWarnsAndStillConnects) {
  FakeContext& host = newHost(480);
  host.offline = true;
  connect(host);
  EXPECT_EQ(f->warnings, 1);
  EXPECT_TRUE(f->IsConnected());
  // The warning does not stop the connection, so the reference is kept as in normal use.
  EXPECT_EQ(host.refs, 2);
}

TEST_F(FilterTest, AContextWithoutServicesLeavesTheFilterUnconnected) {
  // Static, so that it outlives the filter. It offers no interface beyond IUnknown, which leaves
  // the filter without the services it needs.
  static test::Uncounted<com::IUnknown> bare;
  bare.AddRef();
  // The call reports success even so, and IsConnected is what tells the two cases apart. The
  // reference handed over is released again.
  EXPECT_EQ(f->hostConnect(&bare), com::S_OK);
  EXPECT_FALSE(f->IsConnected());
  EXPECT_EQ(bare.refs, 1);
  FakeQueue in, out;
  mfx::MfxEvent e;
  e.kind = mfx::MfxController;
  in.events = {e};
  f->hostProcessEvents(0, 1000, &in, &out);
  EXPECT_EQ(out.events.size(), 1u);  // passed through; the slices are silent
}

// Nothing is asserted about the output, since it depends on timing. A data race would show as a
// crash, a hang or a report from a thread checker.
TEST_F(FilterTest, ThePageMayChangeEverythingWhileTheHostPlays) {
  FakeContext& host = newHost(480);
  connect(host);
  test::RecordingView view;
  std::atomic<bool> stop{false};
  std::thread player([&] {
    FakeQueue in, out;
    // Each range ends at from + 95 and the next starts at from + 96, so the ranges meet without
    // overlapping.
    for (std::int32_t from = 0; !stop.load(); from = (from + 96) % 200000) {
      out.events.clear();
      f->hostProcessEvents(from, from + 95, &in, &out);
    }
  });
  DrumMap map;
  for (int i = 0; i < 40; ++i) {
    LoopSlice& s = *f->GetSlice(i % 6);
    s.Next();
    s.setPattern(i % 2 ? "2.Snare Drum\\" : "1.Bass Drum\\", std::nullopt, false);
    s.SetVelocityOffset(i);
    s.setMute(i % 3 == 0, false);
    f->wantPlaySolo(i % 6);
    map.map[36] = static_cast<std::uint8_t>(36 + i % 10);
    f->SetDrumMap(map);
    f->SetOutput(i % 16, i % 4);
    f->SelectPad(i % 10, false);
    f->AddView(&view);
    f->Random();
    f->RemoveView(&view);
  }
  stop.store(true);
  // The player uses the filter and the locals by reference, so it has to end before they go out of
  // scope.
  player.join();
  // The last pass has i = 39, and without remote keys in the input nothing else switches pads.
  EXPECT_EQ(f->GetCurrentPad(), 39 % 10);
}

// Pad keys switch the loop on the playback thread while the page edits the slices and switches
// pads too: afterwards every pad still keeps what was last played on it.
TEST_F(FilterTest, PadKeysWhileThePageEditsKeepEveryPadsLoop) {
  FakeContext& host = newHost(480);
  connect(host);
  std::atomic<bool> stop{false};
  std::thread player([&] {
    FakeQueue in, out;
    mfx::MfxEvent key;
    key.kind = mfx::MfxNote;
    key.data2 = 100;
    key.duration = 10;
    for (std::int32_t from = 0, n = 0; !stop.load(); from = (from + 96) % 200000, ++n) {
      in.events.clear();
      // The key moves through the range from call to call, so the switch falls at its start,
      // middle and end, while the pad steps through 0 to 9.
      key.time = from + n % 96;
      key.data1 = static_cast<std::uint8_t>(36 + n % 10);
      in.events.push_back(key);
      out.events.clear();
      f->hostProcessEvents(from, from + 95, &in, &out);
    }
  });
  for (int i = 0; i < 300; ++i) {
    LoopSlice& s = *f->GetSlice(i % 6);
    s.SetVelocityOffset(i % 50);
    s.SetKeyOffset(-(i % 7));
    s.ApplyMute(i % 5 == 0);
    if (i % 11 == 0) s.SelectPattern("2.Snare Drum\\", std::string(i % 2 ? "01 A.mid" : "02 B.mid"));
    if (i % 13 == 0) f->SetDragLength(1 + i % 8);
    if (i % 17 == 0) f->SelectPad(i % 10, false);
  }
  stop.store(true);
  player.join();
  // With the player gone, each pad gets values of its own: pad 7 sets velocity 107 on slice 1 and
  // key offset 7 on slice 2. Pads 0 and 6 both write slice 0, so two pads sharing one loop would
  // overwrite each other.
  for (int pad = 0; pad < 10; ++pad) {
    f->SelectPad(pad, false);
    f->GetSlice(pad % 6)->SetVelocityOffset(100 + pad);
    f->GetSlice((pad + 1) % 6)->SetKeyOffset(pad);
  }
  // The second round reads what the switches of the first round stored again, so a pad damaged by
  // being left is caught too.
  for (int round = 0; round < 2; ++round)
    for (int pad = 0; pad < 10; ++pad) {
      f->SelectPad(pad, false);
      EXPECT_EQ(f->GetSlice(pad % 6)->VelocityOffset(), 100 + pad) << pad;
      EXPECT_EQ(f->GetSlice((pad + 1) % 6)->KeyOffset(), pad) << pad;
    }
}

// A user folder that holds the patterns stays in use when a damaged file cannot be copied again
// (a full disk): the user's own files are not traded for the installed ones.
TEST(TabrixData, AFileThatCannotBeCopiedAgainKeepsTheUsersFolder) {
  zk::testing::SmallDisk disk(256);
  // Mounting may need rights the test run does not have.
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a small file system: " << disk.why();
  test::TempDir lib;
  const std::filesystem::path installed = lib.path() / "TabrixLite";
  std::filesystem::create_directories(installed / "Patterns" / "1.Bass Drum");
  writeFileAtomic(installed / "Patterns" / "1.Bass Drum" / "01 A.mid", std::string_view("shipped"));
  writeFileAtomic(installed / "Patterns" / "1.Bass Drum" / "02 Long.mid", std::string(64 * 1024, 'x'));
  std::filesystem::create_directories(installed / "Loops");  // no DrumMaps: not a folder to play from
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied at once, because the pointer from getenv may become invalid when setenv changes the
  // variable.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", disk.path().c_str(), 1);
  const std::filesystem::path user = disk.path() / "zentrik" / "TabrixLite";
  EXPECT_EQ(dataFolderFor(lib.path()), user);
  // Differs from the installed text, so the last checks can tell whether the user's file was
  // overwritten.
  writeFileAtomic(user / "Patterns" / "1.Bass Drum" / "01 A.mid", std::string_view("mine"));
  writeFileAtomic(user / "Patterns" / "1.Bass Drum" / "02 Long.mid", std::string_view(""));  // a failed copy
  {
    std::ofstream filler(disk.path() / "filler", std::ios::binary);
    const std::string block(16 * 1024, 'x');
    // The flush hands each block to the system, otherwise a full disk could stay hidden in the
    // stream's buffer. The loop ends when a 16 KiB block no longer fits, so the 64 KiB pattern
    // cannot fit either.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {}
  }
  ui::RecordingMessageSink messages;
  {
    // Catches the message in memory while the scope lasts, so it can be checked below.
    ui::ScopedMessageSink scoped(messages);
    EXPECT_EQ(dataFolderFor(lib.path()), user);
  }
  EXPECT_EQ(readTextFile(user / "Patterns" / "1.Bass Drum" / "01 A.mid"), "mine");
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_NE(messages.texts()[0].find("No space left on device"), std::string::npos) << messages.texts()[0];
  // An unset variable is removed again and not left empty, as the null pointer in old records the
  // difference.
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace zk::tabrix
