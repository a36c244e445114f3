/*
 * Steps a player by hand: run() advances a manual clock and fires a manual timer, so whole songs
 * play on the test's own thread with exact times and no waiting. load() builds data, outputs and a
 * fresh player, in that order. What was sent is read back from the capture, and the callbacks
 * append their names to a list that shows which events came and in what order. Replaced global
 * allocation operators let one test prove that timer steps stay off the heap.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "song_builder.h"
#include "zk/midi/player.h"
#include "zk/mm/clock.h"
#include "zk/files.h"
#include "zk/mm/midi_out.h"
#include "zk/mm/synth.h"
#include "zk/mm/timer.h"

// Counts allocations while a test asks for it (the timer step must not allocate).
namespace {
// The replaced operators serve the whole program on whatever thread allocates, so the switch and
// the counter are atomic.
std::atomic<bool> g_countAllocations{false};
std::atomic<int> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like running out of memory, so a zero size asks
  // for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The standard library's nothrow form (temporary buffers of stable_sort) must come from the same heap.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
// Every form of delete here has to end in free, because the forms of new above take their memory
// from malloc. The array forms forward to these by default.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zk::midi {
namespace {

using testing::buildSong;
using testing::SongTrack;
using zk::mm::CapturedMidi;
using zk::mm::MidiCapture;
using zk::mm::shortMessage;

constexpr std::uint16_t kPpqn = 96;

// 500 ms per quarter: a tick is 500/96 ms. Track 0 conductor, track 1 on channel 0, track 2 on channel 2.
zk::Bytes standardSong() {
  SongTrack conductor;
  conductor.tempo(0, 500000);
  SongTrack piano;
  piano.program(0, 0, 5).cc(0, 0, 7, 100);
  // Quarter 0 stays empty, so the first note starts at 500 ms. Each note lasts 48 ticks, or 250
  // ms; the last one starts at 20000 ms and ends at 20250 ms.
  for (std::uint32_t q = 1; q <= 40; ++q) piano.note(q * kPpqn, 0, 60, 100, kPpqn / 2);
  SongTrack strings;
  // The volume change falls at 10000 ms and the only strings note at 15000 ms, so a test can stand
  // on either side of them.
  strings.program(0, 2, 48).cc(20 * kPpqn, 2, 7, 30).note(30 * kPpqn, 2, 67, 90, kPpqn);
  return buildSong(kPpqn, {conductor, piano, strings});
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MidiCapture::enable(true);
    MidiCapture::clear();
    load(standardSong());
  }
  void TearDown() override {
    player.reset();
    outputs.SetActive(false);
  }
  void load(const zk::Bytes& smf) {
    // The old player goes first and the outputs are switched off next, because they point to data,
    // which is then reloaded in place.
    player.reset();
    outputs.SetActive(false);
    data.LoadFromBuffer(smf);
    outputs.SetMidiData(&data);
    outputs.SetActive(true);
    auto t = std::make_unique<zk::mm::ManualTimer>();
    // Taken before the move, since the player owns the timer from then on. The pointer dangles
    // once the player is reset, until load() sets it again.
    timer = t.get();
    player = std::make_unique<TMidiPlayer>(std::move(t));
    player->OnStop = [this](TMidiPlayer&) { events.push_back("stop"); };
    player->OnPlay = [this](TMidiPlayer&) { events.push_back("play"); };
    player->OnPause = [this](TMidiPlayer&) { events.push_back("pause"); };
    player->OnFastForward = [this](TMidiPlayer&) { events.push_back("ff"); };
    player->SetTrackOutputs(&outputs);
    // Cleared last, so that what the set-up itself raised or sent does not count in a test.
    events.clear();
    MidiCapture::clear();
  }
  // Lets ms of wall-clock time pass in timer steps of step ms.
  void run(int ms, int step = 4) {
    // The clock moves before the timer fires, so each step sees the new time. The total is rounded
    // up to whole steps: run(150) makes 38 steps of 4 ms, which is 152 ms.
    for (int t = 0; t < ms; t += step) {
      clock.advance(step);
      timer->fire();
    }
  }
  static std::vector<CapturedMidi> sentWith(std::uint8_t status, std::uint8_t data1) {
    std::vector<CapturedMidi> out;
    for (const auto& m : MidiCapture::messages())
      if (m.status() == status && m.data1() == data1) out.push_back(m);
    return out;
  }

  // Members are destroyed in reverse order, so the outputs go before the data they point to, and
  // the manual clock stays in place until after both.
  zk::mm::ManualClock clock{100000};
  zk::mm::ScopedClock scopedClock{clock};
  TMidiData data;
  TTrackOutputs outputs;
  zk::mm::ManualTimer* timer = nullptr;
  std::unique_ptr<TMidiPlayer> player;
  std::vector<std::string> events;
};

TEST_F(PlayerTest, PlaysEachMessageAtItsTime) {
  player->SetTimerResolution(1);
  player->SetPlay(true);
  EXPECT_EQ(events, std::vector<std::string>{"play"});
  EXPECT_EQ(timer->period(), 1);
  run(2100, 1);
  // Quarter q starts at q * 500 ms; it goes out on the first step whose position is past its tick
  // (one tick is 500/96 ms).
  const auto ons = sentWith(0x90, 60);
  ASSERT_EQ(ons.size(), 4u);
  for (std::size_t i = 0; i < ons.size(); ++i) {
    // Captured times come from the manual clock, which starts at 100000.
    const std::int64_t ideal = 100000 + std::int64_t(i + 1) * 500;
    EXPECT_GE(ons[i].ms, ideal);
    // The division is in integers, so the limit is 5 + 2 = 7 ms late: one tick to get past the
    // note's own, plus some room for the 1 ms step.
    EXPECT_LE(ons[i].ms, ideal + 500 / 96 + 2);
  }
}

TEST_F(PlayerTest, TempoPercentAndFastForwardScaleTheSongTime) {
  // Fast forward multiplies the tempo by four: 1000 ms at 150 percent give 1000 * 1.5 * 4 = 6000
  // ms of song.
  const struct {
    int percent;
    bool fastForward;
    int songMs;
  } cases[] = {{50, false, 500}, {100, false, 1000}, {100, true, 4000}, {150, true, 6000}};
  for (const auto& c : cases) {
    player->Rewind();
    player->SetTempoPercent(c.percent);
    if (c.fastForward) player->SetFastForward(true);
    else player->SetPlay(true);
    run(1000);
    EXPECT_EQ(player->Time(), c.songMs) << c.percent << (c.fastForward ? " ff" : "");
  }
}

TEST_F(PlayerTest, PauseHoldsThePositionAndPlayGoesOnWithoutAJump) {
  player->SetPlay(true);
  run(200);
  ASSERT_EQ(player->Time(), 200);
  player->SetPaused(true);
  EXPECT_TRUE(player->IsPaused());
  // Ten seconds pass during the pause. If play went on from the old clock reading, the time below
  // would be 10300 and not 300.
  clock.advance(10000);
  timer->fire();
  EXPECT_EQ(player->Time(), 200);
  player->SetPlay(true);
  run(100);
  EXPECT_EQ(player->Time(), 300);
  EXPECT_EQ(events, (std::vector<std::string>{"play", "pause", "play"}));
}

TEST_F(PlayerTest, StopSilencesAndPlayGoesOnFromTheStopPosition) {
  player->SetPlay(true);
  run(520);  // the first note sounds
  ASSERT_EQ(sentWith(0x90, 60).size(), 1u);
  player->Stop();
  EXPECT_EQ(sentWith(0x80, 60).size(), 1u);  // silenced
  EXPECT_FALSE(timer->running());
  const std::int32_t stopTick = player->Position();
  EXPECT_EQ(player->ResumeTick(), stopTick);
  player->SetPlay(true);
  EXPECT_EQ(player->Position(), stopTick);
  run(100);
  EXPECT_GT(player->Position(), stopTick);

  player->Rewind();
  EXPECT_EQ(player->Position(), 0);
  player->SetPlay(true);
  EXPECT_EQ(player->Position(), 0);
  // The second stop comes from Rewind, which was called while the player was running.
  EXPECT_EQ(events, (std::vector<std::string>{"play", "stop", "play", "stop", "play"}));
}

TEST_F(PlayerTest, StartingWithoutActiveOutputsOnlyReportsStop) {
  outputs.SetActive(false);
  MidiCapture::clear();
  player->SetPlay(true);
  // The refused start is reported as a stop, with no play event before it.
  EXPECT_EQ(events, std::vector<std::string>{"stop"});
  EXPECT_EQ(player->State(), TMidiPlayer::Stopped);
  EXPECT_FALSE(timer->running());
  EXPECT_TRUE(MidiCapture::messages().empty());
}

TEST_F(PlayerTest, MovingBackWhilePlayingSilencesResetsAndChasesFromTheStart) {
  player->SetPlay(true);
  run(11000);  // past the strings' volume change at quarter 20
  ASSERT_EQ(outputs.Output(2)->Port().Device()->Controllers[2][7], 30);
  // At 11000 ms the song stands exactly on tick 2112, and a message goes out only when the
  // position is past its tick. Tick 2113 begins at about 11005 ms, so 8 ms more are enough.
  clock.advance(8);  // the piano note of quarter 22 sounds now
  timer->fire();
  MidiCapture::clear();
  // Quarter 2 lies after the piano's volume at tick 0 and before the strings' change at quarter
  // 20, so channel 0 must end at 100 and channel 2 at the default of 90.
  player->SetPosition(kPpqn * 2);
  EXPECT_EQ(player->State(), TMidiPlayer::Playing);
  const auto sent = MidiCapture::messages();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].message, shortMessage(0x80, 60, 0));  // the sounding note
  bool volumeReset = false;
  for (const auto& m : sent) {
    // The mask drops the channel, so a note-on on any channel would be caught.
    EXPECT_NE(m.status() & 0xF0, 0x90);  // the chase sends no notes
    volumeReset = volumeReset || m.message == shortMessage(0xB2, 7, 90);
  }
  EXPECT_TRUE(volumeReset);
  const TPhysicalOutputPort* device = outputs.Output(1)->Port().Device();
  EXPECT_EQ(device->Controllers[0][7], 100);  // chased from the start
  EXPECT_EQ(device->Controllers[2][7], 90);
  EXPECT_EQ(device->Programs[0], 5);
  EXPECT_EQ(device->Programs[2], 48);
  EXPECT_EQ(player->Position(), kPpqn * 2);
}

TEST_F(PlayerTest, PlayAfterRewindDoesNotKeepTheControllersOfTheStopPosition) {
  player->SetPlay(true);
  run(12000);  // strings' volume is 30 from quarter 20 on
  player->Rewind();
  MidiCapture::clear();
  player->SetPlay(true);
  // The start chases to the stop position and comes back: volume 30 must not stay in force.
  EXPECT_EQ(outputs.Output(2)->Port().Device()->Controllers[2][7], 90);
  const auto vol = sentWith(0xB2, 7);
  ASSERT_FALSE(vol.empty());
  // Only the last volume message counts; a 30 may go out on the way.
  EXPECT_EQ(vol.back().data2(), 90);
  run(100);
  EXPECT_EQ(outputs.Output(2)->Port().Device()->Controllers[2][7], 90);
}

TEST_F(PlayerTest, TheEndOfTheSongStopsThePlayer) {
  load(buildSong(kPpqn, {SongTrack().tempo(0, 500000), SongTrack().note(0, 0, 60, 100, kPpqn)}));
  player->SetPlay(true);
  // The song is 96 ticks long, or 500 ms: 480 ms are still inside it and 520 ms are past its end.
  run(480);
  EXPECT_EQ(player->State(), TMidiPlayer::Playing);
  run(40);
  EXPECT_EQ(player->State(), TMidiPlayer::Stopped);
  EXPECT_EQ(events, (std::vector<std::string>{"play", "stop"}));
  EXPECT_FALSE(timer->running());
}

TEST_F(PlayerTest, EventsOfATimerStepGoThroughThePostHook) {
  load(buildSong(kPpqn, {SongTrack().tempo(0, 500000), SongTrack().note(0, 0, 60, 100, kPpqn)}));
  std::vector<std::function<void()>> posted;
  player->SetPostToGui([&](std::function<void()> f) { posted.push_back(std::move(f)); });
  player->SetPlay(true);  // raised on the calling thread: direct
  EXPECT_EQ(events, std::vector<std::string>{"play"});
  run(600);
  EXPECT_EQ(player->State(), TMidiPlayer::Stopped);
  // The state is already Stopped while the callback still waits in the queue, so a handler behind
  // the hook runs later than the change it reports.
  EXPECT_EQ(events, std::vector<std::string>{"play"});
  ASSERT_EQ(posted.size(), 1u);
  posted[0]();
  EXPECT_EQ(events, (std::vector<std::string>{"play", "stop"}));
  // Delivered after the player is gone: dropped.
  player->SetPlay(true);
  run(600);
  ASSERT_EQ(posted.size(), 2u);
  player.reset();
  posted[1]();
  // Play, stop and the second play; the last stop must neither be added nor touch the freed
  // player.
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(PlayerTest, ChangingTheOutputsStopsThePlayerBeforeTheyChange) {
  TMidiData other;
  other.LoadFromBuffer(standardSong());
  const struct {
    const char* name;
    std::function<void()> change;
    bool active;  // the outputs afterwards
  } cases[] = {
      {"deactivate", [&] { outputs.SetActive(false); }, false},
      {"other data", [&] { outputs.SetMidiData(&other); }, true},
      {"device", [&] { player->SetOutputDevice(0); }, true},
  };
  for (const auto& c : cases) {
    load(standardSong());
    player->SetFastForward(true);
    // Fast forward turns 152 ms into 608 ms of song, inside the first note.
    run(150);  // the first note sounds (song time 500 to 750 ms)
    ASSERT_EQ(sentWith(0x90, 60).size(), 1u) << c.name;
    c.change();
    EXPECT_EQ(player->State(), TMidiPlayer::Stopped) << c.name;
    EXPECT_FALSE(timer->running()) << c.name;
    EXPECT_EQ(events, (std::vector<std::string>{"ff", "stop"})) << c.name;
    EXPECT_EQ(sentWith(0x80, 60).size(), 1u) << c.name;  // silenced on the old outputs
    EXPECT_EQ(outputs.Active(), c.active) << c.name;
    // Plays on from where it stopped, through the new outputs.
    const std::int32_t stopTick = player->Position();
    player->SetPlay(true);
    EXPECT_EQ(player->State(), c.active ? TMidiPlayer::Playing : TMidiPlayer::Stopped) << c.name;
    if (c.active) { EXPECT_EQ(player->Position(), stopTick) << c.name; }
    player->Stop();
    // Takes the outputs off the local data before that is freed at the end of the test; the
    // fixture's outputs live longer.
    outputs.SetMidiData(&data);
  }
}

TEST_F(PlayerTest, FreedOutputsLeaveThePlayerStoppedWithoutOutputs) {
  auto own = std::make_unique<TTrackOutputs>();
  own->SetMidiData(&data);
  own->SetActive(true);
  player->SetTrackOutputs(own.get());
  player->SetPlay(true);
  run(100);
  own.reset();
  EXPECT_EQ(player->State(), TMidiPlayer::Stopped);
  EXPECT_EQ(player->TrackOutputs(), nullptr);
  EXPECT_FALSE(timer->fire());
  player->SetPlay(true);  // nothing to play through
  EXPECT_EQ(player->State(), TMidiPlayer::Stopped);
}

TEST_F(PlayerTest, AStepRunsInsideAnotherPlayersStepButNeverInsideItsOwn) {
  TTrackOutputs otherOutputs;
  otherOutputs.SetMidiData(&data);
  otherOutputs.SetActive(true);
  auto t = std::make_unique<zk::mm::ManualTimer>();
  zk::mm::ManualTimer* otherTimer = t.get();
  TMidiPlayer other(std::move(t));
  other.SetTrackOutputs(&otherOutputs);
  player->SetPlay(true);
  other.SetPlay(true);
  bool nested = false;
  outputs.OnEvent = [&](TMidiIterator&, int, const TEventData&) {
    // Without this guard, the events sent by the other player's step, or later ones of this step,
    // could run the nested part again.
    if (nested) return;
    nested = true;
    clock.advance(100);
    timer->fire();       // this player's own step, again: refused
    otherTimer->fire();  // the other player's step runs
  };
  run(8);  // the second step passes tick 0
  outputs.OnEvent = nullptr;
  ASSERT_TRUE(nested);
  // This step had taken its time before the clock jumped, and the refused one adds nothing, so 8
  // stays. The other player makes its first step after the jump and sees 8 + 100 = 108.
  EXPECT_EQ(player->Time(), 8);
  EXPECT_EQ(other.Time(), 108);
}

TEST_F(PlayerTest, TimerPeriodIsNeverBelowTheMinimum) {
  // The second argument is the smallest period allowed: 1 is raised to 2, while 5 is kept.
  TMidiPlayer p(std::make_unique<zk::mm::ManualTimer>(), 2);
  EXPECT_EQ(p.TimerPeriod(), 2);
  p.SetTimerPeriod(1);
  EXPECT_EQ(p.TimerPeriod(), 2);
  p.SetTimerPeriod(5);
  EXPECT_EQ(p.TimerPeriod(), 5);
  EXPECT_EQ(p.TimerResolution(), 4);
  EXPECT_EQ(p.TempoPercent(), 100);
  EXPECT_TRUE(p.StopAtEnd());
}

TEST_F(PlayerTest, ATimerStepAllocatesNothing) {
  player->SetPlay(true);
  // Starting and the first steps may allocate, so they run before counting begins.
  run(8);
  g_allocations = 0;
  g_countAllocations = true;
  // Ends at 20008 ms, after the last note has started but before the song ends at 20250 ms. A stop
  // would append to the event list, which could itself allocate. Counting is switched off before
  // the checks for the same reason.
  run(20000);  // every note of the song
  g_countAllocations = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_GE(sentWith(0x90, 60).size(), 30u);
}

TEST_F(PlayerTest, AShortSongRendersThroughTheBuiltInSynthesizerWithSound) {
  ::setenv("ZK_NO_AUDIO", "1", 1);
  load(buildSong(kPpqn, {SongTrack().tempo(0, 500000), SongTrack().program(0, 0, 19).note(24, 0, 64, 110, kPpqn)}));
  player->SetPlay(true);
  // The note runs from tick 24 to 120, or 125 to 625 ms, so its end is captured as well.
  run(800);
  std::vector<zk::mm::TimedShortMessage> song;
  // Subtracting the clock's starting value gives times that begin at 0 with the song.
  for (const auto& m : MidiCapture::messages()) song.push_back({m.ms - 100000, m.message});
  ASSERT_GE(song.size(), 3u);  // program change, note on, note off
  const auto wav = zk::makePrivateTempFile("zk_player_render", ".wav");
  std::string error;
  ASSERT_TRUE(zk::mm::BuiltinSynth::instance().renderToWav(wav.string(), song, 1000, &error)) << error;
  const zk::Bytes pcm = zk::readFile(wav);
  std::filesystem::remove(wav);
  ASSERT_GT(pcm.size(), 44u);
  int peak = 0;
  // Samples are 16-bit little-endian and follow a 44-byte WAV header. Testing i + 1 keeps the last
  // read inside the buffer if the size is odd.
  for (std::size_t i = 44; i + 1 < pcm.size(); i += 2)
    peak = std::max(peak, std::abs(int(std::int16_t(zk::load_u16le(&pcm[i])))));
  EXPECT_GT(peak, 1000);
}

}  // namespace
}  // namespace zk::midi
