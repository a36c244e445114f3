#pragma once
// One loop pattern: a time-ordered list of host events loaded from and saved as Standard MIDI File
// data, played in repetitions that each start on a bar line of the host song.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zk/mfx/mfx.h"
#include "zk/shared/smf.h"
#include "zk/shared/streams.h"

namespace zk::shared {

// A time signature; the third field always equals the denominator.
struct Meter {
  std::uint16_t numerator = 4;
  std::uint16_t denominator = 4;
  std::uint16_t third = 4;
  friend bool operator==(const Meter&, const Meter&) = default;
};

// One pattern event: its tick and the host event (time = tick; a note's duration in pattern ticks).
struct TrackEvent {
  std::int32_t tick = 0;
  mfx::MfxEvent event;
};

class CMidiTrack {
 public:
  using Iterator = std::size_t;  // an index into events(); events().size() is the end

  CMidiTrack() = default;
  virtual ~CMidiTrack() = default;

  // Drops events and names; lowKey 127, highKey 0, length -1. ppq and meter stay.
  void Clear();
  void SetName(std::optional<std::string> text) { name = std::move(text); }
  void SetSecondName(std::optional<std::string> text) { secondName = std::move(text); }

  // Reads a Standard MIDI File from the stream and rebuilds the track from it, then sets the name
  // and the meter when given. 0, or the reader's failure (-2, -3), the track left as it was.
  SmfStatus LoadFromStream(CUniStream& s, const std::optional<std::string>& newName = std::nullopt,
                           const Meter* newMeter = nullptr);
  // Rebuilds the track from a file in memory. -3 (track unchanged) for a division of 0 or SMPTE.
  SmfStatus BuildFromSmf(const SmfHeader& h);

  // The pattern, repeated, as a two-track file with the host's meter, key, tempo and ticks per
  // quarter (each asked at 0; a missing service gives the value SaveToStreamDefaults uses).
  // -2 when the file could not be built or the stream took fewer bytes.
  SmfStatus SaveToStream(CUniStream& s, std::int32_t repetitions, mfx::IHostMeterService* meter,
                         mfx::IHostTempoClock* clock, mfx::IHostKeyService* key) const;
  // The track's own meter, 240 host ticks per quarter, 120.00 bpm, key 0, one repetition.
  SmfStatus SaveToStreamDefaults(CUniStream& s) const;
  // Fills h (its tracks replaced) with the conductor track and the event track.
  SmfStatus BuildSmf(SmfHeader& h, std::int32_t repetitions, std::int32_t numerator, std::int32_t denominatorPower,
                     std::int32_t hostTicksPerQuarter, std::int32_t tempoTimes100, std::int32_t keySignature,
                     mfx::IHostMeterService* meter) const;

  // The host tick of the repetition after the one starting at loopStart: the first bar line at or
  // after the pattern's end, and at least the bar line after loopStart. Without a meter service
  // bars follow the pattern's own meter from tick 0. 0 for an empty pattern.
  std::int32_t NextLoopStart(mfx::IHostMeterService* meter, std::int32_t hostTicksPerQuarter,
                             std::int32_t loopStart) const;
  // Sets loopStart to the repetition holding hostTick and it to the first event at or after that
  // tick in it (with wrap: the next repetition's first event when none is left).
  void SeekEvent(std::int32_t hostTick, std::int32_t hostTicksPerQuarter, mfx::IHostMeterService* meter, Iterator& it,
                 std::int32_t& loopStart, bool wrap) const;
  // The next event, passing into the next repetition after the last one.
  void StepEvent(Iterator& it, std::int32_t hostTicksPerQuarter, mfx::IHostMeterService* meter,
                 std::int32_t& loopStart) const;
  // After every event of the same or an earlier tick; raises length to the event's end.
  void InsertEvent(const TrackEvent& e);

  // A note's length for writing and playing: its duration, or up to the pattern's end when its
  // note-off never came.
  std::int32_t NoteDuration(const TrackEvent& e) const;

  std::optional<std::string> secondName;
  std::optional<std::string> name;
  std::int32_t ppq = 240;
  Meter meter;
  std::vector<TrackEvent> events;
  std::int16_t lowKey = 127;
  std::int16_t highKey = 0;
  std::int32_t length = -1;
};

}  // namespace zk::shared
