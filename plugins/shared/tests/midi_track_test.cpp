/*
 * Checks the pattern track by passing it through Standard MIDI File bytes and comparing what comes
 * back, then by following its playback position through repetitions. Helpers load small hand-made
 * files, write a track out and flatten the result into events with absolute times. Files made
 * through the build helper are read again first, and with the host library compiled in a second
 * reader must agree. Ticks come in two resolutions, the pattern's and the host's, and several
 * expected values turn on converting between them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "fake_services.h"
#include "smf_test_util.h"
#include "zk/files.h"
#include "zk/shared/midi_track.h"
#ifdef ZK_SHARED_WITH_HOST
#include "zk/mfxhost/smf.h"
#endif

namespace zk::shared {
namespace {

using test::FakeClock;
using test::FakeKey;
using test::FakeMeter;
using test::readBytes;
using test::smfFile;
using test::trackAt;
using test::writeBytes;

// One channel message or meta event of a written track, with its time.
struct Written {
  std::int64_t tick;
  // Sixteen bits wide so that a stream prints numbers; eight-bit values would come out as
  // characters.
  std::uint16_t status, data1, data2;
  std::string text;  // meta data
  friend bool operator==(const Written&, const Written&) = default;
};

std::ostream& operator<<(std::ostream& os, const Written& w) {
  return os << "{" << w.tick << " " << std::hex << w.status << " " << w.data1 << " " << w.data2 << std::dec << " '"
            << w.text << "'}";
}

// Adds up the delta times into absolute ticks. Position and running status are passed by
// reference, so a message without a status byte can take the previous one.
std::vector<Written> eventsOf(const SmfTrack& t) {
  std::vector<Written> out;
  const auto data = t.bytes();
  std::uint32_t pos = 0;
  std::uint8_t running = 0;
  std::int64_t tick = 0;
  while (pos < data.size()) {
    tick += SmfReadVarLen(data, pos);
    MidiMessage m;
    const std::uint8_t* meta = nullptr;
    std::uint32_t length = 0;
    // Damaged bytes end the list without an error, so a test sees them only as missing events.
    if (!SmfParseEvent(data, pos, m, running, &meta, &length)) break;
    out.push_back({tick, m.status, m.data1, m.data2, meta ? std::string(meta, meta + length) : ""});
  }
  return out;
}

std::vector<Written> channelEvents(const std::vector<Written>& all) {
  std::vector<Written> out;
  for (const Written& w : all)
    if (w.status < 0xF0) out.push_back(w);
  return out;
}

// Every file written here reads back with our reader, and in the host's reader with the same
// channel events and times.
void checkReadsBack(const Bytes& file) {
  SmfHeader h;
  ASSERT_EQ(readBytes(h, file), kSmfOk);
  ASSERT_EQ(h.trackCount, 2);
#ifdef ZK_SHARED_WITH_HOST
  mfxhost::SmfFile host;
  std::string error;
  ASSERT_TRUE(mfxhost::readSmf(file, host, error)) << error;
  ASSERT_EQ(host.tracks.size(), 2u);
  EXPECT_EQ(host.division, h.division);
  std::vector<Written> fromHost;
  for (const auto& e : host.tracks[1].events)
    if (e.status < 0xF0) fromHost.push_back({e.tick, e.status, e.data1, e.data2, ""});
  EXPECT_EQ(fromHost, channelEvents(eventsOf(*trackAt(h, 1))));
#endif
}

Bytes build(const CMidiTrack& t, std::int32_t reps = 1, mfx::IHostMeterService* meter = nullptr,
            std::int32_t hostTpq = 240) {
  SmfHeader h;
  // 4 and 2 are 4/4 with the denominator as a power of two, and 12000 is a tempo of 120.00.
  EXPECT_EQ(t.BuildSmf(h, reps, 4, 2, hostTpq, 12000, 0, meter), kSmfOk);
  Bytes file = writeBytes(h);
  checkReadsBack(file);
  return file;
}

std::vector<Written> writtenEvents(const Bytes& file) {
  SmfHeader h;
  EXPECT_EQ(readBytes(h, file), kSmfOk);
  const SmfTrack* t = trackAt(h, 1);
  return t ? eventsOf(*t) : std::vector<Written>{};
}

CMidiTrack load(const Bytes& file) {
  CMidiTrack t;
  MemoryFile mem(file);
  CUniFile s(&mem);
  EXPECT_EQ(t.LoadFromStream(s), kSmfOk);
  return t;
}

Bytes body(std::initializer_list<std::uint8_t> b) { return Bytes(b); }

TrackEvent note(std::int32_t tick, std::uint8_t key, std::int32_t duration, std::uint8_t velocity = 100) {
  TrackEvent e;
  e.tick = tick;
  e.event.time = tick;
  e.event.kind = mfx::MfxNote;
  e.event.data1 = key;
  e.event.data2 = velocity;
  e.event.duration = duration;
  return e;
}

TrackEvent control(std::int32_t tick, std::int32_t kind, std::uint8_t d1, std::uint8_t d2) {
  TrackEvent e;
  e.tick = tick;
  e.event.time = tick;
  e.event.kind = kind;
  e.event.data1 = d1;
  e.event.data2 = d2;
  return e;
}

TEST(PatternTrack, NewTrackWritesTheGoldenFile) {
  CMidiTrack t;
  MemoryFile mem;
  CUniFile s(&mem);
  ASSERT_EQ(t.SaveToStreamDefaults(s), kSmfOk);
  EXPECT_EQ(mem.data(), readFile(ZK_TEST_DATA_DIR "/empty_pattern.mid"));
  checkReadsBack(mem.data());

  // A host that saves before it connects gets the same bytes.
  MemoryFile again;
  CUniFile s2(&again);
  ASSERT_EQ(t.SaveToStream(s2, 1, nullptr, nullptr, nullptr), kSmfOk);
  EXPECT_EQ(again.data(), mem.data());

  CMidiTrack back = load(mem.data());
  EXPECT_TRUE(back.events.empty());
  EXPECT_EQ(back.length, -1);
  EXPECT_EQ(back.lowKey, 127);
  EXPECT_EQ(back.highKey, 0);
  EXPECT_EQ(back.ppq, 240);
  EXPECT_EQ(back.meter, (Meter{4, 4, 4}));
}

TEST(PatternTrack, HostContextGoesIntoTheConductorTrack) {
  CMidiTrack t;
  FakeMeter meter(480, 3, 3);
  FakeClock clock(480, 9000);
  FakeKey key(-3);
  MemoryFile mem;
  CUniFile s(&mem);
  ASSERT_EQ(t.SaveToStream(s, 1, &meter, &clock, &key), kSmfOk);
  SmfHeader h;
  ASSERT_EQ(readBytes(h, mem.data()), kSmfOk);
  const std::vector<Written> conductor = eventsOf(*h.tracks);
  ASSERT_EQ(conductor.size(), 3u);
  // The host runs at 480 per quarter, where an eighth is 240 ticks; the file says 120 (0x78)
  // because it uses the pattern's own 240 per quarter.
  EXPECT_EQ(conductor[0].text, std::string("\x03\x03\x78\x08", 4));  // 240 * 4 / 8 = 120 per click
  EXPECT_EQ(conductor[1].text, std::string("\xFD\x00", 2));
  EXPECT_EQ(conductor[2].text, std::string("\x0A\x2C\x2A", 3));  // 60e8 / 9000 = 666666 us

  // Tempo 0 writes 120.00; a slow tempo is capped at 0xFFFFFF microseconds.
  for (auto [tempo, bytes] :
       {std::pair{0, std::string("\x07\xA1\x20", 3)}, std::pair{1, std::string("\xFF\xFF\xFF", 3)}}) {
    // Tempo 0 cannot be divided by, so 500000 us (0x07A120) is written. Tempo 1 would be 60e8 us a
    // quarter, far more than the three bytes hold.
    SmfHeader hh;
    ASSERT_EQ(t.BuildSmf(hh, 1, 4, 2, 240, tempo, 0, nullptr), kSmfOk);
    EXPECT_EQ(eventsOf(*hh.tracks)[2].text, bytes);
  }
}

TEST(PatternTrack, LoadingPairsNotesAndKeepsTheRest) {
  // Two overlapping notes of one key (first in, first out), a note never closed, a note-off of
  // nothing, a program change (dropped) and a controller.
  const Bytes file = smfFile(
      96, {body({0x00, 0xFF, 0x2F, 0x00}), body({0x00, 0x91, 0x3C, 0x64, 0x0A, 0x91, 0x3C, 0x50, 0x05, 0x81, 0x3C, 0x00,
                                                 0x00, 0x91, 0x40, 0x30, 0x00, 0xC1, 0x05, 0x00, 0xB1, 0x01, 0x7F, 0x1E,
                                                 0x91, 0x3C, 0x00, 0x00, 0x82, 0x3C, 0x00, 0x0A, 0xFF, 0x2F, 0x00})});
  // The deltas add up to notes of key 0x3C at 0 and 10, a note-off at 15, key 0x40 and the
  // controller at 15, velocity 0 at 45 and the end of track at 55. The note-off at 45 is on
  // channel 2 and finds nothing open.
  CMidiTrack t = load(file);
  ASSERT_EQ(t.events.size(), 4u);
  EXPECT_EQ(t.events[0].event.duration, 15);  // closed by the first note-off
  EXPECT_EQ(t.events[1].event.duration, 35);  // closed by the note-on of velocity 0
  EXPECT_EQ(t.events[1].tick, 10);
  EXPECT_EQ(t.events[2].event.data1, 0x40);
  // The end-of-track event sets the length: 45 + 10 = 55, later than the last note-off.
  EXPECT_EQ(t.length, 55);
  EXPECT_EQ(t.events[2].event.duration, 55 - 15);  // never closed: lasts to the end
  EXPECT_EQ(t.events[3].event.kind, mfx::MfxController);
  EXPECT_EQ(t.events[3].event.channel, 1);
  EXPECT_EQ(t.lowKey, 0x3C);
  EXPECT_EQ(t.highKey, 0x40);
  EXPECT_EQ(t.ppq, 96);
  for (const TrackEvent& e : t.events) EXPECT_EQ(e.event.time, e.tick);
}

TEST(PatternTrack, NamesComeFromTextFiveAndGoBackInThreeAndFive) {
  const Bytes file =
      smfFile(96, {body({0x00, 0xFF, 0x05, 0x0B, 'G',  'r',  'o',  'o',  'v',  'e',  '/',  'R',  'o', 'c',
                         'k',  0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})});
  CMidiTrack t = load(file);
  EXPECT_EQ(t.name, "Groove");
  EXPECT_EQ(t.secondName, "Rock");
  const auto written = writtenEvents(build(t));
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ(written[0], (Written{0, 0xFF, 0x03, 0, "Groove/Rock"}));
  EXPECT_EQ(written[1], (Written{0, 0xFF, 0x05, 0, "Groove/Rock"}));
  EXPECT_EQ(written[2].status, 0x90);

  t.SetName("Hip Hop-1");
  t.SetSecondName(std::nullopt);
  // Spaces and hyphens are written as underscores, and without a second name there is no slash.
  EXPECT_EQ(writtenEvents(build(t))[0].text, "Hip_Hop_1");

  // A name of 300 bytes comes back whole.
  t.SetName(std::string(300, 'x'));
  // 300 is over 127, so the text's length takes two bytes in the file, 0x82 0x2C.
  CMidiTrack back = load(build(t));
  EXPECT_EQ(back.name, std::string(300, 'x'));
  EXPECT_FALSE(back.secondName);

  // No names: nothing written for them.
  t.SetName(std::nullopt);
  EXPECT_EQ(writtenEvents(build(t))[0].status, 0x90);
}

TEST(PatternTrack, WritingOrdersNoteOffsFirstAndSkipsVolumeAndPrograms) {
  CMidiTrack t;
  t.ppq = 96;
  t.InsertEvent(note(0, 60, 96, 90));
  // Starts at 96, the tick where key 60 ends, so the two messages tie. The note-off goes first; on
  // a repeated key the other order would silence the new note.
  t.InsertEvent(note(96, 62, 48));
  // Controller 7 is volume and stays out of the file, as does the program change below; controller
  // 1 is written.
  t.InsertEvent(control(0, mfx::MfxController, 7, 100));
  t.InsertEvent(control(0, mfx::MfxProgramChange, 5, 0));
  t.InsertEvent(control(10, mfx::MfxController, 1, 64));
  EXPECT_EQ(t.length, 144);
  const auto ch = channelEvents(writtenEvents(build(t)));
  const std::vector<Written> expected = {{0, 0x90, 60, 90, ""},
                                         {10, 0xB0, 1, 64, ""},
                                         {96, 0x80, 60, 90, ""},
                                         {96, 0x90, 62, 100, ""},
                                         {144, 0x80, 62, 100, ""}};
  EXPECT_EQ(ch, expected);
}

TEST(PatternTrack, RepetitionsStartOnBarLines) {
  // 1.5 bars of 4/4 at 96 per quarter, in a 96-per-quarter host: bars 1, 3 and 5.
  CMidiTrack t;
  t.ppq = 96;
  t.InsertEvent(note(0, 60, 24));
  t.InsertEvent(control(576, mfx::MfxController, 1, 1));  // length 1.5 bars
  FakeMeter meter(96);
  for (mfx::IHostMeterService* m :
       {static_cast<mfx::IHostMeterService*>(&meter), static_cast<mfx::IHostMeterService*>(nullptr)}) {
    std::vector<std::int64_t> starts;
    for (const Written& w : writtenEvents(build(t, 3, m, 96)))
      if (w.status == 0x90) starts.push_back(w.tick);
    // A bar is 4 * 96 = 384 ticks, and the length of 576 rounds up to two bars, 768.
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 768, 1536})) << (m ? "meter service" : "own meter");
  }
  // In a 192-per-quarter host the offsets scale back to pattern ticks.
  FakeMeter fine(192);
  std::vector<std::int64_t> starts;
  for (const Written& w : writtenEvents(build(t, 2, &fine, 192)))
    if (w.status == 0x90) starts.push_back(w.tick);
  // A bar is 768 host ticks here, so the second start is host tick 1536, which is 1536 * 96 / 192
  // = 768 in the file.
  EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 768}));
}

TEST(PatternTrack, NotesInTheThirdTrackMeterInTheFirst) {
  const Bytes meterTrack = body({0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00});
  const Bytes second = body({0x00, 0x90, 0x30, 0x40, 0x10, 0x80, 0x30, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  const Bytes third = body({0x05, 0x92, 0x40, 0x40, 0x10, 0x82, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  for (const Bytes& file :
       {smfFile(120, {meterTrack, body({0x00, 0xFF, 0x2F, 0x00}), third}), smfFile(120, {meterTrack, second, third})}) {
    // Both files must load alike: even when the second track has a note of its own, key 0x30, the
    // third track's 0x40 is the only event taken.
    CMidiTrack t = load(file);
    EXPECT_EQ(t.meter, (Meter{3, 4, 4}));
    ASSERT_EQ(t.events.size(), 1u);
    EXPECT_EQ(t.events[0].event.data1, 0x40);
    EXPECT_EQ(t.events[0].tick, 5);
    EXPECT_EQ(t.events[0].event.channel, 2);
  }
}

TEST(PatternTrack, ControllerOnlyPatternComesBack) {
  CMidiTrack t;
  t.InsertEvent(control(0, mfx::MfxController, 1, 10));
  // The pressure sits in data2, while the MIDI message has a single data byte, so writing and
  // loading must move it there and back.
  t.InsertEvent(control(48, mfx::MfxChannelAftertouch, 0, 90));
  CMidiTrack back = load(build(t));
  ASSERT_EQ(back.events.size(), 2u);
  EXPECT_EQ(back.events[1].tick, 48);
  EXPECT_EQ(back.events[1].event.data2, 90);
}

TEST(PatternTrack, BadDataLeavesTheTrackAsItWas) {
  CMidiTrack t;
  t.InsertEvent(note(0, 60, 10));
  t.SetName("Kept");
  const Bytes track = body({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
  for (const Bytes& bad : {Bytes{'M', 'T', 'h', 'd'}, smfFile(0, {track}), smfFile(96, {track}, 2)}) {
    MemoryFile mem(bad);
    CUniFile s(&mem);
    // A failed load may leave no trace: neither the events of the file nor the name passed in may
    // show in the track.
    EXPECT_EQ(t.LoadFromStream(s, "New"), kSmfBadFile);
    EXPECT_EQ(t.events.size(), 1u);
    EXPECT_EQ(t.name, "Kept");
  }
  SmfHeader smpte;
  // The top bit marks an SMPTE division, counted in frames, which gives no ticks per quarter to
  // work with.
  smpte.division = 0xE728;
  EXPECT_EQ(t.BuildFromSmf(smpte), kSmfBadFile);
  EXPECT_EQ(t.events.size(), 1u);

  // Name and meter given to the load replace the file's.
  MemoryFile mem(smfFile(96, {track}));
  CUniFile s(&mem);
  const Meter m{6, 8, 8};
  ASSERT_EQ(t.LoadFromStream(s, "Given", &m), kSmfOk);
  EXPECT_EQ(t.name, "Given");
  EXPECT_EQ(t.meter, m);
}

TEST(PatternTrack, DamagedTracksEndTheWalk) {
  const struct {
    const char* what;
    Bytes track;
    std::size_t events;
  } cases[] = {
      {"meta off the end", body({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x20, 'a'}), 1},
      {"five-byte delta", body({0x00, 0x90, 0x3C, 0x40, 0x81, 0x81, 0x81, 0x81, 0x00, 0x80, 0x3C, 0x00}), 1},
      {"data without status", body({0x00, 0x3C, 0x40, 0x00, 0x90, 0x3C, 0x40}), 0},
      {"time past 2^31 - 1",
       [] {
         Bytes b = {0x00, 0x90, 0x3C, 0x40};
         // Each delta is 0x0FFFFFFF = 268435455. Eight add up to 2147483640, just under 2^31 - 1 =
         // 2147483647, so the note and eight controllers remain.
         for (int i = 0; i < 9; ++i)
           put_bytes(b, Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0xB0, 0x01, 0x01});  // the ninth passes it
         return b;
       }(),
       9},
  };
  for (const auto& c : cases) {
    // What came before the damage is kept. The meta event claims 32 bytes with one left, a
    // variable-length number has at most four bytes, and data bytes with no running status end the
    // walk before the valid note behind them.
    CMidiTrack t = load(smfFile(96, {c.track}));
    EXPECT_EQ(t.events.size(), c.events) << c.what;
    EXPECT_LE(t.length, 0x7FFFFFFF) << c.what;
    if (!t.events.empty()) checkReadsBack(build(t));
  }
}

TEST(PatternTrack, EveryRepetitionMovesAtLeastABar) {
  // A pattern of one tick at 960 per quarter in a 120-per-quarter host is shorter than a host
  // tick; a misbehaving meter service answers earlier bars. Each must still move a bar on.
  auto run = std::async(std::launch::async, [] {
    CMidiTrack t;
    // One tick at 960 per quarter is an eighth of a host tick at 120, which integer division makes
    // 0; a next start computed from that alone would never advance.
    t.ppq = 960;
    t.InsertEvent(control(1, mfx::MfxController, 1, 1));
    EXPECT_EQ(t.length, 1);
    FakeMeter meter(120);
    FakeMeter broken(120);
    broken.earlier = true;
    for (FakeMeter* m : {&meter, &broken}) {
      std::int32_t loopStart = 0;
      CMidiTrack::Iterator it = 0;
      t.SeekEvent(480 * 10, 120, m, it, loopStart, false);
      EXPECT_EQ(loopStart, 480 * 10);
      for (int i = 1; i <= 5; ++i) {
        // The only event is also the last, so each step leaves the repetition and must start the
        // next.
        t.StepEvent(it, 120, m, loopStart);
        EXPECT_EQ(loopStart, 480 * (10 + i));
      }
    }
    // Without a meter service: the pattern's own 4/4 bars from tick 0.
    std::int32_t loopStart = 0;
    CMidiTrack::Iterator it = 0;
    // 1000 is 40 host ticks, or 320 pattern ticks, into the bar at 960, past the only event at
    // pattern tick 1.
    t.SeekEvent(1000, 120, nullptr, it, loopStart, true);
    EXPECT_EQ(loopStart, 1440);  // nothing left in the bar at 960: wraps to the next
    EXPECT_EQ(it, 0u);
    // Writing many repetitions ends too.
    SmfHeader h;
    EXPECT_EQ(t.BuildSmf(h, 50, 4, 2, 120, 12000, 0, &broken), kSmfOk);
  });
  // The work has its own thread so that an endless loop becomes a timeout here.
  if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "playback iteration did not end";
    // The destructor of a future from std::async waits for its task, so returning would hang; the
    // process ends at once instead.
    std::_Exit(1);
  }
}

TEST(PatternTrack, LoopStartsAndSeeking) {
  CMidiTrack t;
  t.ppq = 240;
  t.InsertEvent(note(0, 60, 100));
  t.InsertEvent(note(240, 62, 100));
  t.InsertEvent(control(1440, mfx::MfxController, 1, 1));  // 1.5 bars of 4/4
  // Without a meter service the pattern repeats every 8 quarters.
  EXPECT_EQ(t.NextLoopStart(nullptr, 120, 0), 960);
  // 1440 pattern ticks are six quarters, which take two 4/4 bars: 1920 pattern ticks or 960 host
  // ticks.
  EXPECT_EQ(t.NextLoopStart(nullptr, 120, 960), 1920);
  FakeMeter meter(120);
  EXPECT_EQ(t.NextLoopStart(&meter, 120, 960), 1920);
  // Exactly two bars repeat every two bars.
  t.InsertEvent(control(1920, mfx::MfxController, 1, 2));
  // A length that fills its bars exactly must not round up to a third one.
  EXPECT_EQ(t.NextLoopStart(&meter, 120, 0), 960);

  // Neither starting value is a usable position, which shows that SeekEvent sets both itself.
  std::int32_t loopStart = -1;
  CMidiTrack::Iterator it = 99;
  t.SeekEvent(960 + 60, 120, &meter, it, loopStart, false);
  EXPECT_EQ(loopStart, 960);
  // 1020 is 60 host ticks into the repetition at 960, and 60 * 240 / 120 = 120; the events are at
  // 0, 240, 1440 and 1920.
  EXPECT_EQ(it, 1u);  // first event at or after pattern tick 120
  // A time before the song counts as its start.
  t.SeekEvent(-50, 120, &meter, it, loopStart, false);
  EXPECT_EQ(loopStart, 0);
  EXPECT_EQ(it, 0u);

  CMidiTrack empty;
  it = 0;
  empty.SeekEvent(100, 120, &meter, it, loopStart, true);
  EXPECT_EQ(it, empty.events.size());
  // Stepping an empty track must stay at the end instead of searching bar after bar for an event.
  empty.StepEvent(it, 120, &meter, loopStart);
  EXPECT_EQ(it, empty.events.size());
}

TEST(PatternTrack, InsertKeepsTimeOrder) {
  CMidiTrack t;
  t.InsertEvent(control(10, mfx::MfxController, 1, 1));
  t.InsertEvent(control(5, mfx::MfxController, 1, 2));
  // Equal ticks keep the order of insertion, so value 3 goes after value 1.
  t.InsertEvent(control(10, mfx::MfxController, 1, 3));
  t.InsertEvent(note(7, 60, 50));
  std::vector<int> order;
  for (const TrackEvent& e : t.events) order.push_back(e.event.kind == mfx::MfxNote ? 0 : e.event.data2);
  EXPECT_EQ(order, (std::vector<int>{2, 0, 1, 3}));
  // The note ends at 7 + 50 = 57, after the last event's start at 10, so the length follows the
  // latest end.
  EXPECT_EQ(t.length, 57);
  t.Clear();
  EXPECT_TRUE(t.events.empty());
  EXPECT_EQ(t.length, -1);
}

}  // namespace
}  // namespace zk::shared
