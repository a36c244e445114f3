/*
 * Turns the performer's messages into host events that carry a duration. A note-on waits in
 * pending_ until its note-off arrives, and only then goes to outQueue_ as one event; other
 * messages go there at once, at the current tick. BeginSlice and EndSlice bracket a host slice, in
 * which the time offset, tempo clock and resolution are cached instead of being asked of the link
 * each time.
 */
#include "zk/accomp/ports/host_queue_port.h"

#include <algorithm>

namespace zk::accomp {

CHostQueuePort::CHostQueuePort(bool realTimeFlag, PortHostLink* link)
    : CScheduledMidiPort(realTimeFlag, false, kDefaultCapacity, kDefaultStepMs), link_(link) {}

CHostQueuePort::~CHostQueuePort() = default;

void CHostQueuePort::Open(CMidiPortOwner* owner, CMidiPortClient* client) {
  CScheduledMidiPort::Open(owner, client);
  pending_ = shared::NoteQueueCreate(UndocumentedBufferSize("CWBufSizeSemi", kDefaultPendingCapacity));
  outQueue_ = nullptr;
}

void CHostQueuePort::Close() {
  CScheduledMidiPort::Close();
  outQueue_ = nullptr;
  shared::TimedQueueFree(pending_);
}

std::int32_t CHostQueuePort::GetCurrentTick() { return MsToTicks(currentMs_); }

bool CHostQueuePort::OutputMessage(MidiShortMsg message, std::int32_t port) {
  if (!outQueue_) return false;
  mfx::MfxEvent e;
  if (IsNoteOn(message)) {
    // The length is not known yet, so the entry is held with kNever as its off time.
    return pending_ && shared::NoteQueueInsert(*pending_, {PackShortMsg(message), currentTick_, kNever});
  }
  if (IsNoteOff(message)) {
    NoteQueueEntry on;
    // A note-off that matches no held note-on adds nothing and returns false.
    if (!pending_ || !shared::NoteQueueTakeNoteOn(*pending_, on, PackShortMsg(message))) return false;
    if (on.time >= stopTick_) return true;  // started past the stop: it never sounds
    UnpackShortMsg(on.message).ToMfxEvent(e);
    e.time = on.time;
    e.port = static_cast<std::uint8_t>(port);
    // The stop cuts a sounding note: on at 480, off at 1000 with the stop at 960 gives a duration
    // of 480.
    e.duration = std::min<std::int32_t>(currentTick_, stopTick_) - on.time;
    return com::SUCCEEDED(outQueue_->Add(&e));
  }
  message.ToMfxEvent(e);
  if (e.kind == -1) return false;
  e.time = currentTick_;
  e.port = static_cast<std::uint8_t>(port);
  return com::SUCCEEDED(outQueue_->Add(&e));
}

std::int32_t CHostQueuePort::GetTimeOffset() {
  // A positive sliceTpq_ marks an open slice; the offset cannot, since 0 is a valid offset.
  return sliceTpq_.load(std::memory_order_relaxed) > 0 ? sliceOffset_.load(std::memory_order_relaxed)
                                                       : port_host::TimeOffset(link_);
}
void CHostQueuePort::BeginSlice() {
  sliceOffset_.store(port_host::TimeOffset(link_), std::memory_order_relaxed);
  sliceClock_.store(link_ ? link_->TempoClock() : nullptr, std::memory_order_relaxed);
  sliceTpq_.store(port_host::TicksPerQuarter(link_), std::memory_order_relaxed);
  // Comes after the caching because opening the span can make a clock left behind catch up, which
  // converts times.
  BeginHeldSpan();
}

void CHostQueuePort::EndSlice() {
  // Ends the span while the cached clock is still set, as this too can move the port's clock.
  EndHeldSpan();
  sliceClock_.store(nullptr, std::memory_order_relaxed);
  sliceTpq_.store(0, std::memory_order_relaxed);
}

std::int32_t CHostQueuePort::GetTicksPerQuarter() {
  const std::int32_t tpq = sliceTpq_.load(std::memory_order_relaxed);
  return tpq > 0 ? tpq : port_host::TicksPerQuarter(link_);
}
bool CHostQueuePort::IsTrackMuted() { return port_host::IsTrackMuted(link_); }
std::int32_t CHostQueuePort::GetOutputPort() { return link_ ? link_->OutputPort() : 0; }

std::int32_t CHostQueuePort::MsToTicks(std::int32_t ms) {
  if (mfx::IHostTempoClock* clock = sliceClock_.load(std::memory_order_relaxed)) return clock->MsToTicks(ms);
  return port_host::MsToTicks(link_, ms, kFallbackTempoTimes100);
}
std::int32_t CHostQueuePort::TicksToMs(std::int32_t ticks) {
  if (mfx::IHostTempoClock* clock = sliceClock_.load(std::memory_order_relaxed)) return clock->TicksToMs(ticks);
  return port_host::ClampToInt32(port_host::TicksToMs(link_, ticks, kFallbackTempoTimes100));
}
std::int32_t CHostQueuePort::TempoIndexAt(std::int32_t tick) { return port_host::TempoIndexAt(link_, tick); }
std::int32_t CHostQueuePort::TempoCount() { return port_host::TempoCount(link_); }
void CHostQueuePort::GetTempoAt(std::int32_t index, std::int32_t& tick, std::int32_t& tempoTimes100) {
  port_host::GetTempoAt(link_, index, tick, tempoTimes100, kFallbackTempoTimes100);
}
std::int32_t CHostQueuePort::GetTempoBpm() {
  std::int32_t tick = 0, tempo = 0;
  GetTempoAt(0, tick, tempo);
  // Whole beats only: 12050 hundredths give 120.
  return tempo / 100;
}
void CHostQueuePort::GetMeter(std::int32_t& numerator, std::int32_t& denominator) {
  port_host::GetMeter(link_, numerator, denominator);
}
bool CHostQueuePort::IsOutputAllowed() { return port_host::IsOutputAllowed(link_); }

void CHostQueuePort::TransportStart(std::int32_t tick) {
  CScheduledMidiPort::TransportStart(tick);
  // A note-on held from before the start would otherwise pair with a later note-off and carry its
  // old start time.
  if (pending_) shared::TimedQueueFlush(*pending_);
}

void CHostQueuePort::TransportStop() {
  CScheduledMidiPort::TransportStop();
  // Lifted only after the base call, so a note-off arriving during the client's reset is still cut
  // at the stop.
  stopTick_ = kNever;
}

// Looks at the held note-ons, not at the scheduled notes: with the oldest at 480, tick 479 gives
// false and 480 true.
bool CHostQueuePort::IsDue(std::int32_t tick) {
  if (!pending_) return false;
  const std::int32_t oldest = shared::NoteQueuePeekTime(*pending_);
  return oldest != kNever && tick >= oldest;
}

}  // namespace zk::accomp
