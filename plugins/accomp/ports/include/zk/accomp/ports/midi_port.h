#pragma once
// The output port interface of the accompaniment plug-in: the performer (a port's client) writes
// to a port, asks it for time, tempo and meter, schedules notes in it and is driven by it in time
// slices; the core (the port's owner) receives the performer's display messages through it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "zk/accomp/core/smf.h"
#include "zk/mfx/mfx.h"
#include "zk/shared/timed_queues.h"

namespace zk::accomp {

using shared::MidiRing;
using shared::MsgQueue;
using shared::MsgQueueEntry;
using shared::NoteQueue;
using shared::NoteQueueEntry;

inline constexpr std::int32_t kNoTick = INT32_MIN;  // a missing tick
inline constexpr std::int32_t kNever = 0x7FFFFFFF;  // an empty queue, a note without note-off
inline constexpr std::int32_t kFallbackTicksPerQuarter = 240;

// status | data1 << 8 | data2 << 16, as queues and the host's short-message call carry it.
constexpr std::uint32_t PackShortMsg(const MidiShortMsg& m) {
  return std::uint32_t(m.status) | std::uint32_t(m.data1) << 8 | std::uint32_t(m.data2) << 16;
}
constexpr MidiShortMsg UnpackShortMsg(std::uint32_t w) {
  return MidiShortMsg{std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16)};
}
// 0x8n, or 0x9n with velocity 0.
constexpr bool IsNoteOff(const MidiShortMsg& m) {
  return (m.status & 0xF0) == 0x80 || ((m.status & 0xF0) == 0x90 && m.data2 == 0);
}
constexpr bool IsNoteOn(const MidiShortMsg& m) { return (m.status & 0xF0) == 0x90 && m.data2 > 0; }

// Integer settings of the profile section "Undocumented" through the process-wide SettingsStore
// (the default when there is none). Buffer sizes are limited to 16..1000000 entries, clock steps
// to 1..100 ms and the approximation limit to 0..96.
std::int32_t UndocumentedInt(std::string_view key, std::int32_t defaultValue);
std::int32_t UndocumentedBufferSize(std::string_view key, std::int32_t defaultValue);
std::int32_t UndocumentedStepMs(std::string_view key, std::int32_t defaultValue);
std::int32_t UndocumentedApproxLimit(std::string_view key, std::int32_t defaultValue);

// The core as the owner of its ports.
class CMidiPortOwner {
 public:
  virtual bool IsPlaying() = 0;
  // Keeps a four-byte owner message for the tick and delivers it when the song gets there.
  virtual void QueueOwnerMessage(std::uint32_t message, std::int32_t tick) = 0;
  // Handles an owner message at once.
  virtual void OnOwnerMessage(std::uint32_t message) = 0;

 protected:
  ~CMidiPortOwner() = default;
};

class CMidiPort;

// When a client's slice next has work of its own: at the first clock step whose time reaches `ms`
// or whose tick reaches `tick`. The default, kNoTick in both, asks for every step; kNever in both
// means not before the client is called otherwise (input, the transport, a new target).
struct SliceWake {
  std::int32_t ms = kNoTick;
  std::int32_t tick = kNoTick;
};

// The performer as a port's client.
class CMidiPortClient {
 public:
  virtual void OnParamChanged(std::int32_t id) = 0;
  virtual void OnParamsChanged(std::int32_t value) = 0;
  virtual void Attach(CMidiPort* port, CMidiPortOwner* owner) {
    port_ = port;
    owner_ = owner;
  }
  virtual void SetPort(CMidiPort* port) { port_ = port; }
  virtual void Idle() = 0;  // nothing calls it
  virtual void OnStop() = 0;
  virtual void OnStart() = 0;
  // After a port's loop restart, and when the real-time context sees the host position jump back.
  virtual void OnLoop() = 0;
  // A live message (flag 0), a scheduled entry that fell due (flag: the track's mute state on the
  // real-time context, 0 on the scheduled ports), or a note-off that ends a sounding note.
  virtual void OnMidiInput(MidiShortMsg message, std::int32_t flag) = 0;
  // One step of the port's clock.
  virtual void ProcessSlice() = 0;
  // Asked after each slice by the ports that can skip steps; a later answer than the truth loses work.
  virtual SliceWake NextSliceWake() { return {}; }
  // Without the client's lock, on the port's thread: true while nothing the last NextSliceWake
  // answer rests on has changed (false when not known).
  virtual bool WakeStillHolds() const { return false; }
  virtual void Reset() = 0;

  CMidiPort* port() const { return port_; }
  CMidiPortOwner* owner() const { return owner_; }

 protected:
  ~CMidiPortClient() = default;
  CMidiPortOwner* owner_ = nullptr;
  CMidiPort* port_ = nullptr;
};

// What a port reads of its filter and its host track. Track values answer 0 (false) when the
// track is not known; the key and velocity offsets are read live when the host has a current
// document and the track is known, else from the cached track information.
class PortHostLink {
 public:
  virtual bool IntegrationActive() = 0;
  virtual bool HasHostDocument() = 0;
  virtual bool TrackKnown() = 0;
  virtual std::int32_t TrackTimeOffset() = 0;
  virtual std::int32_t TrackKeyOffset() = 0;
  virtual std::int32_t TrackVelocityOffset() = 0;
  virtual bool TrackMuted() = 0;  // effective mute
  virtual std::int32_t TrackLazyValue() = 0;
  virtual std::int32_t EffectBinIndex() = 0;  // the filter's place in its track's chain, from 0
  virtual std::int32_t OutputPort() = 0;      // the filter's output port
  // Host services; null when the host gave none.
  virtual mfx::IHostTempoClock* TempoClock() = 0;
  virtual mfx::IHostMeterService* MeterService() = 0;

 protected:
  ~PortHostLink() = default;
};

// No host: a core run for its document alone (generators, content checks).
class NoHostLink final : public PortHostLink {
 public:
  bool IntegrationActive() override { return false; }
  bool HasHostDocument() override { return false; }
  bool TrackKnown() override { return false; }
  std::int32_t TrackTimeOffset() override { return 0; }
  std::int32_t TrackKeyOffset() override { return 0; }
  std::int32_t TrackVelocityOffset() override { return 0; }
  bool TrackMuted() override { return false; }
  std::int32_t TrackLazyValue() override { return 0; }
  std::int32_t EffectBinIndex() override { return 0; }
  std::int32_t OutputPort() override { return 0; }
  mfx::IHostTempoClock* TempoClock() override { return nullptr; }
  mfx::IHostMeterService* MeterService() override { return nullptr; }
};

// A value one thread writes and others read with no order between them: its loads and stores
// are plain moves (an assignment to a std::atomic is a locked exchange).
template <typename T>
class RelaxedAtomic {
 public:
  constexpr RelaxedAtomic(T v = T{}) noexcept : v_(v) {}
  RelaxedAtomic(const RelaxedAtomic&) = delete;
  RelaxedAtomic& operator=(const RelaxedAtomic&) = delete;
  RelaxedAtomic& operator=(T v) noexcept {
    v_.store(v, std::memory_order_relaxed);
    return *this;
  }
  operator T() const noexcept { return v_.load(std::memory_order_relaxed); }
  T load(std::memory_order order = std::memory_order_relaxed) const noexcept { return v_.load(order); }
  void store(T v, std::memory_order order = std::memory_order_relaxed) noexcept { v_.store(v, order); }

 private:
  std::atomic<T> v_;
};

class CMidiPort {
 public:
  CMidiPort(bool realTimeFlag, bool channelSetupFlag)
      : realTimeFlag_(realTimeFlag ? 1 : 0), secondFlag_(channelSetupFlag ? 1 : 0) {}
  CMidiPort(const CMidiPort&) = delete;
  CMidiPort& operator=(const CMidiPort&) = delete;

  virtual std::int32_t GetCurrentTick() = 0;
  virtual bool OutputMessage(MidiShortMsg message, std::int32_t port) = 0;
  // Stores owner and client and zeroes both clocks.
  virtual void Open(CMidiPortOwner* owner, CMidiPortClient* client);
  virtual void Close() {}
  virtual void Start() {}
  virtual void Stop() {}
  virtual void QueueTimedMessage(std::uint32_t message, std::int32_t time) { (void)message, (void)time; }
  // While the owner plays: its timed message at the current tick; otherwise its immediate one.
  virtual void PassToOwner(std::uint32_t message);
  virtual void PutRealTimeMessage(MidiShortMsg message) { (void)message; }
  virtual std::int32_t GetKeyOffset() = 0;
  virtual std::int32_t GetVelocityOffset() = 0;
  virtual std::int32_t GetTimeOffset() = 0;
  virtual std::int32_t GetTicksPerQuarter() = 0;
  virtual bool IsTrackMuted() = 0;
  virtual std::int32_t GetOutputPort() = 0;
  virtual std::int32_t MsToTicks(std::int32_t ms, std::int32_t /*unused*/) { return MsToTicks(ms); }
  virtual std::int32_t MsToTicks(std::int32_t ms) = 0;
  virtual std::int32_t TicksToMs(std::int32_t ticks, std::int32_t /*unused*/) { return TicksToMs(ticks); }
  virtual std::int32_t TicksToMs(std::int32_t ticks) = 0;
  virtual std::int32_t ReservedQuery() { return 0; }
  virtual void ReservedNotify(std::int32_t value) { (void)value; }
  virtual std::int32_t TempoIndexAt(std::int32_t tick) = 0;
  virtual std::int32_t TempoCount() = 0;
  // Start tick and tempo in hundredths of a beat per minute of a tempo entry.
  virtual void GetTempoAt(std::int32_t index, std::int32_t& tick, std::int32_t& tempoTimes100) = 0;
  virtual std::int32_t GetTempoBpm() = 0;
  virtual void GetMeter(std::int32_t& numerator, std::int32_t& denominator) = 0;
  virtual bool IsOutputAllowed() { return true; }
  virtual void SetRealTimeFlag(std::uint8_t value) { realTimeFlag_ = value; }
  virtual void SetSecondFlag(std::uint8_t value) { secondFlag_ = value; }
  // The client's reset.
  virtual void TransportStop();
  virtual void TransportStart(std::int32_t tick) = 0;
  virtual void TransportLoop(std::int32_t tick) = 0;
  virtual bool IsDue(std::int32_t tick) {
    (void)tick;
    return false;
  }
  // A note-on (message, on time, off time); an off time of 2^31 - 1 schedules no note-off.
  virtual void QueueNote(const NoteQueueEntry& note) = 0;
  virtual void PlayUntil(std::int32_t tick, bool finalSlice) = 0;
  // An owner's slice through the tick in which nothing can fall due: true, with the clock moved
  // there, when the port knows it; false (nothing done) otherwise.
  virtual bool IdleThrough(std::int32_t tick) {
    (void)tick;
    return false;
  }

  bool IsRealTime() const { return realTimeFlag_ != 0; }
  bool SendsChannelSetup() const { return secondFlag_ != 0; }
  std::int32_t CurrentMs() const { return currentMs_.load(std::memory_order_relaxed); }
  std::int32_t CurrentTick() const { return currentTick_.load(std::memory_order_relaxed); }
  CMidiPortOwner* Owner() const { return owner_; }
  CMidiPortClient* Client() const { return client_; }

 protected:
  ~CMidiPort() = default;

  std::uint8_t realTimeFlag_;
  std::uint8_t secondFlag_;  // channel setup: the port owns its channels
  // Written by the port's thread; the performer reads them from user-interface calls too.
  RelaxedAtomic<std::int32_t> currentMs_{0};
  RelaxedAtomic<std::int32_t> currentTick_{0};
  CMidiPortOwner* owner_ = nullptr;
  CMidiPortClient* client_ = nullptr;
};

// Base of the host-queue and file ports: a time-ordered queue of scheduled notes played out as
// the port's clock steps through slices.
class CScheduledMidiPort : public CMidiPort {
 public:
  CScheduledMidiPort(bool realTimeFlag, bool channelSetupFlag, std::int32_t defaultCapacity,
                     std::int32_t defaultStepMs);

  // Also makes the note queue ("QXBufSizeIn") and reads the step ("QXBufResolution").
  void Open(CMidiPortOwner* owner, CMidiPortClient* client) override;
  void Close() override;
  void TransportStart(std::int32_t tick) override;
  void TransportLoop(std::int32_t tick) override;
  void QueueNote(const NoteQueueEntry& note) override;
  void PlayUntil(std::int32_t tick, bool finalSlice) override;
  void TransportStop() override;

  // Between Begin and End, one span of work on the port's thread (a host slice): the client's
  // wake is asked once and held until a slice, a due entry or the transport changes the client,
  // and while the client sleeps past a target with nothing queued before it, the clock moves
  // only at the next target that needs it or at the span's end. Another thread's change reaches
  // the client at the next span, as if it came after this one.
  void BeginHeldSpan();
  void EndHeldSpan();
  // Between spans: true when nothing is queued up to the tick and the wake the client gave in the
  // last span still holds and sleeps past it; the clock's tick then shows the tick and its time
  // catches up, with that wake, when the next span begins or the transport moves (as the end of
  // each such span would have).
  bool IdleThrough(std::int32_t tick) override;

  std::int32_t StepMs() const { return stepMs_; }
  const NoteQueue* Notes() const { return noteQueue_.get(); }
  // Steps without tick movement after which the clock jumps to its target.
  static constexpr int kMaxStillSteps = 10000;

 protected:
  ~CScheduledMidiPort() = default;
  void RunSlice();
  // Brings the clock to the tick, running a slice at each step the client wakes at (every step
  // when it does not tell).
  void AdvanceTo(std::int32_t tick, bool mayLeaveBehind = true);
  // AdvanceTo's steps from the client's wake on.
  void StepTo(std::int32_t tick, SliceWake wake);
  // The client's wake: held inside a span, else asked.
  SliceWake AskWake();
  // Forgets the held wake: the client may have changed.
  void ClientChanged() { wakeHeld_ = false; }
  // Brings a clock left behind in a span or by idle slices to where it was left (its tick already
  // shows it).
  void CatchUp();
  // Whether the wake the client gave lies past the clock's current step.
  bool SleepsPastCurrentStep(const SliceWake& wake) const;
  // Whether nothing happens on the way to m: the client, by its wake, works on ticks only and
  // after m, and nothing is queued up to m.
  bool AsleepThrough(const SliceWake& wake, std::int32_t m) const;
  // Shows m as the clock's tick; its time waits where it stands (CatchUp).
  void LeaveBehind(std::int32_t m);
  enum class Skip { None, ToWake, ToStop, ToEnd };
  // Moves the clock over the steps the client sleeps through (by its wake), to its next wake
  // (ToWake) or to where stepping towards m stops short of it (ToStop; ToEnd when the next step
  // is known to pass m: the clock has arrived, its tick is m); None (clock unchanged) when that
  // is the next step or the clock's answers do not allow a jump.
  Skip SkipIdleSteps(std::int32_t m, const SliceWake& wake);
  struct Step {
    std::int64_t index = -1;  // from the current time, 1 and up; -1: not found
    std::int32_t tick = 0;
    std::int32_t before = kNoTick;  // the tick of the step before it, when it was asked
  };
  // The first step whose tick reaches t.
  Step FirstStepReaching(std::int32_t t);

  std::unique_ptr<NoteQueue> noteQueue_;
  // The step whose slice ran, or that the client said it sleeps through.
  std::int32_t lastSliceMs_ = kNoTick;
  std::int32_t defaultCapacity_;
  std::int32_t stepMs_;
  std::int32_t defaultStepMs_;
  // The span: whether one is open, the wake held in it, and a clock left behind (the tick it
  // stood at; kNoTick: none).
  bool inSpan_ = false;
  bool wakeHeld_ = false;
  SliceWake heldWake_;
  std::int32_t behindTick_ = kNoTick;
  // The wake held at the last span's end (valid: the client has not changed since), and whether
  // idle slices since left the clock behind.
  SliceWake spanWake_;
  bool spanWakeValid_ = false;
  bool idleBehind_ = false;
};

// Tempo clock and meter answers shared by the host-facing ports. Without a clock: 240 per quarter
// at the given tempo (hundredths of a beat per minute).
namespace port_host {
std::int32_t TicksPerQuarter(PortHostLink* link);
std::int32_t MsToTicks(PortHostLink* link, std::int64_t ms, std::int32_t fallbackTempoTimes100);
std::int64_t TicksToMs(PortHostLink* link, std::int32_t ticks, std::int32_t fallbackTempoTimes100);
std::int32_t TempoIndexAt(PortHostLink* link, std::int32_t tick);
std::int32_t TempoCount(PortHostLink* link);
void GetTempoAt(PortHostLink* link, std::int32_t index, std::int32_t& tick, std::int32_t& tempoTimes100,
                std::int32_t fallbackTempoTimes100);
void GetMeter(PortHostLink* link, std::int32_t& numerator, std::int32_t& denominator);
bool IsOutputAllowed(PortHostLink* link);
bool IsTrackMuted(PortHostLink* link);
std::int32_t TimeOffset(PortHostLink* link);
std::int32_t ClampToInt32(std::int64_t v);
}  // namespace port_host

}  // namespace zk::accomp
