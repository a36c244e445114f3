/*
 * Checks the maps that turn ticks into milliseconds and into measure, beat and tick, with values
 * on both sides of a change. The first two tests fill a map through addChange and convert in both
 * directions; the last lets mapsFromSmf build the maps from meta events.
 */
#include <gtest/gtest.h>

#include "zk/mfxhost/song_maps.h"

using namespace zk::mfxhost;

TEST(SongMaps, TempoConvertsBothWaysAcrossChanges) {
  TempoMap m(480, 120.0);       // 500 ms per quarter
  m.addChange(960, 1'000'000);  // 60 BPM from beat 3
  EXPECT_EQ(m.ticksToMs(480), 500);
  EXPECT_EQ(m.ticksToMs(960), 1000);
  // The first 960 ticks take 1000 ms, and the remaining 480 take another 1000 ms at the slower
  // tempo.
  EXPECT_EQ(m.ticksToMs(1440), 2000);
  EXPECT_EQ(m.msToTicks(2000), 1440);
  EXPECT_EQ(m.msToTicks(750), 720);
  // A change applies from its own tick on, so 959 still belongs to the entry before it.
  EXPECT_EQ(m.indexAt(959), 0);
  EXPECT_EQ(m.indexAt(960), 1);
  EXPECT_EQ(TempoMap::hundredthsBpm(m.at(1).usPerQuarter), 6000);
  EXPECT_EQ(TempoMap::hundredthsBpm(m.at(0).usPerQuarter), 12000);
}

TEST(SongMaps, MeterCountsMeasuresAndBeatsFromOne) {
  MeterMap m(480);
  // The last argument is the denominator as a power of two: 3 means eighths. A beat is then 240
  // ticks and a measure 720, so measure 6 starts at 4 * 1920 + 720.
  m.addChange(4 * 1920, 3, 3);  // 3/8 from measure 5
  int meas, beat, tick;
  m.ticksToMeasure(0, meas, beat, tick);
  EXPECT_EQ(std::tie(meas, beat, tick), std::make_tuple(1, 1, 0));
  m.ticksToMeasure(1920 + 480 + 5, meas, beat, tick);
  EXPECT_EQ(std::tie(meas, beat, tick), std::make_tuple(2, 2, 5));
  m.ticksToMeasure(4 * 1920 + 720 + 240 + 1, meas, beat, tick);
  EXPECT_EQ(std::tie(meas, beat, tick), std::make_tuple(6, 2, 1));
  EXPECT_EQ(m.measureToTicks(6, 2, 1), 4 * 1920 + 720 + 240 + 1);
  EXPECT_EQ(m.measureToTicks(2, 2, 5), 1920 + 480 + 5);
  // A change inside a measure starts a new measure there.
  MeterMap odd(480);
  // Tick 2400 lies one beat into measure 2. The entry stores its measure counted from zero, 2,
  // which ticksToMeasure reports as 3.
  odd.addChange(2400, 2, 2);
  EXPECT_EQ(odd.at(1).measure, 2);
  odd.ticksToMeasure(2400, meas, beat, tick);
  EXPECT_EQ(meas, 3);
}

TEST(SongMaps, FromSmfMetaEvents) {
  SmfFile f;
  f.division = 96;
  f.tracks.resize(1);
  const std::uint8_t tempo[] = {0x0F, 0x42, 0x40};
  const std::uint8_t meter[] = {6, 3, 24, 8};
  // The first byte is signed, so 0xFE means two flats; the second selects minor. In badKey, 0x20
  // would be 32 sharps, and that event is dropped.
  const std::uint8_t key[] = {0xFE, 1};
  const std::uint8_t badKey[] = {0x20, 0};
  f.tracks[0].addMeta(0, 0x51, tempo);
  f.tracks[0].addMeta(0, 0x58, meter);
  f.tracks[0].addMeta(96, 0x59, key);
  f.tracks[0].addMeta(192, 0x59, badKey);
  SongMaps m = mapsFromSmf(f);
  EXPECT_EQ(m.tempo.ticksToMs(96), 1000);
  EXPECT_EQ(m.meter.at(0).numerator, 6);
  // The key at tick 96 is entry 1, because entry 0 holds the key the song starts with.
  ASSERT_EQ(m.key.count(), 2);
  EXPECT_EQ(m.key.at(1).sharps, -2);
  EXPECT_TRUE(m.key.at(1).minor);
}
