/*
 * Converts song positions between ticks, time and bars, and builds the maps for this from a MIDI
 * file's meta events. Each map keeps its entries sorted by tick, and a lookup takes the last entry
 * at or before the position. The tempo and meter maps also store what has passed before each
 * entry, a start time or a bar count, so a conversion works from one entry. Those stored values
 * depend on the entries and the resolution, so a change to either must end in rebuild().
 */
#include "zk/mfxhost/song_maps.h"

#include <algorithm>
#include <cmath>

namespace zk::mfxhost {

namespace {
constexpr std::uint32_t kMinUsPerQuarter = 1000;      // 60000 BPM
constexpr std::uint32_t kMaxUsPerQuarter = 0xFFFFFF;  // the largest a file can hold

std::uint32_t usFromBpm(double bpm) {
  // NaN fails this test too, so it gets 120 BPM like zero and negative tempos.
  if (!(bpm > 0.0)) return 500000;
  double us = std::round(60'000'000.0 / bpm);
  // Clamped while still a double, because converting one that is out of range is undefined; 1 BPM
  // gives 60000000 and is held to 16777215.
  return static_cast<std::uint32_t>(std::clamp(us, double(kMinUsPerQuarter), double(kMaxUsPerQuarter)));
}
}  // namespace

TempoMap::TempoMap(int ticksPerQuarter, double bpm) : tpq_(std::max(1, ticksPerQuarter)) { setTempo(bpm); }

void TempoMap::setTicksPerQuarter(int tpq) {
  tpq_ = std::max(1, tpq);
  rebuild();
}

void TempoMap::setTempo(double bpm) {
  // Drops all earlier changes. The entry at tick 0 means the list is never empty, which rebuild()
  // and the lookups rely on.
  entries_.assign(1, TempoEntry{0, usFromBpm(bpm)});
  rebuild();
}

void TempoMap::addChange(std::int32_t tick, std::uint32_t usPerQuarter) {
  tick = std::max(tick, 0);
  usPerQuarter = std::clamp(usPerQuarter, kMinUsPerQuarter, kMaxUsPerQuarter);
  auto it = std::lower_bound(entries_.begin(), entries_.end(), tick,
                             [](const TempoEntry& e, std::int32_t t) { return e.tick < t; });
  if (it != entries_.end() && it->tick == tick) it->usPerQuarter = usPerQuarter;
  else entries_.insert(it, TempoEntry{tick, usPerQuarter});
  rebuild();
}

// Adds up each stretch at the tempo in force before the entry. At 192 ticks per quarter and 500000
// us, an entry at tick 384 starts at 384 * 500000 / 192 = 1000000 us.
void TempoMap::rebuild() {
  startUs_.resize(entries_.size());
  startUs_[0] = 0;
  for (std::size_t i = 1; i < entries_.size(); ++i)
    startUs_[i] =
        startUs_[i - 1] + std::int64_t(entries_[i].tick - entries_[i - 1].tick) * entries_[i - 1].usPerQuarter / tpq_;
}

int TempoMap::indexAt(std::int32_t ticks) const {
  auto it = std::upper_bound(entries_.begin(), entries_.end(), ticks,
                             [](std::int32_t t, const TempoEntry& e) { return t < e.tick; });
  return it == entries_.begin() ? 0 : static_cast<int>(it - entries_.begin()) - 1;
}

std::int64_t TempoMap::ticksToUs(std::int32_t ticks) const {
  int i = indexAt(ticks);
  const TempoEntry& e = entries_[static_cast<std::size_t>(i)];
  return startUs_[static_cast<std::size_t>(i)] + std::int64_t(ticks - e.tick) * e.usPerQuarter / tpq_;
}

std::int32_t TempoMap::ticksToMs(std::int32_t ticks) const {
  std::int64_t ms = ticksToUs(ticks) / 1000;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, INT32_MIN, INT32_MAX));
}

std::int32_t TempoMap::msToTicks(std::int32_t ms) const {
  std::int64_t us = std::int64_t(ms) * 1000;
  auto it = std::upper_bound(startUs_.begin(), startUs_.end(), us);
  std::size_t i = it == startUs_.begin() ? 0 : static_cast<std::size_t>(it - startUs_.begin()) - 1;
  // Rounds toward zero, so a round trip can lose a tick: at 192 per quarter and 500000 us, tick 5
  // is 13020 us, or 13 ms, which comes back as 13000 * 192 / 500000 = 4.
  std::int64_t ticks = entries_[i].tick + (us - startUs_[i]) * tpq_ / entries_[i].usPerQuarter;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(ticks, INT32_MIN, INT32_MAX));
}

std::int32_t TempoMap::hundredthsBpm(std::uint32_t usPerQuarter) {
  if (usPerQuarter == 0) return 0;
  return static_cast<std::int32_t>((6'000'000'000LL + usPerQuarter / 2) / usPerQuarter);
}

MeterMap::MeterMap(int ticksPerQuarter) : tpq_(std::max(1, ticksPerQuarter)) { entries_.push_back(MeterEntry{}); }

void MeterMap::setTicksPerQuarter(int tpq) {
  tpq_ = std::max(1, tpq);
  rebuild();
}

std::int32_t MeterMap::ticksPerBeat(const MeterEntry& e) const {
  // At 192 per quarter a whole note is 768 ticks, so power 3, an eighth, gives 96. The minimum of
  // 1 matters at very low resolutions, where the shift reaches 0 and callers would divide by it.
  return std::max<std::int32_t>(1, (tpq_ * 4) >> std::clamp(e.denominatorPower, 0, 6));
}

void MeterMap::addChange(std::int32_t tick, int numerator, int denominatorPower) {
  tick = std::max(tick, 0);
  MeterEntry n{tick, 0, std::clamp(numerator, 1, 255), std::clamp(denominatorPower, 0, 6)};
  auto it = std::lower_bound(entries_.begin(), entries_.end(), tick,
                             [](const MeterEntry& e, std::int32_t t) { return e.tick < t; });
  if (it != entries_.end() && it->tick == tick) *it = n;
  else entries_.insert(it, n);
  rebuild();
}

void MeterMap::rebuild() {
  entries_[0].measure = 0;
  for (std::size_t i = 1; i < entries_.size(); ++i) {
    const MeterEntry& p = entries_[i - 1];
    std::int64_t perMeasure = std::int64_t(ticksPerBeat(p)) * p.numerator;
    std::int64_t d = entries_[i].tick - p.tick;
    // Rounds up, so a change inside a bar cuts it short and starts the next one. In 4/4 with 768
    // ticks a bar, a change at tick 1000 gets (1000 + 767) / 768 = 2, counted from 0.
    entries_[i].measure = static_cast<std::int32_t>(p.measure + (d + perMeasure - 1) / perMeasure);
  }
}

int MeterMap::indexAt(std::int32_t ticks) const {
  auto it = std::upper_bound(entries_.begin(), entries_.end(), ticks,
                             [](std::int32_t t, const MeterEntry& e) { return t < e.tick; });
  return it == entries_.begin() ? 0 : static_cast<int>(it - entries_.begin()) - 1;
}

void MeterMap::ticksToMeasure(std::int32_t ticks, int& measure, int& beat, int& tick) const {
  ticks = std::max(ticks, 0);
  const MeterEntry& e = entries_[static_cast<std::size_t>(indexAt(ticks))];
  std::int32_t tpb = ticksPerBeat(e);
  std::int64_t perMeasure = std::int64_t(tpb) * e.numerator;
  std::int64_t d = ticks - e.tick;
  measure = static_cast<int>(e.measure + d / perMeasure + 1);
  std::int64_t in = d % perMeasure;
  beat = static_cast<int>(in / tpb + 1);
  tick = static_cast<int>(in % tpb);
}

std::int32_t MeterMap::measureToTicks(int measure, int beat, int tick) const {
  std::int64_t m0 = std::max(measure, 1) - 1;
  // Bar counts rise with every entry, so walking back finds the last entry that starts at or
  // before the bar; entry 0, at bar 0, ends the walk.
  std::size_t i = entries_.size() - 1;
  while (i > 0 && entries_[i].measure > m0) --i;
  const MeterEntry& e = entries_[i];
  std::int64_t tpb = ticksPerBeat(e);
  std::int64_t t = e.tick + (m0 - e.measure) * tpb * e.numerator + std::int64_t(std::max(beat, 1) - 1) * tpb + tick;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, INT32_MIN, INT32_MAX));
}

void KeyMap::addChange(std::int32_t tick, int sharps, bool minor) {
  tick = std::max(tick, 0);
  KeyEntry n{tick, std::clamp(sharps, -7, 7), minor};
  auto it = std::lower_bound(entries_.begin(), entries_.end(), tick,
                             [](const KeyEntry& e, std::int32_t t) { return e.tick < t; });
  if (it != entries_.end() && it->tick == tick) *it = n;
  else entries_.insert(it, n);
}

int KeyMap::indexAt(std::int32_t ticks) const {
  auto it = std::upper_bound(entries_.begin(), entries_.end(), ticks,
                             [](std::int32_t t, const KeyEntry& e) { return t < e.tick; });
  return it == entries_.begin() ? 0 : static_cast<int>(it - entries_.begin()) - 1;
}

// Tracks are read one after another, so when two set the same tick, the one read later wins.
// Values out of range are skipped here, not clamped as addChange() would do.
SongMaps mapsFromSmf(const SmfFile& file) {
  SongMaps maps(file.division);
  for (const SmfTrack& t : file.tracks) {
    for (const SmfEvent& e : t.events) {
      if (e.status != 0xFF) continue;
      auto p = t.payload(e);
      std::int32_t tick = static_cast<std::int32_t>(e.tick);
      if (e.data1 == 0x51 && p.size() == 3) {
        std::uint32_t us = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        if (us) maps.tempo.addChange(tick, us);
      } else if (e.data1 == 0x58 && p.size() == 4) {
        if (p[0] && p[1] <= 6) maps.meter.addChange(tick, p[0], p[1]);
      } else if (e.data1 == 0x59 && p.size() == 2) {
        // The byte is signed: 0xFD is -3, three flats.
        int sf = static_cast<std::int8_t>(p[0]);
        if (sf >= -7 && sf <= 7 && p[1] <= 1) maps.key.addChange(tick, sf, p[1] == 1);
      }
    }
  }
  return maps;
}

}  // namespace zk::mfxhost
