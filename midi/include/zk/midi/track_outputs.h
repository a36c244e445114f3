#pragma once
// What the position iterator needs of the track outputs that route a loaded song's tracks to
// output ports. The playback layer implements it; tests implement it with a recorder.
#include <cstdint>

#include "zk/midi/midi_data.h"

namespace zk::midi {

class TMidiIterator;

class ITrackOutputs {
 public:
  virtual ~ITrackOutputs() = default;

  // Every output's NextEvent := 0.
  virtual void Rewind() = 0;
  // For every output: the port's SetPatch(track's Bank, track's Patch, track's Channel).
  virtual void SendPatches() = 0;

  // The track outputs, one per track of the routed data, in track order.
  virtual int OutputCount() const = 0;
  // The track that output index plays (nullptr for an index out of range).
  virtual const TMidiTrackStream* OutputTrack(int index) const = 0;
  // Index of the first event of that track not yet sent.
  virtual std::int32_t NextEvent(int index) const = 0;
  virtual void SetNextEvent(int index, std::int32_t next) = 0;

  // Sends a channel message through the output's port (OutputShortMsg with its bookkeeping).
  virtual void OutputShortMsg(int index, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
  // Fires OnEvent(sender, index, data) after an event went out through output index.
  virtual void EventSent(TMidiIterator& sender, int index, const TEventData& data) = 0;
};

}  // namespace zk::midi
