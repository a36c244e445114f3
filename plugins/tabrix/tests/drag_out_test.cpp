// The drag-out render: range, meter, tempo, tracks and the order of the written events.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "test_util.h"
#include "zk/shared/smf.h"
#include "zk/tabrix/offline_process.h"
#include "zk/shared/streams.h"

namespace zk::tabrix {
namespace {

// One decoded event at its absolute tick; the compiler-made comparison includes the meta bytes, so
// whole tracks can be compared with a literal list.
struct Ev {
  std::uint32_t tick;
  int status, d1, d2;
  std::vector<std::uint8_t> meta;  // data of a meta event
  bool operator==(const Ev&) const = default;
};

struct Smf {
  int format = -1, division = 0;
  std::vector<std::vector<Ev>> tracks;
};

// Reads n bytes as a big-endian number, at most four: 01 E0 gives 480. The cast to an unsigned
// byte stops values from 0x80 up from being sign-extended.
std::uint32_t be(const std::string& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// Reads the file chunk by chunk; every track as absolute-time events (end of track included).
Smf decode(const std::string& b) {
  Smf f;
  EXPECT_EQ(b.substr(0, 4), "MThd");
  // The header chunk holds format, track count and division at offsets 8, 10 and 12, and the first
  // track starts at 14.
  f.format = static_cast<int>(be(b, 8, 2));
  const std::uint32_t count = be(b, 10, 2);
  f.division = static_cast<int>(be(b, 12, 2));
  std::size_t at = 14;
  for (std::uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(b.substr(at, 4), "MTrk");
    const std::uint32_t len = be(b, at + 4, 4);
    // Skips the chunk's four-letter tag and four-byte length, so positions count from the first
    // event.
    std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(b.data() + at + 8), len);
    at += 8 + len;
    std::vector<Ev> track;
    std::uint32_t pos = 0, tick = 0;
    // Running status lets an event omit a repeated status byte; it starts afresh in each track.
    std::uint8_t running = 0;
    while (pos < len) {
      // The file stores the distance from the event before, so the sum is the absolute tick.
      tick += shared::SmfReadVarLen(data, pos);
      shared::MidiMessage m;
      const std::uint8_t* meta = nullptr;
      std::uint32_t metaLen = 0;
      const bool more = shared::SmfParseEvent(data, pos, m, running, &meta, &metaLen);
      Ev e{tick, m.status, m.data1, m.data2, {}};
      if (m.status == 0xFF && meta) e.meta.assign(meta, meta + metaLen);
      track.push_back(e);
      // The event is stored before this test, which is why the end of track is part of the list.
      if (!more) break;
    }
    f.tracks.push_back(std::move(track));
  }
  // The chunks must fill the file exactly, with no bytes left over.
  EXPECT_EQ(at, b.size());
  return f;
}

// Keeps every channel message, controllers included, and drops system and meta events.
std::vector<Ev> notesOf(const std::vector<Ev>& t) {
  std::vector<Ev> n;
  for (const Ev& e : t)
    if (e.status < 0xF0) n.push_back({e.tick, e.status, e.d1, e.d2, {}});
  return n;
}

// The fixture owns the data folder and the fake hosts; filterWith builds a connected filter on
// them and render turns its loop into file bytes for decode.
class DragOutTest : public ::testing::Test {
 protected:
  void SetUp() override { test::makeDataFolder(dir.path()); }
  // A filter with only slice 5 playing the given pattern, connected to a host of that meter.
  std::unique_ptr<test::TestTabrix> filterWith(const PatternSpec& pattern, std::int32_t tpq,
                                               std::vector<test::MeterEntry> meter = {{1, 4, 2}}) {
    test::writePattern(dir.path() / "Patterns" / "1.Bass Drum" / "Test.mid", pattern);
    auto f = std::make_unique<test::TestTabrix>(dir.path());
    // Slices 0 to 4 are muted, so the notes in a single-track render come from slice 5 alone.
    for (int i = 0; i < 5; ++i) f->GetSlice(i)->ApplyMute(true);
    f->GetSlice(5)->SelectPattern("1.Bass Drum\\", std::string("Test.mid"));
    // A deque leaves its elements in place when it grows, so filters made earlier keep valid host
    // pointers.
    auto& host = hosts.emplace_back(tpq, std::move(meter));
    host.AddRef();
    EXPECT_EQ(f->hostConnect(&host), com::S_OK);
    return f;
  }
  std::string render(Tabrix& f, com::HRESULT want = com::S_OK) {
    std::string bytes;
    shared::CUniString s(bytes);
    EXPECT_EQ(f.RenderLoop(s), want);
    return bytes;
  }
  test::TempDir dir;
  std::deque<test::FakeContext> hosts;
};

// A host finer than a file's division renders at the largest one that holds whole beats.
TEST_F(DragOutTest, AHostAbove32767TicksPerQuarterGivesAValidDivision) {
  struct Case {
    std::int32_t tpq, numerator, power, division;
  };
  // The meter's last number is a power of two: 6 and 3 mean 6/8. An eighth is half a quarter, so
  // the division must be even and 32767 drops to 32766; a quarter-note beat allows 32767 itself.
  for (const Case c : {Case{40000, 4, 2, 32767}, Case{65536, 6, 3, 32766}, Case{32767, 4, 2, 32767}}) {
    auto f = filterWith(test::notes({{0, 36}}, 240), c.tpq, {{1, c.numerator, c.power}});
    const Smf smf = decode(render(*f));
    EXPECT_EQ(smf.division, c.division) << c.tpq;
    // Four measures: a note on every downbeat.
    std::vector<std::uint32_t> ons;
    for (const Ev& e : notesOf(smf.tracks.at(1)))
      if (e.status == 0x99) ons.push_back(e.tick);
    // For 6/8 at 32766 a beat is 16383 ticks and a measure 98298; for 4/4 at 32767 a measure is
    // 131068.
    const std::uint32_t bar = static_cast<std::uint32_t>(c.division * 4 / (1 << c.power) * c.numerator);
    EXPECT_EQ(ons, (std::vector<std::uint32_t>{0, bar, 2 * bar, 3 * bar})) << c.tpq;
  }
}

TEST_F(DragOutTest, FourMeasuresOfFourFourAt480) {
  // One measure at 480: a note at its start and a 1-tick note on its last tick.
  PatternSpec p = test::notes({{0, 36}}, 1920, 480);
  // This note ends at tick 1920, exactly where the next measure begins, which tests the order of
  // events at the seam.
  p.events.push_back({1919, 0x99, 37, 100, 1});
  auto f = filterWith(p, 480);
  // Four measures of 4 x 480 ticks.
  EXPECT_EQ(f->LoopLengthTicks(0), 7680);
  const Smf smf = decode(render(*f));
  EXPECT_EQ(smf.format, 1);
  EXPECT_EQ(smf.division, 480);
  ASSERT_EQ(smf.tracks.size(), 2u);
  // The first track carries the meter 4/4 (4, then 2 as a power of two), the tempo 0x07A120, which
  // is 500000 microseconds per quarter or 120 beats a minute, and the end of track.
  EXPECT_EQ(smf.tracks[0],
            (std::vector<Ev>{
                {0, 0xFF, 0x58, 0, {4, 2, 24, 8}}, {0, 0xFF, 0x51, 0, {0x07, 0xA1, 0x20}}, {0, 0xFF, 0x2F, 0, {}}}));
  std::vector<Ev> want;
  for (std::uint32_t m = 0; m < 4; ++m) {
    want.push_back({m * 1920, 0x99, 36, 100, {}});
    want.push_back({m * 1920 + 30, 0x89, 36, 100, {}});
    want.push_back({m * 1920 + 1919, 0x99, 37, 100, {}});
    want.push_back({m * 1920 + 1920, 0x89, 37, 100, {}});
  }
  // The note-off of the last tick goes before the next measure's note-on.
  std::stable_sort(want.begin(), want.end(),
                   [](const Ev& a, const Ev& b) { return a.tick != b.tick ? a.tick < b.tick : a.status < b.status; });
  EXPECT_EQ(notesOf(smf.tracks[1]), want);
  EXPECT_EQ(smf.tracks[1].back().status, 0xFF);
  EXPECT_EQ(smf.tracks[1].back().d1, 0x2F);
}

// A key struck again on the tick where its first note ends must be released before it sounds anew,
// or the release would cut the new note. The controller on the same tick follows the note-on.
TEST_F(DragOutTest, ANoteOffGoesBeforeANoteOnOfItsTick) {
  PatternSpec p = test::notes({}, 960);
  p.events = {{0, 0x99, 38, 90, 120}, {120, 0x99, 38, 80, 120}, {120, 0xB9, 1, 5, 0}};
  auto f = filterWith(p, 240);
  f->SetDragLength(1);
  const auto notes = notesOf(decode(render(*f)).tracks[1]);
  EXPECT_EQ(notes, (std::vector<Ev>{{0, 0x99, 38, 90, {}},
                                    {120, 0x89, 38, 90, {}},
                                    {120, 0x99, 38, 80, {}},
                                    {120, 0xB9, 1, 5, {}},
                                    {240, 0x89, 38, 80, {}}}));
}

// Meter, division and ticks per beat of the file for the host's meter at time 0.
TEST_F(DragOutTest, TheHostsMeterShapesTheFile) {
  // The division must hold whole beats: in 7/16 a beat is a quarter of a quarter note, so 90 is
  // raised to 92 and gives 23 ticks per beat. In 3/2 a beat is two quarters, 960 ticks at 480.
  struct Case {
    std::int32_t tpq, num, power;
    int division, perBeat;
    std::vector<std::uint8_t> meter;
  } cases[] = {
      {480, 6, 3, 480, 240, {6, 3, 24, 8}}, {90, 7, 4, 92, 23, {7, 4, 24, 8}},
      {480, 3, 1, 480, 960, {3, 1, 24, 8}}, {480, 0, 2, 480, 480, {4, 2, 24, 8}},  // no beats: 4/4
      {480, 5, 9, 480, 480, {4, 2, 24, 8}},                                        // exponent beyond 7: 4/4
  };
  for (const Case& c : cases) {
    OfflineProcess::EventList unused;
    SingleTrackProcess p({}, 12000, c.tpq, c.num, c.power);
    EXPECT_EQ(p.ticksPerQuarter(), c.division) << c.num << "/" << c.power;
    EXPECT_EQ(p.ticksPerBeat(), c.perBeat) << c.num << "/" << c.power;

    // A one-beat pattern repeats every measure: the second note starts the second measure.
    auto f = filterWith(test::notes({{0, 36}}, 240), c.tpq, {{1, c.num, c.power}});
    f->SetDragLength(2);
    const Smf smf = decode(render(*f));
    EXPECT_EQ(smf.division, c.division);
    EXPECT_EQ(smf.tracks[0][0].meta, c.meter);
    const auto notes = notesOf(smf.tracks[1]);
    ASSERT_GE(notes.size(), 4u);
    // Index 2 is the second note-on, after the first note's on and off. In 7/16 at 92 it falls on
    // tick 7 x 23 = 161.
    EXPECT_EQ(notes[2].tick, static_cast<std::uint32_t>(p.ticksPerBeat() * p.beatsPerMeasure())) << c.num;
  }
}

TEST_F(DragOutTest, TempoFromTheHostAndItsFallbacks) {
  auto f = filterWith(test::notes({{0, 36}}, 960), 480);
  // Renders anew on each call, so a change to the host's clock takes effect; the tempo is the
  // second event of the first track, after the meter.
  auto tempoBytes = [&] { return decode(render(*f)).tracks[0][1].meta; };
  EXPECT_EQ(tempoBytes(), (std::vector<std::uint8_t>{0x07, 0xA1, 0x20}));
  hosts.back().clock.tempo = 0;  // would divide by zero
  EXPECT_EQ(tempoBytes(), (std::vector<std::uint8_t>{0x07, 0xA1, 0x20}));
  hosts.back().clock.tempo = 6000;
  // The host's tempo is in hundredths of a beat per minute: 6000 is 60, which makes 1000000
  // microseconds per quarter, or 0x0F4240.
  EXPECT_EQ(tempoBytes(), (std::vector<std::uint8_t>{0x0F, 0x42, 0x40}));
  hosts.back().clock.failTempo = true;
  // A failing tempo query gets the same 120 beats a minute as a tempo of zero.
  EXPECT_EQ(tempoBytes(), (std::vector<std::uint8_t>{0x07, 0xA1, 0x20}));
}

TEST_F(DragOutTest, OneTrackPerSliceNamedAfterItsPattern) {
  test::writePattern(dir.path() / "Patterns" / "2.Snare Drum" / "Funk-A 1.mid", test::notes({{0, 38}}, 960));
  test::writePattern(dir.path() / "Patterns" / "3.Hi-Hat_Ride" / "Rock.mid", test::notes({{0, 42}}, 960));
  auto f = filterWith(test::notes({{0, 36}}, 960), 480);
  f->GetSlice(4)->SelectPattern("2.Snare Drum\\", std::string("Funk-A 1.mid"));
  f->GetSlice(4)->ApplyMute(false);
  f->GetSlice(3)->SelectPattern("3.Hi-Hat_Ride\\", std::string("Rock.mid"));  // muted
  const Smf single = decode(render(*f));
  EXPECT_EQ(single.tracks.size(), 2u);
  EXPECT_EQ(notesOf(single.tracks[1]).size(), 16u);  // two slices, four measures, on and off

  f->SetMultiTrack(1);
  const Smf multi = decode(render(*f));
  // The tempo track comes first and then one track for each of the six slices, so slice i is in
  // track i + 1, muted or not.
  ASSERT_EQ(multi.tracks.size(), 7u);
  auto name = [](const std::vector<Ev>& t) {
    return t.front().status == 0xFF && t.front().d1 == 0x03 ? std::string(t.front().meta.begin(), t.front().meta.end())
                                                            : std::string("(none)");
  };
  // The extension is dropped, and the hyphen and the space become underscores.
  EXPECT_EQ(name(multi.tracks[5]), "Funk_A_1");
  EXPECT_EQ(notesOf(multi.tracks[5]).size(), 8u);
  EXPECT_EQ(name(multi.tracks[4]), "Rock");
  EXPECT_EQ(multi.tracks[4].size(), 2u);  // a muted slice: its name and the end of track
  EXPECT_EQ(name(multi.tracks[6]), "Test");
  EXPECT_EQ(notesOf(multi.tracks[6]).size(), 8u);
}

// Without a host there is no meter to measure with, so the length is 0 and the render fails
// without writing a byte.
TEST_F(DragOutTest, NothingWithoutAHostAndLengthsCutAtTheTop) {
  test::TestTabrix alone(dir.path());
  std::string bytes;
  shared::CUniString s(bytes);
  EXPECT_EQ(alone.RenderLoop(s), com::E_UNEXPECTED);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(alone.LoopLengthTicks(0), 0);

  auto f = filterWith(test::notes({{0, 36}}, 960), 960);
  f->SetDragLength(9999);
  // A 4/4 measure at 960 is 3840 ticks, and 9999 of them still fit in 32 bits.
  EXPECT_EQ(f->LoopLengthTicks(0), 9999 * 3840);
  f->SetDragLength(INT32_MAX);
  // The product would overflow here, so the length stops at the largest 32-bit value instead of
  // wrapping to a negative one.
  EXPECT_EQ(f->LoopLengthTicks(0), INT32_MAX);
  f->SetDragLength(-3);
  EXPECT_LT(f->LoopLengthTicks(0), 0);
  const Smf smf = decode(render(*f));  // an empty range: the tracks without events
  EXPECT_TRUE(notesOf(smf.tracks[1]).empty());
}

}  // namespace
}  // namespace zk::tabrix
