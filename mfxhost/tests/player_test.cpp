#include <gtest/gtest.h>

#include "test_filter.h"
#include "zk/mfxhost/player.h"
#include "zk/mm/clock.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <map>
#include <thread>

using namespace zk;
using namespace zk::mfxhost;
using zk::mfxhost::testing::note;
using zk::mfxhost::testing::RecordingFilter;

namespace {

struct RecordingSink : MidiSink {
  std::vector<std::pair<std::int64_t, std::uint32_t>> sent;
  int silenced = 0;
  mm::ManualClock* clock = nullptr;
  void send(std::uint32_t m) override { sent.emplace_back(clock->nowMs(), m); }
  void silence() override { ++silenced; }
};

}  // namespace

TEST(Player, SendsEachEventWhenItFallsDueAndFetchesAgainOnRequest) {
  PluginLoader loader;
  Session session(loader);  // 480 ticks per quarter, 120 BPM: 1 tick = 1.0417 ms
  RecordingFilter* rec = RecordingFilter::create();
  {
    std::lock_guard<std::recursive_mutex> lock(session.mutex());
    SessionTrack& t = session.track(0);
    t.events = {note(0, 60, 480, 90), note(960, 62, 480, 90)};
    t.rest.endTick = 1920;
    t.chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(rec), com::GUID_NULL, "rec"});
  }
  session.setSliceMs(50);
  mm::ManualClock clock(1000);
  mm::ScopedClock useClock(clock);
  mm::ManualTimer timer;
  RecordingSink sink;
  sink.clock = &clock;
  RealtimePlayer player(session, sink, timer);
  ASSERT_TRUE(player.play(0));
  EXPECT_TRUE(timer.running());
  EXPECT_EQ(timer.period(), RealtimePlayer::kTimerPeriodMs);

  timer.fire();
  ASSERT_EQ(sink.sent.size(), 1u);
  EXPECT_EQ(sink.sent[0].second, 0x90u | (60u << 8) | (90u << 16));
  // The filter has been asked only a slice ahead.
  EXPECT_LE(rec->windows.back().second, 95);

  for (int i = 0; i < 100; ++i) {
    clock.advance(5);
    timer.fire();
  }
  // Note-off of the first note at 500 ms, the second note at 1000 ms.
  ASSERT_EQ(sink.sent.size(), 2u);
  EXPECT_EQ(sink.sent[1].second & 0xF0u, 0x80u);
  EXPECT_GE(sink.sent[1].first - 1000, 500);
  EXPECT_LT(sink.sent[1].first - 1000, 510);
  for (int i = 0; i < 110; ++i) {
    clock.advance(5);
    timer.fire();
  }
  ASSERT_EQ(sink.sent.size(), 3u);
  EXPECT_GE(sink.sent[2].first - 1000, 1000);
  EXPECT_GT(player.position(), 900);

  // Asked to fetch again, the filter sees the rest of the song once more.
  rec->transpose = 5;
  auto before = rec->windows.size();
  std::int32_t at = player.position();
  player.refetch();
  for (int i = 0; i < 20; ++i) {
    clock.advance(5);
    timer.fire();
  }
  EXPECT_GT(rec->windows.size(), before);
  EXPECT_EQ(rec->windows[before].first, at + 1);

  for (int i = 0; i < 400 && player.playing(); ++i) {
    clock.advance(5);
    timer.fire();
  }
  EXPECT_FALSE(player.playing());
  EXPECT_EQ(sink.silenced, 1);
  EXPECT_EQ(rec->calls.front(), "BeginPlay 0");
  EXPECT_EQ(rec->calls.back().rfind("EndPlay", 0), 0u);
  player.stop();
  EXPECT_EQ(sink.silenced, 1);
}

TEST(Player, StopEndsSoundingNotes) {
  PluginLoader loader;
  Session session(loader);
  {
    std::lock_guard<std::recursive_mutex> lock(session.mutex());
    session.track(0).events = {note(0, 64, 4800)};
    session.track(0).rest.endTick = 4800;
  }
  mm::ManualClock clock(0);
  mm::ScopedClock useClock(clock);
  mm::ManualTimer timer;
  RecordingSink sink;
  sink.clock = &clock;
  RealtimePlayer player(session, sink, timer);
  ASSERT_TRUE(player.play(0));
  timer.fire();
  player.stop();
  ASSERT_EQ(sink.sent.size(), 2u);
  EXPECT_EQ(sink.sent[1].second, 0x80u | (64u << 8));
  EXPECT_EQ(sink.silenced, 1);
  EXPECT_FALSE(timer.running());
}

TEST(Player, LoopsOverARangeAndTellsTheFilters) {
  PluginLoader loader;
  Session session(loader);
  RecordingFilter* rec = RecordingFilter::create();
  {
    std::lock_guard<std::recursive_mutex> lock(session.mutex());
    session.track(0).events = {note(0, 60, 100), note(600, 70, 100)};
    session.track(0).rest.endTick = 1920;
    session.track(0).chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(rec), com::GUID_NULL, "rec"});
  }
  mm::ManualClock clock(0);
  mm::ScopedClock useClock(clock);
  mm::ManualTimer timer;
  RecordingSink sink;
  sink.clock = &clock;
  RealtimePlayer player(session, sink, timer);
  session.setLoop(LoopRegion{0, 480, true});  // one beat: 500 ms
  ASSERT_TRUE(player.play(0));
  for (int i = 0; i < 300; ++i) {  // 1.5 s
    timer.fire();
    clock.advance(5);
  }
  std::vector<std::int64_t> noteOns;
  for (const auto& [ms, m] : sink.sent) {
    EXPECT_NE((m >> 8) & 0x7F, 70u);  // never past the loop
    if ((m & 0xF0) == 0x90) noteOns.push_back(ms);
  }
  ASSERT_EQ(noteOns.size(), 3u);
  EXPECT_EQ(noteOns[1], 500);
  EXPECT_EQ(noteOns[2], 1000);
  EXPECT_LT(player.position(), 480);
  EXPECT_TRUE(player.playing());
  int loops = 0;
  for (const auto& c : rec->calls) loops += c == "LoopPlay 0 480";
  EXPECT_GE(loops, 3);  // fetched a slice ahead
  player.stop();
}

TEST(Player, PlaysToTheEndOnItsOwnTimerThread) {
  PluginLoader loader;
  Session session(loader);
  {
    std::lock_guard<std::recursive_mutex> lock(session.mutex());
    session.track(0).events = {note(0, 60, 48), note(48, 62, 48)};
    session.track(0).rest.endTick = 96;  // 100 ms
  }
  session.setSliceMs(10);
  mm::SteadyClock steady;
  mm::ScopedClock useClock(steady);
  struct CountingSink : MidiSink {
    std::atomic<int> ons{0}, offs{0}, silenced{0};
    void send(std::uint32_t m) override { ++((m & 0xF0) == 0x90 ? ons : offs); }
    void silence() override { ++silenced; }
  } sink;
  mm::ThreadTimer timer;
  RealtimePlayer player(session, sink, timer);
  ASSERT_TRUE(player.play(0));
  for (int i = 0; i < 400 && player.playing(); ++i) {
    player.refetch();            // from another thread while it plays
    session.setMuted(0, i & 1);  // and a new mix published
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(player.playing());
  player.stop();
  // Whichever notes fell on a muted moment: each note heard ends, and no other.
  EXPECT_EQ(sink.offs.load(), sink.ons.load());
  EXPECT_EQ(sink.silenced.load(), 1);
}

// A track holding only a filter that plays a pattern, in a song of two bars: playback lasts the two
// bars, every slice ending by the song's end, and stops by itself.
TEST(Player, ASongOfEmptyTracksPlaysItsLengthInBarsAndNoSlicePastItsEnd) {
  PluginLoader loader;
  Session session(loader);
  RecordingFilter* rec = RecordingFilter::create();
  rec->AddRef();  // looked at after the player is done
  rec->beatEvery = 480;
  session.track(0).chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(rec), com::GUID_NULL, "pattern"});
  session.setSongBars(2);  // 3840 ticks at 120 BPM: 4 s
  session.setSliceMs(1000);
  mm::ManualClock clock(0);
  mm::ScopedClock useClock(clock);
  mm::ManualTimer timer;
  RecordingSink sink;
  sink.clock = &clock;
  {
    RealtimePlayer player(session, sink, timer);
    ASSERT_TRUE(player.play(0));
    for (int i = 0; i < 2000 && player.playing(); ++i) {
      timer.fire();
      clock.advance(5);
    }
    EXPECT_FALSE(player.playing());
  }
  std::vector<std::int64_t> beats;
  for (const auto& [ms, m] : sink.sent)
    if ((m & 0xF0) == 0x90) beats.push_back(ms);
  EXPECT_EQ(beats, (std::vector<std::int64_t>{0, 500, 1000, 1500, 2000, 2500, 3000, 3500}));
  ASSERT_FALSE(rec->windows.empty());
  for (const auto& w : rec->windows) EXPECT_LE(w.second, 3839);
  EXPECT_EQ(rec->windows.back().second, 3839);
  rec->Release();
}

// The same track in a song that has no length (a new song, no Bars set): it plays on until Stop.
TEST(Player, ASongWithoutALengthPlaysItsFiltersUntilStop) {
  PluginLoader loader;
  Session session(loader);
  RecordingFilter* rec = RecordingFilter::create();
  rec->beatEvery = 480;
  session.track(0).chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(rec), com::GUID_NULL, "pattern"});
  ASSERT_FALSE(session.hasLength());
  session.setSliceMs(100);
  mm::ManualClock clock(0);
  mm::ScopedClock useClock(clock);
  mm::ManualTimer timer;
  RecordingSink sink;
  sink.clock = &clock;
  RealtimePlayer player(session, sink, timer);
  ASSERT_TRUE(player.play(0));
  for (int i = 0; i < 2000; ++i) {  // 10 s: five bars
    timer.fire();
    clock.advance(5);
  }
  EXPECT_TRUE(player.playing());
  EXPECT_GT(player.position(), 4 * 1920);
  player.stop();
  int beats = 0;
  for (const auto& [ms, m] : sink.sent) beats += (m & 0xF0) == 0x90 ? 1 : 0;
  EXPECT_EQ(beats, 20);
}

TEST(Player, ANoteAFilterLeavesSoundingStopsAtTheSongsEnd) {
  PluginLoader loader;
  Session session(loader);
  RecordingFilter* rec = RecordingFilter::create();
  rec->beatEvery = 1800;  // notes of 900 ticks: the last, at 3600, would end at 4500
  session.track(0).chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(rec), com::GUID_NULL, "pattern"});
  session.setSongBars(2);  // 3840 ticks at 120 BPM: 4 s
  mm::ManualClock clock(0);
  mm::ScopedClock useClock(clock);
  mm::ManualTimer timer;
  RecordingSink sink;
  sink.clock = &clock;
  {
    RealtimePlayer player(session, sink, timer);
    ASSERT_TRUE(player.play(0));
    for (int i = 0; i < 2000 && player.playing(); ++i) {
      timer.fire();
      clock.advance(5);
    }
    EXPECT_FALSE(player.playing());
  }
  std::vector<std::int64_t> offs;
  for (const auto& [ms, m] : sink.sent)
    if ((m & 0xF0) == 0x80) offs.push_back(ms);
  ASSERT_EQ(offs.size(), 3u);
  EXPECT_GE(offs.back(), 4000);
  EXPECT_LE(offs.back(), 4010);
}

namespace {

constexpr std::uint32_t msg(std::uint8_t s, std::uint8_t d1, std::uint8_t d2 = 0) {
  return std::uint32_t(s) | std::uint32_t(d1) << 8 | std::uint32_t(d2) << 16;
}

struct PortRecordingSink : MidiSink {
  struct Sent {
    std::int64_t ms;
    int port;
    std::uint32_t message;
  };
  std::vector<Sent> sent;
  mm::ManualClock* clock = nullptr;
  void send(std::uint32_t m) override { sendTo(0, m); }
  void sendTo(int port, std::uint32_t m) override { sent.push_back(Sent{clock->nowMs(), port, m}); }
  void silence() override {}
};

}  // namespace

// Two bars looped, with a note held across the loop's end and a filter's beat: every pass the
// filters hear LoopPlay with the restart and stop ticks, and at each wrap and at the stop no note is
// left sounding.
TEST(Player, ALoopOfTwoBarsCallsLoopPlayAndLeavesNoSoundingNote) {
  PluginLoader loader;
  Session session(loader);  // 4/4, 480 per quarter, 120 BPM: a bar is 2 s
  RecordingFilter* rec = RecordingFilter::create();
  rec->AddRef();
  rec->beatEvery = 960;  // a note of 480 every half bar
  {
    std::lock_guard<std::recursive_mutex> lock(session.mutex());
    session.track(0).events = {note(0, 60, 200), note(3000, 64, 2000), note(4000, 70, 100)};
    session.track(0).rest.endTick = 7680;
    session.track(0).chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(rec), com::GUID_NULL, "rec"});
  }
  session.setLoop(LoopRegion{0, 3840, true});
  mm::ManualClock clock(0);
  mm::ScopedClock useClock(clock);
  mm::ManualTimer timer;
  PortRecordingSink sink;
  sink.clock = &clock;
  RealtimePlayer player(session, sink, timer);
  ASSERT_TRUE(player.play(0));
  for (int i = 0; i < 2 * 4000 / 5 + 300; ++i) {  // two passes and a half
    timer.fire();
    clock.advance(5);
  }
  EXPECT_TRUE(player.playing());
  player.stop();

  int loops = 0;
  for (const auto& c : rec->calls) {
    if (c.rfind("LoopPlay", 0) == 0) { EXPECT_EQ(c, "LoopPlay 0 3840"); }
    loops += c.rfind("LoopPlay", 0) == 0;
  }
  EXPECT_GE(loops, 2);
  // Each note from its note-on to its note-off, in the order sent.
  std::map<int, std::int64_t> on;
  std::vector<std::pair<std::int64_t, std::int64_t>> sounded;
  for (const auto& s : sink.sent) {
    const int type = s.message & 0xF0, key = (s.message >> 8) & 0x7F;
    EXPECT_NE(key, 70);  // past the loop: never played
    if (type == 0x90 && (s.message >> 16)) {
      EXPECT_EQ(on.count(key), 0u) << "key " << key << " struck again while sounding at " << s.ms;
      on[key] = s.ms;
    } else if (type == 0x80 || type == 0x90) {
      if (auto it = on.find(key); it != on.end()) {
        sounded.emplace_back(it->second, s.ms);
        on.erase(it);
      }
    }
  }
  EXPECT_TRUE(on.empty()) << on.size() << " notes left sounding after the stop";
  bool heldNoteCut = false;
  for (const auto& [from, to] : sounded)
    for (std::int64_t wrap : {4000, 8000}) {
      EXPECT_FALSE(from < wrap && to > wrap) << "a note from " << from << " to " << to << " sounds across " << wrap;
      heldNoteCut = heldNoteCut || (to == wrap && from == 3125);
    }
  EXPECT_TRUE(heldNoteCut);  // the held note stops at the loop's end
  rec->Release();
}

// Mute and solo while playing: the track's filters go on, its setup is sent at the start on its
// port, nothing else it plays is heard from the change on, and a note it was playing still ends;
// notes it did not play send nothing.
TEST(Player, MuteAndSoloSilenceATrackAtOnceAndItsNotesStillEnd) {
  PluginLoader loader;
  Session session(loader);
  session.addTrack();
  std::vector<RecordingFilter*> filters;
  for (std::size_t i = 0; i < 2; ++i) {
    std::lock_guard<std::recursive_mutex> lock(session.mutex());
    SessionTrack& t = session.track(i);
    for (int k = 0; k < 8; ++k) t.events.push_back(note(k * 480, 60 + int(i), 400));
    for (auto& e : t.events) e.channel = static_cast<std::uint8_t>(i);
    t.rest.endTick = 3840;
    t.channel = static_cast<int>(i);
    t.volume = 90;
    t.port = static_cast<int>(i) * 2;
    RecordingFilter* f = RecordingFilter::create();
    f->AddRef();
    t.chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(f), com::GUID_NULL, "rec"});
    filters.push_back(f);
  }
  session.setMuted(1, true);  // muted before the start
  mm::ManualClock clock(0);
  mm::ScopedClock useClock(clock);
  mm::ManualTimer timer;
  PortRecordingSink sink;
  sink.clock = &clock;
  RealtimePlayer player(session, sink, timer);
  ASSERT_TRUE(player.play(0));
  auto run = [&](int ms) {
    for (int i = 0; i < ms / 5; ++i) {
      timer.fire();
      clock.advance(5);
    }
  };
  run(1100);                   // notes at 0, 500, 1000 ms
  session.setSoloed(1, true);  // track 1 alone is heard: solo wins over its mute
  run(500);                    // the notes at 1500 ms
  session.setSoloed(1, false);
  run(2400);
  player.stop();
  ASSERT_GE(sink.sent.size(), 2u);
  EXPECT_EQ(sink.sent[0].message, msg(0xB0, 7, 90));  // each track's setup first, on its port
  EXPECT_EQ(sink.sent[0].port, 0);
  EXPECT_EQ(sink.sent[1].message, msg(0xB1, 7, 90));
  EXPECT_EQ(sink.sent[1].port, 2);
  std::vector<std::int64_t> ons[2];
  int offs[2] = {0, 0};
  for (const auto& s : sink.sent) {
    const int ch = s.message & 0x0F;
    if ((s.message & 0xF0) == 0x90) ons[ch].push_back(s.ms);
    if ((s.message & 0xF0) == 0x80) ++offs[ch];
    EXPECT_EQ(s.port, ch * 2);
  }
  EXPECT_EQ(ons[0], (std::vector<std::int64_t>{0, 500, 1000, 2000, 2500, 3000, 3500}));
  EXPECT_EQ(ons[1], (std::vector<std::int64_t>{1500}));
  // A note that sounded ends, also when its track fell silent meanwhile (track 0's note at 1000 ms
  // under the solo); a note never heard sends no note-off.
  EXPECT_EQ(offs[0], 7);
  EXPECT_EQ(offs[1], 1);
  for (auto* f : filters) {
    EXPECT_GE(f->windows.size(), 10u);  // every track's filters are called
    f->Release();
  }
}

// A filter added while the song plays is made and connected without the session's lock (a module
// to load, databases opened in Connect): the player's periods meanwhile send what falls due, each
// at its time, and the filter plays from then on.
TEST(Player, PlaysOnInTimeWhileAFilterIsAdded) {
  PluginLoader loader;
  Session session(loader);  // 120 BPM at 480 per quarter: 96 ticks are 100 ms
  {
    std::lock_guard<std::recursive_mutex> lock(session.mutex());
    session.track(0).events = {note(0, 60, 96), note(96, 62, 96), note(192, 64, 96), note(288, 65, 96)};
    session.track(0).rest.endTick = 1920;
  }
  session.setSliceMs(20);
  mm::ManualClock clock(0);
  mm::ScopedClock useClock(clock);
  mm::ManualTimer timer;
  RecordingSink sink;
  sink.clock = &clock;
  RealtimePlayer player(session, sink, timer);

  const com::CLSID slowClass = com::makeGuid(0x51095109, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10});
  RecordingFilter* added = nullptr;
  std::future<void> periods;  // outlives Connect: a thread kept waiting for the lock must not block it
  bool playedDuringConnect = false;
  std::vector<std::pair<std::int64_t, std::uint32_t>> sentDuringConnect;
  loader.addLocalClass(slowClass, [&] {
    added = RecordingFilter::create();
    added->AddRef();
    added->onConnect = [&] {
      // 400 ms of the player's periods on a thread of their own while Connect runs.
      periods = std::async(std::launch::async, [&] {
        for (int i = 0; i < 80; ++i) {
          clock.advance(5);
          timer.fire();
        }
      });
      playedDuringConnect = periods.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      if (playedDuringConnect) sentDuringConnect = sink.sent;
    };
    return com::ComPtr<mfx::IMfxEventFilter>::attach(added);
  });

  ASSERT_TRUE(player.play(0));
  timer.fire();
  std::string error;
  ASSERT_TRUE(session.addFilter(0, slowClass, error)) << error;
  periods.wait();
  ASSERT_TRUE(playedDuringConnect);
  std::vector<std::pair<std::int64_t, std::uint32_t>> expected;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t key = std::uint32_t(std::array{60, 62, 64, 65}[std::size_t(i)]) << 8;
    expected.emplace_back(100 * i, 0x90u | key | (100u << 16));
    expected.emplace_back(100 * (i + 1), 0x80u | key);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(sentDuringConnect.begin(), sentDuringConnect.end());
  EXPECT_EQ(sentDuringConnect, expected);

  // In place now, it is called from the next period on.
  ASSERT_EQ(session.track(0).chain.filters().size(), 1u);
  for (int i = 0; i < 10; ++i) {
    clock.advance(5);
    timer.fire();
  }
  EXPECT_FALSE(added->windows.empty());
  player.stop();
  added->Release();
}
