#pragma once
// Routes every track of a loaded song to an output port of its own on one device.
//
// Outputs bound to a player (TMidiPlayer::SetTrackOutputs) are changed under the player's lock:
// SetActive, SetMidiData and the destruction stop the player first and rebind its iterator after;
// the sending operations wait for a running step. The player's timer step thus never sees outputs
// being built or freed, whichever thread changes them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "zk/midi/midi_data.h"
#include "zk/midi/output_ports.h"
#include "zk/midi/track_outputs.h"

namespace zk::midi {

class TMidiPlayer;

class TTrackOutput {
 public:
  // Opens its own port on the device (may throw EMidiOutputPort "Unable to open port").
  TTrackOutput(TMidiTrackStream* track, std::int32_t deviceId);

  TMidiTrackStream* Track() const { return track_; }
  TMidiOutputPort& Port() { return *port_; }
  const TMidiOutputPort& Port() const { return *port_; }
  std::int32_t NextEvent = 0;

 private:
  TMidiTrackStream* track_;
  std::unique_ptr<TMidiOutputPort> port_;
};

class TTrackOutputs : public ITrackOutputs {
 public:
  // (sender: the iterator that sent, port: the track output's index, data: the event sent).
  // Runs on the thread that moves the iterator, the player's timer thread while playing.
  using TOnEvent = std::function<void(TMidiIterator& sender, int port, const TEventData& data)>;

  TTrackOutputs() = default;
  ~TTrackOutputs() override;
  TTrackOutputs(const TTrackOutputs&) = delete;
  TTrackOutputs& operator=(const TTrackOutputs&) = delete;

  bool Active() const { return active_.load(std::memory_order_acquire); }
  // true creates one output per track of MidiData on DefaultOutputPort; when a device cannot be
  // opened the outputs made so far are freed, Active stays false and EMidiOutputPort passes on.
  // false frees the outputs (silencing and resetting their ports).
  void SetActive(bool value);
  TMidiData* MidiData() const { return midiData_; }
  void SetMidiData(TMidiData* data);
  // The device of the outputs made by the next SetActive(true); a bound player moves them to another
  // one with TMidiPlayer::SetOutputDevice.
  std::int32_t DefaultOutputPort = 0;
  TOnEvent OnEvent;

  int Count() const { return static_cast<int>(outputs_.size()); }
  TTrackOutput* Output(int index) const;

  void AllNotesOff();
  void ResetControllers();
  void Rewind() override;
  void SendPatches() override;

  // What the iterator uses.
  int OutputCount() const override { return Count(); }
  const TMidiTrackStream* OutputTrack(int index) const override;
  std::int32_t NextEvent(int index) const override;
  void SetNextEvent(int index, std::int32_t next) override;
  void OutputShortMsg(int index, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
  void EventSent(TMidiIterator& sender, int index, const TEventData& data) override;

 private:
  friend class TMidiPlayer;
  class PlayerHold;
  void SetActiveHeld(bool value);
  // Unbinds from the player (stopping it), under its lock.
  void LeavePlayer();
  void CreateOutputs();
  void ClearOutputs();

  std::atomic<bool> active_{false};
  // The bound player and its lock; changed under both the player's lock and bindMutex_.
  std::mutex bindMutex_;
  TMidiPlayer* player_ = nullptr;
  std::shared_ptr<std::recursive_mutex> playerLock_;
  TMidiData* midiData_ = nullptr;
  std::vector<std::unique_ptr<TTrackOutput>> outputs_;
};

}  // namespace zk::midi
