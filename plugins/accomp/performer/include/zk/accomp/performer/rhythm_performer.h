#pragma once
// The guitar performer: a client of one output port that turns the chart's chord, the player's
// keys and the rhythm patterns' strokes into strums and strings; and the pair of performers a
// core holds (the first on the real-time port, the second on the host-queue port).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "zk/accomp/voicing/chord.h"
#include "zk/accomp/voicing/chord_voicer.h"
#include "zk/accomp/performer/guitar_params.h"
#include "zk/accomp/performer/key_names.h"
#include "zk/accomp/core/meter.h"
#include "zk/accomp/ports/midi_port.h"
#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/performer/performer_queues.h"
#include "zk/accomp/performer/performer_seams.h"
#include "zk/accomp/core/stroke_kind.h"

namespace zk::accomp {

class CChordChart;

// A note of the strum being built.
struct StrumNote {
  std::int16_t key = -1, note = -1, channel = 0, velocity = 0, voice = -1, duration = -1, string = -1, position = 0;
};

struct PendingOff {
  std::int16_t note = 0;
  std::int16_t channel = 0;
  std::int32_t outputPort = 0;
  std::int16_t velocity = 0;
  std::int32_t stopTime = 0;  // 0: none
};

struct OctaveBassNote {
  std::int16_t note = -1;
  std::int16_t channel = 0;
  std::int32_t outputPort = 0;
  std::int16_t velocity = 0;
};

struct LayerKeys {
  std::array<std::int16_t, 16> held{};
  std::array<std::int16_t, 16> previous{};
  std::int16_t count = 0;  // at most 15
  std::int16_t previousCount = 0;
};

struct LayerSet {
  std::int16_t a = 1, b = 1, c = 1;
  friend bool operator==(const LayerSet&, const LayerSet&) = default;
};

struct HeldStringNotes {
  std::array<std::int16_t, 6> keys{};
  std::int16_t count = 0;
};

class CRhythmPerformer final : public CMidiPortClient, public VoicerPerformer {
 public:
  // Key functions' names.
  static const char* const kFunctionNames[12];

  CRhythmPerformer();
  ~CRhythmPerformer() override;
  CRhythmPerformer(const CRhythmPerformer&) = delete;
  CRhythmPerformer& operator=(const CRhythmPerformer&) = delete;

  // ---- port client
  void OnParamChanged(std::int32_t id) override;
  void OnParamsChanged(std::int32_t value) override;
  // The owner must be the core (a PerformerOwner); any other owner leaves the performer without
  // core services and parameters.
  void Attach(CMidiPort* port, CMidiPortOwner* owner) override;
  void Attach(CMidiPort* port, PerformerOwner* core);
  void SetPort(CMidiPort* port) override;
  void Idle() override {}
  void OnStop() override;
  void OnStart() override;
  void OnLoop() override;
  void OnMidiInput(MidiShortMsg message, std::int32_t inputPort) override;
  void ProcessSlice() override;
  SliceWake NextSliceWake() override;
  bool WakeStillHolds() const override;
  void Reset() override;

  // ---- links and chart
  void SetChart(CChordChart* c);
  void SetView(PerformerViewLink* v);
  void SetCurrentChord(const Chord& chord, bool releaseFirst);
  void CueChartPos(ChartPos pos);
  void LocateChartPos(ChartPos pos);

  // ---- key names
  // False (nothing written) for a table index outside the record, or when nothing changed.
  bool BuildKeyNames(std::int32_t index, const KeyNameTable& tmpl);
  const KeyNameTable& GetKeyNameTable() const { return keyNameTable; }
  // The name of a key with its prefix, as BuildKeyNames writes it.
  std::string KeyName(std::int32_t key) const;
  std::string StrumKeyName(std::int32_t key) const;

  // ---- key mapping
  std::int16_t StringZoneIndex(std::int32_t key);
  std::int16_t StringOfKey(std::int32_t key);
  std::int16_t StrumDirection(std::int32_t key) const;
  std::int16_t GraceOf(std::int32_t key) const;
  void SetPerformMode(std::int32_t mode);

  // ---- output chain
  void EmitNote(std::uint8_t status, std::int32_t note, std::int32_t velocity, std::int32_t outputPort);
  void RouteOutput(MidiShortMsg message, std::int32_t outputPort);
  void ApplyOutputModifiers(MidiShortMsg message, std::int32_t outputPort);
  void SendOutput(MidiShortMsg message, std::int32_t outputPort);
  std::int32_t ApplyVelocityCurve(std::int32_t value, std::int32_t curve) const;

  // ---- commands, channel setup and mixer
  void SendChannelSetup();
  void SendBankProgram();
  void SendVolume();
  void SendPan();
  void SendChorus();
  void SendReverb();
  void SendMixerState();
  void SendMixerValue(std::int32_t group, std::int32_t channel);
  void SendSynthSelect();
  std::int32_t OutputChannel() const;
  std::int32_t SecondOutputChannel() const;
  void SendAuditionCommand(std::int16_t index, std::int16_t state);
  void SetMidiChordInput(bool on);
  void ShowCurrentVoicing();
  std::int16_t StringOffset(std::int16_t voiceCount, std::int16_t key) override;

  // ---- key events, strums, voices and notes
  void HandleKeyEvent(std::int16_t key);
  bool IsMelodyKey(std::int16_t key) const;
  void PerformStrum(std::int16_t key);
  struct Layers {
    bool upper = true, middle = true, bass = true, byKey = false, alt = false;
  };
  Layers ChooseLayers(std::int16_t key, std::int16_t direction, std::int16_t previousDirection);
  void MarkTopStrum(std::int16_t key);
  std::int32_t MutedChannel() const;
  bool StartVoice(std::int16_t key, std::int16_t note, std::int16_t channel, std::int16_t velocity, std::int16_t voice,
                  std::int16_t display, std::int32_t delay, std::int32_t duration, std::int16_t string,
                  std::int16_t extra);
  std::int16_t StringRole(std::int16_t string, std::int16_t voice, std::int16_t key) const;
  bool IsOctaveBassVoice(std::int16_t voice) const;
  void VoiceInfo(PrevNoteInfo& out, std::int16_t voice) const;
  void SoundVoice(std::uint8_t status, std::int32_t note, std::int32_t velocity, std::int32_t shift, std::int16_t voice,
                  bool force, const PrevNoteInfo& info, std::int32_t outputPort, std::int16_t* sounded);
  void EmitStringNote(std::uint8_t status, std::int16_t voice, std::int32_t velocity);
  void ReleaseKey(std::int16_t key);
  void ApplyFretShift();
  void PlayStringKey(std::int16_t key);
  void SelectString(std::int16_t key, std::int16_t zoneKey, std::int16_t offset, std::int16_t& string,
                    std::int16_t& grace, std::int16_t& part);
  void PlayString(std::int16_t zoneKey, std::int16_t key, std::int32_t delay);
  void AddStrumNote(std::int16_t key, std::int16_t string, std::int16_t grace, std::int16_t channel,
                    std::int16_t velocityAdd, std::int16_t stringCount, std::int16_t& noteCount, std::int16_t direction,
                    std::int16_t position, bool slow);
  void PlayStrumNote(const StrumNote& n, std::int32_t delay);
  void PlayMelodyKey(std::int16_t key);
  bool PlayTriggers(std::int16_t key);
  std::int32_t Now() const { return port_ ? port_->CurrentMs() : 0; }

  // ---- accessors
  std::int32_t GetParam(std::int32_t id) const { return params ? params->GetValue(id) : 0; }
  std::int32_t GetParamState(std::int32_t id) const { return params ? params->GetState(id) : 0; }
  void SetParamState(std::int32_t id, std::int32_t value) {
    if (params) params->SetState(id, value);
  }
  void SetParamValue(std::int32_t id, std::int32_t value) {
    if (params) params->SetValue(id, value, false);
  }
  std::int32_t ParamChangeCount() const { return params ? params->GetChangeCount() : 0; }
  std::int32_t PortOutput() const;
  void PassToOwner(const OwnerMessage& m);

  // ---- MIDI input: dispatch, key recording, chord steps, chord input and controllers
  // Consumes the message or passes it on; channel bits already cleared by the input stage.
  void DispatchMidiInput(MidiShortMsg message);
  void RecordKeyEvent(MidiShortMsg message);
  void ApplyInputCurve(MidiShortMsg& message) const;
  void ChordStepKey(MidiShortMsg& message, std::int32_t low, std::int32_t high, std::int32_t mode);
  // window in percent (-1 always), push time in ms.
  bool IsInPushWindow(std::int32_t window, ChartPos pos, std::int32_t pushMs);
  void ResetKey(MidiShortMsg& message);
  void MidiChordInput(MidiShortMsg message);
  // A new chord from the keys (sorted in place), voiced after base.
  std::unique_ptr<Chord> BuildChordFromKeys(std::int16_t* keys, std::int16_t count, const Chord& base);
  static void SortKeysDescending(std::int16_t count, std::int16_t* keys);
  bool NothingHoldsChord() const;
  // Controller functions; true when the message is consumed.
  bool OnModulation(std::int32_t value);
  bool OnVolumePedal(std::int32_t value);
  bool OnSustainPedal(std::int32_t value);
  bool OnPedal13(std::int32_t value);
  bool OnPitchWheel(std::int32_t value);
  bool OnChannelPressure(std::int32_t value);

  // ---- keyboard chord keys and layer keys
  // Returns parameter 927.
  std::int32_t ChordKey(MidiShortMsg message);
  void DropReleasedChordKeys();
  void ClearChordKeyReleaseMarks();
  void MarkAllChordKeysReleased();
  void LayerKey(MidiShortMsg message);
  void SaveLayerKeys(bool allOn);
  // Around a reset's ReleaseAll and slice: the pedal lets go first, every released key is due at
  // once, and what still sounds after the slice (notes with a later note-off, the fret noise)
  // ends, so nothing sounds on after the reset.
  void ClearPedalHolds();
  void MakeQueuedKeysDue();
  void EndSoundingNotes();

  // ---- fields
  PerformerOwner* core = nullptr;
  CChordChart* chart = nullptr;
  PerformerViewLink* view = nullptr;
  KeyNameTable keyNameTable{};
  std::int32_t keyNameTableIndex = 0;
  bool chartSource = false;
  std::int32_t timeScale = 120;
  bool playing = false;
  std::int16_t centreString = 0;
  std::int16_t lastStrumKey = 0;
  std::int16_t lastPressedKey = 0;
  std::int16_t disabled = 0;
  NoteSchedule noteSchedule;
  std::int32_t performMode = 0;
  GuitarParameters* params = nullptr;
  ChartPos chartPos{0, 0};
  std::int32_t chartPosTick = 0;
  std::int32_t lastPushTime = 0;
  bool keyNamesBuilt = false;
  std::optional<CParamSnapshot> keyboardSnapshot;
  bool pendingRelocate = false;
  std::int32_t lastSongTick = 0;
  std::int16_t inputPort = 0;
  ChordNotesRecord display{};
  std::int16_t lastResonance = 0;
  LayerKeys layerKeys{};
  std::array<std::int16_t, 3> layerSwitches{1, 1, 1};  // upper, bass, middle
  LayerSet savedLayerSwitches{};                       // bass, middle, upper
  bool layerCodeKey = false;
  bool sustainLatch = false;
  std::int16_t pendingChordChanges = 0;
  std::int16_t bypass = 0;
  std::int16_t pedalHeldCount = 0;
  HeldStringNotes heldStringNotes{};
  std::int32_t lastStringsOff = 0;
  std::int32_t bassStrokeTime = 0, bassStrokeTick = 0;
  std::array<StrumNote, 7> strumNotes{};
  MidiShortMsg noteMsg{}, outputMsg{}, doubledMsg{};
  std::int16_t chordKeysChanged = 0;
  std::int32_t stepTime = 0, lastKeyTime = 0, strokeStart = 0;
  std::int16_t lastVelocity = 0, previousVelocity = 0;
  std::int16_t channelPressure = 0;
  std::int16_t pressureValue = 0, modulation = 0, volumePedal = 0, sustainValue = 0, cc13Value = 0, pitchBend = 0;
  std::int16_t sustainDown = 0;
  std::int16_t appliedFretShift = 0;
  std::int16_t pushKey = 0, pushLatchCount = 0;
  bool pushLatched = false;
  std::int16_t lastSongNumber = 0, resetSongNumber = 0, lastSynthMode = 0, lastProgram = 0, lastBank = 0;
  std::array<std::int32_t, 7> altBassTimes{};
  std::array<std::int16_t, 8> altBassFlags{};
  std::int16_t chordKeysReleased = 0;
  std::int16_t muteBlocked = 0;
  std::int16_t melodyKeyCount = 0, firstMelodyKey = 0, melodyChannel = 0;
  std::int16_t soundingStrings = 0;
  std::int16_t fretShiftChanged = 0, fretShift = 0;
  std::int16_t fretShiftRange = 0;
  std::int16_t sustainString = 0, sustainStrum = 0;
  std::int32_t strumStartTime = 0;
  std::int32_t previousStrumTime = 0, lastStrumTime = 0;
  std::int32_t previousStrumTick = 0, lastStrumTick = 0;
  std::int16_t chordKeysRenew = 0;
  std::int16_t lastDirection = 0;
  std::int16_t lastPedalMode = 0;
  PendingOff pendingOff{};
  std::int16_t lastSplitKey = 0;
  std::int16_t altOutput = 0, secondTranspose = 0;
  std::int16_t harmonyMode = 0, harmonyInterval = 0;
  // previous stroke's highest and lowest key, current stroke's highest and lowest, its first key
  std::array<std::int16_t, 5> keyMotion{-1, -1, -1, -1, -1};
  OctaveBassNote octaveBass{};
  std::int16_t mixerResend = 0;
  std::int16_t layerChangePending = 0;
  LayerSet lastLayers{};  // bass, middle, upper
  std::array<std::int16_t, 3> layerMemory{};
  bool layerListChanged = false, releasedAtChordStart = false, chordRevoiced = false;
  std::int32_t lastChangeCount = 0;
  std::int32_t lastOptionCount = 0;
  std::int32_t optionRefresh = 0;
  std::int16_t lastGrace = 0;
  std::array<std::array<std::int16_t, 16>, 7> mixerState{};
  std::int16_t mixerSent = 0;
  std::int32_t pushOffset = 0, pushValidUntil = 0;
  std::int16_t heldKeyFlag = 0;

  // ---- slice processing and the chart position
  // Moves to the chord covering pos (nothing when none covers it).
  void MoveToChartPos(ChartPos pos, bool resetPush, bool releaseFirst);
  // The chart's tick of pos at the port's ticks per quarter, stored with it.
  std::int32_t StoreChartPos(ChartPos pos);
  void StepToNextChord(bool locate);
  void StepToPrevChord(bool locate);
  // The push-chord offset in ticks at a song tick, cached until the next tempo change.
  std::int32_t PushChordOffset(std::int32_t tick, bool force);
  bool IsKeyHeldBySustain(std::int16_t key);
  void UpdateOptionStates();
  void FollowSplitKey();
  void ReleaseKeySlot(std::int16_t key, bool clearPressCount);
  void ReleaseAllKeySlots(bool clearPressCount);
  bool SustainsToChordChange(std::int16_t key);
  void ReleaseSustainedKeys(std::int16_t spare);

  // ---- held chord keys and resets
  void ReleaseHeldKey(std::int16_t index);
  void ReleaseAllHeldKeys();
  bool AllHeldKeysReleased() const;
  void MarkChordKeysReleased(std::int16_t spare);
  void ResetLayers();
  void ReleaseAll(bool clearPressCounts);
  void ClearHeldKeys();
  void ResetState();

  // ---- threads
  // The port's thread runs slices, input and the transport while the UI thread moves the chart
  // position, sets chords and changes parameters. Every public entry point below takes a Hold on
  // the performer's mutex: ProcessSlice, OnMidiInput, OnStart, OnStop, OnLoop, Reset,
  // BuildKeyNames, the port-client calls and every call the pair makes. A nested Hold on the
  // thread that already holds it is a no-op, so entry points may call each other. Never held
  // across a window call (view notifications are posted). Lock order: the port's context, then
  // the performer, then the chart's reader lock. Internal operations (HandleKeyEvent and the
  // like) take nothing: their callers hold it.
  class Hold {
   public:
    explicit Hold(CRhythmPerformer& p) : p_(p) {
      const std::thread::id me = std::this_thread::get_id();
      if (p.holder_.load(std::memory_order_relaxed) == me) {
        nested_ = true;
        return;
      }
      p.mutex_.lock();
      p.holder_.store(me, std::memory_order_relaxed);
      p.CountHold();
      owns_ = true;
    }
    // Only tries; Held() tells whether it got the mutex (or already had it).
    Hold(CRhythmPerformer& p, std::try_to_lock_t);
    ~Hold() {
      if (!owns_) return;
      p_.holder_.store(std::thread::id{}, std::memory_order_relaxed);
      p_.mutex_.unlock();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool Held() const { return owns_ || nested_; }

   private:
    CRhythmPerformer& p_;
    bool owns_ = false;
    bool nested_ = false;
  };
  bool HeldByThisThread() const { return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // The other performer of the pair: a parameter notification while this thread holds it only
  // tries this performer's mutex and defers the reaction to the next slice when it cannot.
  void SetPeer(CRhythmPerformer* peer) { peer_ = peer; }

 private:
  void RunDueWork();
  void PostponeKey(std::int16_t key, std::int32_t bound);
  void TakeKeyFromQueue(std::int16_t key);
  void EndScheduledNote(std::int16_t record);
  void ApplyGlissandoRange();
  void StepChord(bool forward, bool locate);
  void RepushOffset();
  void OnParamChangedHeld(std::int32_t id);
  void OnParamsChangedHeld();
  void ApplyDeferredParams();
  // The start of the chord covering a song tick, for the chart follow.
  ChartPos FollowChordStart(std::int32_t tick, std::int32_t tpq);
  ChartPos LookUpChordStart(std::int32_t tick, std::int32_t tpq);
  std::int32_t RecomputePushOffset(std::int32_t tick);
  void RefreshOptionStates(std::int32_t changes);
  // FollowChordStart's last answer: the same start for every tick in [from, to) while the chart
  // is the same and has not been written since (its lock's write generation, even).
  struct FollowCache {
    const CChordChart* chart = nullptr;
    std::uint32_t generation = 1;
    std::int32_t tpq = 0;
    std::int64_t from = 0, to = 0;
    ChartPos start;
  };
  FollowCache followCache_;
  std::mutex mutex_;
  std::atomic<std::thread::id> holder_{};
  // Takes of the mutex (counted under it): NextSliceWake's answer holds while none came since.
  std::atomic<std::uint32_t> holds_{0};
  void CountHold() { holds_.store(holds_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
  // What NextSliceWake's last answer rested on besides the state under the mutex.
  struct WakeBasis {
    bool valid = false;
    std::uint32_t holds = 0;
    std::int32_t paramChanges = 0;
    CChordChart* chart = nullptr;
    std::uint32_t chartGeneration = 0;
    const PerformerViewLink* view = nullptr;
    bool focus = false;
  };
  WakeBasis wakeBasis_;
  CRhythmPerformer* peer_ = nullptr;
  // Parameter reactions deferred by a notification that could not take the mutex: bit 0 the
  // whole channel setup, bits 1..5 the bank/program, volume, pan, chorus and reverb.
  std::atomic<std::uint32_t> deferredParams_{0};

 private:
  void SetAttachState();
  std::int16_t StringZoneIndexOf(std::int32_t key, bool act);
  void ResetPlayingState();
  void FreeKeyNames();
  void SendController(std::int32_t channel, std::int32_t controller, std::int32_t value);
  void SendStroke(std::int32_t kind, std::int32_t velocity, std::int32_t direction, std::int32_t low = 0,
                  std::int32_t high = 15);
  void ReArm(int which);
  void RunAlternator(int which, std::int16_t key);
  void SendBendCentre(std::int32_t channel);
  void SendModified(std::uint8_t status, std::int32_t channel, std::int32_t data1, std::int32_t data2);
  // Input helpers: a channel message through the routed output (nothing outside 0..15 / 0..127),
  // a pitch-wheel value 0..16383 to the controller targets, the layer switches back to all on.
  void RouteChannelMessage(std::uint8_t type, std::int32_t channel, std::int32_t data1, std::int32_t data2);
  void SendWheelToTargets(std::int32_t value, bool leftHand, bool rightHand);
  void ResetLayerSwitches();
  void ChartReset(const MidiShortMsg& message);
  void PushController();
  void ChordChangeAtPress(std::int16_t key);

  std::unique_ptr<KeyNameEntry[]> keyNames_;  // the 128 entries once built

 public:
  // The large tables last, so that the fields every slice reads share few cache lines.
  KeyQueue keyQueue;
  Chord currentChord;
  ChordVoicer voicing;
  ChordVoicer chartVoicing;
};

class PerformerPair {
 public:
  PerformerPair() = default;
  ~PerformerPair() = default;  // members go in reverse: the second performer first
  PerformerPair(const PerformerPair&) = delete;
  PerformerPair& operator=(const PerformerPair&) = delete;

  void Attach(CMidiPort* realTimePort, CMidiPort* hostQueuePort, PerformerOwner* core);
  PerformerOwner* GetCore() const { return core_; }
  void OnParamChanged(std::int32_t id);
  void OnParamsChanged(std::int32_t value);
  void OnStart();
  void OnStop();
  void ResetBoth();
  void ResetFirstPerformer();
  void ResetSecondPerformer();
  void SetChart(CChordChart* chart);
  void SetView(PerformerViewLink* view);
  void LocateChartPos(ChartPos pos);
  void CueToTick(std::int32_t tick);
  void SetCurrentChord(const Chord& chord);
  void SetMidiChordInput(bool on);
  void ShowCurrentVoicing();
  void SendAuditionCommand(std::int16_t index, std::int16_t state);

  CRhythmPerformer& First() { return first_; }
  CRhythmPerformer& Second() { return second_; }

 private:
  PerformerOwner* core_ = nullptr;
  CRhythmPerformer first_;
  CRhythmPerformer second_;
};

}  // namespace zk::accomp
