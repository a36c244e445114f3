#pragma once
// The real-time output: contexts that play on the plug-in's own periodic timer, follow the host's
// song position (extrapolated between the host's updates) and hand due notes to the performer;
// and the real-time port, the context bound to a host track.
#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "zk/accomp/ports/midi_port.h"
#include "zk/mm/timer.h"

namespace zk::accomp {

// What the real-time port reads of the running host beyond the track.
class RtHostLink : public PortHostLink {
 public:
  // The current time of the track's sequence; 0 when none is known.
  virtual std::int32_t NowTime() = 0;
  // The host's "Position" text ("measure:beat:tick") into `out`; its length, 0 when there is none.
  virtual std::size_t PositionText(char* out, std::size_t size) = 0;
  // The track output's port handle for port 0 (0 when none).
  virtual std::int32_t OutputPortHandle() = 0;
  // Plays a packed short message on the track's output; the host's answer.
  virtual bool SendShortMessage(std::uint32_t message, std::int32_t port) = 0;
  // Has the host application open a file as a document.
  virtual void OpenDocument(const std::string& path) = 0;

 protected:
  ~RtHostLink() = default;
};

class CRtMidiContext : public CMidiPort {
 public:
  static constexpr std::int32_t kDefaultRingCapacity = 3000;
  static constexpr std::int32_t kDefaultQueueCapacity = 5000;
  static constexpr std::int32_t kDefaultApproxLimit = 2;
  static constexpr int kMultimediaPeriodMs = 2;
  static constexpr int kWindowPeriodMs = 50;
  // How long the process-wide timer runs on after the last context left, and in ticks.
  static constexpr int kLingerMs = 2000;
  static int LingerTicks(int periodMs);
  // Another linger (tests; 0 or less: kLingerMs).
  static void SetLingerMs(int ms);
  static constexpr int kSets = 3;

  CRtMidiContext(bool realTimeFlag, bool channelSetupFlag);

  void Open(CMidiPortOwner* owner, CMidiPortClient* client) override;
  // Frees the ring and queues; stops the context first when it still runs.
  void Close() override;
  // Joins the process-wide timer (starting it for the first running context).
  void Start() override;
  // Leaves it; the timer stops itself kLingerMs after the last context left.
  void Stop() override;
  void QueueTimedMessage(std::uint32_t message, std::int32_t time) override;
  void PassToOwner(std::uint32_t message) override;
  void PutRealTimeMessage(MidiShortMsg message) override;
  void TransportStop() override;
  void TransportStart(std::int32_t tick) override;
  void TransportLoop(std::int32_t tick) override;
  bool IsDue(std::int32_t) override { return false; }
  void QueueNote(const NoteQueueEntry& note) override;
  void PlayUntil(std::int32_t, bool) override {}

  virtual void Resync(std::int32_t unused = 0);
  // Makes the buffers and joins the process; returns the number of initialised contexts.
  virtual std::int32_t Init(CMidiPortOwner* owner, CMidiPortClient* client, bool useMultimediaTimer);
  virtual void QueueMessageAt(MidiShortMsg message, std::int32_t time);
  virtual bool HasHostDocument() = 0;
  // Follows the host position (currentMs set before).
  virtual void UpdateClock();
  // Plays what fell due and lets the client generate.
  virtual void ProcessTick();

  void SwitchPlaySet(int index, bool flush);
  // One timer tick for this context: the time, UpdateClock and ProcessTick.
  void TimerTick();

  int PlaySet() const { return playSet_.load(); }
  int WriteSet() const { return writeSet_.load(); }
  int RunningState() const { return running_.load(); }
  std::int32_t MsOffset() const { return msOffset_; }
  std::int32_t LastTickSeen() const { return lastTickSeen_; }
  bool Ready() const { return ready_; }
  NoteQueue* NotesOf(int set) const { return set >= 0 && set < kSets ? noteQueues_[set].get() : nullptr; }
  MsgQueue* MessagesOf(int set) const { return set >= 0 && set < kSets ? msgQueues_[set].get() : nullptr; }

  // Process-wide state.
  static int InitializedContexts();
  static int RunningContexts();
  static bool TimerRunning();
  static std::int32_t ApproxLimit();
  // The timer the contexts share (null: a thread timer of their own). For tests; set while no
  // context runs.
  static void UseTimer(mm::PeriodicTimer* timer);

 protected:
  ~CRtMidiContext();
  void ResetExtrapolation();

  std::recursive_mutex lock_;
  std::unique_ptr<MidiRing> ring_;
  std::array<std::unique_ptr<NoteQueue>, kSets> noteQueues_;
  std::array<std::unique_ptr<MsgQueue>, kSets> msgQueues_;
  std::atomic<int> playSet_{-1};
  std::atomic<int> writeSet_{-1};
  std::int32_t lastReading_ = kNoTick;
  std::int32_t readingMs_ = 0;
  std::int32_t spanMs_ = -1;
  std::int32_t spanTicks_ = -1;
  std::int32_t lastReturned_ = kNoTick;
  std::atomic<int> running_{-1};
  bool useMultimediaTimer_ = false;
  std::int32_t lastTickSeen_ = 0;
  std::int32_t lastProcessedTick_ = kNoTick;
  std::int32_t msOffset_ = 0;
  bool initialized_ = false;
  bool ready_ = false;  // every buffer was made
};

// The filter's real-time port: the context bound to the filter's host track.
class CRtPort : public CRtMidiContext {
 public:
  static constexpr std::int32_t kFallbackTempoTimes100 = 10000;

  CRtPort(bool realTimeFlag, bool channelSetupFlag, RtHostLink* link);
  virtual ~CRtPort();

  std::int32_t GetCurrentTick() override;
  bool OutputMessage(MidiShortMsg message, std::int32_t port) override;
  std::int32_t GetKeyOffset() override;
  std::int32_t GetVelocityOffset() override;
  std::int32_t GetTimeOffset() override;
  std::int32_t GetTicksPerQuarter() override;
  bool IsTrackMuted() override;
  std::int32_t GetOutputPort() override;
  using CMidiPort::MsToTicks;
  using CMidiPort::TicksToMs;
  std::int32_t MsToTicks(std::int32_t ms) override;
  std::int32_t TicksToMs(std::int32_t ticks) override;
  std::int32_t TempoIndexAt(std::int32_t tick) override;
  std::int32_t TempoCount() override;
  void GetTempoAt(std::int32_t index, std::int32_t& tick, std::int32_t& tempoTimes100) override;
  std::int32_t GetTempoBpm() override;
  void GetMeter(std::int32_t& numerator, std::int32_t& denominator) override;
  bool IsOutputAllowed() override;
  bool HasHostDocument() override;

 private:
  RtHostLink* link_;
};

// The process-wide open-file callback the real-time port installs: has the host of the newest
// live real-time port open a file as a document (nothing while the integration is off). Null
// before any real-time port exists.
using OpenFileCallback = void (*)(const std::string& path);
OpenFileCallback GetOpenFileCallback();

}  // namespace zk::accomp
