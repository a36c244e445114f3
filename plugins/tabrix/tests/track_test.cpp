// Pattern tracks and the string stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "zk/tabrix/midi_track.h"
#include "zk/shared/streams.h"

namespace zk::tabrix {
namespace {

std::string patternBytes(const PatternSpec& spec) {
  std::string bytes;
  // The stream works directly on bytes, so what WritePatternStream puts in ends up in the returned
  // string.
  shared::CUniString s(bytes);
  EXPECT_EQ(WritePatternStream(spec, s), shared::kSmfOk);
  return bytes;
}

CMidiTrack load(const std::string& bytes) {
  std::string copy = bytes;
  shared::CUniString s(copy);
  CMidiTrack t;
  EXPECT_EQ(t.Load(s), 0);
  return t;
}

// Reading two characters moves the position to 2, and writing there drops "cdef" before "XY" goes
// in. The position is then 4, the new end, so the next read gives 0.
TEST(TabrixStringStream, WriteCutsAtThePositionAndReadStopsAtTheEnd) {
  std::string text = "abcdef";
  shared::CUniString s(text);
  char buf[10];
  ASSERT_EQ(s.Read(buf, 2), 2);
  EXPECT_EQ(s.Write("XY", 2), 2);
  EXPECT_EQ(text, "abXY");
  EXPECT_EQ(s.position(), 4u);
  EXPECT_EQ(s.Read(buf, 10), 0);
}

// Rows number the used keys from the lowest: 36, 38 and 42 become 0, 1 and 2, and key 36 counts
// once though it is hit twice. An unused key, a key above 127 and an empty track give -1.
TEST(TabrixTrack, UsedKeysGiveRows) {
  const CMidiTrack t = load(patternBytes(test::notes({{0, 42}, {0, 36}, {240, 38}, {480, 36}}, 960)));
  EXPECT_EQ(t.distinctKeys, 3);
  EXPECT_EQ(t.KeyRow(36), 0);
  EXPECT_EQ(t.KeyRow(38), 1);
  EXPECT_EQ(t.KeyRow(42), 2);
  EXPECT_EQ(t.KeyRow(40), -1);
  EXPECT_EQ(t.KeyRow(128), -1);
  EXPECT_EQ(t.lowKey, 36);
  EXPECT_EQ(t.highKey, 42);
  EXPECT_EQ(CMidiTrack().KeyRow(36), -1);
}

// At 96 ticks per quarter a 4/4 measure has 384 ticks, so 385 needs a second one. In 6/8 an eighth
// is 48 ticks and a measure 288, so 576 makes two.
TEST(TabrixTrack, MeasuresAreRoundedUp) {
  struct Case {
    std::int32_t end;
    std::uint8_t num, power;
    int measures;
  } cases[] = {{384, 4, 2, 1}, {385, 4, 2, 2}, {288, 3, 2, 1}, {576, 6, 3, 2}, {768, 4, 2, 2}};
  for (const Case& c : cases) {
    const CMidiTrack t = load(patternBytes(test::notes({{0, 36}}, c.end, 96, c.num, c.power)));
    EXPECT_EQ(t.length, c.end);
    EXPECT_EQ(t.MeasureCount(), c.measures) << c.end;
    EXPECT_EQ(t.BeatsPerMeasure(), c.num);
  }
}

TEST(TabrixTrack, ANoteWithoutNoteOffLastsToTheEnd) {
  // Division 96; a note-on at 0 and at 384 (the end), no note-offs.
  const std::string bytes = std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x0D", 22) +
                            std::string("\x00\x99\x24\x64\x83\x00\x99\x26\x64\x00\xFF\x2F\x00", 13);
  const CMidiTrack t = load(bytes);
  ASSERT_EQ(t.events.size(), 2u);
  EXPECT_EQ(t.events[0].event.duration, 384);
  // The distance to the end is 384 - 384 = 0, but a duration is at least 1.
  EXPECT_EQ(t.events[1].event.duration, 1);
}

// The note-offs come at 300 and at 100 + 400 = 500. Pairing the first with the later note would
// give 300 - 100 = 200 instead.
TEST(TabrixTrack, TheFirstNoteOffClosesTheEarlierNote) {
  PatternSpec spec = test::notes({}, 960);
  spec.events = {{0, 0x99, 36, 100, 300}, {100, 0x99, 36, 90, 400}};
  const CMidiTrack t = load(patternBytes(spec));
  ASSERT_EQ(t.events.size(), 2u);
  EXPECT_EQ(t.events[0].event.duration, 300);
  EXPECT_EQ(t.events[1].event.duration, 400);
}

TEST(TabrixTrack, NamesComeFromTheLyric) {
  PatternSpec spec = test::notes({{0, 36}}, 960);
  spec.lyric = "Rock/Basic";
  const CMidiTrack t = load(patternBytes(spec));
  EXPECT_EQ(t.name.value_or(""), "Rock");
  EXPECT_EQ(t.secondName.value_or(""), "Basic");
}

// A failed Load returns 1 and keeps what was loaded before, even when the data starts with the
// right tag and then breaks off.
TEST(TabrixTrack, AStreamThatIsNoMidiFileLeavesTheTrack) {
  CMidiTrack t = load(patternBytes(test::notes({{0, 36}}, 960)));
  for (std::string junk : {std::string(), std::string("MThd"), std::string("RIFF0000WAVE")}) {
    shared::CUniString s(junk);
    EXPECT_EQ(t.Load(s), 1);
    EXPECT_EQ(t.events.size(), 1u);
    EXPECT_EQ(t.length, 960);
  }
}

}  // namespace
}  // namespace zk::tabrix
