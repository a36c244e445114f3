#include "zk/midi/track_output_ports.h"

namespace zk::midi {

TTrackOutput::TTrackOutput(TMidiTrackStream* track, std::int32_t deviceId)
    : track_(track), port_(std::make_unique<TMidiOutputPort>()) {
  port_->SetPortId(deviceId);
  port_->SetActive(true);
}

TTrackOutputs::~TTrackOutputs() { ClearOutputs(); }

void TTrackOutputs::SetActive(bool value) {
  if (value == active_) return;
  if (value) {
    CreateOutputs();
    active_ = true;
  } else {
    active_ = false;
    ClearOutputs();
  }
}

void TTrackOutputs::SetMidiData(TMidiData* data) {
  if (data == midiData_) return;
  const bool was = active_;
  SetActive(false);
  midiData_ = data;
  SetActive(was);
}

void TTrackOutputs::CreateOutputs() {
  ClearOutputs();
  if (!midiData_) return;
  try {
    for (int i = 0; i < midiData_->TrackCount(); ++i) {
      outputs_.push_back(std::make_unique<TTrackOutput>(midiData_->GetTrack(i), DefaultOutputPort));
    }
  } catch (...) {
    ClearOutputs();
    throw;
  }
}

void TTrackOutputs::ClearOutputs() {
  // Freed one by one: each port silences itself, and the device closes with the last.
  while (!outputs_.empty()) outputs_.pop_back();
}

TTrackOutput* TTrackOutputs::Output(int index) const {
  return (index >= 0 && index < Count()) ? outputs_[index].get() : nullptr;
}

void TTrackOutputs::AllNotesOff() {
  for (auto& o : outputs_) o->Port().AllNotesOff();
}

void TTrackOutputs::ResetControllers() {
  for (auto& o : outputs_) o->Port().ResetControllers();
}

void TTrackOutputs::Rewind() {
  for (auto& o : outputs_) o->NextEvent = 0;
}

void TTrackOutputs::SendPatches() {
  for (auto& o : outputs_) {
    const TMidiTrackStream* t = o->Track();
    if (t) o->Port().SetPatch(t->Bank(), t->Patch(), t->Channel());
  }
}

const TMidiTrackStream* TTrackOutputs::OutputTrack(int index) const {
  const TTrackOutput* o = Output(index);
  return o ? o->Track() : nullptr;
}

std::int32_t TTrackOutputs::NextEvent(int index) const {
  const TTrackOutput* o = Output(index);
  return o ? o->NextEvent : 0;
}

void TTrackOutputs::SetNextEvent(int index, std::int32_t next) {
  if (TTrackOutput* o = Output(index)) o->NextEvent = next;
}

void TTrackOutputs::OutputShortMsg(int index, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  if (TTrackOutput* o = Output(index)) o->Port().OutputShortMsg(status, data1, data2);
}

void TTrackOutputs::EventSent(TMidiIterator& sender, int index, const TEventData& data) {
  if (OnEvent) OnEvent(sender, index, data);
}

}  // namespace zk::midi
