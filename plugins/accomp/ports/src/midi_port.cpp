#include "zk/accomp/ports/midi_port.h"

#include <algorithm>
#include <limits>

#include "zk/accomp/core/param_sets.h"

namespace zk::accomp {

std::int32_t UndocumentedInt(std::string_view key, std::int32_t defaultValue) {
  SettingsStore* s = SettingsStore::Instance();
  return s ? s->GetProfileInt("Undocumented", key, defaultValue) : defaultValue;
}
std::int32_t UndocumentedBufferSize(std::string_view key, std::int32_t defaultValue) {
  return std::clamp(UndocumentedInt(key, defaultValue), 16, 1000000);
}
std::int32_t UndocumentedStepMs(std::string_view key, std::int32_t defaultValue) {
  return std::clamp(UndocumentedInt(key, defaultValue), 1, 100);
}
std::int32_t UndocumentedApproxLimit(std::string_view key, std::int32_t defaultValue) {
  return std::clamp(UndocumentedInt(key, defaultValue), 0, 96);
}

// ---- CMidiPort

void CMidiPort::Open(CMidiPortOwner* owner, CMidiPortClient* client) {
  owner_ = owner;
  client_ = client;
  currentMs_ = 0;
  currentTick_ = 0;
}

void CMidiPort::PassToOwner(std::uint32_t message) {
  if (!owner_) return;
  if (owner_->IsPlaying()) owner_->QueueOwnerMessage(message, currentTick_);
  else owner_->OnOwnerMessage(message);
}

void CMidiPort::TransportStop() {
  if (client_) client_->Reset();
}

// ---- CScheduledMidiPort

CScheduledMidiPort::CScheduledMidiPort(bool realTimeFlag, bool channelSetupFlag, std::int32_t defaultCapacity,
                                       std::int32_t defaultStepMs)
    : CMidiPort(realTimeFlag, channelSetupFlag),
      defaultCapacity_(defaultCapacity),
      stepMs_(defaultStepMs),
      defaultStepMs_(defaultStepMs) {}

void CScheduledMidiPort::Open(CMidiPortOwner* owner, CMidiPortClient* client) {
  CMidiPort::Open(owner, client);
  noteQueue_ = shared::NoteQueueCreate(UndocumentedBufferSize("QXBufSizeIn", defaultCapacity_));
  stepMs_ = UndocumentedStepMs("QXBufResolution", defaultStepMs_);
  lastSliceMs_ = kNoTick;
  behindTick_ = kNoTick;
  idleBehind_ = spanWakeValid_ = false;
  ClientChanged();
}

void CScheduledMidiPort::Close() { shared::TimedQueueFree(noteQueue_); }

void CScheduledMidiPort::TransportStart(std::int32_t tick) {
  if (noteQueue_) shared::TimedQueueFlush(*noteQueue_);
  lastSliceMs_ = kNoTick;
  behindTick_ = kNoTick;
  idleBehind_ = spanWakeValid_ = false;
  ClientChanged();
  currentTick_ = tick;
  currentMs_ = TicksToMs(tick);
}

void CScheduledMidiPort::TransportStop() {
  CatchUp();
  spanWakeValid_ = false;
  ClientChanged();
  CMidiPort::TransportStop();
}

void CScheduledMidiPort::BeginHeldSpan() {
  CatchUp();
  spanWakeValid_ = false;
  inSpan_ = true;
  ClientChanged();
}

void CScheduledMidiPort::EndHeldSpan() {
  inSpan_ = false;
  CatchUp();
  spanWake_ = heldWake_;
  spanWakeValid_ = wakeHeld_;
  ClientChanged();
}

bool CScheduledMidiPort::IdleThrough(std::int32_t tick) {
  if (inSpan_ || !spanWakeValid_ || tick < currentTick_ || !AsleepThrough(spanWake_, tick) ||
      !client_->WakeStillHolds())
    return false;
  idleBehind_ = true;
  LeaveBehind(tick);
  return true;
}

bool CScheduledMidiPort::AsleepThrough(const SliceWake& wake, std::int32_t m) const {
  return client_ && noteQueue_ && wake.ms == kNever && wake.tick != kNoTick && wake.tick > m &&
         shared::NoteQueuePeekTime(*noteQueue_) > m;
}

void CScheduledMidiPort::LeaveBehind(std::int32_t m) {
  lastSliceMs_ = currentMs_;
  if (behindTick_ == kNoTick) behindTick_ = currentTick_;
  currentTick_ = m;
}

void CScheduledMidiPort::CatchUp() {
  if (idleBehind_) {
    // With the wake the idle slices slept by: the client may have changed since.
    idleBehind_ = false;
    heldWake_ = spanWake_;
    wakeHeld_ = true;
    CatchUp();
    ClientChanged();
    return;
  }
  if (behindTick_ == kNoTick) return;
  const std::int32_t target = currentTick_;
  currentTick_ = behindTick_;
  behindTick_ = kNoTick;
  AdvanceTo(target, false);
}

SliceWake CScheduledMidiPort::AskWake() {
  if (!client_) return {};
  if (wakeHeld_) return heldWake_;
  const SliceWake wake = client_->NextSliceWake();
  if (inSpan_) {
    heldWake_ = wake;
    wakeHeld_ = true;
  }
  return wake;
}

void CScheduledMidiPort::TransportLoop(std::int32_t tick) {
  TransportStop();
  TransportStart(tick);
  if (client_) client_->OnLoop();
}

void CScheduledMidiPort::QueueNote(const NoteQueueEntry& note) {
  if (!noteQueue_) return;
  const std::int32_t on = std::max(note.time, 0);
  const std::int32_t off = note.partnerTime == kNever ? kNever : std::max(note.partnerTime, 0);
  if (!shared::NoteQueueInsert(*noteQueue_, {note.message, on, off})) return;  // no note-off without its note-on
  if (off != kNever) {
    const MidiShortMsg m = UnpackShortMsg(note.message);
    const MidiShortMsg noteOff{static_cast<std::uint8_t>(0x80 | (m.status & 0x0F)), m.data1, m.data2};
    shared::NoteQueueInsert(*noteQueue_, {PackShortMsg(noteOff), off, on});
  }
  PlayUntil(on, false);
}

void CScheduledMidiPort::RunSlice() {
  CatchUp();
  lastSliceMs_ = currentMs_;
  if (client_) client_->ProcessSlice();
  ClientChanged();
}

bool CScheduledMidiPort::SleepsPastCurrentStep(const SliceWake& wake) const {
  return wake.ms != kNoTick && wake.tick != kNoTick && wake.ms > currentMs_ && wake.tick > currentTick_;
}

void CScheduledMidiPort::AdvanceTo(std::int32_t m, bool mayLeaveBehind) {
  if (idleBehind_) CatchUp();
  if (behindTick_ != kNoTick) {
    if (currentTick_ >= m) return;  // left behind for m or later: nothing has changed since
    currentTick_ = behindTick_;
    behindTick_ = kNoTick;
  }
  if (currentTick_ > m) return;
  if (currentTick_ == m && lastSliceMs_ == currentMs_) return;
  // The client's wake, asked again when a slice ran since.
  const SliceWake wake = AskWake();
  // In a span, a client asleep past m with nothing queued up to m: no slice on the way, so the
  // clock can wait for the next target (its tick shows m meanwhile).
  if (mayLeaveBehind && inSpan_ && AsleepThrough(wake, m)) {
    LeaveBehind(m);
    return;
  }
  StepTo(m, wake);
}

void CScheduledMidiPort::StepTo(std::int32_t m, SliceWake wake) {
  bool asked = true;
  // A slice may schedule an entry before m: stepping stops so that the caller aims at it.
  auto sliceSchedulesEarlier = [&] {
    RunSlice();
    asked = false;
    return shared::NoteQueuePeekTime(*noteQueue_) < m;
  };
  if (!SleepsPastCurrentStep(wake)) {
    if (sliceSchedulesEarlier()) return;
  } else {
    // The client sleeps through this step: as if its slice ran, so it is not asked again here.
    lastSliceMs_ = currentMs_;
  }
  int still = 0;
  bool atStop = false;  // where a skip stopped: the next step reaches m or passes it
  while (currentTick_ < m) {
    if (!atStop && !asked && client_) {
      wake = AskWake();
      asked = true;
    }
    if (const Skip skip = atStop ? Skip::None : SkipIdleSteps(m, wake); skip != Skip::None) {
      if (skip == Skip::ToEnd) break;
      atStop = skip == Skip::ToStop;
      still = 0;
      // A skip stops short of the client's wake: no slice there.
      if (!atStop && sliceSchedulesEarlier()) return;
      continue;
    }
    const std::int32_t savedMs = currentMs_, before = currentTick_;
    currentMs_ = port_host::ClampToInt32(std::int64_t(currentMs_) + stepMs_);
    currentTick_ = GetCurrentTick();
    if (currentTick_ > m) {
      currentMs_ = savedMs;
      currentTick_ = m;
      break;
    }
    // A clock that stands still would keep the loop going for ever.
    if (currentTick_ <= before) {
      if (++still >= kMaxStillSteps) {
        currentTick_ = m;
        break;
      }
    } else {
      still = 0;
    }
    // A step too short to skip that the client sleeps through: as above, no slice.
    if (asked && SleepsPastCurrentStep(wake)) {
      lastSliceMs_ = currentMs_;
      continue;
    }
    if (sliceSchedulesEarlier()) return;
  }
  // Where the client's wake, still current, lies past the step the clock stopped at, a second call
  // for the same tick has nothing to do.
  if (asked && client_ && SleepsPastCurrentStep(wake)) lastSliceMs_ = currentMs_;
}

CScheduledMidiPort::Step CScheduledMidiPort::FirstStepReaching(std::int32_t t) {
  constexpr int kMaxProbes = 64;
  const std::int64_t ms0 = currentMs_;
  auto tickAt = [&](std::int64_t k) { return MsToTicks(static_cast<std::int32_t>(ms0 + k * stepMs_)); };
  const std::int64_t lastStep = (std::int64_t(INT32_MAX) - ms0) / stepMs_;
  if (lastStep < 1) return {};
  // From the clock's own answer for the tick, then step by step to the exact step.
  std::int64_t k = (std::int64_t(TicksToMs(t)) - ms0 + stepMs_ - 1) / stepMs_;
  k = std::clamp<std::int64_t>(k, 1, lastStep);
  std::int32_t tick = tickAt(k), before = kNoTick;
  int probes = 0;
  if (tick >= t) {
    while (k > 1) {
      const std::int32_t earlier = tickAt(k - 1);
      if (earlier < t) {
        before = earlier;
        break;
      }
      if (++probes > kMaxProbes) return {};
      --k;
      tick = earlier;
    }
  } else {
    while (tick < t) {
      if (++probes > kMaxProbes || k >= lastStep) return {};
      before = tick;
      tick = tickAt(++k);
    }
  }
  return {k, tick, before};
}

CScheduledMidiPort::Skip CScheduledMidiPort::SkipIdleSteps(std::int32_t m, const SliceWake& wake) {
  if (!client_ || currentTick_ >= m || m == kNever) return Skip::None;
  if (wake.ms == kNoTick || wake.tick == kNoTick) return Skip::None;
  // Where stepping stops: the first step at m, or the last one before a step past m.
  const Step reach = FirstStepReaching(m);
  if (reach.index < 0) return Skip::None;
  Step to = reach;
  Skip skip = Skip::ToStop;
  // A step past m: the clock stops at the one before it.
  if (reach.tick != m) to = {reach.index - 1, reach.before}, skip = Skip::ToEnd;
  // The client's wake when sooner or at the same step.
  if (wake.ms != kNever) {
    const std::int64_t k = (std::int64_t(wake.ms) - currentMs_ + stepMs_ - 1) / stepMs_;
    if (k <= to.index) to = {k, kNoTick}, skip = Skip::ToWake;
  }
  if (wake.tick != kNever && wake.tick <= m) {
    const Step w = wake.tick <= currentTick_ ? Step{1, kNoTick} : FirstStepReaching(wake.tick);
    if (w.index < 0) return Skip::None;
    if (w.index < to.index || (w.index == to.index && skip != Skip::ToWake)) to = w, skip = Skip::ToWake;
  }
  // The next step already passes m: the clock has arrived (the step it stands at had its turn).
  if (skip == Skip::ToEnd && to.index == 0) {
    currentTick_ = m;
    lastSliceMs_ = currentMs_;
    return skip;
  }
  if (to.index < (skip == Skip::ToEnd ? 1 : 2)) return Skip::None;
  const std::int32_t before = currentTick_, savedMs = currentMs_;
  currentMs_ = static_cast<std::int32_t>(currentMs_ + to.index * stepMs_);
  const std::int32_t tick = to.tick != kNoTick ? to.tick : GetCurrentTick();
  // Stepping counts a clock that stands still for kMaxStillSteps steps: a jump over a clock
  // that barely moves is left to it.
  if (tick <= before || tick > m || (std::int64_t(tick) - before) * (kMaxStillSteps / 2) < to.index) {
    currentMs_ = savedMs;
    return Skip::None;
  }
  currentTick_ = skip == Skip::ToEnd ? m : tick;
  // A stop is a step the client sleeps through: a second play to the same tick has nothing to do
  // there, however far the tick stands past the step's own.
  if (skip != Skip::ToWake) lastSliceMs_ = currentMs_;
  return skip;
}

void CScheduledMidiPort::PlayUntil(std::int32_t target, bool finalSlice) {
  if (!noteQueue_) return;
  // A clock left at the target or past it with nothing due by then: nothing to play.
  if (behindTick_ != kNoTick && !finalSlice && target <= currentTick_ &&
      shared::NoteQueuePeekTime(*noteQueue_) > target)
    return;
  for (;;) {
    const std::int32_t due = shared::NoteQueuePeekTime(*noteQueue_);
    AdvanceTo(std::min(target, due));
    if (shared::NoteQueuePeekTime(*noteQueue_) < due) continue;  // a slice scheduled something sooner
    if (due > target) break;
    NoteQueueEntry e;
    if (!shared::NoteQueueGet(*noteQueue_, e)) break;
    CatchUp();  // the client reads the clock
    ClientChanged();
    if (client_) client_->OnMidiInput(UnpackShortMsg(e.message), 0);
    ClientChanged();
    const std::int32_t next = shared::NoteQueuePeekTime(*noteQueue_);
    if (next != kNever && next > target) break;
    if (next == kNever && due == kNever) break;
  }
  if (finalSlice) RunSlice();
}

// ---- host answers

namespace port_host {

std::int32_t ClampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t TicksPerQuarter(PortHostLink* link) {
  mfx::IHostTempoClock* clock = link ? link->TempoClock() : nullptr;
  if (!clock) return kFallbackTicksPerQuarter;
  const std::int32_t tpq = clock->TicksPerQuarter();
  return tpq > 0 ? tpq : kFallbackTicksPerQuarter;
}

std::int32_t MsToTicks(PortHostLink* link, std::int64_t ms, std::int32_t fallbackTempoTimes100) {
  if (mfx::IHostTempoClock* clock = link ? link->TempoClock() : nullptr) return clock->MsToTicks(ClampToInt32(ms));
  // ms * 240 ticks * (tempo / 100) beats per 60000 ms
  return ClampToInt32(MulDiv64(ms, std::int64_t(kFallbackTicksPerQuarter) * fallbackTempoTimes100, 6000000));
}

std::int64_t TicksToMs(PortHostLink* link, std::int32_t ticks, std::int32_t fallbackTempoTimes100) {
  if (mfx::IHostTempoClock* clock = link ? link->TempoClock() : nullptr) return clock->TicksToMs(ticks);
  return MulDiv64(ticks, 6000000, std::int64_t(kFallbackTicksPerQuarter) * fallbackTempoTimes100);
}

std::int32_t TempoIndexAt(PortHostLink* link, std::int32_t tick) {
  mfx::IHostTempoClock* clock = link ? link->TempoClock() : nullptr;
  return clock ? clock->TempoIndexAt(tick) : 0;
}

std::int32_t TempoCount(PortHostLink* link) {
  mfx::IHostTempoClock* clock = link ? link->TempoClock() : nullptr;
  return clock ? clock->TempoCount() : 1;
}

void GetTempoAt(PortHostLink* link, std::int32_t index, std::int32_t& tick, std::int32_t& tempoTimes100,
                std::int32_t fallbackTempoTimes100) {
  tick = 0;
  tempoTimes100 = fallbackTempoTimes100;
  mfx::IHostTempoClock* clock = link ? link->TempoClock() : nullptr;
  std::int32_t t = 0, tempo = 0;
  if (clock && com::SUCCEEDED(clock->GetTempoAt(index, &t, &tempo))) {
    tick = t;
    tempoTimes100 = tempo;
  }
}

void GetMeter(PortHostLink* link, std::int32_t& numerator, std::int32_t& denominator) {
  numerator = 4;
  denominator = 4;
  mfx::IHostMeterService* meter = link ? link->MeterService() : nullptr;
  std::int32_t first = 0, num = 0, power = 0;
  if (meter && com::SUCCEEDED(meter->GetMeterAt(0, &first, &num, &power))) {
    numerator = num;
    denominator = 1 << std::clamp(power, 0, 7);
  }
}

bool IsOutputAllowed(PortHostLink* link) {
  if (!link || !link->IntegrationActive()) return true;
  if (link->TrackLazyValue() != 0) return false;
  return link->EffectBinIndex() <= 0;
}

bool IsTrackMuted(PortHostLink* link) {
  return link && link->IntegrationActive() && link->HasHostDocument() && link->TrackMuted();
}

std::int32_t TimeOffset(PortHostLink* link) {
  return link && link->IntegrationActive() && link->TrackKnown() ? link->TrackTimeOffset() : 0;
}

}  // namespace port_host

}  // namespace zk::accomp
