// The player on its real timer thread: operations from this thread race with the steps.
#include <gtest/gtest.h>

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
  std::vector<SongTrack> tracks(17);
  tracks[0].tempo(0, 250000);
  for (std::uint8_t t = 1; t <= 16; ++t) {
    const std::uint8_t ch = std::uint8_t(t - 1);
    tracks[t].program(0, ch, t).cc(0, ch, 7, 100);
    for (std::uint32_t tick = 0; tick < quarters * 96; ++tick) {
      tracks[t].note(tick, ch, std::uint8_t(40 + (tick + t) % 40), 80, 1);
      if (tick % 48 == 0) tracks[t].cc(tick, ch, 11, std::uint8_t(tick / 48 % 128));
    }
  }
  return buildSong(96, tracks);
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
    player->SetPosition(96 * (round % 7));
    std::this_thread::sleep_for(2ms);
    (void)player->Position();
    player->SetFastForward(true);
    std::this_thread::sleep_for(2ms);
    player->Stop();
    player->SetPlay(true);
    std::this_thread::sleep_for(1ms);
    player->SetBarBeatTick(1, 0, 0);
    if (round % 2) player->SetPaused(true);
    // Freed while the timer runs.
  }
  EXPECT_GE(stops, 25);
  // Every note that went out was ended.
  for (int i = 0; i < outputs.Count(); ++i)
    for (int ch = 0; ch < 16; ++ch)
      for (int k = 0; k < 128; ++k) EXPECT_EQ(outputs.Output(i)->Port().SoundingNotes(ch, k), 0);
  outputs.SetActive(false);
  zk::mm::MidiCapture::clear();
}

TEST(PlayerThreads, TheSongEndsOnTheTimerThread) {
  zk::mm::MidiCapture::enable(true);
  TMidiData data;
  data.LoadFromBuffer(buildSong(96, {SongTrack().tempo(0, 50000), SongTrack().note(0, 0, 60, 100, 24)}));
  TTrackOutputs outputs;
  outputs.SetMidiData(&data);
  outputs.SetActive(true);
  TMidiPlayer player;
  player.SetTimerResolution(1);
  std::atomic<bool> stopped{false};
  std::thread::id stoppedOn;
  player.OnStop = [&](TMidiPlayer&) {
    stoppedOn = std::this_thread::get_id();
    stopped = true;
  };
  player.SetTrackOutputs(&outputs);
  player.SetPlay(true);
  for (int i = 0; i < 2000 && !stopped; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(stopped);
  EXPECT_NE(stoppedOn, std::this_thread::get_id());  // no hook: raised where it happened
  EXPECT_EQ(player.State(), TMidiPlayer::Stopped);
  player.SetPlay(true);  // starts again after a stop from inside a step
  player.Rewind();
  outputs.SetActive(false);
}

}  // namespace
}  // namespace zk::midi
