#pragma once
// Routes every track of a loaded song to an output port of its own on one device.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "zk/midi/midi_data.h"
#include "zk/midi/output_ports.h"
#include "zk/midi/track_outputs.h"

namespace zk::midi {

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

  bool Active() const { return active_; }
  // true creates one output per track of MidiData on DefaultOutputPort; when a device cannot be
  // opened the outputs made so far are freed, Active stays false and EMidiOutputPort passes on.
  // false frees the outputs (silencing and resetting their ports).
  void SetActive(bool value);
  TMidiData* MidiData() const { return midiData_; }
  void SetMidiData(TMidiData* data);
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
  void CreateOutputs();
  void ClearOutputs();

  bool active_ = false;
  TMidiData* midiData_ = nullptr;
  std::vector<std::unique_ptr<TTrackOutput>> outputs_;
};

}  // namespace zk::midi
