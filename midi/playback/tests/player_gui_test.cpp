/*
 * Plays a one-note song on the player's own timer thread and checks that OnStop arrives on the
 * application's thread, carried there by the poster given to SetPostToGui. A manual clock sets the
 * song time, and a local event loop delivers the posted call.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "song_builder.h"
#include "zk/midi/gui_poster.h"
#include "zk/midi/player.h"
#include "zk/mm/clock.h"
#include "zk/mm/midi_out.h"

namespace zk::midi {
namespace {

using testing::buildSong;
using testing::SongTrack;

TEST(PlayerGui, TheEndOfTheSongFiresOnStopOnTheGuiThread) {
  zk::mm::MidiCapture::enable(true);
  zk::mm::ManualClock clock(0);
  zk::mm::ScopedClock scoped(clock);
  TMidiData data;
  data.LoadFromBuffer(buildSong(96, {SongTrack().tempo(0, 500000), SongTrack().note(0, 0, 60, 100, 96)}));
  TTrackOutputs outputs;
  outputs.SetMidiData(&data);
  outputs.SetActive(true);
  QObject gui;
  TMidiPlayer player;  // its own timer thread
  player.SetTimerResolution(1);
  player.SetPostToGui(guiPoster(&gui));
  QEventLoop loop;
  QThread* stoppedOn = nullptr;
  player.OnStop = [&](TMidiPlayer& sender) {
    EXPECT_EQ(&sender, &player);
    stoppedOn = QThread::currentThread();
    loop.quit();
  };
  player.SetTrackOutputs(&outputs);
  player.SetPlay(true);
  clock.advance(1000);  // the timer thread's next step passes the end
  // Ends the loop after five seconds if no stop arrives, so a failure shows as a null stoppedOn
  // and not as a hang.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(stoppedOn, QCoreApplication::instance()->thread());
  EXPECT_EQ(player.State(), TMidiPlayer::Stopped);
  outputs.SetActive(false);
}

}  // namespace
}  // namespace zk::midi
