// The player on its real timer thread: operations from this thread race with the steps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "song_builder.h"
#include "zk/midi/player.h"
#include "zk/mm/midi_out.h"

namespace zk::midi {
namespace {

using namespace std::chrono_literals;
using testing::buildSong;
using testing::SongTrack;

// 16 tracks with a note on every tick at 96 per quarter and 240 beats per minute.
zk::Bytes denseSong(std::uint32_t quarters) {
  // Track 0 carries only the tempo; tracks 1 to 16 play on channels 0 to 15.
  std::vector<SongTrack> tracks(17);
  tracks[0].tempo(0, 250000);
  for (std::uint8_t t = 1; t <= 16; ++t) {
    const std::uint8_t ch = std::uint8_t(t - 1);
    tracks[t].program(0, ch, t).cc(0, ch, 7, 100);
    for (std::uint32_t tick = 0; tick < quarters * 96; ++tick) {
      // Keys run from 40 to 79 and move up by one each tick. A note lasts one tick, so each tick
      // ends one key and starts the next, and a lost note-off would show in the counts of sounding
      // notes.
      tracks[t].note(tick, ch, std::uint8_t(40 + (tick + t) % 40), 80, 1);
      if (tick % 48 == 0) tracks[t].cc(tick, ch, 11, std::uint8_t(tick / 48 % 128));
    }
  }
  return buildSong(96, tracks);
}

// Waits up to five seconds for a condition.
template <class F>
bool eventually(F f) {
  // The condition is asked once more after the loop, so it may be called again after it was true
  // and must give the same answer then.
  for (int i = 0; i < 5000 && !f(); ++i) std::this_thread::sleep_for(1ms);
  return f();
}

TEST(PlayerThreads, PlaySeekStopAndFreeInALoopAreClean) {
  zk::mm::MidiCapture::enable(true);
  zk::mm::MidiCapture::clear();
  TMidiData data;
  data.LoadFromBuffer(denseSong(8));
  TTrackOutputs outputs;
  outputs.SetMidiData(&data);
  outputs.SetActive(true);
  int stops = 0;
  for (int round = 0; round < 25; ++round) {
    auto player = std::make_unique<TMidiPlayer>();
    player->SetTimerResolution(1);
    player->OnStop = [&](TMidiPlayer&) { ++stops; };
    player->SetTrackOutputs(&outputs);
    player->SetPlay(true);
    std::this_thread::sleep_for(3ms);
    // Targets run from tick 0 to 576, inside the song's 768 ticks, so the seeks go both back and
    // forward without reaching the end.
    player->SetPosition(96 * (round % 7));
    std::this_thread::sleep_for(2ms);
    (void)player->Position();
    player->SetFastForward(true);
    std::this_thread::sleep_for(2ms);
    player->Stop();
    player->SetPlay(true);
    std::this_thread::sleep_for(1ms);
    player->SetBarBeatTick(1, 0, 0);
    // Odd rounds free a paused player, even rounds one that is playing.
    if (round % 2) player->SetPaused(true);
    // Freed while the timer runs.
  }
  EXPECT_GE(stops, 25);
  // Every note that went out was ended.
  for (int i = 0; i < outputs.Count(); ++i)
    for (int ch = 0; ch < 16; ++ch)
      for (int k = 0; k < 128; ++k) EXPECT_EQ(outputs.Output(i)->Port().SoundingNotes(ch, k), 0);
  // Comes after the counts are read, because deactivating ends sounding notes itself and would
  // hide one that the players left behind.
  outputs.SetActive(false);
  zk::mm::MidiCapture::clear();
}

TEST(PlayerThreads, TheSongEndsOnTheTimerThread) {
  zk::mm::MidiCapture::enable(true);
  TMidiData data;
  // At 50000 microseconds per quarter, 24 ticks last 12.5 ms, so the end comes quickly in real
  // time.
  data.LoadFromBuffer(buildSong(96, {SongTrack().tempo(0, 50000), SongTrack().note(0, 0, 60, 100, 24)}));
  TTrackOutputs outputs;
  outputs.SetMidiData(&data);
  outputs.SetActive(true);
  TMidiPlayer player;
  player.SetTimerResolution(1);
  std::atomic<int> stops{0};
  std::atomic<int> plays{0};
  std::thread::id stoppedOn;
  player.OnStop = [&](TMidiPlayer&) {
    // The thread id is written before the atomic counter goes up, so the test thread, which reads
    // it only after seeing 1, finds it complete. The second stop leaves it alone.
    if (stops == 0) stoppedOn = std::this_thread::get_id();
    ++stops;
  };
  player.OnPlay = [&](TMidiPlayer&) { ++plays; };
  player.SetTrackOutputs(&outputs);
  player.SetPlay(true);
  ASSERT_TRUE(eventually([&] { return stops == 1; }));
  EXPECT_NE(stoppedOn, std::this_thread::get_id());  // no hook: raised where it happened
  EXPECT_EQ(player.State(), TMidiPlayer::Stopped);
  // Starts again after a stop from inside a step (the timer's thread may still be returning).
  player.Rewind();
  player.SetPlay(true);
  // Can be checked at once, since without a hook SetPlay raises OnPlay on the calling thread
  // before it returns.
  EXPECT_EQ(plays, 2);
  EXPECT_TRUE(eventually([&] { return stops == 2; }));
  player.Rewind();
  outputs.SetActive(false);
}

TEST(PlayerThreads, AStopHandlerOnTheTimerThreadCanPlayTheSongAgain) {
  zk::mm::MidiCapture::enable(true);
  TMidiData data;
  data.LoadFromBuffer(buildSong(96, {SongTrack().tempo(0, 50000), SongTrack().note(0, 0, 60, 100, 24)}));
  TTrackOutputs outputs;
  outputs.SetMidiData(&data);
  outputs.SetActive(true);
  TMidiPlayer player;
  player.SetTimerResolution(1);
  std::atomic<int> stops{0};
  std::atomic<bool> replayed{false};
  player.OnStop = [&](TMidiPlayer& p) {
    // The second stop ends the chain; without this the song would start over each time it
    // finished.
    if (++stops > 1) return;
    p.Rewind();
    p.SetPlay(true);
    replayed = p.State() == TMidiPlayer::Playing;
  };
  player.SetTrackOutputs(&outputs);
  player.SetPlay(true);
  ASSERT_TRUE(eventually([&] { return stops == 2; }));
  EXPECT_TRUE(replayed);
  outputs.SetActive(false);
}

// Device and routing changes come from another thread while the timer's thread plays or fast
// forwards: each waits for a running step and stops the player before the outputs change.
TEST(PlayerThreads, OutputChangesFromAnotherThreadWhilePlayingOrFastForwardingAreClean) {
  zk::mm::MidiCapture::enable(true);
  zk::mm::MidiCapture::clear();
  TMidiData data;
  data.LoadFromBuffer(denseSong(8));
  auto outputs = std::make_unique<TTrackOutputs>();
  outputs->SetMidiData(&data);
  outputs->SetActive(true);
  TMidiPlayer player;
  player.SetTimerResolution(1);
  std::atomic<int> stops{0};
  player.OnStop = [&](TMidiPlayer&) { ++stops; };
  player.SetTrackOutputs(outputs.get());
  constexpr int kRounds = 24;
  for (int round = 0; round < kRounds; ++round) {
    player.SetPosition(96 * (round % 6));
    if (round % 2) player.SetFastForward(true);
    else player.SetPlay(true);
    ASSERT_NE(player.State(), TMidiPlayer::Stopped) << round;
    std::atomic<bool> done{false};
    std::thread changer([&, round] {
      std::this_thread::sleep_for(3ms);  // steps are under way
      // Dividing by two gives each kind of change one playing and one fast-forwarding round:
      // rounds 0 and 1 switch the outputs off and on, 2 and 3 set the device, 4 and 5 swap the
      // data. The 24 rounds go through this four times.
      switch (round / 2 % 3) {
        case 0:
          outputs->SetActive(false);
          outputs->SetActive(true);
          break;
        case 1: player.SetOutputDevice(0); break;
        default:
          // The data is put back at once, so the next round has something to play.
          outputs->SetMidiData(nullptr);
          outputs->SetMidiData(&data);
          break;
      }
      done = true;
    });
    while (!done) (void)player.Position();
    // Until the change is done, this thread keeps reading the position, so that reads race with
    // the change as well as with the steps.
    changer.join();
    // Outputs that are active again do not restart the player; the next round has to start it
    // itself.
    EXPECT_EQ(player.State(), TMidiPlayer::Stopped) << round;
  }
  EXPECT_GE(stops, kRounds);
  for (int i = 0; i < outputs->Count(); ++i)
    for (int ch = 0; ch < 16; ++ch)
      for (int k = 0; k < 128; ++k) EXPECT_EQ(outputs->Output(i)->Port().SoundingNotes(ch, k), 0);
  // Freed while fast-forwarding.
  player.SetFastForward(true);
  // The player still holds a pointer to the outputs here, so freeing them has to stop it and clear
  // that pointer. The join makes sure this is over before the checks.
  std::thread([&] {
    std::this_thread::sleep_for(3ms);
    outputs.reset();
  }).join();
  EXPECT_EQ(player.State(), TMidiPlayer::Stopped);
  EXPECT_EQ(player.TrackOutputs(), nullptr);
  zk::mm::MidiCapture::clear();
}

}  // namespace
}  // namespace zk::midi
