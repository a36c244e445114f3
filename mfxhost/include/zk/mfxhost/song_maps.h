#pragma once
// The song's tempo, meter and key maps, which the host's services answer from.
#include <cstdint>
#include <vector>

#include "zk/mfxhost/smf.h"

namespace zk::mfxhost {

struct TempoEntry {
  std::int32_t tick = 0;
  std::uint32_t usPerQuarter = 500000;
};

// Tick/millisecond conversion over a list of tempo changes. Entry 0 is at tick 0.
class TempoMap {
 public:
  explicit TempoMap(int ticksPerQuarter = 480, double bpm = 120.0);
  void setTicksPerQuarter(int tpq);
  int ticksPerQuarter() const { return tpq_; }
  // Replaces the map by one tempo.
  void setTempo(double bpm);
  // Adds a change at tick (a change at an existing tick replaces it).
  void addChange(std::int32_t tick, std::uint32_t usPerQuarter);

  std::int32_t ticksToMs(std::int32_t ticks) const;
  std::int32_t msToTicks(std::int32_t ms) const;
  std::int64_t ticksToUs(std::int32_t ticks) const;
  int indexAt(std::int32_t ticks) const;
  int count() const { return static_cast<int>(entries_.size()); }
  const TempoEntry& at(int i) const { return entries_[static_cast<std::size_t>(i)]; }
  // Tempo of an entry in hundredths of a beat per minute.
  static std::int32_t hundredthsBpm(std::uint32_t usPerQuarter);

 private:
  void rebuild();
  int tpq_;
  std::vector<TempoEntry> entries_;
  std::vector<std::int64_t> startUs_;  // time of each entry's start
};

struct MeterEntry {
  std::int32_t tick = 0;
  std::int32_t measure = 0;  // 0-based measure at which the meter starts
  int numerator = 4;
  int denominatorPower = 2;  // 2 = quarter
};

// Measure/beat/tick conversion over a list of meter changes. Measures and beats count from 1.
class MeterMap {
 public:
  explicit MeterMap(int ticksPerQuarter = 480);
  void setTicksPerQuarter(int tpq);
  int ticksPerQuarter() const { return tpq_; }
  // A change at tick; a change inside a measure starts a new measure there.
  void addChange(std::int32_t tick, int numerator, int denominatorPower);

  void ticksToMeasure(std::int32_t ticks, int& measure, int& beat, int& tick) const;
  std::int32_t measureToTicks(int measure, int beat, int tick) const;
  int indexAt(std::int32_t ticks) const;
  int count() const { return static_cast<int>(entries_.size()); }
  const MeterEntry& at(int i) const { return entries_[static_cast<std::size_t>(i)]; }
  std::int32_t ticksPerBeat(const MeterEntry& e) const;

 private:
  void rebuild();
  int tpq_;
  std::vector<MeterEntry> entries_;
};

struct KeyEntry {
  std::int32_t tick = 0;
  int sharps = 0;  // positive sharps, negative flats
  bool minor = false;
};

class KeyMap {
 public:
  KeyMap() { entries_.push_back(KeyEntry{}); }
  void addChange(std::int32_t tick, int sharps, bool minor);
  int indexAt(std::int32_t ticks) const;
  int count() const { return static_cast<int>(entries_.size()); }
  const KeyEntry& at(int i) const { return entries_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<KeyEntry> entries_;
};

// The three maps of a song.
struct SongMaps {
  TempoMap tempo;
  MeterMap meter;
  KeyMap key;
  explicit SongMaps(int tpq = 480) : tempo(tpq), meter(tpq) {}
};

// Builds the maps from the tempo (FF 51), time-signature (FF 58) and key-signature (FF 59) events of
// every track. Malformed meta events are ignored.
SongMaps mapsFromSmf(const SmfFile& file);

}  // namespace zk::mfxhost
