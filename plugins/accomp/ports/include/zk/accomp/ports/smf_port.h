#pragma once
// The file port: the performer plays into a two-track Standard MIDI File (a conductor track with
// meter, key and tempo, and the event track) that is written to a stream at the end.
#include "zk/accomp/ports/midi_port.h"
#include "zk/accomp/core/streams.h"

namespace zk::accomp {

class CSmfPort : public CScheduledMidiPort {
 public:
  static constexpr std::int32_t kDefaultCapacity = 1000;
  static constexpr std::int32_t kDefaultStepMs = 1;
  static constexpr std::int32_t kEventTrackBytes = 20000;

  // The file port owns its channels (channel setup on) and is not a real-time port.
  explicit CSmfPort(std::int32_t division = 240, bool realTimeFlag = false);
  virtual ~CSmfPort();

  // Rewrites the conductor track. A tempo of 0 or less counts as 120 beats per minute.
  void SetContext(std::int32_t numerator, std::int32_t denominator, std::int32_t tempoTimes100,
                  std::int32_t keySignature);
  // The host track's offsets, as the creator copies them.
  void SetTrackOffsets(std::uint8_t keyOffset, std::uint8_t velocityOffset, std::int32_t timeOffset);
  // Ends the event track (once) and writes the file.
  SmfStatus WriteTo(CUniStream& stream);

  const SmfTrack* ConductorTrack() const { return conductor_; }
  const SmfTrack* EventTrack() const { return events_; }
  bool Ready() const { return ready_; }

  std::int32_t GetCurrentTick() override;
  bool OutputMessage(MidiShortMsg message, std::int32_t port) override;
  std::int32_t GetKeyOffset() override { return keyOffset_; }
  std::int32_t GetVelocityOffset() override { return velocityOffset_; }
  std::int32_t GetTimeOffset() override;
  std::int32_t GetTicksPerQuarter() override { return division_; }
  bool IsTrackMuted() override { return false; }
  std::int32_t GetOutputPort() override { return 0; }
  using CMidiPort::MsToTicks;
  using CMidiPort::TicksToMs;
  std::int32_t MsToTicks(std::int32_t ms) override;
  std::int32_t TicksToMs(std::int32_t ticks) override;
  std::int32_t TempoIndexAt(std::int32_t) override { return 0; }
  std::int32_t TempoCount() override { return 1; }
  void GetTempoAt(std::int32_t index, std::int32_t& tick, std::int32_t& tempoTimes100) override;
  std::int32_t GetTempoBpm() override { return tempoTimes100_ / 100; }
  void GetMeter(std::int32_t& numerator, std::int32_t& denominator) override;
  bool IsOutputAllowed() override { return true; }

 private:
  std::int32_t numerator_ = 4;
  std::int32_t denominator_ = 4;
  std::int32_t tempoTimes100_ = 12000;
  std::int32_t keySignature_ = 0;
  std::int32_t division_;
  SmfHeader header_;
  SmfTrack* conductor_ = nullptr;
  SmfTrack* events_ = nullptr;
  std::uint8_t keyOffset_ = 0;
  std::uint8_t velocityOffset_ = 0;
  std::int32_t timeOffset_ = 0;
  bool ready_ = false;
  bool ended_ = false;
};

}  // namespace zk::accomp
