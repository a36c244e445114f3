#pragma once
// A position in a loaded song held as ticks, milliseconds and bar/beat/tick at once, converted
// with the tempo and meter maps of track 0, which are read forward as the position moves.
// TMidiIterator is the position that plays: each move sends the events it passed.
#include <cstdint>

#include "zk/midi/midi_data.h"
#include "zk/midi/track_outputs.h"

namespace zk::midi {

class TMidiPosition {
 public:
  TMidiPosition();
  virtual ~TMidiPosition() = default;
  TMidiPosition(const TMidiPosition&) = delete;

  // Copies every position field (the data binding included) from another position.
  void Assign(const TMidiPosition& other);

  // Binding other data resets the position and seeks back to the same tick.
  void SetMidiData(const TMidiData* data);
  const TMidiData* MidiData() const { return midiData_; }

  virtual void Reset();

  void SeekTick(std::int32_t tick);
  void SeekTime(std::int32_t milliseconds);
  void SetPosition(std::int32_t tick);
  void SetTime(std::int32_t milliseconds);
  void SetBarBeatTick(std::int32_t bar, std::int32_t beat, std::int32_t tick);

  // Largest time of the last channel message over all tracks; 0 without data.
  std::int32_t GetEndTick() const;
  // The song's length in milliseconds.
  std::int32_t GetEndTime();

  std::int32_t Tick() const { return tick_; }
  std::int32_t Time() const { return time_; }
  std::int32_t PPQN() const { return ppqn_; }
  std::int32_t MsPerQuarter() const { return msPerQuarter_; }
  std::int32_t TempoTick() const { return tempoTick_; }
  std::int32_t TempoTime() const { return tempoTime_; }
  std::int32_t BeatUnitPower() const { return beatUnitPower_; }
  std::int32_t BeatsPerBar() const { return beatsPerBar_; }
  std::int32_t MeterTick() const { return meterTick_; }
  std::int32_t MeterBar() const { return meterBar_; }
  std::int32_t TicksPerBar() const { return ticksPerBar_; }
  std::int32_t TicksPerBeat() const { return ticksPerBeat_; }
  std::int32_t Bar() const { return bar_; }
  std::int32_t Beat() const { return beat_; }
  std::int32_t BeatTick() const { return beatTick_; }
  std::int32_t ConductorIndex() const { return conductorIndex_; }

 protected:
  // Only through Assign, so that a derived object's own fields are never copied with it.
  TMidiPosition& operator=(const TMidiPosition&) = default;
  virtual void PositionChanged() {}

 private:
  void CalcBeatLength();
  void applyMeter(const TEventData& e);
  void applyTempo(const TEventData& e);
  void settle(std::int32_t d);
  void timeFromTick();
  const TMidiTrackStream* conductor() const;
  template <class Limit, class OnMeter, class OnTempo>
  void walkConductor(Limit limit, OnMeter onMeter, OnTempo onTempo);

  const TMidiData* midiData_ = nullptr;
  std::int32_t tick_ = 0;
  std::int32_t time_ = 0;
  std::int32_t ppqn_ = 180;
  std::int32_t msPerQuarter_ = 600;
  std::int32_t tempoTick_ = 0;
  std::int32_t tempoTime_ = 0;
  std::int32_t beatUnitPower_ = 2;
  std::int32_t beatsPerBar_ = 4;
  std::int32_t meterTick_ = 0;
  std::int32_t meterBar_ = 0;
  std::int32_t ticksPerBar_ = 720;
  std::int32_t ticksPerBeat_ = 180;
  std::int32_t bar_ = 0;
  std::int32_t beat_ = 0;
  std::int32_t beatTick_ = 0;
  std::int32_t conductorIndex_ = 0;
};

class TMidiIterator : public TMidiPosition {
 public:
  TMidiIterator() = default;
  TMidiIterator& operator=(const TMidiIterator&) = delete;

  // When not null: Rewind and SendPatches.
  void SetTrackOutputs(ITrackOutputs* outputs);
  ITrackOutputs* TrackOutputs() const { return trackOutputs_; }

  // The player's timer step: moves on by ms of song time, sending every event that fell due.
  void Advance(std::int32_t milliseconds);

  bool Playing() const { return playing_; }
  // Every track output has sent all of its track's events.
  bool AtEnd() const { return atEnd_; }

  void Reset() override;

 protected:
  void PositionChanged() override;

 private:
  bool playing_ = false;
  ITrackOutputs* trackOutputs_ = nullptr;
  bool atEnd_ = true;
};

}  // namespace zk::midi
