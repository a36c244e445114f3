#pragma once
// The drag-out render: the six slices play into a fixed meter and tempo, and the collected events
// are written as a format-1 Standard MIDI File with a conductor track and one track for all slices
// (SingleTrackProcess) or one per slice (MultiTrackProcess).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zk/shared/smf.h"
#include "zk/shared/streams.h"
#include "zk/tabrix/process_context.h"

namespace zk::tabrix {

class LoopSlice;

class OfflineProcess : public ProcessContext {
 public:
  // One collected message at a time. Entries of one time keep the order of insertion, except that
  // a note-off goes before every entry of its time (the last inserted first).
  struct Entry {
    std::int32_t time;
    std::int32_t order;  // note-offs -sequence, others +sequence
    std::uint8_t status, data1, data2;
  };
  using EventList = std::vector<Entry>;

  // tempo in hundredths of a beat per minute (0 or less: 12000); a meter with beats below 1 or an
  // exponent outside 0..7 is 4/4; ticks per quarter 0 or less is 480, above kMaxDivision the
  // largest division of whole beats below it.
  static constexpr std::int32_t kMaxDivision = 32767;
  OfflineProcess(std::int32_t tempo, std::int32_t ticksPerQuarter, std::int32_t beatsPerMeasure, std::int32_t exponent);
  ~OfflineProcess() override = default;

  std::int32_t ToHostTicks(std::int32_t ticks, std::int32_t ticksPerQuarter) override;
  std::int32_t FromHostTicks(std::int32_t ticks, std::int32_t ticksPerQuarter) override;
  void TicksToMbt(std::int32_t time, std::int32_t* measure, std::int32_t* beat, std::int32_t* tick) override;
  std::int32_t MbtToTicks(std::int32_t measure, std::int32_t beat, std::int32_t tick) override;
  void Emit(const mfx::MfxEvent& event) override;

  // thru inclusive. The caller holds the slices' owner's lock.
  virtual void Render(std::int32_t from, std::int32_t thru) = 0;
  // kSmfOk, or the writer's status; kSmfNoMemory also when the render outgrew what a file holds.
  virtual shared::SmfStatus WriteSmf(shared::CUniStream& stream) = 0;

  std::int32_t tempo() const { return tempo_; }
  std::int32_t ticksPerQuarter() const { return ticksPerQuarter_; }
  std::int32_t ticksPerBeat() const { return ticksPerBeat_; }
  std::int32_t beatsPerMeasure() const { return beatsPerMeasure_; }
  std::int32_t exponent() const { return exponent_; }
  bool overflowed() const { return overflow_; }

 protected:
  // Renders one slice over from..thru into the current track, in windows so that a render that
  // outgrows a file stops early.
  void renderSlice(LoopSlice& slice, std::int32_t from, std::int32_t thru);
  // Header, then the conductor: time signature, tempo, end of track.
  shared::SmfStatus WriteConductor(shared::SmfHeader& h, int eventTracks);
  // The list (sorted) as a track; the name's blanks and hyphens become underscores.
  shared::SmfStatus WriteTrack(shared::SmfHeader& h, EventList& list, const std::string& name);

  EventList* current_ = nullptr;
  std::int32_t renderStart_ = 0;

 private:
  std::int32_t tempo_;
  std::int32_t ticksPerQuarter_;
  std::int32_t ticksPerBeat_;
  std::int32_t beatsPerMeasure_;
  std::int32_t exponent_;
  std::int32_t sequence_ = 0;
  std::uint64_t bytes_ = 0;  // what the collected events take in a file, at least
  bool overflow_ = false;
};

class SingleTrackProcess final : public OfflineProcess {
 public:
  SingleTrackProcess(std::array<LoopSlice*, 6> slices, std::int32_t tempo, std::int32_t ticksPerQuarter,
                     std::int32_t beatsPerMeasure, std::int32_t exponent);
  void Render(std::int32_t from, std::int32_t thru) override;
  shared::SmfStatus WriteSmf(shared::CUniStream& stream) override;
  const EventList& events() const { return list_; }

 private:
  std::array<LoopSlice*, 6> slices_;
  EventList list_;
};

class MultiTrackProcess final : public OfflineProcess {
 public:
  MultiTrackProcess(std::array<LoopSlice*, 6> slices, std::int32_t tempo, std::int32_t ticksPerQuarter,
                    std::int32_t beatsPerMeasure, std::int32_t exponent);
  void Render(std::int32_t from, std::int32_t thru) override;
  shared::SmfStatus WriteSmf(shared::CUniStream& stream) override;

 private:
  std::array<LoopSlice*, 6> slices_;
  std::array<EventList, 6> lists_;
};

}  // namespace zk::tabrix
