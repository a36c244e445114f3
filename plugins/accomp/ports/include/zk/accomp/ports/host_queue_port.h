#pragma once
// The host-queue port: the performer's note-on/note-off pairs become host note events with
// durations in the output queue the host handed the filter for the current slice.
#include "zk/accomp/ports/midi_port.h"

namespace zk::accomp {

class CHostQueuePort : public CScheduledMidiPort {
 public:
  static constexpr std::int32_t kDefaultCapacity = 5000;
  static constexpr std::int32_t kDefaultStepMs = 4;
  static constexpr std::int32_t kDefaultPendingCapacity = 1000;
  static constexpr std::int32_t kFallbackTempoTimes100 = 12000;

  // `link` (may be null: no host) stands for the filter and its host track.
  CHostQueuePort(bool realTimeFlag, PortHostLink* link);
  virtual ~CHostQueuePort();

  // The output queue the host handed the filter last (not counted); null drops all output.
  void SetOutQueue(mfx::IHostEventQueue* queue) { outQueue_ = queue; }
  // Around one host slice, a held span of the port: the host's ticks per quarter, its tempo clock
  // and the track's time offset are read once at its start and answered from there until its end
  // (where the clock stands where the slice left it).
  void BeginSlice();
  void EndSlice();
  mfx::IHostEventQueue* OutQueue() const { return outQueue_; }
  const NoteQueue* Pending() const { return pending_.get(); }

  std::int32_t GetCurrentTick() override;
  bool OutputMessage(MidiShortMsg message, std::int32_t port) override;
  void Open(CMidiPortOwner* owner, CMidiPortClient* client) override;
  void Close() override;
  std::int32_t GetKeyOffset() override { return 0; }
  std::int32_t GetVelocityOffset() override { return 0; }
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
  void TransportStart(std::int32_t tick) override;
  // Ends the reset with the stop tick cleared.
  void TransportStop() override;
  bool IsDue(std::int32_t tick) override;
  // Where the transport stops or loops, set before its reset: a note the look-ahead started at or
  // after it never sounds, one that sounds then ends there.
  void SetStopTick(std::int32_t tick) { stopTick_ = tick; }

 private:
  std::int32_t stopTick_ = kNever;
  std::atomic<std::int32_t> sliceTpq_{0};                   // 0 outside a host slice
  std::atomic<mfx::IHostTempoClock*> sliceClock_{nullptr};  // null outside a host slice
  std::atomic<std::int32_t> sliceOffset_{0};
  mfx::IHostEventQueue* outQueue_ = nullptr;
  PortHostLink* link_;
  std::unique_ptr<NoteQueue> pending_;
};

}  // namespace zk::accomp
