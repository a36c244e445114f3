#pragma once
// Plays the song routed by a TTrackOutputs in real time on a periodic timer: every step measures
// the time that passed, scales it by the tempo percentage and the speed (1 play, 4 fast forward)
// and moves the player's iterator on by that much song time, which sends what fell due.
//
// Threads: one lock guards each step and every operation, so a move, a stop or the destruction
// waits for a running step; a step that finds the player busy returns at once (the next one catches
// up). The track outputs bound to the player share its lock: a change of what they route (device,
// data, active state) first stops the player, and their destruction unbinds them, so a step never
// walks outputs that are being freed. The events are plain callbacks raised on the thread that
// caused them; those raised by a step (the stop at the end of the song) go through the PostToGui
// hook when one is set, so they reach the user-interface thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "zk/midi/position.h"
#include "zk/midi/track_output_ports.h"
#include "zk/mm/timer.h"

namespace zk::midi {

class TMidiPlayer {
 public:
  using TNotifyEvent = std::function<void(TMidiPlayer& sender)>;
  using PostToGui = std::function<void(std::function<void()>)>;

  enum : std::uint8_t { Stopped = 0, Paused = 2, Playing = 3, FastForwarding = 4 };

  // The timer defaults to a steady-clock thread; tests pass a zk::mm::ManualTimer. minPeriod is the
  // finest timer resolution the system offers (zk::mm::timerMinPeriod()).
  explicit TMidiPlayer(std::unique_ptr<zk::mm::PeriodicTimer> timer = nullptr, int minPeriod = -1);
  ~TMidiPlayer();
  TMidiPlayer(const TMidiPlayer&) = delete;
  TMidiPlayer& operator=(const TMidiPlayer&) = delete;

  TTrackOutputs* TrackOutputs() const;
  // Binds the outputs the player plays through (null: none). Outputs serve one player at a time:
  // binding them here takes them from a player they served before.
  void SetTrackOutputs(TTrackOutputs* outputs);
  // Stops and binds the iterator to the routed data (after new data was loaded into it).
  void UpdateMidiData();
  // Stops and moves the bound outputs to another device, keeping their active state (may throw
  // EMidiOutputPort as TTrackOutputs::SetActive does).
  void SetOutputDevice(std::int32_t deviceId);

  int TimerPeriod() const { return timerPeriod_; }
  void SetTimerPeriod(int value);  // never below MinPeriod()
  int MinPeriod() const { return minPeriod_; }
  int TimerResolution() const { return timerResolution_; }
  void SetTimerResolution(int value);  // the step interval in ms, from the next start
  int TempoPercent() const;
  void SetTempoPercent(int value);
  // Real-time scheduling for the timer's thread from the next start, where the system allows it
  // (directly, else through the system's real-time service); refused, the thread plays as before.
  bool BoostPriority = true;
  bool StopAtEnd() const;
  void SetStopAtEnd(bool value);

  TNotifyEvent OnStop, OnPause, OnPlay, OnFastForward;
  // Where events raised by a timer step are delivered (unset: on the timer's thread).
  void SetPostToGui(PostToGui post);

  std::uint8_t State() const;
  bool Play() const { return State() == Playing; }
  void SetPlay(bool value);
  bool FastForward() const { return State() == FastForwarding; }
  void SetFastForward(bool value);
  bool IsPaused() const { return State() == Paused; }
  void SetPaused(bool value);

  void Stop();
  void Rewind();
  std::int32_t Position() const;  // the iterator's tick
  void SetPosition(std::int32_t tick);
  std::int32_t Time() const;  // the iterator's time in ms
  std::int32_t ResumeTick() const;
  void SetBarBeatTick(std::int32_t bar, std::int32_t beat, std::int32_t tick);
  void GetBarBeatTick(std::int32_t& bar, std::int32_t& beat, std::int32_t& tick) const;
  void GetTempoAndBeatUnit(std::int32_t& msPerQuarter, std::int32_t& beatUnitPower) const;

  void AllNotesOff();
  void ResetControllers();

  // The timer step (what the timer calls). A step entered from inside another step of this player
  // returns at once; steps of other players are not held up.
  void TimerCallback();

  // The iterator; only touch it while the player is stopped.
  TMidiIterator& Iterator() { return iterator_; }

 private:
  friend class TTrackOutputs;
  enum class Event { Stop, Pause, Play, FastForward };
  void Start(int speed);
  void SetState(std::uint8_t s);
  void StopLocked();
  void releaseResolution();
  void Fire(Event e);
  void FireNow(Event e);
  void bindLocked(TTrackOutputs* outputs);
  // Called by the bound outputs with the lock held: before they change, after, and when they go.
  void OutputsChanging();
  void OutputsChanged();
  void OutputsGone();

  // Shared with the bound outputs, which may outlive the player.
  std::shared_ptr<std::recursive_mutex> lock_ = std::make_shared<std::recursive_mutex>();
  std::recursive_mutex& mutex_ = *lock_;
  std::unique_ptr<zk::mm::PeriodicTimer> timer_;
  TTrackOutputs* trackOutputs_ = nullptr;
  TMidiIterator iterator_;
  int speed_ = 1;
  int timerPeriod_ = 1;
  int timerResolution_ = 4;
  int minPeriod_ = 1;
  std::uint8_t state_ = Stopped;
  std::int64_t lastTime_ = 0;
  int tempoPercent_ = 100;
  bool stopAtEnd_ = true;
  std::int32_t resumeTick_ = 0;
  bool destroying_ = false;
  bool inStep_ = false;      // a timer step of this player is running (on the thread holding the lock)
  int requestedPeriod_ = 0;  // the timer period in force while playing; 0 for none
  PostToGui post_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace zk::midi
