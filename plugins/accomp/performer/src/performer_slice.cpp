// Per-slice processing: the key queue and the note schedule drained in time order up to the
// port's current time, the cursor and chart follow, parameter reactions, option states and the
// sustain pedal's held notes. Nothing here allocates: the queues are fixed arrays with index links.
#include <algorithm>

#include "zk/accomp/chart/chord_chart.h"
#include "zk/accomp/performer/rhythm_performer.h"

namespace zk::accomp {

// The per-slice checks inline; their work out of line.
ChartPos CRhythmPerformer::FollowChordStart(std::int32_t tick, std::int32_t tpq) {
  // The cached answer serves the half-open tick range [from, to) for one chart and one tpq. The
  // generation test drops it once the chart has been written since the lookup; an odd generation
  // is refused too, even if it equals the stored one.
  const FollowCache& c = followCache_;
  if (c.chart == chart && c.tpq == tpq && tick >= c.from && tick < c.to) {
    const std::uint32_t generation = chart->Lock().WriteGeneration();
    if (generation == c.generation && (generation & 1) == 0) return c.start;
  }
  return LookUpChordStart(tick, tpq);
}

// Returns the stored offset until the tick reaches the next tempo change, because the push is a
// time in milliseconds and its length in ticks depends on the tempo. A pushValidUntil of -1 means
// no tempo change follows, so the stored value stays good for any tick unless force is set.
std::int32_t CRhythmPerformer::PushChordOffset(std::int32_t tick, bool force) {
  if (!force && (pushValidUntil == -1 || tick < pushValidUntil)) return pushOffset;
  return RecomputePushOffset(tick);
}

// Two triggers lead to a refresh: a new parameter change count, or optionRefresh, which asks for
// one even though the count is the same.
void CRhythmPerformer::UpdateOptionStates() {
  const std::int32_t changes = ParamChangeCount();
  if (optionRefresh == 0 && changes == lastOptionCount) return;
  RefreshOptionStates(changes);
}

void CRhythmPerformer::ProcessSlice() {
  Hold hold(*this);
  if (!port_ || !params) return;
  // Deferred reactions come before everything else, so the mixer state, the option states and the
  // chart follow below already work with their results.
  ApplyDeferredParams();

  if (!mixerSent || mixerResend) SendMixerState();
  mixerSent = 1;

  UpdateOptionStates();

  const std::int32_t songTick = port_->CurrentTick();
  // Cursor follow while stopped (real-time port only).
  if (port_->IsRealTime() && !playing && chart && songTick != lastSongTick) {
    const ChartPos pos = chart->TicksToPos(songTick, port_->GetTicksPerQuarter(), nullptr);
    MoveToChartPos(pos, false, true);
    if (view) view->SetBBCursor(pos.measure, pos.slot);
    // Stored here as well because MoveToChartPos returns before storing the tick when the view is
    // without focus. Without this line the same tick would be looked up again in each slice.
    lastSongTick = songTick;
  }

  // Chart follow while playing.
  if (chart && playing && songTick >= 0 && (GetParam(kParamFollow) != 0 || pendingRelocate) &&
      (!view || view->FocusFlag())) {
    const std::int32_t offset = port_->GetTimeOffset();
    // Takes the port's time offset out and then looks ahead by the push. With song tick 1000,
    // offset 40 and a push of 120 the target is 1080, so a chord that starts at 1080 is taken up
    // 120 ticks early.
    std::int32_t target = songTick - offset;
    target += PushChordOffset(target, false);
    const ChartPos start = FollowChordStart(target, port_->GetTicksPerQuarter());
    // Following goes forward: a start at or before the stored position changes nothing. Going back
    // needs pendingRelocate, which is cleared here so that it forces a single move.
    if (chartPos < start || pendingRelocate) {
      pendingRelocate = false;
      MoveToChartPos(start, false, false);
      // Only the live performer auditions: an export's auditions would enter the live input.
      if (port_->IsRealTime() && GetParam(kParamAudition) != 0 && GetParam(kParamAuditionWhilePlaying) != 0 &&
          !port_->IsTrackMuted() && core) {
        const bool songSource = chart->HasNoPatterns() && core->IsAuditionSource(kAuditionSong);
        const bool patternSource = core->IsAuditionPatternEmpty() && (core->IsAuditionSource(kAuditionProperties) ||
                                                                      core->IsAuditionSource(kAuditionLibrary));
        if (songSource || patternSource) SendAuditionCommand(-1, -1);
      }
    }
    // The comparison leaves the push out, so the keys are let go once the song is really past the
    // chord's start and not at the early switch. The flag keeps this from repeating in later
    // slices. NextSliceWake mirrors the strict comparison with its + 1.
    if (chartSource && !releasedAtChordStart && songTick - offset > chartPosTick) {
      ReleaseAllKeySlots(false);
      releasedAtChordStart = true;
    }
  }

  // Parameter changes.
  const std::int32_t changes = ParamChangeCount();
  // This count is kept apart from lastOptionCount, since UpdateOptionStates has already stored the
  // latter in this slice and the reactions below would otherwise be missed.
  if (changes != lastChangeCount) {
    lastChangeCount = changes;
    FollowSplitKey();
    const std::int32_t mode = GetParam(kParamSynthMode);
    // The synth selection is sent again when the mode changes, or when a value that the current
    // mode compares changes: the song number in mode 1, program or bank in modes 2 and 3. Changes
    // to the others are passed over.
    if (mode != lastSynthMode || (mode == 1 && GetParam(kParamSongNumber) != lastSongNumber) ||
        ((mode == 2 || mode == 3) &&
         (GetParam(kParamSynthProgram) != lastProgram || GetParam(kParamSynthBank) != lastBank)))
      SendSynthSelect();
    SendMixerState();
    const bool fromChart = GetParam(kParamChordSource) == 0;
    if (fromChart != chartSource) {
      // The new source is stored before the reset and the move, and the move uses the chartPos
      // already known, so switching to the chart takes up the chord at that position at once.
      chartSource = fromChart;
      ResetState();
      if (chartSource && chart) MoveToChartPos(chartPos, true, true);
      if (view) view->ChartEnable(chartSource);
    }
  }

  RunDueWork();

  // Pedal up: the notes it held end now.
  if (sustainDown == 0 && pedalHeldCount != 0) {
    for (std::int16_t e = 0; e < kStringNoteCount && pedalHeldCount > 0; ++e) {
      StringNote& r = noteSchedule[e];
      if (r.pedalHeld == 0) continue;
      // The note-off goes out while the record is still filled, because EmitStringNote reads the
      // sounded note, the channel and the key slot from it. Clearing the fields first would send
      // the wrong note.
      EmitStringNote(0x80, e, 1);
      noteSchedule.Unlink(e);
      r.note = -1;
      r.keySlot = -1;
      r.pedalHeld = 0;
      --pedalHeldCount;
    }
  }

  // Runs after the due work, so that notes started or ended in this slice are already in their
  // final state when sounding notes are moved to a new shift.
  ApplyFretShift();
}

// What ProcessSlice does on its own time: the queues' due work, the chart follow at the end of
// the chord span it looked up last or at the next tempo change of the push offset, the release
// past the chord's start. Pending flags and anything not known here ask for every step.
SliceWake CRhythmPerformer::NextSliceWake() {
  Hold hold(*this);
  // Each early return below leaves the basis invalid, so WakeStillHolds answers false until a full
  // answer has been worked out.
  wakeBasis_.valid = false;
  if (!port_) return {kNever, kNever};
  if (!params || deferredParams_.load(std::memory_order_relaxed) != 0 || !mixerSent || mixerResend ||
      optionRefresh != 0 || pendingRelocate || fretShiftChanged != 0 || (sustainDown == 0 && pedalHeldCount != 0))
    return {};
  const std::int32_t changes = ParamChangeCount();
  if (changes != lastOptionCount || changes != lastChangeCount) return {};
  const std::int32_t songTick = port_->CurrentTick();
  if (chart && !playing && port_->IsRealTime()) return {};

  SliceWake wake{kNever, kNever};
  // Both queues are kept in order of due time, so looking at the first record of each is enough to
  // find the earliest work.
  if (keyQueue.first != -1) wake.ms = std::min(wake.ms, keyQueue[keyQueue.first].due);
  if (noteSchedule.first != -1) wake.ms = std::min(wake.ms, noteSchedule[noteSchedule.first].due);
  if (pendingOff.stopTime != 0) wake.ms = std::min(wake.ms, pendingOff.stopTime);

  if (chart && playing && GetParam(kParamFollow) != 0 && (!view || view->FocusFlag())) {
    if (songTick < 0) return {};
    const FollowCache& c = followCache_;
    const std::uint32_t generation = chart->Lock().WriteGeneration();
    // Without a cache entry that matches the chart, the tpq and the generation there is no known
    // span end to wait for, so the answer falls back to every step and the next slice can look the
    // chord up again.
    if (c.chart != chart || c.tpq != port_->GetTicksPerQuarter() || generation != c.generation || (generation & 1) != 0)
      return {};
    const std::int64_t offset = port_->GetTimeOffset();
    // Turns the target formula of ProcessSlice round to find the song tick at which the target
    // leaves the cached span. With a span end of 1920, offset 40 and push 120 this gives 1840, and
    // indeed 1840 - 40 + 120 = 1920. The sum is 64 bits wide because the span end may lie far
    // beyond the 32-bit range.
    std::int64_t tick = c.to + offset - pushOffset;
    // PushChordOffset is asked with the song tick less the offset, before any push is added, so
    // the offset alone is added back here.
    if (pushValidUntil != -1) tick = std::min(tick, pushValidUntil + offset);
    if (chartSource && !releasedAtChordStart) tick = std::min<std::int64_t>(tick, chartPosTick + offset + 1);
    wake.tick = static_cast<std::int32_t>(std::clamp<std::int64_t>(tick, INT32_MIN + 1, kNever));
  }
  // Read after the answer's own inputs: a change made meanwhile leaves a basis that no longer holds.
  wakeBasis_ = {true,
                holds_.load(std::memory_order_acquire),
                changes,
                chart,
                chart ? chart->Lock().WriteGeneration() : 0u,
                view,
                view && view->FocusFlag()};
  return wake;
}

// Without the mutex, on the port's thread: nobody took the mutex since the answer (its own take
// is counted before it), no reaction is deferred, and the parameters, the chart and the view's
// focus are as they were. The chart and the view are the answer's own: they change only under the
// mutex, so while nobody took it they are the performer's still.
bool CRhythmPerformer::WakeStillHolds() const {
  const WakeBasis& b = wakeBasis_;
  // The order of the tests matters: the hold count is compared before the stored chart and view
  // pointers are used, so they are not followed once the mutex has been taken since the answer.
  return b.valid && holds_.load(std::memory_order_acquire) == b.holds &&
         deferredParams_.load(std::memory_order_relaxed) == 0 && ParamChangeCount() == b.paramChanges &&
         (b.chart ? b.chart->Lock().WriteGeneration() : 0u) == b.chartGeneration &&
         (b.view && b.view->FocusFlag()) == b.focus;
}

ChartPos CRhythmPerformer::LookUpChordStart(std::int32_t tick, std::int32_t tpq) {
  FollowCache& c = followCache_;
  // Held over all the queries and the reading of the generation, so that position, chord start and
  // span describe one state of the chart.
  ChartReadLock read(chart->Lock());
  CChordChart::TickSpan span;
  const ChartPos pos = chart->TicksToPosSpan(tick, tpq, span);
  const ChartPos start = chart->GetChordStartPos(pos);
  // Every slot up to the next chord (or the chart's end) has the same start.
  const auto it = chart->FindChordAt(pos);
  if (chart->IsChordIterValid(it)) {
    const auto next = std::next(it);
    const ChartPos end = chart->IsChordIterValid(next) ? next->pos : ChartPos(chart->GetLength(), 0);
    // Widens the end of the span from the looked-up position to the next chord. If the position
    // covers 480 to 720 and the next chord starts at 1920, the cache serves 480 to 1919. The start
    // of the span is not widened, so a jump back before it causes a new lookup.
    span.to = std::max<std::int64_t>(span.to, chart->PosToTicks(end, tpq));
  } else {
    // No chord here: the start is the chart's first position for every tick before the first
    // chord, and for every tick past the chart's end; a chart without chords gives it everywhere.
    constexpr std::int64_t kFar = std::int64_t{INT32_MAX} * 4;
    const ChordList& chords = chart->Chords();
    if (chords.empty()) span = {-kFar, kFar};
    else if (!chart->IsValidPos(pos)) span.to = kFar;
    else span.to = std::max<std::int64_t>(span.to, chart->PosToTicks(chords.front().pos, tpq));
  }
  c = FollowCache{chart, chart->Lock().WriteGeneration(), tpq, span.from, span.to, start};
  return start;
}

// A held record waits one millisecond past the bound; re-linked so the queue stays in time order.
void CRhythmPerformer::PostponeKey(std::int16_t key, std::int32_t bound) {
  keyQueue.Unlink(key);
  // One past the bound also takes the record out of reach of the running pass, whose loops stop at
  // due times greater than the bound. Re-inserting it at the bound itself would let the same pass
  // meet it again.
  keyQueue.Insert(key, bound + 1);
}

void CRhythmPerformer::TakeKeyFromQueue(std::int16_t key) {
  KeySlot& slot = keyQueue[key];
  keyQueue.Unlink(key);
  // Each event of a key starts with a clean shift history. The shift in force now is kept in the
  // slot, and StartVoice copies it to noteShift for the notes it starts.
  slot.shiftDirection = slot.shiftVelocity = slot.shiftPass = 0;
  slot.fretShift = appliedFretShift;
}

// Replays late work step by step. The bound is the earliest due time, or the current time if
// nothing is older; one pass handles what is due by then in a fixed order: presses, releases,
// note-ons, note-offs, the pending off. With now at 1000 and records due at 990 and 995, passes
// run for 990, 995 and 1000, so a late slice keeps the order of events.
void CRhythmPerformer::RunDueWork() {
  for (;;) {
    const std::int32_t now = Now();
    std::int32_t bound = now;
    if (keyQueue.first != -1) bound = std::min(bound, keyQueue[keyQueue.first].due);
    if (noteSchedule.first != -1) bound = std::min(bound, noteSchedule[noteSchedule.first].due);
    if (pendingOff.stopTime != 0) bound = std::min(bound, pendingOff.stopTime);

    // Presses.
    for (std::int32_t k = keyQueue.first; k != -1 && keyQueue[k].due <= bound;) {
      // Read before the key is handled, since unlinking or re-inserting the record changes its
      // links.
      std::int32_t next = keyQueue[k].next;
      const auto key = std::int16_t(k);
      KeySlot& slot = keyQueue[k];
      if (slot.state == 0) {
        k = next;
        continue;
      }
      if (IsKeyHeldBySustain(key)) {
        PostponeKey(key, bound);
        k = next;
        continue;
      }
      // The range is refitted while no melody key and no string sounds, because it sets the shift
      // directly without sounding any notes again.
      if (GetParam(kParamPedalMode) == 3 && melodyKeyCount == 0 && soundingStrings == 0) ApplyGlissandoRange();
      TakeKeyFromQueue(key);
      std::int16_t runs = 0;
      // Counted anew for each press and before HandleKeyEvent, so the handler finds the number of
      // keys that are held and active at this moment.
      for (std::int16_t i = 0; i < voicing.keyCount && i < ChordVoicer::kMaxKeys; ++i) {
        const HeldKey& h = voicing.keys[std::size_t(i)];
        if (h.held != 0 && h.state != 0) ++runs;
      }
      voicing.pendingRuns = runs;
      HandleKeyEvent(key);
      // Handling may have taken the next record out of the queue: start over from the front.
      if (next != -1 && !keyQueue.IsQueued(next)) next = keyQueue.first;
      k = next;
    }

    // Releases.
    for (std::int32_t k = keyQueue.first; k != -1 && keyQueue[k].due <= bound;) {
      std::int32_t next = keyQueue[k].next;
      const auto key = std::int16_t(k);
      if (keyQueue[k].state != 0) {
        k = next;
        continue;
      }
      if (IsKeyHeldBySustain(key)) {
        PostponeKey(key, bound);
        k = next;
        continue;
      }
      TakeKeyFromQueue(key);
      HandleKeyEvent(key);
      if (next != -1 && !keyQueue.IsQueued(next)) next = keyQueue.first;
      k = next;
    }

    // Note-ons.
    for (std::int32_t e = noteSchedule.first; e != -1 && noteSchedule[e].due <= bound;) {
      std::int32_t next = noteSchedule[e].next;
      if (noteSchedule[e].action == 1) {
        // The next index was saved above because advancing the record may move it within the
        // schedule. StartVoice keeps the same order of Advance before the note-on.
        noteSchedule.Advance(e);
        EmitStringNote(0x90, std::int16_t(e), noteSchedule[e].velocity);
        if (next != -1 && !noteSchedule.IsQueued(next)) next = noteSchedule.first;
      }
      e = next;
    }

    // Note-offs.
    for (std::int32_t e = noteSchedule.first; e != -1 && noteSchedule[e].due <= bound;) {
      std::int32_t next = noteSchedule[e].next;
      if (noteSchedule[e].action == 2) {
        EndScheduledNote(std::int16_t(e));
        if (next != -1 && !noteSchedule.IsQueued(next)) next = noteSchedule.first;
      }
      e = next;
    }

    if (pendingOff.stopTime != 0 && bound >= pendingOff.stopTime) {
      // Zero stands for no pending off, so clearing the time marks this one as done and takes it
      // out of the bound of the next pass.
      pendingOff.stopTime = 0;
      EmitNote(std::uint8_t(0x80 | (pendingOff.channel & 0x0F)), pendingOff.note, 1, pendingOff.outputPort);
    }

    if (!(bound < now)) break;
  }
}

// Ends a note whose off time has come: the record leaves the schedule, the key slot forgets the
// note, the count of sounding strings drops and the note-off goes out. The record's note and key
// slot are cleared last, as the note-off still needs the key slot for its doublings.
void CRhythmPerformer::EndScheduledNote(std::int16_t e) {
  StringNote& r = noteSchedule[e];
  noteSchedule.Unlink(e);
  if (KeyQueue::InRange(r.keySlot)) {
    KeySlot& slot = keyQueue[r.keySlot];
    for (std::int16_t i = 0; i < slot.noteCount; ++i) {
      if (slot.notes[std::size_t(i)].note != r.note) continue;
      // The last entry fills the gap, so the order of the notes is not kept: ending the first of
      // 60, 64, 67 leaves 67, 64.
      slot.notes[std::size_t(i)] = slot.notes[std::size_t(slot.noteCount - 1)];
      --slot.noteCount;
      if (slot.layerCount > 0) --slot.layerCount;
      break;
    }
  }
  if (soundingStrings > 0 && --soundingStrings == 0) lastStringsOff = Now();
  EmitStringNote(0x80, e, 1);
  // The voice may point to another record by now, so its link is cleared only if it still names
  // this one.
  if (r.string >= 0 && r.string < ChordVoicer::kMaxVoices && voicing.voices[std::size_t(r.string)].soundingSlot == e)
    voicing.voices[std::size_t(r.string)].soundingSlot = -1;
  r.note = -1;
  r.keySlot = -1;
}

void CRhythmPerformer::ApplyGlissandoRange() {
  const std::int32_t range =
      volumePedal >= 127 ? GetParam(kParamVolumePedalDownRange) : GetParam(kParamVolumePedalRange);
  if (range == fretShiftRange) return;
  fretShiftRange = std::int16_t(range);
  // Small ranges get an extra amount so that their steps come earlier in the pedal's travel. Range
  // 5 gives 127 / 5 - 20 = 5, and with the pedal at 100 the shift is -(27 + 5) * 5 / 127 = -1.
  // From range 7 upwards the amount is 0: range 12 with the pedal at 64 gives -63 * 12 / 127 = -5.
  std::int32_t g = range != 0 ? 127 / range - 20 : 0;
  if (g < 0) g = 0;
  const std::int32_t shift = -((127 - volumePedal) + g) * range / 127;
  // Both values are set together, so ApplyFretShift finds no difference and does not sound
  // anything again.
  fretShift = appliedFretShift = std::int16_t(shift);
}

// ProcessSlice calls this with its own Hold open, so Hold has to allow nesting. The owner is told
// of the position first, even if the view then turns out to be without focus and the performer
// itself stays where it is.
void CRhythmPerformer::MoveToChartPos(ChartPos pos, bool resetPush, bool releaseFirst) {
  Hold hold(*this);
  if (port_ && port_->IsRealTime()) {
    OwnerMessage m;
    m.SetChartPos(OwnerMessage::kChartPos, pos);
    PassToOwner(m);
  }
  if (view && !view->FocusFlag()) return;
  if (!chart) return;
  if (resetPush) {
    pushKey = -1;
    pushLatched = false;
  }
  {
    ChartReadLock read(chart->Lock());
    const auto it = chart->FindChordAt(pos);
    // A position without a chord leaves the stored position and the current chord as they were;
    // the tick below is still recorded.
    if (chart->IsChordIterValid(it)) {
      StoreChartPos(it->pos);
      SetCurrentChord(it->chord, releaseFirst);
    }
  }
  lastSongTick = port_ ? port_->CurrentTick() : 0;
}

// Keeps chartPos and its tick together, since the release past the chord's start compares against
// the tick. Without a port the resolution falls back to kTpq240, and without a chart the tick is
// 0.
std::int32_t CRhythmPerformer::StoreChartPos(ChartPos pos) {
  chartPos = pos;
  const std::int32_t tpq = port_ ? port_->GetTicksPerQuarter() : CChordChart::kTpq240;
  chartPosTick = chart ? chart->PosToTicks(pos, tpq) : 0;
  return chartPosTick;
}

void CRhythmPerformer::StepToNextChord(bool locate) { StepChord(true, locate); }
void CRhythmPerformer::StepToPrevChord(bool locate) { StepChord(false, locate); }

// Steps from the stored chartPos and does nothing at either end of the chart. Without locate the
// chord changes but no position is stored or sent to the owner. The read lock stays open because
// the iterator is used down to the last step.
void CRhythmPerformer::StepChord(bool forward, bool locate) {
  Hold hold(*this);
  if (!chart) return;
  ChartReadLock read(chart->Lock());
  const auto it = forward ? chart->GetNextChord(chartPos) : chart->GetPrevChord(chartPos);
  if (!chart->IsChordIterValid(it)) return;
  SetCurrentChord(it->chord, false);
  if (!locate) return;
  StoreChartPos(it->pos);
  if (port_ && port_->IsRealTime()) {
    OwnerMessage m;
    m.SetChartPos(OwnerMessage::kChartPos, it->pos);
    PassToOwner(m);
  }
}

std::int32_t CRhythmPerformer::RecomputePushOffset(std::int32_t tick) {
  if (!port_) return pushOffset;
  const std::int32_t index = port_->TempoIndexAt(tick);
  pushValidUntil = -1;
  if (index + 1 < port_->TempoCount()) {
    std::int32_t start = 0, tempo = 0;
    port_->GetTempoAt(index + 1, start, tempo);
    pushValidUntil = start;
  }
  // The push time is added in milliseconds and converted back, so a tempo change within the push
  // is counted by the port's conversion. At a steady 120 beats per minute with 480 ticks to the
  // quarter, 125 ms become 120 ticks.
  pushOffset = port_->MsToTicks(port_->TicksToMs(tick) + GetParam(kParamPushChordTime)) - tick;
  return pushOffset;
}

// Only a released key (state 0) can be held, and the first matching case decides: melody keys
// depend on sustainString, all others on sustainStrum and on how the key was doubled. A pressed
// key answers false, yet it clears heldBySustain and can settle an undecided layer. params must be
// set, since the split key is read from it.
bool CRhythmPerformer::IsKeyHeldBySustain(std::int16_t key) {
  if (!KeyQueue::InRange(key)) return false;
  KeySlot& s = keyQueue[key];
  bool held = false;
  if (s.state == 0) {
    const bool doubled = s.obDoubled != 0 || s.osDoubled != 0;
    if (s.melodyKey != 0 && sustainString != 0 && GetParam(kParamSustainStrings) != 0) held = true;
    else if (s.melodyKey != 0 && s.harmonyKey != 0 && sustainString != 0 && GetParam(kParamSustainHarmony) != 0)
      held = true;
    else if (s.melodyKey != 0 || sustainStrum == 0) held = false;
    else if (!doubled && GetParam(kParamSustainUndoubled) != 0) held = true;
    else if (s.obDoubled != 0 && s.layerCount == 1 && GetParam(kParamSustainOctaveBass) != 0) held = true;
    else if (s.osDoubled != 0 && s.layerCount == 1 && GetParam(kParamSustainOctaveString) != 0) held = true;
    else if (doubled && s.layerCount > 1 && GetParam(kParamSustainLayers) != 0) held = true;
  }
  s.heldBySustain = held ? 1 : 0;
  if (!held && sustainStrum == -1) {
    // The pedal went down with the layer undecided: the first key tested decides it.
    sustainStrum = sustainString = 0;
    const bool melody = s.state == 0 && s.melodyKey != 0;
    const bool rightHand = s.state != 0 && key >= params->SplitKey() && voicing.keyCount == 0 &&
                           (GetParam(kParamRightHandSingle) != 0 || harmonyMode != 0);
    if (melody || rightHand) sustainString = 1;
    else sustainStrum = 1;
  }
  return held;
}

void CRhythmPerformer::RefreshOptionStates(std::int32_t changes) {
  // Stores the count read before the work, so a parameter changed meanwhile differs from it and
  // brings another refresh.
  lastOptionCount = changes;
  optionRefresh = 0;
  // P reads the setting, S the state in force. The order below matters: the states of split
  // doubling and octave bass are written first because the hold and single-lower rules read them.
  auto P = [this](std::int32_t id) { return GetParam(id) != 0; };
  auto S = [this](std::int32_t id) { return GetParamState(id) != 0; };
  auto set = [this](std::int32_t id, bool v) {
    if ((GetParamState(id) != 0) != v) SetParamState(id, v ? 1 : 0);
  };
  const bool d = altOutput != 0;
  set(kParamSplitDoubling, P(kParamSplitDoubling) && d);
  set(kParamOctaveBassOn, P(kParamOctaveBassOn) && d);
  const bool oneVoice = voicing.voiceCount == 1 || voicing.altChordUsed != 0;
  set(kParamHold,
      P(kParamHold) && ((P(kParamSplitDoubling) && !S(kParamSplitDoubling) && P(kParamHoldOnSplitDoubling)) ||
                        (P(kParamRightHandSingle) || d ||
                         (P(kParamHoldOneVoice) && P(kParamOctaveBassOn) && !S(kParamOctaveBassOn) && oneVoice))));
  set(kParamSingleLower,
      P(kParamSingleLower) &&
          ((P(kParamSingleLowerOnDoubling) && (!P(kParamOctaveBassOn) || S(kParamOctaveBassOn))) || d));
}

// Moves keys that change sides. Lowering the split from 60 to 55 releases held chord keys from 55
// up; raising it from 55 to 60 releases the slots 55 to 59. The first call records the split and
// releases nothing.
void CRhythmPerformer::FollowSplitKey() {
  const auto split = std::int16_t(params->SplitKey());
  if (lastSplitKey == -1) {
    lastSplitKey = split;
    return;
  }
  if (split < lastSplitKey) {
    for (std::int16_t i = std::int16_t(std::min<int>(voicing.keyCount, ChordVoicer::kMaxKeys) - 1); i >= 0; --i)
      if (voicing.keys[std::size_t(i)].note >= split) ReleaseHeldKey(i);
    chordKeysReleased = AllHeldKeysReleased() ? 1 : 0;
  } else if (split > lastSplitKey) {
    for (std::int16_t k = std::max<std::int16_t>(lastSplitKey, 0); k < split; ++k) ReleaseKeySlot(k, false);
  }
  lastSplitKey = split;
}

// Ends no note itself: it marks the key as released and queues it, and the release pass of
// RunDueWork does the rest. A key already queued keeps its place and time, so a press still
// waiting there becomes a release.
void CRhythmPerformer::ReleaseKeySlot(std::int16_t key, bool clearPressCount) {
  if (!KeyQueue::InRange(key)) return;
  KeySlot& s = keyQueue[key];
  if (s.state != 0) {
    s.state = 0;
    s.repress = 0;
    if (!keyQueue.IsQueued(key)) keyQueue.Insert(key, Now());
  }
  if (clearPressCount) s.pressCount = 0;
}

void CRhythmPerformer::ReleaseAllKeySlots(bool clearPressCount) {
  for (std::int16_t k = kKeySlotCount - 1; k >= 0; --k) ReleaseKeySlot(k, clearPressCount);
}

// Tells whether a key is kept until the chord changes. Rhythm codes follow their own parameter,
// then the right-hand mode applies once the chord keys are up. The remaining tests are for the
// left hand and each can rule the key out, down to the limit on the string number.
bool CRhythmPerformer::SustainsToChordChange(std::int16_t key) {
  if (!KeyQueue::InRange(key) || !params) return false;
  if (key == 152) return false;
  if (IsRhythmCode(key)) return GetParam(kParamRhythmTrackMode) != 0;
  if (chordKeysReleased != 0 && GetParam(kParamRightHandMode) != 0) return true;
  const KeySlot& s = keyQueue[key];
  if (GetParam(kParamLeftHandArticulation) == 0 || s.melodyKey != 0) return false;
  if (GetParam(kParamLeftHandArticulationTwoVoices) == 0 && voicing.voiceCount <= 2) return false;
  if (GetParam(kParamLeftHandArticulationTopStrum) == 0 && s.topStrum != 0) return false;
  if (!params->IsStringKey(key)) return true;
  // The clamp keeps the index within the thirteen entries 0 to 12 that are used of the table.
  const std::int32_t string = kStringOfZoneKey[std::clamp<std::int32_t>(StringZoneIndexOf(key, false), 0, 12)];
  const std::int32_t limit = GetParam(kParamLeftHandArticulationString);
  return GetParam(kParamLeftHandArticulationFromTop) == 0 ? string >= limit : string < limit;
}

void CRhythmPerformer::ReleaseSustainedKeys(std::int16_t spare) {
  if (GetParam(kParamLeftHandArticulation) == 0) return;
  // With this at 0, StartVoice ends a replaced note at once instead of letting it ring until the
  // new one starts.
  voicing.sounding = 0;
  for (std::int16_t k = kKeySlotCount - 1; k >= 0; --k) {
    if (k == spare) continue;
    KeySlot& s = keyQueue[k];
    // Keys already in the queue are left alone, so an event waiting there keeps its own time.
    if (s.state == 0 || keyQueue.IsQueued(k) || !SustainsToChordChange(k)) continue;
    s.state = 0;
    s.repress = 0;
    keyQueue.Insert(k, Now());
  }
}

}  // namespace zk::accomp
