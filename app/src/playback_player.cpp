// The main window's playback over the MIDI library's player, track outputs and data.
#include <QCoreApplication>
#include <stdexcept>

#include "playback.h"
#include "zk/midi/gui_poster.h"
#include "zk/midi/midi_data.h"
#include "zk/midi/player.h"
#include "zk/midi/position.h"
#include "zk/midi/track_output_ports.h"
#include "zk/mm/midi_out.h"

namespace zk::app {

namespace {

// The song flows from data_ through outputs_ to player_, each holding a pointer to the one before.
// player_ stays null until the first load(), which is what hasPlayer() reports.
class PlayerPlayback : public Playback {
 public:
  PlayerPlayback() {
    data_.SetPPQN(180);
    outputs_.SetMidiData(&data_);
    outputs_.DefaultOutputPort = 0;
  }
  ~PlayerPlayback() override {
    if (player_) player_->Stop();
    // The player goes before the outputs are closed because it holds a pointer to them.
    player_.reset();
    outputs_.SetActive(false);
  }

  std::vector<std::string> deviceNames() override { return zk::mm::midiOutDeviceNames(); }

  void setDevice(int index) override {
    // The port changes only while the outputs are inactive. They are reactivated only if they were
    // active before, so choosing a device before a file is loaded just stores the index.
    const bool wasActive = outputs_.Active();
    outputs_.SetActive(false);
    outputs_.DefaultOutputPort = index;
    if (player_) player_->UpdateMidiData();
    if (wasActive) {
      outputs_.SetActive(true);
      if (player_) player_->UpdateMidiData();
    }
  }

  bool hasPlayer() const override { return player_ != nullptr; }

  void load(const std::filesystem::path& path) override {
    // A new player for each file starts with the settings of recreatePlayer(), not with those left
    // from the last song. Outputs close before the data and reopen after it, so they are not
    // active over data that is being exchanged.
    recreatePlayer();
    outputs_.SetActive(false);
    data_.SetActive(false);
    data_.SetFileName(path);
    data_.SetActive(true);
    outputs_.SetActive(true);
    player_->UpdateMidiData();
  }

  std::int64_t lengthMs() override {
    zk::midi::TMidiPosition pos;
    pos.SetMidiData(&data_);
    return pos.GetEndTime();
  }

  void release() override {
    // The player object survives a release, so hasPlayer() stays true; load() or reset() activates
    // the data again.
    if (!player_) return;
    player_->SetPlay(false);
    player_->SetPosition(0);
    outputs_.SetActive(false);
    player_->UpdateMidiData();
    data_.SetActive(false);
    player_->AllNotesOff();
    outputs_.AllNotesOff();
  }

  void reset() override {
    if (!player_) return;
    player_->Stop();
    outputs_.AllNotesOff();
    player_->AllNotesOff();
    outputs_.SetActive(false);
    data_.SetActive(false);
    player_->UpdateMidiData();
    player_->Rewind();
    // Switching the data off and on again is what rereads the file, so the player is updated once
    // more afterwards.
    data_.SetActive(true);
    outputs_.SetActive(true);
    player_->UpdateMidiData();
    player_->ResetControllers();
    outputs_.ResetControllers();
  }

  bool play() override {
    // Needs an earlier load(): the player is used here without a null test, as in fastForward(),
    // pause() and rewind().
    player_->SetPlay(true);
    return player_->State() == zk::midi::TMidiPlayer::Playing;
  }
  bool fastForward() override {
    player_->SetFastForward(true);
    return player_->State() == zk::midi::TMidiPlayer::FastForwarding;
  }
  void pause() override { player_->Stop(); }
  void rewind() override {
    player_->Rewind();
    outputs_.AllNotesOff();
  }
  void barBeatTick(int& bar, int& beat, int& tick) override {
    // These stay zero when there is no player, so the caller gets the start of the song.
    std::int32_t b = 0, be = 0, t = 0;
    if (player_) player_->GetBarBeatTick(b, be, t);
    bar = b;
    beat = be;
    tick = t;
  }
  std::int64_t timeMs() override { return player_ ? player_->Time() : 0; }
  void setBarBeatTick(int bar, int beat, int tick) override {
    if (player_) player_->SetBarBeatTick(bar, beat, tick);
  }
  SongLimits limits() override {
    zk::midi::TMidiPosition pos;
    pos.SetMidiData(&data_);
    pos.SeekTick(pos.GetEndTick());
    SongLimits l;
    // The bar index counts from 0: a song whose end lies in bar index 7 has 8 bars.
    l.bars = std::max(1, pos.Bar() + 1);
    l.beatsPerBar = std::max(1, pos.BeatsPerBar());
    l.ticksPerBeat = std::max(1, pos.TicksPerBeat());
    return l;
  }

 private:
  void recreatePlayer() {
    player_.reset();
    player_ = std::make_unique<zk::midi::TMidiPlayer>();
    player_->SetTempoPercent(100);
    player_->SetTimerPeriod(1);
    player_->SetTimerResolution(4);
    player_->SetPostToGui(zk::midi::guiPoster(QCoreApplication::instance()));
    player_->SetTrackOutputs(&outputs_);
    player_->OnStop = [this](zk::midi::TMidiPlayer& p) {
      // The handlers are looked up when the event comes, so the window may set them after load().
      p.SetStopAtEnd(true);
      if (onStop) onStop();
    };
    player_->OnPlay = [this](zk::midi::TMidiPlayer&) {
      if (onPlay) onPlay();
    };
    player_->OnFastForward = [this](zk::midi::TMidiPlayer&) {
      if (onFastForward) onFastForward();
    };
  }

  zk::midi::TMidiData data_;
  zk::midi::TTrackOutputs outputs_;
  std::unique_ptr<zk::midi::TMidiPlayer> player_;
};

}  // namespace

std::unique_ptr<Playback> makeDefaultPlayback() { return std::make_unique<PlayerPlayback>(); }

}  // namespace zk::app
