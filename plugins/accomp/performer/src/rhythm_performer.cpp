/*
 * Connects a performer to its port, owner, chart and view, and puts its playing state back to
 * known values on attach, start, stop and reset. Most entry points take a Hold, which nests on one
 * thread, so one locked method can call another. Chart moves are made at once or left as
 * pendingRelocate, depending on whether the song runs and the port is real-time. PerformerPair
 * forwards events to two performers that share one owner, and OwnerMessage packs positions and
 * display events into four bytes. Attach has to come before SetChart and SetView, because it
 * clears both pointers.
 */
#include "zk/accomp/performer/rhythm_performer.h"

#include "zk/accomp/chart/chord_chart.h"

namespace zk::accomp {

CRhythmPerformer::CRhythmPerformer() {
  voicing.SetPerformer(this);
  // -2 differs from -1, the value of an unset bank, so the first mixer pass sees even unset banks
  // as changed.
  for (auto& group : mixerState) group.fill(-2);
}

CRhythmPerformer::~CRhythmPerformer() { FreeKeyNames(); }

void CRhythmPerformer::FreeKeyNames() {
  if (!keyNamesBuilt) return;
  // A negative index turns into a huge unsigned value here and fails the bounds check below.
  const auto index = static_cast<std::size_t>(keyNameTableIndex);
  // The entry is cleared only while it still points at this performer's names, and before they are
  // freed; an entry that has been replaced since is left alone.
  if (index < keyNameTable.entries.size() && keyNameTable.entries[index] == keyNames_.get())
    keyNameTable.entries[index] = nullptr;
  keyNames_.reset();
  keyNamesBuilt = false;
}

// An owner of another type gives null from the cast, and the overload then attaches without a
// parameter set.
void CRhythmPerformer::Attach(CMidiPort* p, CMidiPortOwner* owner) { Attach(p, dynamic_cast<PerformerOwner*>(owner)); }

// ---- Hold

CRhythmPerformer::Hold::Hold(CRhythmPerformer& p, std::try_to_lock_t) : p_(p) {
  // A thread that already holds the performer must not reach try_lock, so a nested hold returns
  // early and takes no lock of its own.
  if (p.HeldByThisThread()) {
    nested_ = true;
    return;
  }
  // On failure holder_ stays untouched, and the caller has to check the result before using the
  // performer.
  owns_ = p.mutex_.try_lock();
  if (owns_) {
    p.holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    p.CountHold();
  }
}

// params must be set before SetAttachState, which hands them to the voicing. ResetPlayingState
// runs last because it copies lastSongNumber, by then -1, into resetSongNumber.
void CRhythmPerformer::Attach(CMidiPort* p, PerformerOwner* c) {
  Hold hold(*this);
  CMidiPortClient::Attach(p, c);
  core = c;
  params = c ? c->GetParamSet() : nullptr;
  voicing.SetParamSet(params);
  if (params) keyboardSnapshot.emplace(CParamGroup::FullKeyboard(), *params);
  else keyboardSnapshot.reset();
  SetAttachState();
  ResetPlayingState();
}

void CRhythmPerformer::SetAttachState() {
  optionRefresh = 1;
  ++optionRefresh;
  centreString = 2;
  lastSongTick = -2;
  lastPressedKey = -1;
  soundingStrings = 0;
  melodyKeyCount = 0;
  lastResonance = -1;
  lastPedalMode = -1;
  keyMotion[2] = -1;
  keyMotion[3] = -1;
  chartSource = true;
  lastVelocity = previousVelocity = 100;
  channelPressure = pressureValue = modulation = sustainValue = cc13Value = pitchBend = 0;
  volumePedal = 127;
  pushKey = -1;
  pushLatchCount = 0;
  pushLatched = false;
  lastSongNumber = lastSynthMode = lastProgram = lastBank = -1;
  lastLayers = {1, 1, 1};
  layerMemory.fill(0);
  lastChangeCount = lastOptionCount = -1;
  performMode = 0;
  lastGrace = 0;
  melodyChannel = 15;
  fretShiftRange = 1;
  lastStrumKey = -1;
  lastDirection = -1;
  chordRevoiced = releasedAtChordStart = false;
  lastSplitKey = -1;
  altOutput = secondTranspose = 0;
  harmonyMode = 0;
  pendingOff.stopTime = 0;
  bypass = 0;
  disabled = 0;
  octaveBass = OctaveBassNote{};
  mixerResend = 0;
  layerChangePending = 1;
  mixerSent = 0;
  lastStringsOff = lastStrumTime = lastStrumTick = previousStrumTick = bassStrokeTime = bassStrokeTick = -1;
  layerKeys.count = layerKeys.previousCount = 0;
  sustainLatch = false;
  savedLayerSwitches = {1, 1, 1};
  pendingChordChanges = 0;
  heldStringNotes.count = 0;
  layerListChanged = false;
  chordKeysReleased = 0;
  muteBlocked = 1;
  pedalHeldCount = 0;
  heldKeyFlag = 0;
  strokeStart = -1;
  for (auto& group : mixerState) group.fill(-2);
  // Attaching drops the chart and the view, so both have to be set again afterwards.
  chart = nullptr;
  view = nullptr;
  lastPushTime = -1;
  pendingRelocate = false;
  pushOffset = 0;
  pushValidUntil = -1;
  voicing.Clear();
  voicing.SetParamSet(params);
  voicing.SetPerformer(this);
}

// The key and controller handlers that re-apply the pedal and wheel values come with the input
// dispatch; their values are reset here.
void CRhythmPerformer::ResetPlayingState() {
  voicing.SetBassTarget(-1, 0);
  channelPressure = pressureValue = 0;
  pitchBend = 0;
  modulation = 0;
  volumePedal = 127;
  sustainValue = 0;
  cc13Value = 0;
  fretShift = appliedFretShift = 0;
  altOutput = secondTranspose = 0;
  pendingOff.stopTime = 0;
  ++optionRefresh;
  sustainString = sustainStrum = sustainDown = 0;
  resetSongNumber = lastSongNumber;
  layerKeys.count = layerKeys.previousCount = 0;
  chordKeysReleased = 0;
  muteBlocked = 1;
}

void CRhythmPerformer::SetPort(CMidiPort* p) {
  Hold hold(*this);
  CMidiPortClient::SetPort(p);
  // Sent after the base class has taken the new port, so the setup goes to that port and not to
  // the previous one.
  SendChannelSetup();
}

void CRhythmPerformer::OnStart() {
  Hold hold(*this);
  playing = true;
  pendingRelocate = true;
  lastPushTime = -1;
  pushKey = -1;
  pushLatched = false;
  RepushOffset();
  if (port_ && port_->SendsChannelSetup()) SendChannelSetup();
}

void CRhythmPerformer::OnStop() {
  Hold hold(*this);
  lastSongTick = lastStrumTime = lastStrumTick = previousStrumTick = -1;
  pendingRelocate = true;
  muteBlocked = 1;
  playing = false;
  lastPushTime = -1;
  pushKey = -1;
  pushLatched = false;
  RepushOffset();
}

// Unlike OnStart, this keeps the push key and its latch, so a push held across the loop point
// carries on.
void CRhythmPerformer::OnLoop() {
  Hold hold(*this);
  playing = true;
  pendingRelocate = true;
  strokeStart = -1;
  RepushOffset();
}

// The offset at the song position, recomputed.
void CRhythmPerformer::RepushOffset() {
  // Taking off the port's time offset gives the song position: tick 1000 with an offset of 40
  // gives 960. Without a port the offset stays as it was.
  if (port_) PushChordOffset(port_->CurrentTick() - port_->GetTimeOffset(), true);
}

// The order matters: keys are released first, then whatever is still queued is made due and run by
// one slice, and the notes left sounding are ended last. OnStop nests inside this Hold.
void CRhythmPerformer::Reset() {
  Hold hold(*this);
  ClearPedalHolds();
  ReleaseAll(true);
  ResetState();
  OnStop();
  MakeQueuedKeysDue();
  ProcessSlice();
  EndSoundingNotes();
}

void CRhythmPerformer::SetChart(CChordChart* c) {
  Hold hold(*this);
  chart = c;
  // The cache was built up against the previous chart, so it must not outlive the change.
  followCache_ = FollowCache{};
}

void CRhythmPerformer::SetView(PerformerViewLink* v) {
  Hold hold(*this);
  view = v;
}

void CRhythmPerformer::SetCurrentChord(const Chord& chord, bool releaseFirst) {
  Hold hold(*this);
  if (!chartSource) return;
  // Sustained keys are released before the new voicing replaces the one in chartVoicing.
  if (releaseFirst) ReleaseSustainedKeys(-1);
  if (!playing) muteBlocked = 1;
  chartVoicing.CopyVoicing(chord.voicer);
  // The chord is only stored and counted here; while the count is not zero, ShowCurrentVoicing
  // shows chartVoicing instead of voicing.
  ++pendingChordChanges;
  releasedAtChordStart = false;
}

void CRhythmPerformer::CueChartPos(ChartPos pos) {
  Hold hold(*this);
  if (!playing) MoveToChartPos(pos, false, true);
}

void CRhythmPerformer::LocateChartPos(ChartPos pos) {
  Hold hold(*this);
  // A real-time port moves even while playing. Any other port that is playing only notes that the
  // position must be found again.
  if ((port_ && port_->IsRealTime()) || !playing) MoveToChartPos(pos, true, true);
  else pendingRelocate = true;
}

std::int32_t CRhythmPerformer::PortOutput() const { return port_ ? port_->GetOutputPort() : 0; }

void CRhythmPerformer::PassToOwner(const OwnerMessage& m) {
  if (port_) port_->PassToOwner(m.Packed());
}

void CRhythmPerformer::SetPerformMode(std::int32_t mode) {
  performMode = mode;
  // The bound is inclusive because the bass voice has a slot of its own after the strings.
  for (int v = 0; v <= kBassVoice; ++v) noteSchedule[v].displayIndex = -1;
}

// ---- OwnerMessage

void OwnerMessage::SetChartPos(std::uint8_t kind, ChartPos pos) {
  // Slots take the low five bits, so a slot must stay below 32. Measure 10, slot 5 gives 325, or
  // 0x145, stored low byte first as 0x45, 0x01, 0x00.
  const std::uint32_t v = (std::uint32_t(std::int32_t(pos.measure) * 32 + pos.slot)) & 0xFFFFFF;
  bytes = {kind, std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)};
}

void OwnerMessage::SetDisplayEvent(std::int32_t target, bool on, std::int32_t velocity, bool clearOn,
                                   std::int32_t index, std::int32_t position, bool all) {
  auto limit5 = [](std::int32_t v) { return std::uint8_t(v < 0 ? 0 : (v > 5 ? 5 : v)); };
  const std::uint8_t v = (velocity < 0 || velocity > 127) ? 127 : std::uint8_t(velocity);
  // 15 cannot come out of limit5, so it is free to stand for all positions.
  const std::uint8_t high = all ? 15 : limit5(position);
  // The top bit of the velocity byte is inverted: it is set when clearOn is false. Target 60, on,
  // velocity 100, clearOn false, index 2 and position 7 give 0xBC, 0xE4, 0x52 after the kind byte.
  bytes = {kDisplayEvent, std::uint8_t((target & 0x7F) | (on ? 0x80 : 0)), std::uint8_t(v | (clearOn ? 0 : 0x80)),
           std::uint8_t(high << 4 | limit5(index))};
}

// ---- PerformerPair

void PerformerPair::Attach(CMidiPort* realTimePort, CMidiPort* hostQueuePort, PerformerOwner* core) {
  core_ = core;
  first_.Attach(realTimePort, core);
  second_.Attach(hostQueuePort, core);
  first_.SetPeer(&second_);
  second_.SetPeer(&first_);
}

void PerformerPair::OnParamChanged(std::int32_t id) {
  first_.OnParamChanged(id);
  second_.OnParamChanged(id);
}

void PerformerPair::OnParamsChanged(std::int32_t value) {
  first_.OnParamsChanged(value);
  second_.OnParamsChanged(value);
}

void PerformerPair::OnStart() {
  first_.OnStart();
  second_.OnStart();
}

void PerformerPair::OnStop() {
  first_.OnStop();
  second_.OnStop();
}

void PerformerPair::ResetBoth() {
  ResetFirstPerformer();
  ResetSecondPerformer();
}

namespace {
// Runs the release sequence of CRhythmPerformer::Reset without calling OnStop. One Hold spans all
// steps, so no other thread's hold can come between them.
void ResetPerformer(CRhythmPerformer& p) {
  CRhythmPerformer::Hold hold(p);
  p.ClearPedalHolds();
  p.ReleaseAll(true);
  p.ResetState();
  p.MakeQueuedKeysDue();
  p.ProcessSlice();
  p.EndSoundingNotes();
}
}  // namespace

void PerformerPair::ResetFirstPerformer() { ResetPerformer(first_); }
void PerformerPair::ResetSecondPerformer() { ResetPerformer(second_); }

void PerformerPair::SetChart(CChordChart* chart) {
  first_.SetChart(chart);
  second_.SetChart(chart);
}

void PerformerPair::SetView(PerformerViewLink* view) {
  first_.SetView(view);
  second_.SetView(view);
  // The view gets its link back to the pair only after both performers know the view; null just
  // detaches it.
  if (view) view->AttachPerformers(this);
}

void PerformerPair::LocateChartPos(ChartPos pos) {
  first_.LocateChartPos(pos);
  second_.LocateChartPos(pos);
}

// The position is worked out once, from the first performer's chart, so both performers are cued
// to the same chord start. The inner block ends the first performer's Hold before the cue calls
// take their own.
void PerformerPair::CueToTick(std::int32_t tick) {
  ChartPos start;
  {
    // The chart stays attached while it is read.
    CRhythmPerformer::Hold hold(first_);
    CChordChart* chart = first_.chart;
    if (!chart) return;
    const std::int32_t tpq = core_ ? core_->GetTicksPerQuarter() : CChordChart::kTpq240;
    // Both take the chart's reader lock.
    start = chart->GetChordStartPos(chart->TicksToPos(tick, tpq, nullptr));
  }
  first_.CueChartPos(start);
  second_.CueChartPos(start);
}

void PerformerPair::SetCurrentChord(const Chord& chord) {
  // false leaves sustained keys sounding across the chord change.
  first_.SetCurrentChord(chord, false);
  second_.SetCurrentChord(chord, false);
}

// This call and the next two go to the first performer only: both share one owner, which would
// otherwise get each command twice.
void PerformerPair::SetMidiChordInput(bool on) { first_.SetMidiChordInput(on); }
void PerformerPair::ShowCurrentVoicing() { first_.ShowCurrentVoicing(); }
void PerformerPair::SendAuditionCommand(std::int16_t index, std::int16_t state) {
  first_.SendAuditionCommand(index, state);
}

}  // namespace zk::accomp
