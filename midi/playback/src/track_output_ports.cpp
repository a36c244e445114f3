/*
 * Builds one output port per track and passes the iterator's events, note-offs, resets and patches
 * on to them. SetActive and SetMidiData take a PlayerHold that stops the bound player, then free
 * or create the outputs through SetActiveHeld; calls that go over all outputs only hold the lock.
 * Calls by index take no lock and count on the caller holding it, as a timer step does.
 */
#include "zk/midi/track_output_ports.h"

#include "zk/midi/player.h"

namespace zk::midi {

// Holds the bound player's lock while the outputs change, so that no timer step runs meanwhile.
// A change (`change`) stops the player first and rebinds its iterator to the new routing after.
class TTrackOutputs::PlayerHold {
 public:
  PlayerHold(TTrackOutputs& outputs, bool change) : outputs_(outputs), change_(change) {
    // bindMutex_ is not held while waiting for the player's lock, as bindLocked takes it with that
    // lock held and the two could deadlock. The binding can therefore change during the wait, so
    // it is read again, and the loop restarts if it did.
    for (;;) {
      {
        std::lock_guard bind(outputs_.bindMutex_);
        lock_ = outputs_.playerLock_;
      }
      if (!lock_) return;
      lock_->lock();
      std::lock_guard bind(outputs_.bindMutex_);
      if (outputs_.playerLock_ == lock_) break;
      lock_->unlock();  // bound to another player meanwhile
    }
    // player_ changes only under the lock held now.
    if (change_ && outputs_.player_) outputs_.player_->OutputsChanging();
  }
  ~PlayerHold() {
    if (!lock_) return;
    // Also runs when creating the outputs throws; the iterator then gets null, because Active is
    // false.
    if (change_ && outputs_.player_) outputs_.player_->OutputsChanged();
    lock_->unlock();
  }
  PlayerHold(const PlayerHold&) = delete;
  PlayerHold& operator=(const PlayerHold&) = delete;

 private:
  TTrackOutputs& outputs_;
  bool change_;
  std::shared_ptr<std::recursive_mutex> lock_;  // keeps the mutex alive if the player goes meanwhile
};

TTrackOutput::TTrackOutput(TMidiTrackStream* track, std::int32_t deviceId)
    : track_(track), port_(std::make_unique<TMidiOutputPort>()) {
  port_->SetPortId(deviceId);
  port_->SetActive(true);
}

TTrackOutputs::~TTrackOutputs() {
  LeavePlayer();
  ClearOutputs();
}

void TTrackOutputs::LeavePlayer() {
  // No change is announced: OutputsGone stops the player itself and clears player_. The hold's own
  // copy of the lock is what gets unlocked.
  PlayerHold hold(*this, false);
  if (player_) player_->OutputsGone();
}

void TTrackOutputs::SetActive(bool value) {
  if (value == Active()) return;
  PlayerHold hold(*this, true);
  SetActiveHeld(value);
}

void TTrackOutputs::SetActiveHeld(bool value) {
  // Tested again because another thread may have changed it before the lock was held.
  if (value == Active()) return;
  if (value) {
    CreateOutputs();
    // Set only once every output exists, and cleared below before the first is freed.
    active_ = true;
  } else {
    active_ = false;
    ClearOutputs();
  }
}

void TTrackOutputs::SetMidiData(TMidiData* data) {
  if (data == midiData_) return;
  PlayerHold hold(*this, true);
  const bool was = Active();
  // The outputs point to tracks of the old data, so they go before midiData_ changes.
  // SetActiveHeld keeps it to one stop and one rebinding.
  SetActiveHeld(false);
  midiData_ = data;
  SetActiveHeld(was);
}

void TTrackOutputs::CreateOutputs() {
  ClearOutputs();
  // Without data, activation succeeds with no outputs.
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
  PlayerHold hold(*this, false);
  for (auto& o : outputs_) o->Port().AllNotesOff();
}

void TTrackOutputs::ResetControllers() {
  PlayerHold hold(*this, false);
  for (auto& o : outputs_) o->Port().ResetControllers();
}

void TTrackOutputs::Rewind() {
  PlayerHold hold(*this, false);
  for (auto& o : outputs_) o->NextEvent = 0;
}

void TTrackOutputs::SendPatches() {
  PlayerHold hold(*this, false);
  for (auto& o : outputs_) {
    const TMidiTrackStream* t = o->Track();
    // A track whose channel is outside 0 to 15 is ignored by SetPatch.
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
