/*
 * Checks how a song position converts between ticks, milliseconds and bar, beat and tick, and how
 * an iterator feeds events to track outputs. Where a test needs a song, it builds a small file
 * image in memory, loads it into a TMidiData and hands over a pointer to that data, which
 * therefore has to outlive the position. The expected numbers follow from the division, tempo and
 * meter bytes in the image. CountingPosition counts change notifications, and RecordingOutputs
 * logs what the iterator asks for and sends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smf_builder.h"
#include "zk/midi/midi_data.h"
#include "zk/midi/position.h"
#include "zk/midi/track_outputs.h"

using namespace zk::midi;
using namespace midi_test;

namespace {

// The denominator is a power of two: num 6 with power 3 is 6/8. The delta is written as one byte,
// so it has to stay below 0x80.
zk::Bytes meter(std::uint8_t delta, std::uint8_t num, std::uint8_t power) {
  return {delta, 0xFF, 0x58, 4, num, power, 24, 8};
}
// Stores the low 24 bits of the microseconds per quarter, high byte first: 500000 becomes 07 A1
// 20.
zk::Bytes tempo(std::uint8_t delta, std::uint32_t us) {
  return {delta, 0xFF, 0x51, 3, std::uint8_t(us >> 16), std::uint8_t(us >> 8), std::uint8_t(us)};
}

struct Loaded {
  TMidiData data;
  explicit Loaded(const zk::Bytes& file) { data.LoadFromBuffer(file); }
};

class CountingPosition : public TMidiPosition {
 public:
  int changes = 0;

 protected:
  void PositionChanged() override { ++changes; }
};

// Records what the iterator asks of the track outputs.
class RecordingOutputs : public ITrackOutputs {
 public:
  // Takes the track pointers once without owning them, so the data has to be loaded before this is
  // built and stay loaded while it is used.
  explicit RecordingOutputs(const TMidiData& d) {
    for (int i = 0; i < d.TrackCount(); ++i) tracks.push_back(d.GetTrack(i));
    next.assign(tracks.size(), 0);
  }
  void Rewind() override {
    next.assign(tracks.size(), 0);
    log.push_back("rewind");
  }
  void SendPatches() override { log.push_back("patches"); }
  int OutputCount() const override { return static_cast<int>(tracks.size()); }
  const TMidiTrackStream* OutputTrack(int i) const override {
    return i >= 0 && i < OutputCount() ? tracks[static_cast<std::size_t>(i)] : nullptr;
  }
  std::int32_t NextEvent(int i) const override { return next[static_cast<std::size_t>(i)]; }
  void SetNextEvent(int i, std::int32_t n) override { next[static_cast<std::size_t>(i)] = n; }
  // The status is in hex and the rest in decimal, so C0 5 on track 1 is logged as "1:C0 5 0".
  void OutputShortMsg(int i, std::uint8_t s, std::uint8_t d1, std::uint8_t d2) override {
    char b[40];
    std::snprintf(b, sizeof b, "%d:%02X %d %d", i, s, d1, d2);
    sent.emplace_back(b);
  }
  void EventSent(TMidiIterator&, int i, const TEventData& e) override { events.emplace_back(i, &e); }

  std::vector<const TMidiTrackStream*> tracks;
  std::vector<std::int32_t> next;
  std::vector<std::string> log, sent;
  std::vector<std::pair<int, const TEventData*>> events;
};

}  // namespace

// The defaults amount to 4/4. Tick 1000 is one bar of 720, one beat of 180 and 100 ticks; its time
// is 1000 x 600 / 180 = 3333 with the fraction dropped.
TEST(PositionTest, DefaultsWithoutData) {
  TMidiPosition p;
  EXPECT_EQ(p.PPQN(), 180);
  EXPECT_EQ(p.MsPerQuarter(), 600);
  EXPECT_EQ(p.TicksPerBar(), 720);
  p.SeekTick(1000);
  EXPECT_EQ(p.Bar(), 1);
  EXPECT_EQ(p.Beat(), 1);
  EXPECT_EQ(p.BeatTick(), 100);
  EXPECT_EQ(p.Time(), 3333);
  EXPECT_EQ(p.GetEndTick(), 0);
  p.SeekTime(5000);  // without data only the time moves
  EXPECT_EQ(p.Time(), 5000);
  EXPECT_EQ(p.Tick(), 1000);
}

TEST(PositionTest, MeterAndTempoMaps) {
  {
    Loaded l(smf({cat({meter(0, 6, 3), kEnd})}, 96));
    TMidiPosition p;
    p.SetMidiData(&l.data);
    p.SeekTick(0);
    // The beat is an eighth, 96 x 4 / 8 = 48 ticks. Bars and beats count from 0, so tick 300 is 12
    // ticks into bar 1.
    EXPECT_EQ(p.TicksPerBeat(), 48);
    EXPECT_EQ(p.TicksPerBar(), 288);
    p.SeekTick(300);
    EXPECT_EQ(std::vector<int>({p.Bar(), p.Beat(), p.BeatTick()}), (std::vector<int>{1, 0, 12}));
  }
  {
    // 3/4 from tick 100 at PPQN 96: bar 0 is cut short and the change starts bar 1.
    Loaded l(smf({cat({meter(100, 3, 2), kEnd})}, 96));
    TMidiPosition p;
    p.SetMidiData(&l.data);
    p.SeekTick(100);
    EXPECT_EQ(std::vector<int>({p.Bar(), p.Beat(), p.BeatTick()}), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(p.BeatsPerBar(), 3);
    p.SeekTick(99);  // back: rebuilt from the start
    EXPECT_EQ(std::vector<int>({p.Bar(), p.Beat(), p.BeatTick()}), (std::vector<int>{0, 1, 3}));
    // Starts from tick 99, so the move has to cross the meter change: bar 1 starts at 100 and bar
    // 2 a 3/4 bar of 288 later.
    p.SetBarBeatTick(2, 1, 5);
    EXPECT_EQ(p.Tick(), 100 + 288 + 96 + 5);
  }
  // The tempo is kept in whole milliseconds. 999 has to give 1 and not 0, because turning time
  // into ticks divides by it.
  const struct {
    std::uint32_t us;
    int ms;
  } tempos[] = {{500000, 500}, {333333, 333}, {999, 1}, {1000, 1}, {0xFFFFFF, 16777}};
  for (const auto& k : tempos) {
    Loaded l(smf({cat({tempo(0, k.us), kEnd})}, 96));
    TMidiPosition p;
    p.SetMidiData(&l.data);
    p.SeekTick(1);
    EXPECT_EQ(p.MsPerQuarter(), k.ms) << k.us;
  }
}

TEST(PositionTest, AssignCopiesThePositionAndTheBinding) {
  Loaded l(smf({cat({meter(100, 3, 2), tempo(0, 250000), kEnd})}, 96));
  TMidiPosition from;
  from.SetMidiData(&l.data);
  // Both changes fall on tick 100, as the second has a delta of 0, so tick 500 lies beyond them.
  from.SeekTick(500);
  CountingPosition to;
  to.Assign(from);
  EXPECT_EQ(to.MidiData(), &l.data);
  EXPECT_EQ(std::vector<int>({to.Tick(), to.Time(), to.Bar(), to.Beat(), to.BeatTick(), to.BeatsPerBar(),
                              to.MsPerQuarter(), to.ConductorIndex()}),
            std::vector<int>({from.Tick(), from.Time(), from.Bar(), from.Beat(), from.BeatTick(), from.BeatsPerBar(),
                              from.MsPerQuarter(), from.ConductorIndex()}));
  // Assign binds the data without a notification, whereas SetMidiData raises one.
  EXPECT_EQ(to.changes, 0);
  to.SeekTick(600);  // goes on from the copied state
  from.SeekTick(600);
  EXPECT_EQ(to.Time(), from.Time());
}

TEST(PositionTest, TimeAndTicksAcrossTempoChanges) {
  // 500 ms per quarter, then 250 ms from tick 960 (PPQN 480).
  Loaded l(smf({cat({tempo(0, 500000), {0x87, 0x40, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90}, kEnd})}, 480));
  TMidiPosition p;
  p.SetMidiData(&l.data);
  // The first 1000 ms cover 960 ticks; the other 500 ms are two quarters of 250 ms, another 960.
  // Tick 1920 is also one full 4/4 bar.
  p.SeekTime(1500);
  EXPECT_EQ(p.Tick(), 1920);
  EXPECT_EQ(p.Bar(), 1);
  p.SeekTick(1920);
  EXPECT_EQ(p.Time(), 1500);
  p.SeekTick(960);
  EXPECT_EQ(p.Time(), 1000);
  EXPECT_EQ(p.MsPerQuarter(), 250);  // an event at the tick is applied
  CountingPosition c;
  c.SetMidiData(&l.data);
  // 800 ms lies before the tempo change: 800 x 480 / 500 = 768.
  c.SetTime(800);
  EXPECT_EQ(c.Tick(), 768);
  EXPECT_EQ(c.changes, 2);  // binding the data, then the move
}

TEST(PositionTest, BarBeatTick) {
  CountingPosition p;
  p.SetBarBeatTick(0, 5, 0);  // beat 5 in 4/4 carries into the next bar
  EXPECT_EQ(p.Tick(), 900);
  EXPECT_EQ(std::vector<int>({p.Bar(), p.Beat()}), (std::vector<int>{1, 1}));
  EXPECT_EQ(p.changes, 1);
  p.SetBarBeatTick(1, 1, -20);
  EXPECT_EQ(p.Tick(), 880);
  // A bar before the start gives tick 0. The count is 2 after three calls, so only one of the last
  // two moves notified.
  p.SetBarBeatTick(-1, 0, 0);
  EXPECT_EQ(p.Tick(), 0);
  EXPECT_EQ(p.changes, 2);
}

// The delta 0x83 0x60 is 3 x 128 + 96 = 480, the tick of the note-off; the end of track comes 32
// ticks later. 480 ticks are five quarters of 500 ms. Asking for the end must not move the
// position.
TEST(PositionTest, EndOfSong) {
  Loaded l(smf({cat({tempo(0, 500000), kEnd}),
                {0, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x20, 0xFF, 0x2F, 0},
                {0, 0xC0, 5, 0, 0xF0, 1, 0xF7, 0, 0xFF, 0x2F, 0}},
               96));
  TMidiPosition p;
  p.SetMidiData(&l.data);
  EXPECT_EQ(p.GetEndTick(), 480);  // the trailing meta events do not count
  p.SeekTick(10);
  EXPECT_EQ(p.GetEndTime(), 2500);
  EXPECT_EQ(p.Tick(), 10);
}

// (Files with a division of 0 or in SMPTE frames are refused when read.)
TEST(PositionTest, ZeroDivisorsFromTheFileAreReplaced) {
  // Each case would work out to a zero length: 10 us is 0 ms, a numerator of 0 gives an empty bar,
  // and 4 x 3 / 512 is 0 ticks per beat.
  const struct {
    const char* name;
    zk::Bytes file;
  } cases[] = {
      {"tempo below a millisecond", smf({cat({tempo(0, 10), kEnd})}, 96)},
      {"meter numerator 0", smf({cat({meter(0, 0, 2), kEnd})}, 96)},
      {"beat unit finer than the division", smf({cat({meter(0, 4, 40), kEnd})}, 96)},
      {"beat unit finer, small division", smf({cat({meter(0, 4, 9), kEnd})}, 3)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Loaded l(k.file);
    TMidiPosition p;
    p.SetMidiData(&l.data);
    p.SeekTick(1000);
    p.SeekTime(70000);
    p.SetBarBeatTick(3, 2, 1);
    EXPECT_NE(p.TicksPerBeat(), 0);
    EXPECT_NE(p.TicksPerBar(), 0);
    EXPECT_NE(p.MsPerQuarter(), 0);
    EXPECT_NE(p.PPQN(), 0);
  }
}

TEST(IteratorTest, MovingByHandChasesControllersButSendsNoNotes) {
  Loaded l(smf({cat({tempo(0, 500000), kEnd}),
                {0, 0xC0, 5,    0, 0xB0, 7, 100,  10, 0x90, 60, 100,  10,   0x80, 60,
                 0, 0,    0xE0, 0, 64,   0, 0xF0, 1,  0xF7, 0,  0xFF, 0x2F, 0},
                {0, 0xC9, 1, 5, 0xA9, 40, 3, 5, 0x99, 36, 9, 0, 0xFF, 0x2F, 0}},
               96));
  TMidiIterator it;
  RecordingOutputs out(l.data);
  it.SetMidiData(&l.data);
  it.SetTrackOutputs(&out);
  EXPECT_EQ(out.log, (std::vector<std::string>{"rewind", "patches"}));
  // The last counted event is at tick 20, and events are sent only once the position is past their
  // tick, hence the + 1. One track is chased to its end before the next.
  it.SetPosition(it.GetEndTick() + 1);
  EXPECT_EQ(out.sent, (std::vector<std::string>{"1:C0 5 0", "1:B0 7 100", "1:E0 0 64", "2:C9 1 0", "2:A9 40 3"}));
  EXPECT_EQ(out.events.size(), 5u);
  EXPECT_EQ(out.events[1].second, l.data.GetTrack(1)->GetEvent(1));
  EXPECT_TRUE(it.AtEnd());

  // Moving back starts over: rewind, patches, and the chase again.
  out.log.clear();
  out.sent.clear();
  it.SetPosition(1);
  EXPECT_EQ(out.log, (std::vector<std::string>{"rewind", "patches"}));
  EXPECT_EQ(out.sent, (std::vector<std::string>{"1:C0 5 0", "1:B0 7 100", "2:C9 1 0"}));
  EXPECT_FALSE(it.AtEnd());
}

TEST(IteratorTest, PlayingSendsNotesAndEndsOnlyPastTheLastTick) {
  // PPQN 96 at 500 ms per quarter: 960 ticks is 5000 ms.
  Loaded l(smf({cat({tempo(0, 500000), kEnd}), {0, 0x90, 60, 100, 0x87, 0x40, 0x80, 60, 0, 0, 0xFF, 0x2F, 0}}, 96));
  TMidiIterator it;
  RecordingOutputs out(l.data);
  it.SetTrackOutputs(&out);
  it.SetMidiData(&l.data);
  EXPECT_FALSE(it.AtEnd());
  // 10 x 96 / 500 = 1.92, cut to tick 1, which is past the note-on at 0. Notes go out here
  // although Playing() is false.
  it.Advance(10);  // tick 1
  EXPECT_FALSE(it.Playing());
  EXPECT_EQ(out.sent, (std::vector<std::string>{"1:90 60 100"}));
  it.Advance(4990);
  EXPECT_EQ(it.Tick(), 960);
  EXPECT_EQ(out.sent.size(), 1u);  // the note-off at 960 waits for the next step
  EXPECT_FALSE(it.AtEnd());
  // 5006 ms is tick 961, the first one past the note-off.
  it.Advance(6);
  EXPECT_EQ(out.sent, (std::vector<std::string>{"1:90 60 100", "1:80 60 0"}));
  EXPECT_TRUE(it.AtEnd());
}

TEST(IteratorTest, WithoutOutputsItIsAtEnd) {
  Loaded l(smf({kEnd}, 96));
  TMidiIterator it;
  it.SetMidiData(&l.data);
  it.Advance(100);
  EXPECT_TRUE(it.AtEnd());
  EXPECT_EQ(it.Time(), 100);
}
