/*
 * Converts between ticks, milliseconds and bar, beat and tick, following the meter and tempo
 * events of track 0. The position keeps two anchors, the tick where the current meter began with
 * its bar and the tick where the current tempo began with its time, and measures from them.
 * Anchors only move forward, so a seek back resets and replays the conductor track. TMidiIterator
 * adds output: PositionChanged sends the events that each move has passed.
 */
#include "zk/midi/position.h"

#include <algorithm>
#include <tuple>

namespace zk::midi {

namespace {

// Products are taken in 64 bits; results are stored as the 32-bit values the position keeps.
std::int32_t w32(std::int64_t v) { return static_cast<std::int32_t>(v); }

// The minimum lengths cover the Block entries that applyMeter (up to 2) and applyTempo (up to 3)
// read.
bool isMeter(const TEventData& e) { return e.MetaType() == 0x58 && e.DataLength >= 3; }
bool isTempo(const TEventData& e) { return e.MetaType() == 0x51 && e.DataLength >= 4; }

}  // namespace

TMidiPosition::TMidiPosition() { TMidiPosition::Reset(); }

void TMidiPosition::Assign(const TMidiPosition& o) { TMidiPosition::operator=(o); }

void TMidiPosition::SetMidiData(const TMidiData* data) {
  if (data == midiData_) return;
  midiData_ = data;
  // The tick is saved because Reset clears it; the anchors of the old song mean nothing in the new
  // one.
  const std::int32_t remembered = tick_;
  Reset();
  SetPosition(remembered);
}

const TMidiTrackStream* TMidiPosition::conductor() const { return midiData_ ? midiData_->GetTrack(0) : nullptr; }

void TMidiPosition::CalcBeatLength() {
  const std::int32_t p = beatUnitPower_;
  std::int32_t tpb;
  // Power 2 is a quarter note. With 96 ticks per quarter, power 3 gives 96 >> 1 = 48 and power 1
  // gives 192. Shift counts are capped, since shifting by the full width of the type or more is
  // undefined.
  if (p > 2) tpb = p - 2 >= 31 ? (ppqn_ < 0 ? -1 : 0) : ppqn_ >> (p - 2);
  else if (p < 2) tpb = w32(std::int64_t(ppqn_) * (std::int64_t(1) << std::min(2 - p, 31)));
  else tpb = ppqn_;
  // A beat unit finer than the division gives 0 ticks per beat; 1 is the nearest usable length.
  if (tpb == 0) tpb = 1;
  ticksPerBeat_ = tpb;
  ticksPerBar_ = w32(std::int64_t(tpb) * beatsPerBar_);
  if (ticksPerBar_ == 0) ticksPerBar_ = tpb;  // only reachable by wrap-around; never divide by it
}

void TMidiPosition::Reset() {
  ppqn_ = midiData_ ? midiData_->PPQN() : 180;
  // A division of 0 would divide every tick conversion by zero; 1 is the nearest valid division.
  if (ppqn_ == 0) ppqn_ = 1;
  tick_ = 0;
  time_ = 0;
  // Until the song says otherwise, a quarter lasts 600 ms, which is 100 beats per minute, in 4/4.
  msPerQuarter_ = 600;
  tempoTick_ = 0;
  tempoTime_ = 0;
  beatUnitPower_ = 2;
  beatsPerBar_ = 4;
  meterTick_ = 0;
  meterBar_ = 0;
  bar_ = 0;
  beat_ = 0;
  beatTick_ = 0;
  conductorIndex_ = 0;
  // Comes last, as it works from the division and meter set above.
  CalcBeatLength();
}

void TMidiPosition::applyMeter(const TEventData& e) {
  const std::int64_t t = e.Time;
  const std::int64_t span = t - meterTick_;
  // Must run before the new meter is stored, since the bars passed have the old length. In 4/4
  // with 96 ticks per quarter a bar has 384 ticks: a change at tick 960 passes 2 bars and 192
  // ticks, so the new meter starts at bar 3, counted from 0.
  std::int64_t bars = span / ticksPerBar_;
  if (span % ticksPerBar_ > 0) ++bars;  // a bar cut short by the change still counts
  meterTick_ = w32(t);
  meterBar_ = w32(meterBar_ + bars);
  // A numerator of 0 would give bars of no length; 1 is the nearest valid meter.
  beatsPerBar_ = std::max<std::int32_t>(e.Block[1], 1);
  beatUnitPower_ = e.Block[2];
  CalcBeatLength();
}

void TMidiPosition::applyTempo(const TEventData& e) {
  const std::int64_t t = e.Time;
  // Closes the stretch at the old tempo before replacing it: 192 ticks at 600 ms per 96 ticks add
  // 1200 ms.
  tempoTime_ = w32(tempoTime_ + (t - tempoTick_) * msPerQuarter_ / ppqn_);
  tempoTick_ = w32(t);
  // The three bytes hold microseconds, and the division drops the fraction: 461538 becomes 461 ms.
  msPerQuarter_ = (e.Block[1] * 65536 + e.Block[2] * 256 + e.Block[3]) / 1000;
  // Below 1000 µs per quarter the tempo rounds to 0 ms, a divisor of every time conversion; 1 ms stands in.
  if (msPerQuarter_ == 0) msPerQuarter_ = 1;
}

// Takes d as ticks since the meter anchor. In 4/4 with 96 ticks per beat, and the anchor at tick 0
// and bar 0, 500 gives 5 beats and 20 ticks: bar 1, beat 1, tick 20.
void TMidiPosition::settle(std::int32_t d) {
  tick_ = w32(std::int64_t(meterTick_) + d);
  const std::int64_t beats = std::int64_t(d) / ticksPerBeat_;
  beatTick_ = w32(std::int64_t(d) % ticksPerBeat_);
  bar_ = w32(beats / beatsPerBar_ + meterBar_);
  beat_ = w32(beats % beatsPerBar_);
}

void TMidiPosition::timeFromTick() {
  time_ = w32((std::int64_t(tick_) - tempoTick_) * msPerQuarter_ / ppqn_ + tempoTime_);
}

// Applies the conductor events from ConductorIndex on, in order, while their time is not beyond
// limit() (evaluated afresh for each event).
template <class Limit, class OnMeter, class OnTempo>
void TMidiPosition::walkConductor(Limit limit, OnMeter onMeter, OnTempo onTempo) {
  const TMidiTrackStream* c = conductor();
  if (!c) return;
  const TEventData* recs = c->Events();
  while (conductorIndex_ < c->EventCount()) {
    const TEventData& e = recs[conductorIndex_];
    // An event exactly at the target still applies.
    if (limit() < std::int64_t(e.Time)) break;
    // Counted as done right away, so a later seek forward does not apply it twice.
    ++conductorIndex_;
    if (isMeter(e)) onMeter(e);
    else if (isTempo(e)) onTempo(e);
  }
}

void TMidiPosition::SeekTick(std::int32_t t) {
  if (t < tick_) Reset();
  std::int32_t d = w32(std::int64_t(t) - meterTick_);
  // A negative target stops here, leaving the position at the start after the Reset.
  if (d < 0) return;
  walkConductor([&] { return std::int64_t(meterTick_) + d; },
                [&](const TEventData& e) {
                  // Shortens d before applyMeter moves the anchor, so that their sum stays the
                  // target: for tick 1000 and a change at 960, d drops from 1000 to 40.
                  d = w32(d - (std::int64_t(e.Time) - meterTick_));
                  applyMeter(e);
                },
                [&](const TEventData& e) { applyTempo(e); });
  settle(d);
  timeFromTick();
}

void TMidiPosition::SeekTime(std::int32_t m) {
  if (m < time_) Reset();
  time_ = m;
  auto ticksAfterTempo = [&] { return w32((std::int64_t(time_) - tempoTime_) * ppqn_ / msPerQuarter_); };
  std::int32_t d = ticksAfterTempo();
  if (!midiData_) return;
  walkConductor([&] { return std::int64_t(tempoTick_) + d; }, [&](const TEventData& e) { applyMeter(e); },
                [&](const TEventData& e) {
                  applyTempo(e);
                  // The time left is worth a different number of ticks at the new tempo. For 1500
                  // ms at 96 ticks per quarter, d starts as 240; a change from 600 to 300 ms at
                  // tick 192 (1200 ms) leaves 300 ms, or 96 ticks, so the target is tick 288.
                  d = ticksAfterTempo();
                });
  // d counts from the tempo anchor, while settle expects ticks from the meter anchor.
  settle(w32(std::int64_t(d) + tempoTick_ - meterTick_));
}

void TMidiPosition::SetPosition(std::int32_t tick) {
  SeekTick(tick);
  PositionChanged();
}

void TMidiPosition::SetTime(std::int32_t milliseconds) {
  SeekTime(milliseconds);
  PositionChanged();
}

void TMidiPosition::SetBarBeatTick(std::int32_t bar, std::int32_t beat, std::int32_t tick) {
  if (std::tie(bar, beat, tick) < std::tie(bar_, beat_, beatTick_)) Reset();
  auto offset = [&] {
    return w32((std::int64_t(bar) - meterBar_) * ticksPerBar_ + std::int64_t(beat) * ticksPerBeat_ + tick);
  };
  std::int32_t d = offset();
  if (d < 0) return;
  walkConductor([&] { return std::int64_t(meterTick_) + d; },
                [&](const TEventData& e) {
                  applyMeter(e);
                  // Bars after the change have another length. For bar 4, with 4/4 turning into
                  // 3/4 at tick 768 (bar 2) and 96 ticks per beat, d goes from 1536 to 2 * 288 =
                  // 576, which is tick 1344.
                  d = offset();
                },
                [&](const TEventData& e) { applyTempo(e); });
  settle(d);
  timeFromTick();
  PositionChanged();
}

std::int32_t TMidiPosition::GetEndTick() const {
  if (!midiData_) return 0;
  std::int64_t end = 0;
  for (int i = 0; i < midiData_->TrackCount(); ++i) {
    const TMidiTrackStream* t = midiData_->GetTrack(i);
    int k = t->EventCount() - 1;
    if (k < 0) continue;
    const TEventData* recs = t->Events();
    while (k > 0 && recs[k].Status >= 0xF0) --k;
    // System exclusive and meta events at the end of a track do not extend the song, though a
    // track holding nothing else counts with its first event.
    end = std::max<std::int64_t>(end, recs[k].Time);
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(end, 0x7FFFFFFF));
}

std::int32_t TMidiPosition::GetEndTime() {
  const std::int32_t remembered = tick_;
  // SeekTick does not call PositionChanged, so looking ahead and returning sends nothing to the
  // outputs.
  SeekTick(GetEndTick());
  const std::int32_t result = time_;
  SeekTick(remembered);
  return result;
}

// ---------------------------------------------------------------------------------------------

void TMidiIterator::SetTrackOutputs(ITrackOutputs* outputs) {
  trackOutputs_ = outputs;
  if (outputs) {
    outputs->Rewind();
    outputs->SendPatches();
  }
}

void TMidiIterator::Reset() {
  TMidiPosition::Reset();
  atEnd_ = true;
  if (!trackOutputs_) return;
  trackOutputs_->Rewind();
  trackOutputs_->SendPatches();
  for (int i = 0; i < trackOutputs_->OutputCount(); ++i) {
    const TMidiTrackStream* t = trackOutputs_->OutputTrack(i);
    if (t && t->EventCount() > 0) atEnd_ = false;
  }
}

void TMidiIterator::PositionChanged() {
  atEnd_ = true;
  if (!trackOutputs_) return;
  const std::int64_t now = Tick();
  const int outputs = trackOutputs_->OutputCount();
  for (int i = 0; i < outputs; ++i) {
    const TMidiTrackStream* t = trackOutputs_->OutputTrack(i);
    if (!t) continue;
    const std::int32_t count = t->EventCount();
    const TEventData* recs = t->Events();
    // The stored index may lie beyond a track that has become shorter.
    std::int32_t k = std::clamp(trackOutputs_->NextEvent(i), 0, count);
    // An event exactly at the current tick waits for the next step.
    for (; k < count && std::int64_t(recs[k].Time) < now; ++k) {
      const TEventData& e = recs[k];
      if (e.Status >= 0xF0) continue;  // system exclusive and meta events are not sent
      const std::uint8_t kind = e.Status & 0xF0;
      // Notes sound only during Advance. A plain seek still sends the controllers, programs and
      // the like on the way, so that the device is in the right state at the target.
      if (playing_ || (kind != 0x90 && kind != 0x80)) {
        trackOutputs_->OutputShortMsg(i, e.Status, e.Data[0], e.Data[1]);
        trackOutputs_->EventSent(*this, i, e);
      }
    }
    // Saves the first event not yet handled, so the next move continues there without repeating
    // any.
    trackOutputs_->SetNextEvent(i, k);
    if (k < count) atEnd_ = false;
  }
}

void TMidiIterator::Advance(std::int32_t milliseconds) {
  // The destructor clears the flag even when an output throws, or later seeks would sound notes.
  struct PlayingScope {
    bool& flag;
    explicit PlayingScope(bool& f) : flag(f) { flag = true; }
    ~PlayingScope() { flag = false; }
  } scope(playing_);
  SetTime(w32(std::int64_t(Time()) + milliseconds));
}

}  // namespace zk::midi
