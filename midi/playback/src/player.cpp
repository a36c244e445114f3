/*
 * Turns periodic timer steps into progress through the song and manages the states stopped,
 * paused, playing and fast forwarding. Start positions the iterator, requests the timer resolution
 * and starts the timer; TimerCallback then advances the iterator by the measured time; StopLocked
 * halts the timer, silences the outputs and keeps the tick for the next Start. Pausing leaves the
 * timer running and its steps return early. The lock is recursive because operations call each
 * other and the track outputs, which take the same lock.
 */
#include "zk/midi/player.h"

#include <algorithm>
#include <limits>

#include "zk/mm/clock.h"
#include "zk/mm/timer.h"

namespace zk::midi {

namespace {

// A huge step, such as after a long stall at a high tempo, is cut to the int32 limit and does not
// wrap around.
std::int32_t clampToInt32(std::int64_t v) {
  return std::int32_t(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

TMidiPlayer::TMidiPlayer(std::unique_ptr<zk::mm::PeriodicTimer> timer, int minPeriod)
    : timer_(timer ? std::move(timer) : std::make_unique<zk::mm::ThreadTimer>()) {
  minPeriod_ = minPeriod > 0 ? minPeriod : zk::mm::timerMinPeriod();
  timerPeriod_ = minPeriod_;
}

TMidiPlayer::~TMidiPlayer() {
  {
    std::lock_guard lock(mutex_);
    // Keeps SetState from raising OnStop on a player that is being destroyed.
    destroying_ = true;
    StopLocked();
    bindLocked(nullptr);
  }
  // A step that stopped the player at the end of the song may still be finishing.
  timer_->stop();
}

void TMidiPlayer::SetPostToGui(PostToGui post) {
  std::lock_guard lock(mutex_);
  post_ = std::move(post);
}

std::uint8_t TMidiPlayer::State() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void TMidiPlayer::SetTimerPeriod(int value) {
  std::lock_guard lock(mutex_);
  if (value != timerPeriod_) timerPeriod_ = std::max(value, minPeriod_);
}

void TMidiPlayer::SetTimerResolution(int value) {
  std::lock_guard lock(mutex_);
  timerResolution_ = value;
}

int TMidiPlayer::TempoPercent() const {
  std::lock_guard lock(mutex_);
  return tempoPercent_;
}

void TMidiPlayer::SetTempoPercent(int value) {
  std::lock_guard lock(mutex_);
  tempoPercent_ = value;
}

bool TMidiPlayer::StopAtEnd() const {
  std::lock_guard lock(mutex_);
  return stopAtEnd_;
}

void TMidiPlayer::SetStopAtEnd(bool value) {
  std::lock_guard lock(mutex_);
  stopAtEnd_ = value;
}

void TMidiPlayer::FireNow(Event e) {
  const TNotifyEvent* handler = nullptr;
  switch (e) {
    case Event::Stop: handler = &OnStop; break;
    case Event::Pause: handler = &OnPause; break;
    case Event::Play: handler = &OnPlay; break;
    case Event::FastForward: handler = &OnFastForward; break;
  }
  if (*handler) (*handler)(*this);
}

void TMidiPlayer::Fire(Event e) {
  // inStep_ is set only while a step holds the lock, so an operation on another thread sees it
  // false and raises its event directly.
  if (inStep_ && post_) {
    // Delivered later on the user-interface thread, unless the player is gone by then.
    std::weak_ptr<int> alive = alive_;
    post_([this, alive, e] {
      if (alive.lock()) FireNow(e);
    });
    return;
  }
  FireNow(e);
}

void TMidiPlayer::SetState(std::uint8_t s) {
  if (s == state_) return;
  state_ = s;
  if (destroying_) return;
  switch (s) {
    case Stopped: Fire(Event::Stop); break;
    case Paused: Fire(Event::Pause); break;
    case Playing: Fire(Event::Play); break;
    case FastForwarding: Fire(Event::FastForward); break;
    default: break;
  }
}

void TMidiPlayer::Start(int speed) {
  if (!trackOutputs_ || !trackOutputs_->Active()) {
    // state_ is set without an event so that SetState sees a change and raises OnStop, which tells
    // listeners that play did not start.
    state_ = Playing;
    SetState(Stopped);
    return;
  }
  iterator_.SetMidiData(trackOutputs_->MidiData());
  // p is where the song should start, resumeTick_ where it last stopped. Stopped at 960 and moved
  // to 480, the iterator goes to 960, the test finds 480 below it and resets the outputs, then it
  // goes to 480.
  const std::int32_t p = iterator_.Tick();
  iterator_.SetPosition(resumeTick_);
  state_ = Paused;
  if (p < iterator_.Tick()) {
    // Going back from the stop position: the controllers chased up to there must not stay in force.
    trackOutputs_->AllNotesOff();
    trackOutputs_->ResetControllers();
  }
  iterator_.SetPosition(p);
  speed_ = speed;
  if (!zk::mm::requestTimerResolution(timerPeriod_)) {
    SetState(Stopped);
    return;
  }
  requestedPeriod_ = timerPeriod_;
  timer_->setHighPriority(BoostPriority);
  lastTime_ = zk::mm::timeMs();
  if (!timer_->start(timerResolution_, [this] { TimerCallback(); })) {
    releaseResolution();
    SetState(Stopped);
    return;
  }
  SetState(speed == 4 ? FastForwarding : Playing);
}

// Releases the period that was requested, even when the setting changed while playing.
void TMidiPlayer::releaseResolution() {
  if (requestedPeriod_ == 0) return;
  zk::mm::releaseTimerResolution(requestedPeriod_);
  requestedPeriod_ = 0;
}

void TMidiPlayer::StopLocked() {
  // Paused counts too, as the timer still runs then. A player already stopped keeps its
  // resumeTick_ and raises no event.
  if (state_ >= Paused) {
    // From another thread this waits for the timer's thread; a step cannot be holding the player
    // (we do), and one that starts now finds it busy and returns.
    timer_->stop();
    releaseResolution();
    if (trackOutputs_) trackOutputs_->AllNotesOff();
    resumeTick_ = iterator_.Tick();
  }
  SetState(Stopped);
}

void TMidiPlayer::Stop() {
  std::lock_guard lock(mutex_);
  StopLocked();
}

void TMidiPlayer::Rewind() {
  std::lock_guard lock(mutex_);
  // Stopping first stores the old tick in resumeTick_; the next Start can then see that the
  // position went back and resets the controllers.
  StopLocked();
  iterator_.SetBarBeatTick(0, 0, 0);
}

void TMidiPlayer::SetPlay(bool value) {
  std::lock_guard lock(mutex_);
  switch (state_) {
    case Stopped:
      if (value) Start(1);
      break;
    case Paused:
      if (value) {
        speed_ = 1;
        // Without a new base, a pause of 10 seconds would be played as one 10000 ms step.
        lastTime_ = zk::mm::timeMs();
        SetState(Playing);
      } else {
        StopLocked();
      }
      break;
    case Playing:
      if (!value) StopLocked();
      break;
    case FastForwarding:
      if (value) {
        // The timer and lastTime_ carry on; the time since the last step counts at the new speed.
        speed_ = 1;
        SetState(Playing);
      } else {
        StopLocked();
      }
      break;
    default: break;
  }
}

// Turning it off matters only while fast forwarding; unlike SetPlay(false), it does not stop a
// paused player.
void TMidiPlayer::SetFastForward(bool value) {
  std::lock_guard lock(mutex_);
  switch (state_) {
    case Stopped:
      if (value) Start(4);
      break;
    case Paused:
      if (value) {
        speed_ = 4;
        lastTime_ = zk::mm::timeMs();
        SetState(FastForwarding);
      }
      break;
    case Playing:
      if (value) {
        speed_ = 4;
        SetState(FastForwarding);
      }
      break;
    case FastForwarding:
      if (!value) StopLocked();
      break;
    default: break;
  }
}

void TMidiPlayer::SetPaused(bool value) {
  std::lock_guard lock(mutex_);
  switch (state_) {
    case Stopped:
      if (value) SetState(Stopped);
      break;
    case Paused:
      if (!value) {
        // Goes on at the speed it had.
        lastTime_ = zk::mm::timeMs();
        SetState(speed_ == 4 ? FastForwarding : Playing);
      }
      break;
    case Playing:
    case FastForwarding:
      if (value) SetState(Paused);
      break;
    default: break;
  }
}

std::int32_t TMidiPlayer::Position() const {
  std::lock_guard lock(mutex_);
  return iterator_.Tick();
}

std::int32_t TMidiPlayer::Time() const {
  std::lock_guard lock(mutex_);
  return iterator_.Time();
}

std::int32_t TMidiPlayer::ResumeTick() const {
  std::lock_guard lock(mutex_);
  return resumeTick_;
}

void TMidiPlayer::SetPosition(std::int32_t tick) {
  // Holding the player keeps the timer's steps out while the iterator moves.
  std::lock_guard lock(mutex_);
  if (trackOutputs_) {
    trackOutputs_->AllNotesOff();
    // Going back drops controllers set later in the song, which would otherwise stay in force;
    // going forward keeps them.
    if (tick < iterator_.Tick()) trackOutputs_->ResetControllers();
  }
  iterator_.SetPosition(tick);
}

void TMidiPlayer::SetBarBeatTick(std::int32_t bar, std::int32_t beat, std::int32_t tick) {
  std::lock_guard lock(mutex_);
  // Unlike UpdateMidiData, this binds the data even while the outputs are inactive.
  if (trackOutputs_) iterator_.SetMidiData(trackOutputs_->MidiData());
  if (trackOutputs_) trackOutputs_->AllNotesOff();
  iterator_.SetBarBeatTick(bar, beat, tick);
}

void TMidiPlayer::GetBarBeatTick(std::int32_t& bar, std::int32_t& beat, std::int32_t& tick) const {
  std::lock_guard lock(mutex_);
  bar = iterator_.Bar();
  beat = iterator_.Beat();
  tick = iterator_.BeatTick();
}

void TMidiPlayer::GetTempoAndBeatUnit(std::int32_t& msPerQuarter, std::int32_t& beatUnitPower) const {
  std::lock_guard lock(mutex_);
  msPerQuarter = iterator_.MsPerQuarter();
  beatUnitPower = iterator_.BeatUnitPower();
}

TTrackOutputs* TMidiPlayer::TrackOutputs() const {
  std::lock_guard lock(mutex_);
  return trackOutputs_;
}

void TMidiPlayer::SetTrackOutputs(TTrackOutputs* outputs) {
  // Outputs still serving another player leave it first (under that player's lock, not ours).
  if (outputs) {
    bool elsewhere;
    {
      std::lock_guard bind(outputs->bindMutex_);
      elsewhere = outputs->player_ && outputs->player_ != this;
    }
    // Holding our lock here while waiting for the other player's could deadlock with a thread that
    // does the reverse.
    if (elsewhere) outputs->LeavePlayer();
  }
  std::lock_guard lock(mutex_);
  if (outputs == trackOutputs_) return;
  // The stop comes before rebinding, so the notes-off goes to the old outputs.
  StopLocked();
  iterator_.SetBarBeatTick(0, 0, 0);
  bindLocked(outputs);
  iterator_.SetTrackOutputs(outputs);
  UpdateMidiData();
}

void TMidiPlayer::bindLocked(TTrackOutputs* outputs) {
  if (trackOutputs_) {
    std::lock_guard bind(trackOutputs_->bindMutex_);
    trackOutputs_->player_ = nullptr;
    trackOutputs_->playerLock_.reset();
  }
  trackOutputs_ = outputs;
  if (outputs) {
    std::lock_guard bind(outputs->bindMutex_);
    outputs->player_ = this;
    outputs->playerLock_ = lock_;
  }
}

void TMidiPlayer::OutputsChanging() { StopLocked(); }

void TMidiPlayer::OutputsChanged() {
  iterator_.SetMidiData(trackOutputs_ && trackOutputs_->Active() ? trackOutputs_->MidiData() : nullptr);
}

void TMidiPlayer::OutputsGone() {
  StopLocked();
  bindLocked(nullptr);
  iterator_.SetTrackOutputs(nullptr);
}

void TMidiPlayer::SetOutputDevice(std::int32_t deviceId) {
  std::lock_guard lock(mutex_);
  StopLocked();
  if (!trackOutputs_) return;
  const bool wasActive = trackOutputs_->Active();
  // Ports open their device when created, so the new id takes effect only by freeing and
  // recreating them. If opening fails, the exception leaves the outputs inactive with the new id.
  trackOutputs_->SetActive(false);
  trackOutputs_->DefaultOutputPort = deviceId;
  trackOutputs_->SetActive(wasActive);
}

void TMidiPlayer::UpdateMidiData() {
  std::lock_guard lock(mutex_);
  StopLocked();
  iterator_.SetMidiData(trackOutputs_ && trackOutputs_->Active() ? trackOutputs_->MidiData() : nullptr);
}

void TMidiPlayer::AllNotesOff() {
  std::lock_guard lock(mutex_);
  if (trackOutputs_) trackOutputs_->AllNotesOff();
}

void TMidiPlayer::ResetControllers() {
  std::lock_guard lock(mutex_);
  if (trackOutputs_) trackOutputs_->ResetControllers();
}

void TMidiPlayer::TimerCallback() {
  // Waiting here could deadlock: StopLocked holds the lock while it waits for the timer's thread.
  // lastTime_ stays as it was, so the next step covers the skipped time too.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;  // an operation is under way; the next step catches up
  // The recursive lock lets the same thread in again, so a flag is needed to catch this.
  if (inStep_) return;            // entered again from inside this player's own step
  if (state_ < Playing) return;   // paused (or stopped while this step waited)
  struct StepScope {
    bool& flag;
    explicit StepScope(bool& f) : flag(f) { flag = true; }
    ~StepScope() { flag = false; }
  } scope(inStep_);
  const std::int64_t now = zk::mm::timeMs();
  const std::int64_t elapsed = now - lastTime_;
  lastTime_ = now;
  // With 8 ms elapsed, 150 percent and speed 4, 8 times 150 over 100 gives 12, and times 4 gives
  // 48 ms of song time.
  iterator_.Advance(clampToInt32(elapsed * tempoPercent_ / 100 * speed_));
  // Runs with inStep_ still set, so OnStop goes through post_ if there is one.
  if (iterator_.AtEnd() && stopAtEnd_) StopLocked();
}

}  // namespace zk::midi
